/*
 * Runs the commands that spawn and remove models and switch a model's state. Component references
 * go through checked casts, so one of the wrong type becomes null. Spawning goes live at once
 * through Activate, while removal only deactivates and queues the model until the registry's
 * flush, so a model can remove itself from its own running list.
 */
#include "scene/model_commands.h"

#include "application/application.h"
#include "render/math.h"
#include "scene/model.h"

namespace pel {

// ---- TSpawnModel ----

void TSpawnModel::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Model, ptComponentRef);
  PEL_PROPERTY(list, Position, ptVector3);
  PEL_PROPERTY(list, Rotation, ptVector3);
  // A unit scale means "not set": Execute then leaves the model's own scale alone.
  PEL_PROPERTY(list, Scale, ptVector3)->SetDefaultVector(1, 1, 1);
  PEL_PROPERTY(list, SpawnMode, ptByte);
  PEL_PROPERTY(list, RelativeToSpawner, ptBoolean);
  PEL_PROPERTY(list, AttachToSpawner, ptBoolean);
}

void TSpawnModel::Execute() {
  TModel* definition = AsModel(Model);
  if (!definition) return;
  TModel* model = nullptr;
  if (SpawnMode == 0) {
    model = CloneModel(definition);
  } else {
    model = definition;
    model->SpawnedByReference = 1;
  }
  TModel* spawner = CurrentTModel();
  const TVector3 zero{0, 0, 0};
  // A spawner at (10, 0, 0) and a Position of (0, 2, 0) give (10, 2, 0); a zero Position lands on
  // the spawner itself.
  if (RelativeToSpawner && spawner) {
    model->Position = AddVector3(spawner->Position, Position);
  } else if (!SameVector3(Position, zero)) {
    // A zero position keeps the definition's own.
    model->Position = Position;
  }
  if (!IsUnitScale(Scale)) model->Scale = Scale;
  if (!SameVector3(Rotation, zero)) model->Rotation = Rotation;
  // A definition that is already live is only placed again: OnActivate does not rerun and its
  // parent stays. One waiting for the flush is inactive, so it goes on and Activate takes it back
  // out of the queue.
  if (SpawnMode == 1 && model->Active) return;
  Activate(model, ApplicationOf(this));
  // The spawner is read again: OnActivate ran in between, but CurrentModel was restored after it.
  if (AttachToSpawner && spawner && spawner->Active && spawner != model &&
      spawner->Children.IndexOf(model) < 0) {
    // A model has one parent; left in the old list, it would be removed along with that parent.
    if (model->Parent && model->Parent != spawner) model->Parent->Children.Remove(model);
    spawner->Children.Add(model);
    model->Parent = spawner;
  }
}

// ---- TRemoveModel, TRemoveAllModels ----

void TRemoveModel::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Model, ptComponentRef);
}

void TRemoveModel::Execute() {
  // With neither a model nor a current one there is nothing to remove.
  TModel* model = Model ? AsModel(Model) : CurrentTModel();
  RemoveModel(model);
}

void TRemoveAllModels::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Model, ptComponentRef);
}

void TRemoveAllModels::Execute() {
  TModels* models = ModelsOf(this);
  if (!models) return;
  if (Model) {
    TModel* model = AsModel(Model);
    // Model only supplies the category and need not be live itself.
    if (model) models->RemoveCategory(model->Category);
  } else {
    models->RemoveAll();
  }
}

// ---- TSetModelState ----

void TSetModelState::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, State, ptComponentRef);
}

void TSetModelState::Execute() {
  TModel* model = CurrentTModel();
  if (!model) return;
  TModelState* old = model->CurrentState;
  TModelState* state = dynamic_cast<TModelState*>(State);
  // Recorded first, so that the old state's OnLeave already sees the new state.
  model->CurrentState = state;
  // Setting the state that is already current runs its OnLeave and then its OnStart, which
  // restarts it.
  if (old) old->OnLeave->RunList();
  if (state) state->OnStart->RunList();
}

}  // namespace pel
