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

}  // namespace
}  // namespace pel
