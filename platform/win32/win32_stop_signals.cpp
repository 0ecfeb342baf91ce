// Ctrl+C, Ctrl+Break and the console being closed as requests to end the player, the Windows form of
// SIGINT and SIGTERM. The handler (on a thread of the system's) only records the request; the message loop
// and the player's watchdog look at it. A second request while the first is still being served ends the
// process at once.

#include <windows.h>

#include <signal.h>

#include <atomic>

#include "platform/platform.h"

namespace pel {
namespace {

std::atomic<int> gStopSignal{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int signalNumber = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
  int none = 0;
  if (!gStopSignal.compare_exchange_strong(none, signalNumber)) ExitProcess(128 + signalNumber);
  return TRUE;
}

}  // namespace

void InstallStopSignals() {
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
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
