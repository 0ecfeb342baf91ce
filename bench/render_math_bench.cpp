// Matrix products and simplex noise, the two math paths that producers and the scene call per vertex.
#include <benchmark/benchmark.h>

#include "render/math.h"
#include "render/noise.h"

namespace pel {
namespace {

void BM_MultiplyMatrix(benchmark::State& state) {
  TMatrix4 a = ComposeTransform({0.1f, 0.2f, 0.3f}, {1, 2, 3}, {4, 5, 6});
  TMatrix4 b = ComposeTransform({0.3f, 0.1f, 0.2f}, {1, 1, 1}, {0, 0, 0});  // stays bounded when repeated
  for (auto _ : state) {
    a = MultiplyMatrix(a, b);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultiplyMatrix);

void BM_SimplexNoise3(benchmark::State& state) {
  float x = 0.1f, sum = 0;
  for (auto _ : state) {
    sum += SimplexNoise3(x, x * 0.7f, x * 1.3f);
    x += 0.013f;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimplexNoise3);

}  // namespace
}  // namespace pel
