// Collision checks.
//   1. Declarations and the per-application checks
//   2. The frame's step through the broad phase
//   3. The plain walk
//   4. Responses: collision lists and the stop step
//   5. TDefineCollision and the seam
#include "scene/collisions.h"

#include <algorithm>
#include <cmath>

#include "application/application.h"
#include "scene/collision_shapes.h"
#include "scene/model.h"

namespace pel {

namespace {

// Never equal to an application time, so the next test recomputes the shape (0 would not force it in a
// frame whose time is 0).
constexpr float kShapeStale = NAN;

TModel* ModelIn(const TPelArrayList* list, int32_t index) {
  return static_cast<TModel*>(list->GetItem(index));
}

// DispatchCollision; true when a collision list ran (it may have changed anything).
bool Dispatch(TModel* model, TModel* other) {
  if (RunsNothingOnHit(model)) {
    model->LastHitBy = other;
    return false;
  }
  DispatchCollision(model, other);
  return true;
}

}  // namespace

// ---- 1. Declarations ----

TModels* TCollisionChecks::Registry() const {
  return Application ? Application->Models : nullptr;
}

float TCollisionChecks::Time() const {
  return Application ? Application->Time : 0.0f;
}

void TCollisionChecks::AddCheck(int32_t a, int32_t b, uint8_t action) {
  for (const TCollisionCheck& check : Checks) {
    if (check.CategoryA == a && check.CategoryB == b) return;
  }
  Checks.push_back({a, b, action});
  if (TModels* models = Registry()) {
    models->CategoryList(a);
    models->CategoryList(b);
  }
}

TCollisionChecks* CollisionChecksOf(TPelComponent* component) {
  TPelApplication* app = component ? ApplicationOf(component) : nullptr;
  if (!app) return nullptr;
  if (!app->Collisions) app->Collisions = new TCollisionChecks(app);
  return app->Collisions;
}

// ---- 2. The frame's step ----

void TCollisionChecks::RunChecks() {
  // By index and by copy: collision lists may declare further checks, which run in this step too.
  for (size_t c = 0; c < Checks.size(); ++c) {
    const TCollisionCheck check = Checks[c];
    RunCheckIndexed(check);
  }
  if (TModels* models = Registry()) models->FlushRemoved();
}

// The walk of the plain step, with the tests of one model answered by the index. The index is a snapshot:
// it holds while nothing runs, so it is taken again after every response that ran a list or stopped a
// model. Within a snapshot, shapes are stored into the models exactly as the plain walk's tests would have
// stored them by then (a shape cached early is never fresher than the one a later test would compute).
void TCollisionChecks::RunCheckIndexed(const TCollisionCheck& check) {
  TModels* models = Registry();
  TPelArrayList* a = models ? models->CategoryList(check.CategoryA) : nullptr;
  TPelArrayList* b = models ? models->CategoryList(check.CategoryB) : nullptr;
  if (!a || !b) return;
  CheckCategory = check.CategoryB;
  const bool sameList = a == b;
  const float time = Time();
  const int32_t countA = a->Count;
  bool stale = true;
  bool swept[kShapeFamilyCount] = {};
  for (int32_t i = 0; i < countA && i < a->Count; ++i) {
    Hits.clear();
    TModel* m = ModelIn(a, i);
    const int family = ShapeFamily(m->HitShape);
    if (!m->Active || family < 0) continue;
    if (stale || b->Count != index_.Count()) {
      index_.Build(b, time);
      std::fill(swept, swept + kShapeFamilyCount, false);
      stale = false;
    }
    const int32_t start = sameList ? i + 1 : 0;
    // Without a partner of its family in the range, the walk runs no test for m at all.
    if (index_.LastMember(family) < start) continue;
    float own[8];
    const float* shape = own;
    if (sameList) {
      index_.CommitOne(i, time);
      shape = index_.Shape(i);
    } else {
      UpdateCollisionShape(m, time);
      std::copy(m->WorldShape, m->WorldShape + 8, own);
    }
    // The first model of a family in a snapshot has the widest range; later ranges lie inside it.
    if (!swept[family]) {
      index_.Commit(family, start, time);
      swept[family] = true;
    }
    const bool mQuiet = sameList ? index_.Quiet(i) : RunsNothingOnHit(m);
    const bool mayRunSomething = check.Action == 1 || !mQuiet;
    index_.FindHits(family, m->HitShape, shape, start, mayRunSomething, hitIndices_);
    if (hitIndices_.empty()) continue;
    if (!mayRunSomething && RespondQuietly(m, sameList ? i : -1)) continue;
    std::sort(hitIndices_.begin(), hitIndices_.end());
    // Code is about to run: the held-back LastHitBy writes go first.
    index_.FlushHitBy();
    for (int32_t k : hitIndices_) Hits.push_back(index_.Model(k));
    if (Respond(m, check.Action)) stale = true;
  }
  index_.FlushHitBy();
  Hits.clear();
}

// The response when no collision list of the pair runs: only LastHitBy changes. m's is the last partner
// in list order; each partner's is held back, a later hitter replacing it. False (nothing done) when a
// partner's lists run something.
bool TCollisionChecks::RespondQuietly(TModel* m, int32_t mIndex) {
  int32_t last = -1;
  for (int32_t k : hitIndices_) {
    if (!index_.Quiet(k)) return false;
    last = std::max(last, k);
  }
  // m's own write comes after every earlier one to it.
  if (mIndex >= 0) index_.CancelHitBy(mIndex);
  m->LastHitBy = index_.Model(last);
  for (int32_t k : hitIndices_) index_.DeferHitBy(k, m);
  return true;
}

// ---- 3. The plain walk ----

void TCollisionChecks::RunChecksPlain() {
  for (size_t c = 0; c < Checks.size(); ++c) {
    const TCollisionCheck check = Checks[c];
    RunCheckPlain(check);
  }
  if (TModels* models = Registry()) models->FlushRemoved();
}

void TCollisionChecks::RunCheckPlain(const TCollisionCheck& check) {
  TModels* models = Registry();
  TPelArrayList* a = models ? models->CategoryList(check.CategoryA) : nullptr;
  TPelArrayList* b = models ? models->CategoryList(check.CategoryB) : nullptr;
  if (!a || !b) return;
  CheckCategory = check.CategoryB;
  const bool sameList = a == b;
  const float time = Time();
  const int32_t countA = a->Count;
  for (int32_t i = 0; i < countA && i < a->Count; ++i) {
    Hits.clear();
    TModel* m = ModelIn(a, i);
    if (!m->Active) continue;
    for (int32_t j = sameList ? i + 1 : 0; j < b->Count; ++j) {
      TModel* n = ModelIn(b, j);
      if (n->Active && Collides(m, n, time)) Hits.push_back(n);
    }
    if (!Hits.empty()) Respond(m, check.Action);
  }
  Hits.clear();
}

// ---- 4. Responses ----

bool TCollisionChecks::Respond(TModel* m, uint8_t action) {
  bool ranSomething = false;
  if (action == 1) {
    Stop(m);
    ranSomething = true;
  }
  // By index: Hits is not changed by the lists, but a list may spawn, which never touches it.
  for (size_t k = 0; k < Hits.size(); ++k) {
    TModel* n = Hits[k];
    ranSomething |= Dispatch(m, n);
    ranSomething |= Dispatch(n, m);
  }
  return ranSomething;
}

// Moves m back along the first axis whose undoing ends the collision, in steps of 5 % of the frame's move
// on that axis, and takes away only that axis's velocity; with no such axis, the whole move and the
// velocity go.
void TCollisionChecks::Stop(TModel* m) {
  const TVector3 move{m->Position.x - m->PreviousPosition.x, m->Position.y - m->PreviousPosition.y,
                      m->Position.z - m->PreviousPosition.z};
  float* position = &m->Position.x;
  const float* previous = &m->PreviousPosition.x;
  const float* d = &move.x;
  int axis = -1;
  for (int k = 0; k < 3 && axis < 0; ++k) {
    if (d[k] == 0) continue;
    const float kept = position[k];
    position[k] = previous[k];
    m->ShapeTime = kShapeStale;
    if (!StillCollides(m)) {
      axis = k;
    } else {
      position[k] = kept;
    }
  }
  if (axis < 0) {
    m->Position = m->PreviousPosition;
    m->Velocity = {0, 0, 0};
    return;
  }
  int32_t j = 0;
  do {
    ++j;
    const float factor = 1.0f - 0.05f * static_cast<float>(j);
    position[axis] = previous[axis] + d[axis] * factor;
    m->ShapeTime = kShapeStale;
  } while (StillCollides(m) && j < 20);
  (&m->Velocity.x)[axis] = 0;
}

// Against the hits, then every model of the checked category, active or not, m itself included.
bool TCollisionChecks::StillCollides(TModel* m) {
  const float time = Time();
  for (TModel* n : Hits) {
    if (Collides(m, n, time)) return true;
  }
  TModels* models = Registry();
  TPelArrayList* b = models ? models->CategoryList(CheckCategory) : nullptr;
  if (!b) return false;
  for (int32_t j = 0; j < b->Count; ++j) {
    if (Collides(m, ModelIn(b, j), time)) return true;
  }
  return false;
}

// ---- 5. TDefineCollision and the seam ----

void TDefineCollision::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, CategoryA, ptInteger);
  PEL_PROPERTY(list, CategoryB, ptInteger);
  PEL_PROPERTY(list, Action, ptByte);
}

void TDefineCollision::Execute() {
  if (TCollisionChecks* checks = CollisionChecksOf(this)) checks->AddCheck(CategoryA, CategoryB, Action);
}

namespace {

void RunCollisions(TPelApplication* app) {
  if (app->Collisions) app->Collisions->RunChecks();
}

void ReleaseCollisions(TPelApplication* app) {
  delete app->Collisions;
  app->Collisions = nullptr;
}

}  // namespace

TCollisionsSeam CollisionsSeam() {
  TCollisionsSeam seam;
  seam.Provider = "scene collision checks";
  seam.Run = &RunCollisions;
  seam.Release = &ReleaseCollisions;
  return seam;
}

}  // namespace pel
