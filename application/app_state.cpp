#include "application/app_state.h"

#include "application/application.h"
#include "framework/property.h"

namespace pel {

// ---- TAppState, TSetAppState ----

void TAppState::DeclareProperties(TPelPropertyList* list) {
  TStateBase::DeclareProperties(list);
  PEL_PROPERTY(list, ModelsRun, ptBoolean)->SetDefaultBool(true);
  PEL_PROPERTY(list, CollisionsRun, ptBoolean)->SetDefaultBool(true);
}

void TSetAppState::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, State, ptComponentRef);
}

void TSetAppState::Execute() {
  TPelApplication* app = ApplicationOf(this);
  if (!app) return;
  TAppState* newState = dynamic_cast<TAppState*>(State);
  // The new state is recorded before the old one's OnLeave runs, so OnLeave already sees it.
  TAppState* oldState = app->CurrentState;
  app->CurrentState = newState;
  if (oldState) oldState->OnLeave->RunList();
  if (newState) newState->OnStart->RunList();
}

}  // namespace pel
