#include "framework/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace pel {
namespace {

struct Item {
  int32_t value = 0;
  int32_t runs = 0;
  std::thread::id thread;
  char padding[40] = {};  // items are addressed by stride, not by index
};

struct Batch {
  std::atomic<int32_t> calls{0};
  std::atomic<bool> workerTookOne{false};
  std::atomic<bool> callerTookOne{false};
  std::thread::id caller = std::this_thread::get_id();
};

void Square(void* data, void* raw) {
  auto* batch = static_cast<Batch*>(data);
  auto* item = static_cast<Item*>(raw);
  item->runs += 1;
  item->value = item->value * item->value;
  item->thread = std::this_thread::get_id();
  batch->calls.fetch_add(1);
}

std::vector<Item> MakeItems(int count) {
  std::vector<Item> items(count);
  for (int i = 0; i < count; ++i) items[i].value = i + 1;
  return items;
}

void ExpectEachSquaredOnce(const std::vector<Item>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].runs, 1) << "item " << i;
    EXPECT_EQ(items[i].value, static_cast<int32_t>((i + 1) * (i + 1))) << "item " << i;
  }
}

TEST(Tasks, EmptyBatchReturnsAtOnceAndStartsNoWorker) {
  TTasks pool(8);
  Batch batch;
  pool.Run(&Square, &batch, nullptr, 0, sizeof(Item));
  EXPECT_EQ(batch.calls.load(), 0);
  EXPECT_EQ(pool.StartedWorkerCount(), 0);
}

TEST(Tasks, SingleProcessorRunsEverythingOnTheCaller) {
  TTasks pool(1);
  EXPECT_EQ(pool.WorkerCount, 0);
  std::vector<Item> items = MakeItems(50);
  Batch batch;
  pool.Run(&Square, &batch, items.data(), 50, sizeof(Item));
  ExpectEachSquaredOnce(items);
  EXPECT_EQ(pool.StartedWorkerCount(), 0);
  for (const Item& item : items) EXPECT_EQ(item.thread, batch.caller);
}

// Items that take a while make the workers finish after the caller ran out of items: Run must still wait
// for them.
void SlowSquare(void* data, void* raw) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Square(data, raw);
}

TEST(Tasks, ThreeItemsOnEightProcessorsAllCompleteBeforeRunReturns) {
  TTasks pool(8);
  EXPECT_EQ(pool.WorkerCount, 7);
  for (int round = 0; round < 3; ++round) {
    std::vector<Item> items = MakeItems(3);
    Batch batch;
    pool.Run(&SlowSquare, &batch, items.data(), 3, sizeof(Item));
    ExpectEachSquaredOnce(items);
    EXPECT_EQ(batch.calls.load(), 3);
  }
  // Workers are created once, on the first batch, and reused.
  EXPECT_EQ(pool.StartedWorkerCount(), 7);
}

// Every item waits until both the caller and some worker have started one, so the batch can only end if
// the workers really take part and the caller keeps taking items too.
void WaitForTheOtherSide(void* data, void* raw) {
  auto* batch = static_cast<Batch*>(data);
  const bool onCaller = std::this_thread::get_id() == batch->caller;
  (onCaller ? batch->callerTookOne : batch->workerTookOne) = true;
  while (!(onCaller ? batch->workerTookOne : batch->callerTookOne).load()) std::this_thread::yield();
  Square(data, raw);
}

TEST(Tasks, WorkersShareTheBatchWithTheCaller) {
  TTasks pool(4);
  std::vector<Item> items = MakeItems(64);
  Batch batch;
  pool.Run(&WaitForTheOtherSide, &batch, items.data(), 64, sizeof(Item));
  ExpectEachSquaredOnce(items);
  std::set<std::thread::id> threads;
  for (const Item& item : items) threads.insert(item.thread);
  EXPECT_GE(threads.size(), 2u);
}

TEST(Tasks, ManyBatchesInARowKeepEveryItemExactlyOnce) {
  TTasks pool(6);
  for (int round = 0; round < 200; ++round) {
    const int count = round % 17;
    std::vector<Item> items = MakeItems(count);
    Batch batch;
    pool.Run(&Square, &batch, items.data(), count, sizeof(Item));
    ExpectEachSquaredOnce(items);
    ASSERT_EQ(batch.calls.load(), count);
  }
}

// A task procedure that runs a batch of its own must not take over the outer batch's state.
struct Nested {
  TTasks* pool;
  std::atomic<int32_t> innerCalls{0};
};

void CountInner(void* data, void*) {
  static_cast<Nested*>(data)->innerCalls.fetch_add(1);
}

void RunInner(void* data, void* raw) {
  auto* nested = static_cast<Nested*>(data);
  int dummy[5] = {};
  nested->pool->Run(&CountInner, nested, dummy, 5, sizeof(int));
  static_cast<Item*>(raw)->runs += 1;
}

TEST(Tasks, NestedBatchRunsOnTheCallingThread) {
  TTasks pool(4);
  std::vector<Item> items = MakeItems(12);
  Nested nested{&pool};
  pool.Run(&RunInner, &nested, items.data(), 12, sizeof(Item));
  for (const Item& item : items) EXPECT_EQ(item.runs, 1);
  EXPECT_EQ(nested.innerCalls.load(), 60);
}

TEST(Tasks, RunItemsCallsTheFunctionForEachElement) {
  TTasks pool(3);
  std::vector<int> values(100);
  for (int i = 0; i < 100; ++i) values[i] = i;
  std::atomic<int64_t> sum{0};
  auto add = [&sum](int& v) {
    sum.fetch_add(v);
    v = -v;
  };
  pool.RunItems(values.data(), 100, add);
  EXPECT_EQ(sum.load(), 4950);
  EXPECT_EQ(values[99], -99);
}

TEST(Tasks, StoppingJoinsIdleWorkersAndLaterBatchesStillRun) {
  TTasks pool(8);
  std::vector<Item> items = MakeItems(20);
  Batch batch;
  pool.Run(&Square, &batch, items.data(), 20, sizeof(Item));
  pool.StopWorkers();
  EXPECT_EQ(pool.StartedWorkerCount(), 7);
  items = MakeItems(20);
  Batch after;
  pool.Run(&Square, &after, items.data(), 20, sizeof(Item));
  ExpectEachSquaredOnce(items);
  for (const Item& item : items) EXPECT_EQ(item.thread, after.caller);
}

TEST(Tasks, ProcessWidePoolMatchesTheMachine) {
  TTasks* pool = GetTasks();
  EXPECT_EQ(pool, GetTasks());
  EXPECT_GE(pool->ProcessorCount, 1);
  EXPECT_EQ(pool->WorkerCount, pool->ProcessorCount - 1);
  std::vector<Item> items = MakeItems(33);
  Batch batch;
  pool->Run(&Square, &batch, items.data(), 33, sizeof(Item));
  ExpectEachSquaredOnce(items);
}

// Each Set releases one thread that waits; with nobody waiting the signal stays set, once.
TEST(AutoResetSignal, SetsWithoutWaitersDoNotAccumulate) {
  TAutoResetSignal signal;
  signal.Set();
  signal.Set();
  signal.Wait();  // takes the one pending Set
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    signal.Wait();
    woke = true;
  });
  // Nothing is pending now: the waiter blocks until the next Set.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke.load());
  signal.Set();
  waiter.join();
  EXPECT_TRUE(woke.load());
}

TEST(AutoResetSignal, QuickSetsReleaseAsManyWaitingThreads) {
  TAutoResetSignal signal;
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      signal.Wait();
      woke.fetch_add(1);
    });
  }
  while (signal.WaitingCount() < 4) std::this_thread::yield();
  // Four Sets in a row while four threads wait release all four; none is merged into another.
  for (int i = 0; i < 4; ++i) signal.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 4);
}

TEST(AutoResetSignal, StopReleasesCurrentAndLaterWaits) {
  TAutoResetSignal signal;
  std::thread waiter([&] { signal.Wait(); });
  while (signal.WaitingCount() < 1) std::this_thread::yield();
  signal.Stop();
  waiter.join();
  signal.Wait();  // returns at once
  SUCCEED();
}

}  // namespace
}  // namespace pel
