// The collision step on N x N flat boxes of random sizes (about 1 % of the pairs overlap), beside a
// brute-force struct-of-arrays loop and Box2D's dynamic tree over the same boxes, each counting the pairs
// it finds (counter "pairs"); the frame's model update with collisions for N moving models; and steering
// for N models. Items are boxes of the first category, or models.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#ifdef PEL_BENCH_BOX2D
#include <box2d/b2_dynamic_tree.h>
#endif

#include "application/application.h"
#include "application/register.h"
#include "framework/register.h"
#include "framework/registry.h"
#include "scene/collision_shapes.h"
#include "scene/collisions.h"
#include "scene/model.h"
#include "scene/register.h"
#include "scene/seam.h"
#include "scene/steering.h"
#include "vm/builtins.h"
#include "vm/register.h"

namespace pel {
namespace {

void RegisterOnce() {
  static bool done = [] {
    RegisterFrameworkClasses();
    RegisterVmClasses();
    RegisterVmBuiltinClasses();
    RegisterApplicationClasses();
    RegisterSceneClasses();
    TSeams seams;
    seams.Models = ModelsSeam();
    seams.Collisions = CollisionsSeam();
    InstallSeams(seams);
    return true;
  }();
  (void)done;
}

// Boxes of both categories: centres uniform in a 100 x 100 square, sides uniform in 2.5 .. 7.5, so two
// boxes overlap with a chance of about (5 + 5)^2 / 100^2 = 1 %.
struct TBoxes {
  std::vector<float> x, y, w, h;
};
TBoxes RandomBoxes(int64_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> place(0, 100), side(2.5f, 7.5f);
  TBoxes b;
  for (int64_t i = 0; i < count; ++i) {
    b.x.push_back(place(rng));
    b.y.push_back(place(rng));
    b.w.push_back(side(rng));
    b.h.push_back(side(rng));
  }
  return b;
}

// Edges in SoA, computed as the FlatBox shape computes them.
struct TEdges {
  std::vector<float> x0, y0, x1, y1;
};
TEdges EdgesOf(const TBoxes& b) {
  TEdges e;
  for (size_t i = 0; i < b.x.size(); ++i) {
    e.x0.push_back(b.x[i] - b.w[i] / 2);
    e.y0.push_back(b.y[i] - b.h[i] / 2);
    e.x1.push_back(b.x[i] + b.w[i] / 2);
    e.y1.push_back(b.y[i] + b.h[i] / 2);
  }
  return e;
}

// An application with the boxes as live FlatBox models in categories 0 and 1 and the check (0, 1).
struct TBoxScene {
  TBoxScene(int64_t count, bool moving) {
    RegisterOnce();
    app = CreateComponent<TPelApplication>(nullptr);
    app->FrameDelta = 1.0f / 60.0f;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> speed(-3, 3);
    for (int category = 0; category < 2; ++category) {
      const TBoxes boxes = RandomBoxes(count, 11 + category);
      TModel* definition = CreateComponent<TModel>(app->OwnedItems);
      definition->Category = static_cast<uint8_t>(category);
      for (int64_t i = 0; i < count; ++i) {
        definition->Position = {boxes.x[i], boxes.y[i], 0};
        definition->HitBounds = {boxes.w[i], boxes.h[i], 0, 0};
        if (moving) definition->Velocity = {speed(rng), speed(rng), 0};
        Activate(CloneModel(definition), app);
      }
    }
    CollisionChecksOf(app)->AddCheck(0, 1, 0);
  }
  ~TBoxScene() {
    delete app->Collisions;
    app->Collisions = nullptr;
    delete app;
  }
  TPelApplication* app = nullptr;
};

// Counts the OnHit runs of category 0 models (one per pair), to report the pairs of the step itself.
int64_t gHitCount = 0;
class TCountHit : public TCommand {
 public:
  void Execute() override { ++gHitCount; }
};

int64_t PairsOfStep(int64_t count) {
  TBoxScene scene(count, false);
  TPelArrayList* a = scene.app->Models->CategoryList(0);
  for (int32_t i = 0; i < a->Count; ++i)
    CreateComponent<TCountHit>(static_cast<TModel*>(a->GetItem(i))->OnHit);
  gHitCount = 0;
  scene.app->Time = 1;
  scene.app->Collisions->RunChecks();
  return gHitCount;
}

void BM_CollisionStep(benchmark::State& state) {
  const int64_t count = state.range(0);
  const int64_t pairs = PairsOfStep(count);
  TBoxScene scene(count, false);
  float time = 1;
  for (auto _ : state) {
    // A new application time: every shape is computed again, as in a frame.
    scene.app->Time = time++;
    scene.app->Collisions->RunChecks();
  }
  state.counters["pairs"] = static_cast<double>(pairs);
  state.SetItemsProcessed(state.iterations() * count);
}

// The plain walk of the same step: every pair through the shape test.
void BM_CollisionStepPlain(benchmark::State& state) {
  const int64_t count = state.range(0);
  TBoxScene scene(count, false);
  float time = 1;
  for (auto _ : state) {
    scene.app->Time = time++;
    scene.app->Collisions->RunChecksPlain();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// Every pair of two SoA arrays of edges with the rect-rect test, the pairs kept in a list. The test runs
// branch-free over blocks of 64 partners into a byte mask (which the compiler vectorizes); only blocks
// with a hit are scanned for it.
void BM_BruteForceSoA(benchmark::State& state) {
  const int64_t count = state.range(0);
  const TEdges a = EdgesOf(RandomBoxes(count, 11));
  const TEdges b = EdgesOf(RandomBoxes(count, 12));
  std::vector<std::pair<int32_t, int32_t>> found;
  found.reserve(static_cast<size_t>(count) * count / 50);
  constexpr int32_t kBlock = 64;
  alignas(64) uint8_t mask[kBlock];
  for (auto _ : state) {
    found.clear();
    for (int32_t i = 0; i < count; ++i) {
      const float ax0 = a.x0[i], ay0 = a.y0[i], ax1 = a.x1[i], ay1 = a.y1[i];
      for (int32_t j0 = 0; j0 < count; j0 += kBlock) {
        const int32_t n = std::min<int32_t>(kBlock, static_cast<int32_t>(count) - j0);
        const float* bx0 = &b.x0[j0];
        const float* by0 = &b.y0[j0];
        const float* bx1 = &b.x1[j0];
        const float* by1 = &b.y1[j0];
        uint8_t any = 0;
        for (int32_t k = 0; k < n; ++k) {
          const uint8_t hit =
              static_cast<uint8_t>(((ax0 > bx0[k] ? ax0 : bx0[k]) < (ax1 < bx1[k] ? ax1 : bx1[k])) &
                                   ((ay0 > by0[k] ? ay0 : by0[k]) < (ay1 < by1[k] ? ay1 : by1[k])));
          mask[k] = hit;
          any |= hit;
        }
        if (!any) continue;
        for (int32_t k = 0; k < n; ++k) {
          if (mask[k]) found.push_back({i, j0 + k});
        }
      }
    }
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["pairs"] = static_cast<double>(found.size());
  state.SetItemsProcessed(state.iterations() * count);
}

#ifdef PEL_BENCH_BOX2D
// Box2D's dynamic tree built over the second category's boxes, queried with each box of the first; the
// tree's (fattened) candidates go through the same exact test.
struct TTreeQuery {
  b2DynamicTree* tree;
  const TEdges* b;
  float x0, y0, x1, y1;
  int32_t i;
  std::vector<std::pair<int32_t, int32_t>>* found;
  bool QueryCallback(int32 proxy) {
    const auto j = static_cast<int32_t>(reinterpret_cast<intptr_t>(tree->GetUserData(proxy)));
    if (std::max(x0, b->x0[j]) < std::min(x1, b->x1[j]) && std::max(y0, b->y0[j]) < std::min(y1, b->y1[j])) {
      found->push_back({i, j});
    }
    return true;
  }
};

void BM_Box2DTree(benchmark::State& state) {
  const int64_t count = state.range(0);
  const TEdges a = EdgesOf(RandomBoxes(count, 11));
  const TEdges b = EdgesOf(RandomBoxes(count, 12));
  std::vector<std::pair<int32_t, int32_t>> found;
  for (auto _ : state) {
    found.clear();
    b2DynamicTree tree;
    for (int32_t j = 0; j < count; ++j) {
      b2AABB box;
      box.lowerBound.Set(b.x0[j], b.y0[j]);
      box.upperBound.Set(b.x1[j], b.y1[j]);
      tree.CreateProxy(box, reinterpret_cast<void*>(static_cast<intptr_t>(j)));
    }
    TTreeQuery query{&tree, &b, 0, 0, 0, 0, 0, &found};
    for (int32_t i = 0; i < count; ++i) {
      query.x0 = a.x0[i];
      query.y0 = a.y0[i];
      query.x1 = a.x1[i];
      query.y1 = a.y1[i];
      query.i = i;
      b2AABB box;
      box.lowerBound.Set(query.x0, query.y0);
      box.upperBound.Set(query.x1, query.y1);
      tree.Query(&query, box);
    }
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["pairs"] = static_cast<double>(found.size());
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Box2DTree)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_CollisionStep)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForceSoA)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollisionStepPlain)->Arg(2000)->Unit(benchmark::kMillisecond);

// The frame's model update and collision step for N moving models, half in each category.
void BM_ModelUpdateWithCollisions(benchmark::State& state) {
  const int64_t count = state.range(0);
  TBoxScene scene(count / 2, true);
  float time = 1;
  for (auto _ : state) {
    scene.app->Time = time++;
    scene.app->Models->UpdateModels();
    scene.app->Collisions->RunChecks();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ModelUpdateWithCollisions)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// N models steering in their OnUpdate: seek a common target and wander; with separation, also keep apart
// from the other models of their category (a walk over all of them per model).
void Steering(benchmark::State& state, bool separation) {
  RegisterOnce();
  const int64_t count = state.range(0);
  TPelApplication* app = CreateComponent<TPelApplication>(nullptr);
  app->FrameDelta = 1.0f / 60.0f;
  TModel* target = CreateComponent<TModel>(app->OwnedItems);
  target->Category = 1;
  target->Position = {50, 50, 0};
  TModel* definition = CreateComponent<TModel>(app->OwnedItems);
  auto* controller = CreateComponent<TSteeringController>(definition->OnUpdate);
  controller->MaxSpeed = 5;
  controller->MaxForce = 10;
  controller->BoundingRadius = 0.5f;
  auto* seek = CreateComponent<TSteeringBehaviour>(controller->Behaviours);
  seek->BehaviourKind = kSeek;
  seek->TargetModel = target;
  if (separation) CreateComponent<TSteeringBehaviour>(controller->Behaviours)->BehaviourKind = kSeparation;
  CreateComponent<TSteeringBehaviour>(controller->Behaviours)->BehaviourKind = kWander;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> place(0, 100);
  for (int64_t i = 0; i < count; ++i) {
    definition->Position = {place(rng), place(rng), 0};
    Activate(CloneModel(definition), app);
  }
  float time = 1;
  for (auto _ : state) {
    app->Time = time += app->FrameDelta;
    app->Models->UpdateModels();
  }
  state.SetItemsProcessed(state.iterations() * count);
  delete app;
}
void BM_SteeringSeekWander(benchmark::State& state) {
  Steering(state, false);
}
void BM_SteeringWithSeparation(benchmark::State& state) {
  Steering(state, true);
}
BENCHMARK(BM_SteeringSeekWander)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteeringWithSeparation)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pel
