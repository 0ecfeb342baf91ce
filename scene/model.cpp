// Models and their registry.
//   1. TModelState, TModel: properties, construction, destruction, per-frame update
//   2. Cloning, activation, collisions
//   3. TModels: categories, update pass, removal and flush
//   4. Rendering: model transform, depth-sorted drawing
#include "scene/model.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "application/application.h"
#include "render/gl_driver.h"
#include "render/math.h"
#include "render/random.h"
#include "vm/instructions.h"

namespace pel {

namespace {

// Every construction takes the next number; clones then carry their definition's.
std::atomic<int32_t> gSerialCounter{0};

constexpr int32_t kCategoryCount = 256;

TPelArrayList* ListAt(const TPelArrayList& lists, int32_t index) {
  return static_cast<TPelArrayList*>(lists.GetItem(index));
}

TModel* ModelAt(const TPelArrayList* list, int32_t index) {
  return static_cast<TModel*>(list->GetItem(index));
}

}  // namespace

// ---- 1. TModelState, TModel ----

void TModelState::DeclareProperties(TPelPropertyList* list) {
  TStateBase::DeclareProperties(list);
  PEL_PROPERTY(list, OnHit, ptComponentList);
}

TModel::TModel() {
  Children.NonOwning = 1;
  InstanceRandom = RandomFloat();
  SerialNumber = gSerialCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

TModel::~TModel() {
  if (CurrentModel() == this) SetCurrentModel(nullptr);
  if (Registry) Registry->Forget(this);
  if (Parent) Parent->Children.Remove(this);
  for (int32_t i = 0; i < Children.Count; ++i) ModelAt(&Children, i)->Parent = nullptr;
}

void TModel::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, OwnedItems, ptComponentList);
  PEL_PROPERTY(list, States, ptComponentList);
  PEL_PROPERTY(list, OnActivate, ptComponentList);
  PEL_PROPERTY(list, OnUpdate, ptComponentList);
  PEL_PROPERTY(list, OnHit, ptComponentList);
  PEL_PROPERTY(list, OnRender, ptComponentList);
  PEL_PROPERTY(list, OnDeactivate, ptComponentList);
  PEL_PROPERTY(list, Prototype, ptComponentRef);
  PEL_PROPERTY(list, Position, ptVector3);
  PEL_PROPERTY(list, Rotation, ptVector3);
  PEL_PROPERTY(list, Velocity, ptVector3);
  PEL_PROPERTY(list, Scale, ptVector3)->SetDefaultVector(1, 1, 1);
  PEL_PROPERTY(list, Spin, ptVector3);
  PEL_PROPERTY(list, Category, ptByte);
  PEL_PROPERTY(list, HitBounds, ptRect);
  PEL_PROPERTY(list, HitOffset, ptVector3);
  PEL_PROPERTY(list, HitShape, ptByte);
  PEL_PROPERTY(list, DrawOrder, ptByte);
  PEL_PROPERTY(list, SerialNumber, ptInteger)->MakeTransient();
  TPelProperty* lastHitBy = PEL_PROPERTY(list, LastHitBy, ptComponentRef)->MakeTransient();
  lastHitBy->NoCopy = 1;
  TPelProperty* instanceRandom = PEL_PROPERTY(list, InstanceRandom, ptFloat)->MakeTransient();
  instanceRandom->NoCopy = 1;
}

void TModel::UpdateModel() {
  if (!Active) return;
  PreviousPosition = Position;
  TPelApplication* app = ApplicationOf(this);
  const float dt = app ? app->FrameDelta : 0.0f;
  if (!IsZeroVector3(Velocity)) Position = AddVector3(Position, ScaleVector3(Velocity, dt));
  if (!IsZeroVector3(Spin)) Rotation = AddVector3(Rotation, ScaleVector3(Spin, dt));
  RunListWithModel(OnUpdate, this);
  OnRender->UpdateList();
  if (CurrentState) CurrentState->Update();
}

// ---- 2. Cloning, activation, collisions ----

TModel* CloneModel(TModel* definition) {
  if (!definition) return nullptr;
  TModel* base = AsModel(definition->Prototype);
  if (!base) return static_cast<TModel*>(Clone(definition, nullptr));
  // Clearing the link while the base is cloned ends a chain that leads back to this definition, and
  // keeps the link itself out of the copy.
  TPelComponent* prototype = definition->Prototype;
  definition->Prototype = nullptr;
  TModel* copy = CloneModel(base);
  Clone(definition, copy);
  definition->Prototype = prototype;
  return copy;
}

void Activate(TModel* model, TPelApplication* application) {
  if (!model) return;
  model->Active = 1;
  if (application) model->App = application;
  TModels* models = application ? application->Models : nullptr;
  if (models) models->AddModel(model);
  RunListWithModel(model->OnActivate, model);
}

void RemoveModel(TModel* model) {
  if (!model) return;
  TModels* models = model->Registry ? model->Registry : ModelsOf(model);
  if (models) models->RemoveModel(model);
}

void DispatchCollision(TModel* model, TModel* other) {
  model->LastHitBy = other;
  RunListWithModel(model->OnHit, model);
  if (model->CurrentState) RunListWithModel(model->CurrentState->OnHit, model);
}

void RunListWithModel(TPelComponentList* list, TModel* model) {
  TPelComponent* saved = CurrentModel();
  SetCurrentModel(model);
  list->RunList();
  SetCurrentModel(saved);
}

TModel* AsModel(TPelComponent* component) {
  return dynamic_cast<TModel*>(component);
}

TModel* CurrentTModel() {
  return AsModel(CurrentModel());
}

TModels* ModelsOf(TPelComponent* component) {
  TPelApplication* app = component ? ApplicationOf(component) : nullptr;
  return app ? app->Models : nullptr;
}

// ---- 3. TModels ----

TModels::TModels(TPelApplication* application) : Application(application) {
  RemovalQueue.NonOwning = 1;
}

TModels::~TModels() {
  RemoveAll();
  FlushRemoved();
  // Whatever is left (models the removal lists above spawned) goes without its removal lists.
  const int32_t lists = CategoryLists.Count;
  for (int32_t i = 0; i < lists; ++i) {
    TPelArrayList* list = ListAt(CategoryLists, i);
    while (list->Count > 0) {
      TModel* model = static_cast<TModel*>(list->Pop());
      model->InCategoryList = 0;
      model->Registry = nullptr;
      model->Active = 0;
      if (!model->SpawnedByReference) delete model;
    }
  }
}

TPelArrayList* TModels::CategoryList(int32_t index) {
  if (index < 0 || index >= kCategoryCount) return nullptr;
  while (CategoryLists.Count <= index) CategoryLists.Add(TPelArrayList::CreateNonOwning());
  return ListAt(CategoryLists, index);
}

int32_t TModels::ModelCount() const {
  int32_t count = 0;
  for (int32_t i = 0; i < CategoryLists.Count; ++i) count += ListAt(CategoryLists, i)->Count;
  return count;
}

void TModels::AddModel(TModel* model) {
  if (model->InRemovalQueue && model->Registry == this) {
    // Live again before the flush: it must not be destroyed, nor removed from its list.
    int32_t index = RemovalQueue.IndexOf(model);
    if (index >= 0) RemovalQueue.SetItem(index, nullptr);
    model->InRemovalQueue = 0;
  }
  if (model->InCategoryList) {
    if (model->Registry == this) return;
    // Registered with another application's registry: leave that one first.
    model->Registry->Forget(model);
  }
  CategoryList(model->Category)->Add(model);
  model->InCategoryList = 1;
  model->Registry = this;
}

void TModels::UpdateModels() {
  const int32_t lists = CategoryLists.Count;
  for (int32_t i = 0; i < lists; ++i) {
    TPelArrayList* list = ListAt(CategoryLists, i);
    int32_t j = 0;
    while (j < list->Count) {
      TModel* model = ModelAt(list, j);
      if (model->Category == i) {
        SetCurrentModel(model);
        if (model->Active) model->UpdateModel();
        ++j;
      } else {
        // Its Category changed: it moves to its new list, and the old list's last entry takes its place.
        CategoryList(model->Category)->Add(model);
        list->SwapRemoveAt(j);
      }
    }
  }
  SetCurrentModel(nullptr);
  FlushRemoved();
}

void TModels::RemoveModel(TModel* model) {
  if (model->InRemovalQueue) return;
  model->Active = 0;
  RemovalQueue.Add(model);
  model->InRemovalQueue = 1;
  if (!model->Registry) model->Registry = this;
  if (!Application || !Application->Terminating) RunListWithModel(model->OnDeactivate, model);
  while (model->Children.Count > 0) {
    TModel* child = static_cast<TModel*>(model->Children.Last());
    const int32_t before = model->Children.Count;
    RemoveModel(child);
    // A child that was already queued does not detach itself again; detach it here so the loop ends.
    if (model->Children.Count == before && model->Children.Last() == child) {
      model->Children.Pop();
      child->Parent = nullptr;
    }
  }
  if (model->Parent) {
    model->Parent->Children.Remove(model);
    model->Parent = nullptr;
  }
}

void TModels::RemoveAll() {
  const int32_t lists = CategoryLists.Count;
  for (int32_t i = 0; i < lists; ++i) RemoveCategory(i);
}

void TModels::RemoveCategory(int32_t category) {
  TPelArrayList* list = CategoryList(category);
  if (!list) return;
  // The count is taken first: models spawned by the removal lists are not part of this removal.
  const int32_t count = list->Count;
  for (int32_t j = 0; j < count && j < list->Count; ++j) RemoveModel(ModelAt(list, j));
}

void TModels::FlushRemoved() {
  if (RemovalQueue.Count == 0) return;
  // Mark the queued models that sit in a list, then take them out of every list in one pass per list.
  bool anyMarked = false;
  for (int32_t i = 0; i < RemovalQueue.Count; ++i) {
    auto* model = static_cast<TModel*>(RemovalQueue.GetItem(i));
    if (model && model->InCategoryList) {
      model->FlushMark = 1;
      anyMarked = true;
    }
  }
  if (anyMarked) {
    for (int32_t l = 0; l < CategoryLists.Count; ++l) {
      TPelArrayList* list = ListAt(CategoryLists, l);
      int32_t kept = 0;
      for (int32_t j = 0; j < list->Count; ++j) {
        void* item = list->GetItem(j);
        if (!static_cast<TModel*>(item)->FlushMark) list->SetItem(kept++, item);
      }
      list->Count = kept;
    }
    ForgetHitsOnDoomed();
  }
  // Destroying a model may destroy others further down the queue (definitions it owns); each clears its
  // own entry then, so the queue is read afresh at every step.
  for (int32_t i = 0; i < RemovalQueue.Count; ++i) {
    auto* model = static_cast<TModel*>(RemovalQueue.GetItem(i));
    if (!model) continue;
    RemovalQueue.SetItem(i, nullptr);
    const bool found = model->FlushMark != 0;
    model->FlushMark = 0;
    model->InRemovalQueue = 0;
    model->InCategoryList = 0;
    model->Registry = nullptr;
    if (found && !model->SpawnedByReference) delete model;
  }
  RemovalQueue.Count = 0;
}

void TModels::ForgetHitsOnDoomed() {
  std::vector<const TPelComponent*> doomed;
  for (int32_t i = 0; i < RemovalQueue.Count; ++i) {
    auto* model = static_cast<TModel*>(RemovalQueue.GetItem(i));
    if (model && model->FlushMark && !model->SpawnedByReference) doomed.push_back(model);
  }
  if (doomed.empty()) return;
  std::sort(doomed.begin(), doomed.end());
  // Compared as addresses only: LastHitBy may name any component a script put there.
  for (int32_t l = 0; l < CategoryLists.Count; ++l) {
    TPelArrayList* list = ListAt(CategoryLists, l);
    for (int32_t j = 0; j < list->Count; ++j) {
      TModel* model = ModelAt(list, j);
      if (model->LastHitBy && std::binary_search(doomed.begin(), doomed.end(), model->LastHitBy)) {
        model->LastHitBy = nullptr;
      }
    }
  }
}

void TModels::Forget(TModel* model) {
  if (model->InCategoryList) {
    for (int32_t l = 0; l < CategoryLists.Count; ++l) {
      TPelArrayList* list = ListAt(CategoryLists, l);
      int32_t index = list->IndexOf(model);
      if (index >= 0) {
        list->RemoveAt(index);
        break;
      }
    }
    model->InCategoryList = 0;
  }
  if (model->InRemovalQueue) {
    int32_t index = RemovalQueue.IndexOf(model);
    if (index >= 0) RemovalQueue.SetItem(index, nullptr);
    model->InRemovalQueue = 0;
  }
  model->Registry = nullptr;
}

void TModels::ReleaseGraphics() {
  for (int32_t l = 0; l < CategoryLists.Count; ++l) {
    TPelArrayList* list = ListAt(CategoryLists, l);
    for (int32_t j = 0; j < list->Count; ++j) ModelAt(list, j)->ReleaseGraphics();
  }
}

// ---- 4. Rendering ----

void ApplyModelTransform(TGLDriverBase* driver, const TModel* model) {
  if (!driver) return;
  const TVector3& p = model->Position;
  const TVector3& r = model->Rotation;
  driver->Translate(p.x, p.y, p.z);
  if (r.z != 0) driver->Rotate(r.z * 360.0f, 0, 0, 1);
  if (r.y != 0) driver->Rotate(r.y * 360.0f, 0, 1, 0);
  if (r.x != 0) driver->Rotate(r.x * 360.0f, 1, 0, 0);
  // Taken before the scale, so lighting sees the rotation only.
  driver->CaptureNormalMatrix();
  if (!IsUnitScale(model->Scale)) driver->Scale(model->Scale.x, model->Scale.y, model->Scale.z);
}

void RenderModel(TGLDriverBase* driver, TModel* model) {
  if (driver) driver->PushMatrix();
  ApplyModelTransform(driver, model);
  SetCurrentModel(model);
  model->OnRender->RunList();
  if (model->CurrentState) model->CurrentState->OnRender->RunList();
  if (driver) driver->PopMatrix();
}

void TModels::Render(TGLDriverBase* driver, TPelArrayList* sortList) {
  bool haveProduct = false;
  TMatrix4 product = IdentityMatrix;
  for (int32_t l = 0; l < CategoryLists.Count; ++l) {
    TPelArrayList* list = ListAt(CategoryLists, l);
    for (int32_t j = 0; j < list->Count; ++j) {
      TModel* model = ModelAt(list, j);
      if (model->DrawOrder != 1) {
        RenderModel(driver, model);
        continue;
      }
      if (!haveProduct) {
        TMatrix4 modelView = IdentityMatrix;
        TMatrix4 projection = IdentityMatrix;
        if (driver) {
          driver->GetMatrix(0, modelView);
          driver->GetMatrix(1, projection);
        }
        product = MultiplyMatrix(modelView, projection);
        haveProduct = true;
      }
      model->RenderDepth = TransformPoint(model->Position, product).z;
      sortList->Add(model);
    }
  }
  // Bidirectional bubble sort by ascending depth; only a strictly smaller later entry swaps, so equal
  // depths keep their registry order.
  int32_t low = 0;
  int32_t high = sortList->Count - 1;
  bool swapped = true;
  while (swapped && low < high) {
    swapped = false;
    for (int32_t k = low; k < high; ++k) {
      if (ModelAt(sortList, k + 1)->RenderDepth < ModelAt(sortList, k)->RenderDepth) {
        sortList->Swap(k, k + 1);
        swapped = true;
      }
    }
    --high;
    for (int32_t k = high; k > low; --k) {
      if (ModelAt(sortList, k)->RenderDepth < ModelAt(sortList, k - 1)->RenderDepth) {
        sortList->Swap(k - 1, k);
        swapped = true;
      }
    }
    ++low;
  }
  // Farthest first.
  for (int32_t k = sortList->Count - 1; k >= 0; --k) RenderModel(driver, ModelAt(sortList, k));
  SetCurrentModel(nullptr);
}

}  // namespace pel
