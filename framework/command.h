// Commands: components that do something when the list holding them is run (RunList executes them).
// TLogicalGroup runs a list of commands as one. Main thread.
#pragma once

#include "framework/component.h"

namespace pel {

class TCommand : public TPelComponent {
 public:
  virtual void Execute() = 0;
  TCommand* AsCommand() override { return this; }
};

class TLogicalGroup : public TCommand {
 public:
  static constexpr uint8_t kClassId = 0;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override { Children->RunList(); }
  void Update() override { Children->UpdateList(); }

  TPelComponentList* Children = nullptr;
};

}  // namespace pel
