// Models: game objects cloned from definitions in the project and kept live by the registry (TModels), one
// per application, in lists by category. Owns: the registry owns every live clone until the flush after its
// removal; a model owns its lists (variables, states, event lists) but not its children. Also the model
// transform and depth-sorted drawing. Main thread only (scripts on other threads may read model fields).
#pragma once

#include <cstdint>

#include "framework/component.h"
#include "framework/state.h"
#include "framework/types.h"

namespace pel {

class TGLDriverBase;
class TModels;
class TPelApplication;

// A model's state: the lists of a state plus OnHit, run after the model's own OnHit in a collision.
class TModelState : public TStateBase {
 public:
  static constexpr uint8_t kClassId = 36;
  void DeclareProperties(TPelPropertyList* list) override;

  TPelComponentList* OnHit = nullptr;
};

class TModel : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 15;
  // Draws InstanceRandom and takes the next serial number.
  TModel();
  // A model destroyed while still registered (a definition spawned by reference inside a clone that is
  // flushed) takes itself out of the registry, its parent and its children first.
  ~TModel() override;

  void DeclareProperties(TPelPropertyList* list) override;
  // The per-frame update: motion, OnUpdate, render-list update, state update. Nothing when inactive.
  void Update() override { UpdateModel(); }
  void UpdateModel();

  // ---- Properties, in definition order ----
  TPelComponentList* OwnedItems = nullptr;
  TPelComponentList* States = nullptr;
  TPelComponentList* OnActivate = nullptr;
  TPelComponentList* OnUpdate = nullptr;
  TPelComponentList* OnHit = nullptr;
  TPelComponentList* OnRender = nullptr;
  TPelComponentList* OnDeactivate = nullptr;
  TPelComponent* Prototype = nullptr;
  TVector3 Position{0, 0, 0};
  TVector3 Rotation{0, 0, 0};
  TVector3 Velocity{0, 0, 0};
  TVector3 Scale;
  TVector3 Spin{0, 0, 0};
  uint8_t Category = 0;
  TRectF HitBounds{0, 0, 0, 0};
  TVector3 HitOffset{0, 0, 0};
  uint8_t HitShape = 0;
  uint8_t DrawOrder = 0;
  int32_t SerialNumber = 0;
  TPelComponent* LastHitBy = nullptr;
  float InstanceRandom = 0;

  // ---- Run-time fields ----
  TModelState* CurrentState = nullptr;
  // Models spawned as children of this one (reference-only; removing this model removes them).
  TPelArrayList Children;
  TModel* Parent = nullptr;
  TVector3 PreviousPosition{0, 0, 0};
  uint8_t Active = 0;
  // A definition activated without cloning: the registry never destroys it.
  uint8_t SpawnedByReference = 0;
  // World-space collision shape and the application time it was computed at (the collision checks').
  float WorldShape[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  float ShapeTime = -1.0f;
  float RenderDepth = 0;

  // ---- Registry bookkeeping ----
  // The registry holding this model in a category list or in its removal queue; null when neither.
  TModels* Registry = nullptr;
  uint8_t InCategoryList = 0;
  uint8_t InRemovalQueue = 0;
  uint8_t FlushMark = 0;
};

// The registry of live models of one application.
class TModels {
 public:
  explicit TModels(TPelApplication* application);
  // Removes every model (with the application terminating, no OnDeactivate runs) and flushes.
  ~TModels();
  TModels(const TModels&) = delete;
  TModels& operator=(const TModels&) = delete;

  // The list of category i (0..255), created with every lower one when absent; null outside 0..255.
  TPelArrayList* CategoryList(int32_t index);
  int32_t CategoryCount() const { return CategoryLists.Count; }
  // Appends the model to its category's list; a model already registered is not added twice, and one
  // waiting in the removal queue is taken back out of it (a definition spawned again in the same frame).
  void AddModel(TModel* model);
  // Updates every live model (moving those whose Category changed), then flushes the removals.
  void UpdateModels();
  // Deactivates the model (OnDeactivate unless the application is terminating) and its children; it
  // stays in its list, inactive, until the next flush.
  void RemoveModel(TModel* model);
  // Removes the models in the lists when the call starts (models spawned by their OnDeactivate survive).
  void RemoveAll();
  void RemoveCategory(int32_t category);
  // Takes the removed models out of their lists (keeping the order of the rest) and destroys them,
  // except definitions spawned by reference; a live model's LastHitBy naming a destroyed one is cleared.
  void FlushRemoved();
  // Draws every model; DrawOrder 1 models go through sortList (appended to) and are drawn last, far to near.
  void Render(TGLDriverBase* driver, TPelArrayList* sortList);
  void ReleaseGraphics();
  // Live (registered) models in all lists.
  int32_t ModelCount() const;

  // Owning list of reference-only lists of TModel, one per category.
  TPelArrayList CategoryLists;
  // Models removed since the last flush, in removal order (reference-only; the flush destroys them).
  TPelArrayList RemovalQueue;
  TPelApplication* Application = nullptr;

 private:
  friend class TModel;
  // Takes a model that is being destroyed out of the lists and the queue.
  void Forget(TModel* model);
  // Clears the LastHitBy of live models that name a model the running flush is about to destroy, so
  // that no script reads a destroyed model through it.
  void ForgetHitsOnDoomed();
};

// A new, inactive instance of the definition, with the Prototype chain applied base first.
TModel* CloneModel(TModel* definition);
// Sets Active and the owning application, registers the model and runs OnActivate with it current.
void Activate(TModel* model, TPelApplication* application);
// RemoveModel through the registry the model belongs to (its own, else its application's).
void RemoveModel(TModel* model);
// Sets LastHitBy, runs OnHit and then the current state's OnHit, with the model current.
void DispatchCollision(TModel* model, TModel* other);
// Runs the list with CurrentModel set to the model, restoring the previous one after.
void RunListWithModel(TPelComponentList* list, TModel* model);
// Translate, rotate about z, y, x (in turns), capture the normal matrix, then scale.
void ApplyModelTransform(TGLDriverBase* driver, const TModel* model);
void RenderModel(TGLDriverBase* driver, TModel* model);

// The model whose lists are running, when it is a TModel; null otherwise.
TModel* CurrentTModel();
// The component as a model, or null when it is not one.
TModel* AsModel(TPelComponent* component);
// The registry of the component's application, or null.
TModels* ModelsOf(TPelComponent* component);

}  // namespace pel
