// Locks, auto-reset signals and threads for the framework's thread components, the worker pool and the
// audio output. Thin wrappers over the standard library so that callers need no system headers.
// Any thread may use them.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pel {

// A lock over a standard mutex, with the names the rest of the player uses (and lock/unlock for
// std::lock_guard and std::unique_lock).
template <class Mutex>
class BasicLock {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  bool TryLock() { return mutex_.try_lock(); }
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  Mutex mutex_;
};

// Re-entrant lock: the owning thread may take it again (a critical section).
using RecursiveLock = BasicLock<std::recursive_mutex>;
// Plain lock: taking it twice on one thread deadlocks.
using PlainLock = BasicLock<std::mutex>;

// An event with automatic reset: Set lets exactly one wait through (now or the next one to come); several
// Sets before a wait count as one. Starts not signalled.
class Signal {
 public:
  void Set();
  // Waits without time limit, then resets the signal.
  void Wait();
  // Waits at most `milliseconds`; true when it was signalled (and is now reset).
  bool WaitFor(int milliseconds);
  // Clears a pending Set without waiting.
  void Reset();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

// A system thread with the default stack size. Join before destruction (the destructor joins if needed).
class Thread {
 public:
  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Starts `body` on a new thread; false when a thread is already running or none can be started.
  bool Start(std::function<void()> body);
  void Join();
  bool Joinable() const { return thread_.joinable(); }

 private:
  std::thread thread_;
};

// Logical processors the system reports (at least 1).
int GetProcessorCount();

}  // namespace pel
