#include "content/phased_run.h"

#include <thread>

namespace pel {

void TPhasedRun::SetPhase(int64_t count, int64_t group, TWork work, std::function<void()> after) {
  count_ = count;
  group_ = std::max<int64_t>(1, group);
  groups_ = (count + group_ - 1) / group_;
  next_ = 0;
  done_ = 0;
  work_ = std::move(work);
  after_ = std::move(after);
  ended_ = false;
}

void TPhasedRun::Run(TTasks* tasks, int32_t slots) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    SkipEmptyPhases();
    if (ended_) return;
  }
  RunSlotted(tasks, slots, slots, 1, [this](int32_t slot, int64_t, int64_t) { Participate(slot); });
}

// Runs the `after` steps of phases without items. Called with the lock held.
void TPhasedRun::SkipEmptyPhases() {
  while (!ended_ && groups_ == 0) EndPhase();
}

void TPhasedRun::EndPhase() {
  std::function<void()> after = std::move(after_);
  after_ = nullptr;
  ended_ = true;  // unless `after` sets a next phase
  if (after) after();
  serial_.fetch_add(1, std::memory_order_release);
  phaseEnded_.notify_all();
}

// Spins briefly (phases often end within microseconds), then gives way to other threads for a while,
// then sleeps until the phase ends.
void TPhasedRun::WaitForNextPhase(uint32_t serial) {
  for (int spin = 0; spin < 2000; ++spin) {
    if (serial_.load(std::memory_order_acquire) != serial) return;
  }
  for (int pass = 0; pass < 200; ++pass) {
    if (serial_.load(std::memory_order_acquire) != serial) return;
    std::this_thread::yield();
  }
  std::unique_lock<std::mutex> guard(lock_);
  phaseEnded_.wait(guard, [&] { return serial_.load(std::memory_order_relaxed) != serial; });
}

void TPhasedRun::Participate(int32_t slot) {
  for (;;) {
    int64_t group = -1;
    uint32_t serial = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (ended_) return;
      serial = serial_.load(std::memory_order_relaxed);
      if (next_ < groups_) group = next_++;
    }
    if (group < 0) {
      WaitForNextPhase(serial);
      continue;
    }
    // The phase cannot end, and so count_, group_ and work_ cannot change, before this group is done.
    const int64_t first = group * group_, end = std::min(count_, first + group_);
    for (int64_t item = first; item < end; ++item) work_(slot, item);
    std::lock_guard<std::mutex> guard(lock_);
    if (++done_ == groups_) {
      EndPhase();
      SkipEmptyPhases();
    }
  }
}

}  // namespace pel
