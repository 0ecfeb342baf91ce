#include "framework/heap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/array_list.h"
#include "framework/text.h"

namespace pel {
namespace {

struct Tracked : TPelObject {
  explicit Tracked(int* d) : deaths(d) {}
  ~Tracked() override { ++*deaths; }
  int* deaths;
};

struct CountedObject : TPelObject {
  explicit CountedObject(std::atomic<int>* d) : deaths(d) {}
  ~CountedObject() override { ++*deaths; }
  std::atomic<int>* deaths;
};

TEST(HeapTest, OnlyRootedAllocationsSurvive) {
  Collect();
  ASSERT_EQ(LiveCount(), 0);
  void* rootA = AllocBlock(8);
  void* rootB = nullptr;
  AddRoot(&rootA);
  AddRoot(&rootB);
  AllocBlock(16);  // unreferenced
  int deaths = 0;
  rootB = new Tracked(&deaths);
  TrackObject(static_cast<Tracked*>(rootB));
  Collect();
  EXPECT_EQ(LiveCount(), 2);
  EXPECT_EQ(deaths, 0);

  // Overwriting a root with a fresh block frees the old one at the next collection.
  rootA = AllocBlock(4);
  Collect();
  EXPECT_EQ(LiveCount(), 2);

  // The shared empty text is never an allocation; the tracked object dies once its root lets go.
  rootB = EmptyText();
  AllocBlock(1);
  Collect();
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(LiveCount(), 1);

  RemoveRoot(&rootA);
  RemoveRoot(&rootB);
  AllocBlock(1);
  Collect();
  EXPECT_EQ(LiveCount(), 0);
}

TEST(HeapTest, CollectWithoutNewAllocationsDoesNothing) {
  Collect();
  void* root = AllocBlock(8);
  AddRoot(&root);
  Collect();
  ASSERT_EQ(LiveCount(), 1);
  root = nullptr;  // no allocation since: the next collection has nothing new to look at
  Collect();
  EXPECT_EQ(LiveCount(), 1);
  AllocBlock(1);
  Collect();
  EXPECT_EQ(LiveCount(), 0);
  RemoveRoot(&root);
}

TEST(HeapTest, CollectionsWhileOtherThreadsAllocateAndRegisterRoots) {
  Collect();
  ASSERT_EQ(LiveCount(), 0);
  // Rooted before the threads start, so that only the unrooted allocations are the collections' to free.
  void* kept[3];
  for (void*& k : kept) {
    k = AllocBlock(8);
    AddRoot(&k);
  }
  std::atomic<int> deaths{0};
  std::atomic<int> running{4};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      void* own = nullptr;
      for (int i = 0; i < 2000; ++i) {
        AllocBlock(16);  // never touched again: any collection may free it
        if (i % 10 == 0) TrackObject(new CountedObject(&deaths));
        AddRoot(&own);
        RemoveRoot(&own);
      }
      --running;
    });
  }
  while (running > 0) Collect();
  for (std::thread& t : threads) t.join();
  AllocBlock(1);
  Collect();
  EXPECT_EQ(LiveCount(), 3);
  EXPECT_EQ(deaths, 4 * 200);
  for (void*& k : kept) RemoveRoot(&k);
  AllocBlock(1);
  Collect();
  EXPECT_EQ(LiveCount(), 0);
}

// Many roots registered and removed in scrambled order, one address twice: every rooted block and only
// those survive, whatever the removals did to the table's layout.
TEST(HeapTest, ManyRootsRemovedInAnyOrderKeepExactlyTheRestAlive) {
  Collect();
  ASSERT_EQ(LiveCount(), 0);
  constexpr int kRoots = 5000;
  std::vector<void*> fields(kRoots);
  for (void*& f : fields) {
    f = AllocBlock(4);
    AddRoot(&f);
  }
  AddRoot(&fields[7]);  // twice: it stays a root until removed twice
  for (int i = 0; i < kRoots; i += 3) RemoveRoot(&fields[(i * 7919) % kRoots]);
  int rooted = 0;
  std::vector<bool> removed(kRoots);
  for (int i = 0; i < kRoots; i += 3) removed[(i * 7919) % kRoots] = true;
  for (int i = 0; i < kRoots; ++i) rooted += removed[i] && i != 7 ? 0 : 1;
  Collect();
  EXPECT_EQ(LiveCount(), rooted);
  for (int i = 0; i < kRoots; ++i) {
    if (!removed[i]) RemoveRoot(&fields[i]);
  }
  RemoveRoot(&fields[7]);
  if (!removed[7]) RemoveRoot(&fields[7]);
  AllocBlock(1);
  Collect();
  EXPECT_EQ(LiveCount(), 0);
}

TEST(HeapTest, ARootRangeKeepsEveryElementAliveUntilItIsRemoved) {
  Collect();
  void* block[4] = {AllocBlock(4), nullptr, AllocBlock(4), EmptyText()};
  AddRootRange(block, 4);
  AllocBlock(8);  // unreferenced
  Collect();
  EXPECT_EQ(LiveCount(), 2);
  block[0] = nullptr;  // an element let go of is freed at the next collection
  AllocBlock(1);
  Collect();
  EXPECT_EQ(LiveCount(), 1);
  RemoveRootRange(block);
  AllocBlock(1);
  Collect();
  EXPECT_EQ(LiveCount(), 0);
}

// Allocations of a thread that has ended are still found and freed.
TEST(HeapTest, AllocationsOfAnEndedThreadAreCollected) {
  Collect();
  void* kept = nullptr;
  AddRoot(&kept);
  std::thread([&] {
    kept = AllocBlock(8);
    for (int i = 0; i < 100; ++i) AllocBlock(8);
  }).join();
  EXPECT_EQ(LiveCount(), 101);
  Collect();
  EXPECT_EQ(LiveCount(), 1);
  RemoveRoot(&kept);
  AllocBlock(1);
  Collect();
  EXPECT_EQ(LiveCount(), 0);
}

}  // namespace
}  // namespace pel
