/*
 * Holds requests to running scripts as bits of one atomic word, so a single load tells a run
 * whether to look further. The request functions OR bits in, and InterruptedRun decides which
 * apply to the calling thread. Stop bits last until ResumeRuns, the poll bit is cleared when
 * taken, and the fail bit ends the process.
 */
#include "vm/run_control.h"

#include <mutex>

#include "framework/fatal.h"
#include "vm/code_check.h"

namespace pel {

namespace runcontrol {
std::atomic<uint32_t> gInterrupt{0};
}  // namespace runcontrol

namespace {

using runcontrol::gInterrupt;

constexpr uint32_t kStop = 1;
constexpr uint32_t kFail = 2;
constexpr uint32_t kPoll = 4;
constexpr uint32_t kStopThreads = 8;

std::mutex gReasonLock;
std::string gFailReason;
std::atomic<bool (*)()> gPoll{nullptr};
// False on a thread that never called MarkRunMainThread: kStopThreads ends its runs, while kFail
// and kPoll are left for the main thread.
thread_local bool tIsMainThread = false;

}  // namespace

void StopAllRuns() {
  gInterrupt.fetch_or(kStop, std::memory_order_release);
}

bool RunsStopped() {
  return (gInterrupt.load(std::memory_order_acquire) & kStop) != 0;
}

void ResumeRuns() {
  // Pending kFail and kPoll survive: bits 5 (kStop and kPoll) become 4.
  gInterrupt.fetch_and(~(kStop | kStopThreads), std::memory_order_release);
}

void StopThreadRuns() {
  gInterrupt.fetch_or(kStopThreads, std::memory_order_release);
}

bool RunsStoppedHere() {
  const uint32_t bits = gInterrupt.load(std::memory_order_acquire);
  return (bits & kStop) || (!tIsMainThread && (bits & kStopThreads));
}

void FailMainThreadRun(const std::string& reason) {
  {
    std::lock_guard<std::mutex> guard(gReasonLock);
    gFailReason = reason;
  }
  // Set after the reason is stored, so a run that sees the bit finds the text.
  gInterrupt.fetch_or(kFail, std::memory_order_release);
}

void RequestMainThreadPoll() {
  gInterrupt.fetch_or(kPoll, std::memory_order_release);
}

void SetMainThreadPoll(bool (*poll)()) {
  gPoll.store(poll);
}

void MarkRunMainThread() {
  tIsMainThread = true;
}

bool InterruptedRun(const TPelComponentList* running) {
  const uint32_t bits = gInterrupt.load(std::memory_order_acquire);
  if (bits & kStop) return true;
  if (!tIsMainThread) return (bits & kStopThreads) != 0;
  if (bits & kFail) {
    std::string reason;
    {
      std::lock_guard<std::mutex> guard(gReasonLock);
      reason = gFailReason;
    }
    FatalError((reason + "; script code of " + DescribeCodeList(running) + " was running").c_str());
  }
  if (bits & kPoll) {
    // Cleared before the poll is called, so a request arriving meanwhile is not lost.
    gInterrupt.fetch_and(~kPoll, std::memory_order_acq_rel);
    bool (*poll)() = gPoll.load();
    if (poll && poll()) {
      StopAllRuns();
      return true;
    }
  }
  return false;
}

}  // namespace pel
