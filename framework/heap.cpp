#include "framework/heap.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "framework/array_list.h"
#include "framework/fatal.h"
#include "framework/text.h"

namespace pel {
namespace {

struct Allocation {
  void* address;
  bool isObject;
};

struct ManagedHeap {
  std::mutex lock;
  std::vector<void*> roots;
  std::vector<Allocation> allocations;
  // Allocations ever recorded, and that number at the last collection: a collection with nothing newly
  // allocated has nothing new to find.
  uint64_t recorded = 0;
  uint64_t recordedAtLastCollect = 0;
};

ManagedHeap& Heap() {
  // Never destroyed: threads and static destructors may still touch it while the process ends.
  static ManagedHeap* heap = new ManagedHeap();
  return *heap;
}

void Release(const Allocation& allocation) {
  if (allocation.isObject) {
    delete static_cast<TPelObject*>(allocation.address);
  } else {
    std::free(allocation.address);
  }
}

}  // namespace

void* AllocBlock(size_t size) {
  void* block = std::calloc(1, size ? size : 1);
  if (!block) FatalError("Out of memory in the managed heap");
  ManagedHeap& heap = Heap();
  std::lock_guard<std::mutex> guard(heap.lock);
  heap.allocations.push_back({block, false});
  ++heap.recorded;
  return block;
}

void TrackObject(TPelObject* object) {
  ManagedHeap& heap = Heap();
  std::lock_guard<std::mutex> guard(heap.lock);
  heap.allocations.push_back({object, true});
  ++heap.recorded;
}

void AddRoot(void* address) {
  ManagedHeap& heap = Heap();
  std::lock_guard<std::mutex> guard(heap.lock);
  heap.roots.push_back(address);
}

void RemoveRoot(void* address) {
  ManagedHeap& heap = Heap();
  std::lock_guard<std::mutex> guard(heap.lock);
  for (size_t i = 0; i < heap.roots.size(); ++i) {
    if (heap.roots[i] == address) {
      heap.roots[i] = heap.roots.back();
      heap.roots.pop_back();
      return;
    }
  }
}

int32_t LiveCount() {
  ManagedHeap& heap = Heap();
  std::lock_guard<std::mutex> guard(heap.lock);
  return static_cast<int32_t>(heap.allocations.size());
}

void Collect() {
  ManagedHeap& heap = Heap();
  std::vector<Allocation> dead;
  {
    // Roots are read and the allocations swept in one locked section: an allocation that another thread
    // records and stores into a root in between must not be swept as unreachable.
    std::lock_guard<std::mutex> guard(heap.lock);
    if (heap.recorded == heap.recordedAtLastCollect) return;
    heap.recordedAtLastCollect = heap.recorded;
    std::vector<void*> reachable;
    reachable.reserve(heap.roots.size());
    for (void* root : heap.roots) {
      void* value = *static_cast<void**>(root);
      if (value && value != EmptyText()) reachable.push_back(value);
    }
    // Sorted once so that each allocation is a binary search rather than a scan of every root.
    std::sort(reachable.begin(), reachable.end());
    size_t i = 0;
    while (i < heap.allocations.size()) {
      if (std::binary_search(reachable.begin(), reachable.end(), heap.allocations[i].address)) {
        ++i;
        continue;
      }
      dead.push_back(heap.allocations[i]);
      heap.allocations[i] = heap.allocations.back();
      heap.allocations.pop_back();
    }
  }
  // Objects are destroyed outside the lock: their destructors unregister roots of their own.
  for (const Allocation& allocation : dead) Release(allocation);
}

}  // namespace pel
