// Frames per second of an empty project in batch mode (no pacing, no sleep) with each graphics driver:
// the fixed cost of the frame loop, the clear and the buffer swap. Needs a display (run under xvfb-run);
// without one the benchmark reports that and skips. Wall-clock time, since the rasteriser works on threads
// of its own.
#include <benchmark/benchmark.h>

#include "app/frame.h"
#include "app/player.h"
#include "app/subsystems.h"
#include "application/application.h"
#include "framework/registry.h"
#include "platform/platform.h"

namespace pel {
namespace {

void BM_EmptyProjectFrame(benchmark::State& state) {
  PlatformOptions platform;
  platform.backend = PlatformBackend::kSdl;
  platform.batchMode = true;
  InitPlatform(platform);
  if (!HasDisplay()) {
    state.SkipWithError("no display (run under xvfb-run)");
    ShutdownPlatform();
    return;
  }
  TPlayerOptions options;
  options.Batch = true;
  options.Step = 0.02;
  SetPlayerOptions(options);
  InstallSubsystems();

  TPelApplication* app = CreateComponent<TPelApplication>();
  app->DriverKind = static_cast<uint8_t>(state.range(0));
  app->RequestedWidth = 320;
  app->RequestedHeight = 240;
  app->BackgroundColor = {0.2f, 0.3f, 0.4f, 1.0f};
  SetRunningApplication(app);
  CreateWindowAndContext(app);
  for (auto _ : state) benchmark::DoNotOptimize(RunFrame(app));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == 1 ? "shader driver, frames/s" : "fixed-function driver, frames/s");
  delete app;
  ShutdownPlatform();
}
BENCHMARK(BM_EmptyProjectFrame)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pel
