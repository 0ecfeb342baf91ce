#include "framework/heap.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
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

// Root addresses with the number of times each is registered, in an open-addressing table (linear
// probing, deletion by shifting the following entries back), so that adding and removing a root costs
// the same however many roots there are.
class TRootTable {
 public:
  void Add(void* address) {
    if ((Used + 1) * 4 > Slots.size() * 3) Grow();
    Slot& slot = Slots[Find(address)];
    if (slot.Address == address) {
      ++slot.Count;
      return;
    }
    slot = {address, 1};
    ++Used;
  }
  void Remove(void* address) {
    if (Slots.empty()) return;
    const size_t i = Find(address);
    if (Slots[i].Address != address) return;
    if (--Slots[i].Count == 0) Erase(i);
  }
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const Slot& slot : Slots) {
      if (slot.Address) visit(slot.Address);
    }
  }
  size_t Size() const { return Used; }

 private:
  struct Slot {
    void* Address = nullptr;
    uint32_t Count = 0;
  };
  size_t Mask() const { return Slots.size() - 1; }
  size_t Home(const void* address) const {
    uint64_t x = reinterpret_cast<uintptr_t>(address);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return static_cast<size_t>(x) & Mask();
  }
  // The slot holding `address`, or the empty slot where it would go.
  size_t Find(const void* address) const {
    size_t i = Home(address);
    while (Slots[i].Address && Slots[i].Address != address) i = (i + 1) & Mask();
    return i;
  }
  void Erase(size_t hole) {
    size_t next = hole;
    for (;;) {
      next = (next + 1) & Mask();
      if (!Slots[next].Address) break;
      const size_t home = Home(Slots[next].Address);
      // An entry whose home lies cyclically in (hole, next] is still reachable from its home.
      const bool reachable = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      if (reachable) continue;
      Slots[hole] = Slots[next];
      hole = next;
    }
    Slots[hole] = Slot{};
    --Used;
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(Slots);
    constexpr size_t kFirstSize = 256;
    Slots.assign(old.empty() ? kFirstSize : old.size() * 2, Slot{});
    for (const Slot& slot : old) {
      if (slot.Address) Slots[Find(slot.Address)] = slot;
    }
  }
  std::vector<Slot> Slots;
  size_t Used = 0;
};

// The allocations one thread recorded since the last collection. Its owner holds the flag while it
// appends; a collection holds it while it takes the list over. The two rarely meet, so recording costs
// no shared lock.
struct ThreadRecords {
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  std::vector<Allocation> items;
  std::thread::id owner;
  bool exited = false;  // guarded by the heap's lock: the owner thread has ended
  void Lock() {
    while (busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  void Unlock() { busy.clear(std::memory_order_release); }
};

struct ManagedHeap {
  std::mutex lock;
  TRootTable roots;
  std::unordered_map<void*, int32_t> ranges;  // first element address -> element count
  std::vector<Allocation> allocations;
  std::vector<ThreadRecords*> threads;
};

ManagedHeap& Heap() {
  // Never destroyed: threads and static destructors may still touch it while the process ends.
  static ManagedHeap* heap = new ManagedHeap();
  return *heap;
}

// The calling thread's records, registered with the heap on first use and handed back when the thread
// ends (a collection then takes what is left and frees them). The hand-back finds them by thread id, not
// through the thread's own storage: with emulated thread-local storage (mingw) a thread's storage may be
// freed before its thread_local destructors run, and a destructor that read it wrote into freed memory.
thread_local ThreadRecords* tRecords = nullptr;

struct ThreadExitHook {
  ~ThreadExitHook() {
    const std::thread::id self = std::this_thread::get_id();
    ManagedHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    for (ThreadRecords* records : heap.threads) {
      if (records->owner == self && !records->exited) {
        records->exited = true;
        break;
      }
    }
  }
};
thread_local ThreadExitHook tExitHook;

ThreadRecords& OwnRecords() {
  if (!tRecords) {
    auto* records = new ThreadRecords();
    records->owner = std::this_thread::get_id();
    ManagedHeap& heap = Heap();
    {
      std::lock_guard<std::mutex> guard(heap.lock);
      heap.threads.push_back(records);
    }
    tRecords = records;
    static_cast<void>(&tExitHook);  // first use: its destructor runs when this thread ends
  }
  return *tRecords;
}

void Record(void* address, bool isObject) {
  ThreadRecords& records = OwnRecords();
  records.Lock();
  records.items.push_back({address, isObject});
  records.Unlock();
}

// Moves every thread's new records into the heap's list (heap lock held); returns how many there were.
size_t TakeThreadRecords(ManagedHeap& heap) {
  size_t taken = 0;
  for (size_t i = 0; i < heap.threads.size();) {
    ThreadRecords* records = heap.threads[i];
    records->Lock();
    taken += records->items.size();
    heap.allocations.insert(heap.allocations.end(), records->items.begin(), records->items.end());
    records->items.clear();
    records->Unlock();
    if (records->exited) {
      delete records;
      heap.threads[i] = heap.threads.back();
      heap.threads.pop_back();
    } else {
      ++i;
    }
  }
  return taken;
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
  Record(block, false);
  return block;
}

void TrackObject(TPelObject* object) {
  Record(object, true);
}

void AddRoot(void* address) {
  if (!address) return;
  ManagedHeap& heap = Heap();
  std::lock_guard<std::mutex> guard(heap.lock);
  heap.roots.Add(address);
}

void RemoveRoot(void* address) {
  ManagedHeap& heap = Heap();
  std::lock_guard<std::mutex> guard(heap.lock);
  heap.roots.Remove(address);
}

void AddRoots(void* const* addresses, int32_t count) {
  if (count <= 0) return;
  ManagedHeap& heap = Heap();
  std::lock_guard<std::mutex> guard(heap.lock);
  for (int32_t i = 0; i < count; ++i) {
    if (addresses[i]) heap.roots.Add(addresses[i]);
  }
}

void RemoveRoots(void* const* addresses, int32_t count) {
  if (count <= 0) return;
  ManagedHeap& heap = Heap();
  std::lock_guard<std::mutex> guard(heap.lock);
  for (int32_t i = 0; i < count; ++i) heap.roots.Remove(addresses[i]);
}

void AddRootRange(void* first, int32_t count) {
  if (!first || count <= 0) return;
  ManagedHeap& heap = Heap();
  std::lock_guard<std::mutex> guard(heap.lock);
  heap.ranges[first] = count;
}

void RemoveRootRange(void* first) {
  ManagedHeap& heap = Heap();
  std::lock_guard<std::mutex> guard(heap.lock);
  heap.ranges.erase(first);
}

int32_t LiveCount() {
  ManagedHeap& heap = Heap();
  std::lock_guard<std::mutex> guard(heap.lock);
  size_t count = heap.allocations.size();
  for (ThreadRecords* records : heap.threads) {
    records->Lock();
    count += records->items.size();
    records->Unlock();
  }
  return static_cast<int32_t>(count);
}

void Collect() {
  ManagedHeap& heap = Heap();
  std::vector<Allocation> dead;
  {
    // Roots are read and the allocations swept in one locked section: an allocation that another thread
    // records and stores into a root in between must not be swept as unreachable.
    std::lock_guard<std::mutex> guard(heap.lock);
    if (TakeThreadRecords(heap) == 0) return;  // nothing new to find
    std::vector<void*> reachable;
    reachable.reserve(heap.roots.Size());
    auto reach = [&reachable](void* root) {
      void* value = *static_cast<void**>(root);
      if (value && value != EmptyText()) reachable.push_back(value);
    };
    heap.roots.ForEach(reach);
    for (const auto& [first, count] : heap.ranges) {
      auto** element = static_cast<void**>(first);
      for (int32_t i = 0; i < count; ++i) reach(element + i);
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
