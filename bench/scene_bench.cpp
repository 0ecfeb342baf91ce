// The per-frame model update: motion (velocity and spin over the frame delta), the OnUpdate list, the
// render-list update and the flush, for a registry of N live models in four categories; and 20,000
// spawns of a model with a long OnActivate script. Items are models.
#include <benchmark/benchmark.h>

#include "application/application.h"
#include "application/register.h"
#include "framework/register.h"
#include "framework/registry.h"
#include "scene/model.h"
#include "scene/register.h"
#include "scene/seam.h"
#include "vm/builtins.h"
#include "vm/code_builder.h"
#include "vm/library.h"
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
    InstallSeams(seams);
    return true;
  }();
  (void)done;
}

TPelApplication* NewApplication() {
  TPelApplication* app = CreateComponent<TPelApplication>(nullptr);
  app->FrameDelta = 1.0f / 60.0f;
  if (Seams().Models.Create) Seams().Models.Create(app);
  return app;
}

// CurrentModel.Velocity.x = CurrentModel.Velocity.x * factor: ten instructions.
void DampVelocity(Code& c, float factor) {
  c.Misc(moCurrentModel).PropOffset(11).AddToPointer().Misc(moCurrentModel).PropOffset(11).AddToPointer();
  c.Misc(moLoad32).ConstF(factor).OpF(opFloatMul).Assign4();
}

// N copies of a moving, spinning definition; with `script`, each copy's OnUpdate damps its own velocity:
// CurrentModel.Velocity.x = CurrentModel.Velocity.x * 0.999
void ModelUpdate(benchmark::State& state, bool script) {
  RegisterOnce();
  TPelApplication* app = NewApplication();
  TModel* definition = CreateComponent<TModel>(app->OwnedItems);
  definition->Velocity = {1, 0.5f, 0};
  definition->Spin = {0, 0, 0.25f};
  if (script) {
    auto* expression = CreateComponent<TPelExpression>(definition->OnUpdate);
    Code c(expression->Expression);
    DampVelocity(c, 0.999f);
    c.End();
  }
  const int64_t count = state.range(0);
  for (int64_t i = 0; i < count; ++i) {
    definition->Category = static_cast<uint8_t>(i % 4);
    TModel* copy = CloneModel(definition);
    Activate(copy, app);
  }
  for (auto _ : state) {
    app->Models->UpdateModels();
  }
  state.SetItemsProcessed(state.iterations() * count);
  delete app;
}

void BM_ModelUpdateMotion(benchmark::State& state) {
  ModelUpdate(state, false);
}
void BM_ModelUpdateScript(benchmark::State& state) {
  ModelUpdate(state, true);
}
// 20,000 copies of a definition whose OnActivate runs 400 instructions once, spawned and activated.
void BM_Spawn20000LongActivate(benchmark::State& state) {
  RegisterOnce();
  constexpr int32_t kSpawns = 20000;
  for (auto _ : state) {
    state.PauseTiming();
    TPelApplication* app = NewApplication();
    TModel* definition = CreateComponent<TModel>(app->OwnedItems);
    definition->Velocity = {1, 0.5f, 0};
    Code c(CreateComponent<TPelExpression>(definition->OnActivate)->Expression);
    for (int i = 0; i < 40; ++i) DampVelocity(c, 0.999f);
    c.End();
    state.ResumeTiming();
    for (int32_t i = 0; i < kSpawns; ++i) Activate(CloneModel(definition), app);
    state.PauseTiming();
    delete app;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSpawns);
}
BENCHMARK(BM_Spawn20000LongActivate)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_ModelUpdateMotion)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ModelUpdateScript)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace pel
