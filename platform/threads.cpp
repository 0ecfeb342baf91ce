// Auto-reset signals, threads and the processor count.

#include "platform/threads.h"

#include <unistd.h>

#include <chrono>

namespace pel {

void Signal::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  cv_.notify_one();
}

void Signal::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return signalled_; });
  signalled_ = false;
}

bool Signal::WaitFor(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds),
                    [this] { return signalled_; })) {
    return false;
  }
  signalled_ = false;
  return true;
}

void Signal::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

Thread::~Thread() {
  Join();
}

bool Thread::Start(std::function<void()> body) {
  if (thread_.joinable() || !body) return false;
  try {
    thread_ = std::thread(std::move(body));
  } catch (...) {
    // The system refused a thread (resource limits); the caller sees a failed start.
    return false;
  }
  return true;
}

void Thread::Join() {
  if (!thread_.joinable()) return;
  // A thread that ends its own object cannot wait for itself; it is let go instead.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

int GetProcessorCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) {
    unsigned hw = std::thread::hardware_concurrency();
    return hw ? static_cast<int>(hw) : 1;
  }
  return static_cast<int>(n);
}

}  // namespace pel
