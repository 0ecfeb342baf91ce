// Locks for the framework's thread components, the worker pool and the audio output, and the processor
// count. Thin wrappers over the standard library so that callers need no system headers. Any thread may
// use them.
#pragma once

#include <mutex>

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

// Logical processors the system reports (at least 1).
int GetProcessorCount();

// Asks the system to run the calling thread ahead of ordinary work (real-time round-robin at a low
// priority), as a thread that must never miss its deadline (the audio mixer) wants. Best effort: false
// when the system refuses, and the thread then runs as before.
bool RaiseCurrentThreadPriority();

}  // namespace pel
