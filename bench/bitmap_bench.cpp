// The pixel work of the bitmap producers at 2048 x 2048, on one processor and on every processor: the
// per-pixel expression 0.5 + 0.5 sin(x 0.05) cos(y 0.03) (x, y in pixels), a box blur of radius 3 in both
// directions, a 3 x 3 convolution, three octaves of simplex noise and cells around 16 points. Items are
// pixels. bench/compare_gmic.py sets each against the same work done by G'MIC.
#include <benchmark/benchmark.h>

#include <vector>

#include "content/bitmap_expression.h"
#include "content/bitmap_kernels.h"
#include "framework/tasks.h"
#include "platform/threads.h"
#include "tests/content/pixel_code.h"

namespace pel {
namespace {

constexpr int32_t kSide = 2048;
constexpr int64_t kPixels = int64_t{kSide} * kSide;

// Argument: number of processors the pool may use (0 = all of this machine's).
int32_t Processors(const benchmark::State& state) {
  return state.range(0) > 0 ? static_cast<int32_t>(state.range(0)) : GetProcessorCount();
}

std::vector<float> Picture(int channels) {
  std::vector<float> p(static_cast<size_t>(kPixels) * channels);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f;
  return p;
}

void BM_Expression(benchmark::State& state) {
  TTasks tasks(Processors(state));
  std::vector<float> pixels(static_cast<size_t>(kPixels) * 4, 0.0f);
  TPelComponentList code;
  WriteWavesCode(&code, kSide, kSide);
  for (auto _ : state) {
    RunPixelExpression(pixels.data(), kSide, kSide, &code, &tasks);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_Expression)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Blur3(benchmark::State& state) {
  TTasks tasks(Processors(state));
  const std::vector<float> picture = Picture(3);
  std::vector<float> src = picture, dst(picture.size());
  for (auto _ : state) {
    Blur(src.data(), dst.data(), kSide, kSide, 3, 1, ksBox, 0, &tasks);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_Blur3)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Convolution3x3(benchmark::State& state) {
  TTasks tasks(Processors(state));
  const std::vector<float> src = Picture(3);
  std::vector<float> dst(src.size());
  const float kernel[9] = {0, -1, 0, -1, 4, -1, 0, -1, 0};
  for (auto _ : state) {
    Convolve(src.data(), dst.data(), kSide, kSide, kernel, 3, 3, 1, 0, &tasks);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_Convolution3x3)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Noise(benchmark::State& state) {
  TTasks tasks(Processors(state));
  std::vector<float> pixels(static_cast<size_t>(kPixels) * 4, 0.0f);
  TNoiseSettings settings;
  for (auto _ : state) {
    NoisePixels(pixels.data(), kSide, kSide, settings, &tasks);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_Noise)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cells(benchmark::State& state) {
  TTasks tasks(Processors(state));
  std::vector<float> pixels(static_cast<size_t>(kPixels) * 4, 0.0f);
  TCellSettings settings;
  settings.PointCount = 16;
  settings.PatternStyle = 2;
  for (auto _ : state) {
    CellPixels(pixels.data(), kSide, kSide, settings, &tasks);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_Cells)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pel
