// The worker-task pool: the cost of a batch itself (items that do nothing) and how a batch of ~10 us items
// scales from one processor to all of them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "framework/tasks.h"

namespace pel {
namespace {

int32_t MachineProcessors() {
  return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

void Nothing(void*, void*) {}

// Batches of one item per processor doing nothing: what a batch costs beyond its work.
void BM_BatchOverhead(benchmark::State& state) {
  TTasks pool(static_cast<int32_t>(state.range(0)));
  std::vector<int> items(pool.ProcessorCount);
  for (auto _ : state) pool.Run(&Nothing, nullptr, items.data(), pool.ProcessorCount, sizeof(int));
  state.SetItemsProcessed(state.iterations());
  state.counters["processors"] = static_cast<double>(pool.ProcessorCount);
}

// A loop of dependent arithmetic, sized once so that one item takes about 10 us on this machine.
float Spin(int32_t rounds, float seed) {
  float x = seed;
  for (int32_t i = 0; i < rounds; ++i) x = std::sqrt(x * x + 1.0f) * 0.5f;
  return x;
}

int32_t RoundsForTenMicroseconds() {
  static const int32_t rounds = [] {
    int32_t n = 1000;
    for (;;) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(Spin(n, 2.0f));
      const double us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      if (us >= 1000.0) return static_cast<int32_t>(n * 10.0 / us);
      n *= 2;
    }
  }();
  return rounds;
}

struct Item {
  float seed;
  float result;
};

void TenMicroseconds(void* data, void* raw) {
  auto* item = static_cast<Item*>(raw);
  item->result = Spin(*static_cast<int32_t*>(data), item->seed);
}

// Batches of 1,024 items of ~10 us each; items per second against the processors the pool may use.
void BM_TenMicrosecondItems(benchmark::State& state) {
  TTasks pool(static_cast<int32_t>(state.range(0)));
  int32_t rounds = RoundsForTenMicroseconds();
  std::vector<Item> items(1024);
  for (size_t i = 0; i < items.size(); ++i) items[i].seed = static_cast<float>(i);
  for (auto _ : state) {
    pool.Run(&TenMicroseconds, &rounds, items.data(), static_cast<int32_t>(items.size()), sizeof(Item));
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items.size()));
  state.counters["processors"] = static_cast<double>(pool.ProcessorCount);
}

void ProcessorCounts(benchmark::internal::Benchmark* b) {
  const int32_t all = MachineProcessors();
  for (int32_t n = 1; n < all; n *= 2) b->Arg(n);
  b->Arg(all);
}

BENCHMARK(BM_BatchOverhead)->Apply(ProcessorCounts)->UseRealTime();
BENCHMARK(BM_TenMicrosecondItems)->Apply(ProcessorCounts)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pel
