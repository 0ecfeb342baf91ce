#include "framework/tasks.h"

#include <algorithm>

namespace pel {

// ---- TPelThread ----

TPelThread::~TPelThread() {
  // Closing the handle lets the thread run on (or end) on its own; nobody waits here.
  if (Handle.joinable()) Handle.detach();
}

bool TPelThread::Start() {
  std::lock_guard<std::mutex> guard(startLock_);
  if (Handle.joinable()) return false;
  try {
    Handle = std::thread([this] {
      { std::lock_guard<std::mutex> started(startLock_); }
      Execute();
    });
  } catch (...) {
    // The system refused a thread (resource limits): nothing runs.
    return false;
  }
  return true;
}

void TPelThread::WaitForEnd() {
  if (!Handle.joinable()) return;
  if (Handle.get_id() == std::this_thread::get_id()) {
    Handle.detach();
  } else {
    Handle.join();
  }
}

// ---- TAutoResetSignal ----

void TAutoResetSignal::Set() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (stopped_) return;
  if (waiting_ > 0) {
    --waiting_;
    ++released_;
    cv_.notify_one();
  } else {
    signalled_ = true;
  }
}

void TAutoResetSignal::Wait() {
  std::unique_lock<std::mutex> guard(mutex_);
  if (stopped_) return;
  if (signalled_) {
    signalled_ = false;
    return;
  }
  ++waiting_;
  cv_.wait(guard, [this] { return released_ > 0 || stopped_; });
  if (released_ > 0) {
    --released_;
  } else {
    --waiting_;
  }
}

void TAutoResetSignal::Stop() {
  std::lock_guard<std::mutex> guard(mutex_);
  stopped_ = true;
  cv_.notify_all();
}

int32_t TAutoResetSignal::WaitingCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  return waiting_;
}

// ---- TTasks ----

class TTasks::TWorkerThread : public TPelThread {
 public:
  explicit TWorkerThread(TTasks* tasks) : Tasks(tasks) {}
  void Execute() override {
    while (!Terminated) {
      Tasks->WakeSignal.Wait();
      while (!Terminated && Tasks->DoOneJob()) {
      }
    }
  }
  TTasks* Tasks;
};

TTasks::TTasks(int32_t processorCount)
    : ProcessorCount(std::max<int32_t>(1, processorCount)), WorkerCount(ProcessorCount - 1) {}

TTasks::~TTasks() {
  StopWorkers();
}

void TTasks::StopWorkers() {
  if (Stopped) return;
  Stopped = true;
  for (auto& worker : Workers) worker->Terminated = 1;
  // A plain signal per worker could be lost on a worker that is not waiting yet; Stop releases every wait
  // for good, so each worker sees Terminated and ends before it is joined and released.
  WakeSignal.Stop();
  for (auto& worker : Workers) worker->WaitForEnd();
  Workers.clear();
}

void TTasks::StartWorkers() {
  Workers.reserve(WorkerCount);
  for (int32_t i = 0; i < WorkerCount; ++i) {
    auto worker = std::make_unique<TWorkerThread>(this);
    // A refused thread leaves fewer workers; the calling thread still takes every remaining item.
    if (!worker->Start()) break;
    Workers.push_back(std::move(worker));
  }
  WorkerTotal = static_cast<int32_t>(Workers.size());
}

void TTasks::RunAlone(TTaskProc proc, void* taskData, char* firstItem, int32_t count, int32_t stride) {
  for (int32_t i = 0; i < count; ++i) proc(taskData, firstItem + static_cast<int64_t>(i) * stride);
}

void TTasks::Run(TTaskProc proc, void* taskData, void* firstItem, int32_t count, int32_t stride) {
  if (count <= 0) return;
  char* first = static_cast<char*>(firstItem);
  // The batch state is shared: a second batch started while one runs would take over its items.
  if (InBatch.exchange(true)) {
    RunAlone(proc, taskData, first, count, stride);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(TaskLock);
    NextItem = first;
    TaskProc = proc;
    TaskData = taskData;
    Remaining = TotalCount = count;
    Stride = stride;
    DoneCount = 0;
  }
  if (WorkerCount > 0 && !Stopped) {
    if (Workers.empty()) StartWorkers();
    const int32_t wake = std::min<int32_t>(count, WorkerTotal);
    for (int32_t i = 0; i < wake; ++i) WakeSignal.Set();
  }
  while (DoOneJob()) {
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(TaskLock);
      if (DoneCount >= TotalCount) break;
    }
    std::this_thread::yield();
  }
  InBatch = false;
}

bool TTasks::DoOneJob() {
  char* item = nullptr;
  TTaskProc proc = nullptr;
  void* data = nullptr;
  {
    std::lock_guard<std::mutex> guard(TaskLock);
    if (--Remaining < 0) {
      // Keeps the count from running down without end while idle workers keep asking.
      Remaining = -1;
      return false;
    }
    item = NextItem;
    NextItem += Stride;
    proc = TaskProc;
    data = TaskData;
  }
  proc(data, item);
  std::lock_guard<std::mutex> guard(TaskLock);
  ++DoneCount;
  return true;
}

namespace {
std::atomic<int32_t> gRequestedProcessors{0};
}  // namespace

void SetTaskProcessorCount(int32_t count) {
  gRequestedProcessors.store(count);
}

TTasks* GetTasks() {
  // The pool itself is never freed: a thread still inside a batch while the process ends must not find it
  // gone. Its workers are stopped and joined at exit.
  struct Holder {
    TTasks* pool;
    ~Holder() { pool->StopWorkers(); }
  };
  static Holder holder{
      new TTasks(gRequestedProcessors.load() > 0
                     ? gRequestedProcessors.load()
                     : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())))};
  return holder.pool;
}

}  // namespace pel
