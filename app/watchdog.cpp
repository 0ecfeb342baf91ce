#include "app/watchdog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "framework/fatal.h"
#include "platform/platform.h"
#include "vm/run_control.h"

namespace pel {
namespace {

using TClock = std::chrono::steady_clock;

// How long the main thread may keep a quit request waiting before its scripts are stopped, and before
// the process ends without it; how long a frame may take before the main thread is asked to look at its
// window; how often the watchdog looks.
constexpr auto kStopScriptsAfter = std::chrono::milliseconds(300);
constexpr auto kGiveUpAfter = std::chrono::milliseconds(1500);
constexpr auto kBusyFrame = std::chrono::milliseconds(500);
constexpr auto kTick = std::chrono::milliseconds(50);

std::thread gThread;
std::mutex gLock;
std::condition_variable gWake;
bool gStopping = false;
std::atomic<uint64_t> gFrames{0};

// The main thread's look at its window from inside a busy script (see RequestMainThreadPoll).
bool PollWindowFromScript() {
  return PollQuitRequest();
}

void Watch(double timeoutSeconds) {
  const TClock::time_point start = TClock::now();
  TClock::time_point quitSince{};
  TClock::time_point timedOutSince{};
  uint64_t lastFrames = gFrames.load();
  TClock::time_point lastProgress = start;
  std::unique_lock<std::mutex> guard(gLock);
  while (!gWake.wait_for(guard, kTick, [] { return gStopping; })) {
    const TClock::time_point now = TClock::now();
    const uint64_t frames = gFrames.load();
    if (frames != lastFrames) {
      lastFrames = frames;
      lastProgress = now;
    }
    if (const int signalNumber = StopSignal()) {
      if (quitSince == TClock::time_point{}) quitSince = now;
      if (now - quitSince > kStopScriptsAfter) StopAllRuns();
      if (now - quitSince > kGiveUpAfter) {
        FatalError((std::string("Ended by ") + StopSignalName(signalNumber) +
                    ": the player did not finish its frame in time")
                       .c_str());
      }
    }
    if (timeoutSeconds > 0 && now - start > std::chrono::duration<double>(timeoutSeconds)) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds);
      const std::string reason = std::string("The run took longer than its --timeout of ") + seconds +
                                 " seconds (frame " + std::to_string(frames) + ")";
      if (timedOutSince == TClock::time_point{}) {
        timedOutSince = now;
        FailMainThreadRun(reason);
      } else if (now - timedOutSince > kGiveUpAfter) {
        // No script looked up: the main thread is busy elsewhere.
        FatalError((reason + "; no script code was running").c_str());
      }
    }
    // A frame that takes long may be a script that loops: it looks at the window once in a while.
    if (now - lastProgress > kBusyFrame) {
      RequestMainThreadPoll();
      lastProgress = now;
    }
  }
}

}  // namespace

void StartWatchdog(double timeoutSeconds) {
  MarkRunMainThread();
  SetMainThreadPoll(&PollWindowFromScript);
  {
    std::lock_guard<std::mutex> guard(gLock);
    gStopping = false;
  }
  gThread = std::thread(&Watch, timeoutSeconds);
}

void StopWatchdog() {
  if (!gThread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(gLock);
    gStopping = true;
  }
  gWake.notify_all();
  gThread.join();
}

void WatchdogFrameDone() {
  gFrames.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace pel
