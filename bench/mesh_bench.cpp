// Mesh production: a finely subdivided sphere with noise, and a per-vertex expression over a million
// vertices on one thread and on every processor. Items are vertices.
#include <benchmark/benchmark.h>

#include "content/mesh_expression.h"
#include "content/mesh_producers.h"
#include "framework/registry.h"
#include "framework/tasks.h"
#include "platform/threads.h"
#include "tests/content/vertex_code.h"

namespace pel {
namespace {

void BM_NoisySphere256(benchmark::State& state) {
  TMesh* mesh = NewMesh();
  auto* sphere = CreateComponent<TMeshSphere>(mesh->Producers);
  sphere->LatitudeSteps = 256;
  sphere->LongitudeSteps = 256;
  auto* noise = CreateComponent<TMeshNoise>(mesh->Producers);
  noise->NoiseScale = {3, 3, 3};
  noise->Displacement = {0.2f, 0.2f, 0.2f};
  for (auto _ : state) {
    Change(mesh);
    mesh->Prepare();
    benchmark::DoNotOptimize(mesh->Vertices);
  }
  state.SetItemsProcessed(state.iterations() * mesh->VertexCount);
  delete mesh;
}
BENCHMARK(BM_NoisySphere256)->Unit(benchmark::kMillisecond);

// Argument: number of processors the pool may use (0 = all of this machine's).
void BM_VertexExpressionMillion(benchmark::State& state) {
  const int32_t processors = state.range(0) > 0 ? static_cast<int32_t>(state.range(0)) : GetProcessorCount();
  TTasks tasks(processors);
  constexpr int32_t kVertices = 1000000;
  TMesh* mesh = NewMesh();
  mesh->AllocateArrays(kVertices, 0, true, true);
  for (int32_t i = 0; i < kVertices; ++i) {
    mesh->Vertices[i] = {static_cast<float>(i % 1000) * 0.001f, static_cast<float>(i / 1000) * 0.001f, 0};
    mesh->Normals[i] = {0, 0, 1};
    mesh->Colors[i] = 0xFFFFFFFFu;
    mesh->TexCoords[i] = {0, 0};
  }
  TPelComponentList code;
  WriteDeformCode(&code);
  for (auto _ : state) {
    RunVertexExpression(mesh, &code, true, true, &tasks);
    benchmark::DoNotOptimize(mesh->Vertices);
    // Keeps the values bounded over many iterations (the code doubles x).
    state.PauseTiming();
    for (int32_t i = 0; i < kVertices; ++i) mesh->Vertices[i].x = static_cast<float>(i % 1000) * 0.001f;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
  state.counters["processors"] = processors;
  delete mesh;
}
BENCHMARK(BM_VertexExpressionMillion)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pel
