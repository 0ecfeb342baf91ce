// The processor count and the mixing thread's priority, through POSIX.

#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <thread>

namespace pel {

int GetProcessorCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) {
    unsigned hw = std::thread::hardware_concurrency();
    return hw ? static_cast<int>(hw) : 1;
  }
  return static_cast<int>(n);
}

bool RaiseCurrentThreadPriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR) + 1;
  return pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
}

}  // namespace pel
