// The commands that spawn models, remove them and switch a model's state. They act on the registry of the
// application the command belongs to and on the model whose lists are running (CurrentModel).
// Main thread only.
#pragma once

#include <cstdint>

#include "framework/command.h"
#include "framework/types.h"

namespace pel {

class TSpawnModel : public TCommand {
 public:
  static constexpr uint8_t kClassId = 18;
  void DeclareProperties(TPelPropertyList* list) override;
  // Clones Model (SpawnMode 0) or activates the definition itself (other modes), places it and
  // activates it; optionally as a child of the current model.
  void Execute() override;

  TPelComponent* Model = nullptr;
  TVector3 Position{0, 0, 0};
  TVector3 Rotation{0, 0, 0};
  TVector3 Scale;
  uint8_t SpawnMode = 0;
  uint8_t RelativeToSpawner = 0;
  uint8_t AttachToSpawner = 0;
};

class TRemoveModel : public TCommand {
 public:
  static constexpr uint8_t kClassId = 19;
  void DeclareProperties(TPelPropertyList* list) override;
  // Removes Model, or the current model when Model is none.
  void Execute() override;

  TPelComponent* Model = nullptr;
};

class TRemoveAllModels : public TCommand {
 public:
  static constexpr uint8_t kClassId = 28;
  void DeclareProperties(TPelPropertyList* list) override;
  // Removes every live model of Model's category, or every live model when Model is none.
  void Execute() override;

  TPelComponent* Model = nullptr;
};

class TSetModelState : public TCommand {
 public:
  static constexpr uint8_t kClassId = 37;
  void DeclareProperties(TPelPropertyList* list) override;
  // Makes State the current model's state (none clears it): the new state is recorded first, then the
  // old state's OnLeave runs, then the new one's OnStart. A State that is not a model state counts as none.
  void Execute() override;

  TPelComponent* State = nullptr;
};

}  // namespace pel
