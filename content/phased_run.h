// Work split over the task pool by "slots": every call of a work function gets a slot number that no
// other thread uses at the same time, so that it can use per-slot state (a copy of a field that runs
// script code, a list of its own). RunSlotted splits a range once; TPhasedRun runs a chain of phases in
// one batch of the pool. Used from the thread that owns the pool's batches.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "framework/tasks.h"

namespace pel {

// Splits `count` items into chunks, one per slot in use, and runs fn(slot, first, end) for each on the
// pool. Small batches run on the calling thread (slot 0): handing them out would cost more than they do.
template <class Fn>
void RunSlotted(TTasks* tasks, int32_t slots, int64_t count, int64_t minPerChunk, Fn&& fn) {
  if (count <= 0) return;
  const int64_t chunks = std::min<int64_t>(slots, (count + minPerChunk - 1) / minPerChunk);
  if (chunks <= 1 || !tasks) {
    fn(0, int64_t{0}, count);
    return;
  }
  struct TChunk {
    int32_t Slot;
    int64_t First, End;
  };
  std::vector<TChunk> work(static_cast<size_t>(chunks));
  for (int64_t c = 0; c < chunks; ++c) {
    work[c] = {static_cast<int32_t>(c), count * c / chunks, count * (c + 1) / chunks};
  }
  auto run = [&fn](TChunk& chunk) { fn(chunk.Slot, chunk.First, chunk.End); };
  tasks->RunItems(work.data(), static_cast<int32_t>(chunks), run);
}

// A chain of parallel phases run in one batch of the pool by whichever of its threads join: each phase
// hands out its items in groups from a shared counter, and the thread that finishes a phase's last group
// runs its `after` step alone, which sets the next phase or ends the chain. A thread that finds no group
// left waits for the next phase; a thread that joins late starts with the phase running then. One batch
// instead of one per phase, because a batch wakes only the workers already waiting when it starts.
class TPhasedRun {
 public:
  using TWork = std::function<void(int32_t slot, int64_t item)>;

  // The phase that starts next: before Run, or from the running phase's `after` (null: the chain ends
  // after this phase). A phase without items ends at once.
  void SetPhase(int64_t count, int64_t group, TWork work, std::function<void()> after);
  // Runs the chain on `slots` threads of the pool (the calling thread among them) until it ends.
  void Run(TTasks* tasks, int32_t slots);

 private:
  void SkipEmptyPhases();
  void EndPhase();
  void WaitForNextPhase(uint32_t serial);
  void Participate(int32_t slot);

  std::mutex lock_;
  std::condition_variable phaseEnded_;
  TWork work_;
  std::function<void()> after_;
  int64_t count_ = 0, group_ = 1, groups_ = 0, next_ = 0, done_ = 0;
  bool ended_ = true;
  std::atomic<uint32_t> serial_{0};
};

}  // namespace pel
