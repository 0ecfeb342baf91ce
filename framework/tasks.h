// Work off the main thread: TPelThread, a system thread running an object's Execute, and TTasks, the
// process-wide pool that splits a batch of equal-sized work items between its workers (one fewer than the
// logical processors) and the calling thread. The pool owns its worker threads and stops and joins them
// before it lets them go. Run is called from one thread at a time (the main thread); TPelThread from any.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/array_list.h"

namespace pel {

// A system thread whose body is the object's Execute. Destroying the object closes the handle without
// waiting for the thread, so an Execute may end by destroying its own object.
class TPelThread : public TPelObject {
 public:
  ~TPelThread() override;
  // Runs on the new thread.
  virtual void Execute() = 0;
  // Starts the thread; false when it is already started or the system refuses a thread.
  bool Start();
  // Waits until the thread has ended (never called from the thread itself).
  void WaitForEnd();

  std::thread Handle;
  std::atomic<uint8_t> Terminated{0};

 private:
  // Held by Start until Handle is stored, so that an Execute that destroys its object cannot race the
  // store.
  std::mutex startLock_;
};

// An automatic-reset signal with the waiting-thread semantics the pool relies on: each Set releases one
// thread that is waiting at that moment; with none waiting it leaves the signal set, and further Sets add
// nothing. Stop releases every current and future wait for good.
class TAutoResetSignal {
 public:
  void Set();
  // Returns when signalled (and resets the signal) or once stopped.
  void Wait();
  void Stop();
  // Threads waiting and not yet released.
  int32_t WaitingCount();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int32_t waiting_ = 0;   // threads inside Wait not yet released
  int32_t released_ = 0;  // releases handed to waiting threads, not yet taken
  bool signalled_ = false;
  bool stopped_ = false;
};

// A work item procedure: called as proc(taskData, item) for every item of a batch, possibly on several
// threads at once.
using TTaskProc = void (*)(void* taskData, void* item);

class TTasks : public TPelObject {
 public:
  // A pool for a machine with `processorCount` logical processors (at least 1); no threads yet.
  explicit TTasks(int32_t processorCount);
  // Stops the workers and waits for each to end before releasing it.
  ~TTasks() override;

  // Runs proc(taskData, item) for item = firstItem, firstItem + stride, ... (count items) and returns once
  // every call has returned. The calling thread takes items too. A Run that starts while another batch is
  // in progress (a task procedure that runs a batch of its own) performs its items on the calling thread.
  void Run(TTaskProc proc, void* taskData, void* firstItem, int32_t count, int32_t stride);
  // Takes the next item of the batch and runs it; false when none is left.
  bool DoOneJob();
  // Stops and joins the workers; later batches run on the calling thread alone.
  void StopWorkers();

  // Worker threads created so far (0 until the first batch that needs them).
  int32_t StartedWorkerCount() const { return static_cast<int32_t>(WorkerTotal.load()); }

  // Calls fn(item) for every element of items[0 .. count) on the pool.
  template <class Item, class Fn>
  void RunItems(Item* items, int32_t count, Fn& fn) {
    Run([](void* data, void* item) { (*static_cast<Fn*>(data))(*static_cast<Item*>(item)); }, &fn, items,
        count, static_cast<int32_t>(sizeof(Item)));
  }

  const int32_t ProcessorCount;
  const int32_t WorkerCount;

 private:
  class TWorkerThread;

  void StartWorkers();
  void RunAlone(TTaskProc proc, void* taskData, char* firstItem, int32_t count, int32_t stride);

  // Guarded by TaskLock.
  char* NextItem = nullptr;
  TTaskProc TaskProc = nullptr;
  void* TaskData = nullptr;
  int32_t TotalCount = 0;
  int32_t Remaining = 0;
  int32_t Stride = 0;
  int32_t DoneCount = 0;
  std::mutex TaskLock;

  TAutoResetSignal WakeSignal;
  std::vector<std::unique_ptr<TWorkerThread>> Workers;
  std::atomic<int32_t> WorkerTotal{0};
  std::atomic<bool> InBatch{false};
  bool Stopped = false;
};

// The process-wide pool, created on first call for the machine's logical processor count. Its workers are
// stopped and joined when the process exits.
TTasks* GetTasks();
// The processor count the process-wide pool is made for, instead of the machine's; only before the first
// GetTasks. The player's fuzz target runs every batch on the calling thread with 1.
void SetTaskProcessorCount(int32_t count);

}  // namespace pel
