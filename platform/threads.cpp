// The processor count.

#include "platform/threads.h"

#include <unistd.h>

#include <thread>

namespace pel {

// Counts the online processors through sysconf, with the standard library as fallback.
int GetProcessorCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) {
    unsigned hw = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 for unknown; callers still get 1.
    return hw ? static_cast<int>(hw) : 1;
  }
  return static_cast<int>(n);
}

}  // namespace pel
