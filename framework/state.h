// States: lists of commands run when a state becomes current, every update, when rendering and when it
// is left. The application and each model have a current state. Main thread.
#pragma once

#include "framework/component.h"

namespace pel {

class TStateBase : public TPelComponent {
 public:
  void DeclareProperties(TPelPropertyList* list) override;
  // Runs OnUpdate and updates OnRender.
  void Update() override;

  TPelComponentList* OwnedItems = nullptr;
  TPelComponentList* OnStart = nullptr;
  TPelComponentList* OnUpdate = nullptr;
  TPelComponentList* OnRender = nullptr;
  TPelComponentList* OnLeave = nullptr;
};

// Makes newState current: records it in *current first, then runs the previous state's OnLeave and the new
// state's OnStart, so that OnLeave already sees the new state.
void SwitchState(TStateBase** current, TStateBase* newState);

}  // namespace pel
