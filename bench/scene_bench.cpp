// The per-frame model update: motion (velocity and spin over the frame delta), the OnUpdate list, the
// render-list update and the flush, for a registry of N live models in four categories. Items are models.
#include <benchmark/benchmark.h>

#include "application/application.h"
#include "application/register.h"
#include "framework/register.h"
#include "framework/registry.h"
#include "scene/model.h"
#include "scene/register.h"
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
    return true;
  }();
  (void)done;
}

// N copies of a moving, spinning definition; with `script`, each copy's OnUpdate damps its own velocity:
// CurrentModel.Velocity.x = CurrentModel.Velocity.x * 0.999
void ModelUpdate(benchmark::State& state, bool script) {
  RegisterOnce();
  TPelApplication* app = CreateComponent<TPelApplication>(nullptr);
  app->FrameDelta = 1.0f / 60.0f;
  TModel* definition = CreateComponent<TModel>(app->OwnedItems);
  definition->Velocity = {1, 0.5f, 0};
  definition->Spin = {0, 0, 0.25f};
  if (script) {
    auto* expression = CreateComponent<TPelExpression>(definition->OnUpdate);
    Code(expression->Expression)
        .Misc(moCurrentModel)
        .PropOffset(11)
        .AddToPointer()
        .Misc(moCurrentModel)
        .PropOffset(11)
        .AddToPointer()
        .Misc(moLoad32)
        .ConstF(0.999f)
        .OpF(opFloatMul)
        .Assign4()
        .End();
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
BENCHMARK(BM_ModelUpdateMotion)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ModelUpdateScript)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace pel
