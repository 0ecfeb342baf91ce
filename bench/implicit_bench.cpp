// The implicit-surface polygonizer on two shapes at two cell sizes, on one processor and on all: a torus
// (R 1, r 0.3, centred at (1, 0, 0) so that the start search begins inside its tube) and a blob of four
// spheres joined by smooth unions. Items are triangles. bench/compare_implicit.py runs the same fields on
// the same grids through scikit-image and VTK.
#include <benchmark/benchmark.h>

#include "content/implicit_functions.h"
#include "content/mesh_implicit.h"
#include "content/polygonizer.h"
#include "framework/registry.h"
#include "framework/tasks.h"
#include "platform/threads.h"
#include "render/random.h"

namespace pel {
namespace {

TImplicitPrimitive* Ball(TPelComponentList* list, TVector3 position, float radius) {
  auto* ball = CreateComponent<TImplicitPrimitive>(list);
  ball->Position = position;
  ball->Scale = {radius, radius, radius};
  return ball;
}

TImplicitCombine* Union(TPelComponentList* list, float blending) {
  auto* combine = CreateComponent<TImplicitCombine>(list);
  combine->Blending = blending;
  return combine;
}

TImplicitFunction* MakeTorus(TPelComponentList* list) {
  auto* torus = CreateComponent<TImplicitPrimitive>(list);
  torus->PrimitiveKind = TImplicitPrimitive::kTorus;
  torus->TorusRadius = 1;
  torus->TubeRadius = 0.3f;
  torus->Position = {1, 0, 0};
  return torus;
}

// ((a u b) u (c u d)), every union blended by 0.5. The positions and radii are those of the peers' field.
TImplicitFunction* MakeBlob(TPelComponentList* list) {
  TImplicitCombine* top = Union(list, 0.5f);
  TImplicitCombine* left = Union(top->Children, 0.5f);
  TImplicitCombine* right = Union(top->Children, 0.5f);
  Ball(left->Children, {-0.5f, 0, 0}, 0.55f);
  Ball(left->Children, {0.5f, 0, 0}, 0.5f);
  Ball(right->Children, {0, 0.5f, 0.2f}, 0.45f);
  Ball(right->Children, {0.1f, -0.4f, -0.3f}, 0.5f);
  return top;
}

// Arguments: shape (0 torus, 1 blob), cell size in thousandths, processors (0 = all of this machine's).
void BM_Implicit(benchmark::State& state) {
  const int32_t processors = state.range(2) > 0 ? static_cast<int32_t>(state.range(2)) : GetProcessorCount();
  TTasks tasks(processors);
  TPelComponentList functions;
  TImplicitFunction* field = state.range(0) == 0 ? MakeTorus(&functions) : MakeBlob(&functions);
  TPolygonizerSettings settings;
  settings.CubeSize = static_cast<float>(state.range(1)) / 1000;
  settings.Bounds = 400;
  TMesh* mesh = NewMesh();
  for (auto _ : state) {
    TSeedScope seed(0);
    mesh->FreeArrays();
    PolygonizeFunction(field, settings, &tasks, mesh);
    benchmark::DoNotOptimize(mesh->Vertices);
  }
  state.SetItemsProcessed(state.iterations() * (mesh->IndexCount / 3));
  state.counters["triangles"] = mesh->IndexCount / 3;
  state.counters["vertices"] = mesh->VertexCount;
  state.counters["processors"] = processors;
  delete mesh;
}
BENCHMARK(BM_Implicit)
    ->ArgNames({"shape", "cell", "processors"})
    ->ArgsProduct({{0, 1}, {20, 10}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace pel
