// Application states (TAppState) and the command that switches them (TSetAppState). The current state's
// lists run inside the application's frame; ModelsRun and CollisionsRun pause the model registry and the
// collision checks while the state is current. Main thread only.
#pragma once

#include <cstdint>

#include "framework/command.h"
#include "framework/state.h"

namespace pel {

class TAppState : public TStateBase {
 public:
  static constexpr uint8_t kClassId = 64;
  void DeclareProperties(TPelPropertyList* list) override;

  uint8_t ModelsRun;
  uint8_t CollisionsRun;
};

class TSetAppState : public TCommand {
 public:
  static constexpr uint8_t kClassId = 65;
  void DeclareProperties(TPelPropertyList* list) override;
  // Makes State the application's current state: the old state's OnLeave runs after the switch, then
  // State's OnStart. A State that is not an application state counts as none.
  void Execute() override;

  TPelComponent* State = nullptr;
};

}  // namespace pel
