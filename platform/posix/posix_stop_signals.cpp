// SIGINT and SIGTERM as requests to end the player. The handler only records the signal; the message
// loop and the player's watchdog look at it. A second signal while the first is still being served ends
// the process at once, the way the signal would without a handler.
#include <signal.h>

#include <atomic>

#include "platform/platform.h"

namespace pel {
namespace {

std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores without a lock");

void OnStopSignal(int signalNumber) {
  int none = 0;
  if (!gStopSignal.compare_exchange_strong(none, signalNumber)) {
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
  }
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() {
  return gStopSignal.load(std::memory_order_relaxed);
}

const char* StopSignalName(int signalNumber) {
  switch (signalNumber) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

}  // namespace pel
