// Downloads on Windows: one worker thread fetches through WinINet (win32_web.cpp), its results wait in a
// queue until the main thread takes them. The queue and the job list are guarded
// by one mutex; the worker touches nothing else.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/platform.h"

namespace pel {

// --- downloads -------------------------------------------------------------------------------------------

namespace {

struct Job {
  std::string url;
  // Only compared, never dereferenced here: it ties a queued, running or finished download to
  // whoever asked for it, so that CancelDownloads can find it.
  void* requester;
};

struct Downloads {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  std::vector<CompletedDownload> completed;
  std::thread worker;
  void* current = nullptr;
  // Concerns only the job being fetched. WorkerLoop clears it before and after each job, so a
  // cancellation can't spill over to the next one.
  bool currentCancelled = false;
  bool stopping = false;
};

Downloads& State() {
  static Downloads* state = new Downloads;  // lives to the end: the worker may outlast static destructors
  return *state;
}

// FetchUrl gets this as its stop callback. It takes the mutex itself, so the fetch has to run with
// the mutex released.
bool StopRequested() {
  Downloads& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.stopping || s.currentCancelled;
}

CompletedDownload Fetch(const Job& job) {
  CompletedDownload result;
  result.requester = job.requester;
  result.succeeded = FetchUrl(job.url, result.data, &StopRequested);
  return result;
}

void WorkerLoop() {
  Downloads& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    // The predicate is tested under the lock, so a job queued before the wait begins is still
    // seen.
    s.wake.wait(lock, [&] { return s.stopping || !s.jobs.empty(); });
    if (s.stopping) return;
    Job job = std::move(s.jobs.front());
    s.jobs.pop_front();
    s.current = job.requester;
    s.currentCancelled = false;
    lock.unlock();
    CompletedDownload result = Fetch(job);
    lock.lock();
    // Checked again under the lock: a cancellation or stop may arrive after the fetch last asked,
    // and its result must not reach the queue.
    if (!s.currentCancelled && !s.stopping) s.completed.push_back(std::move(result));
    s.current = nullptr;
    s.currentCancelled = false;
  }
}

}  // namespace

void StartDownload(const char* url, void* requester) {
  Downloads& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Allows downloads again after StopDownloads, which leaves the flag set and the thread handle
  // empty; the next lines then start a new worker.
  s.stopping = false;
  s.jobs.push_back(Job{url ? url : "", requester});
  if (!s.worker.joinable()) s.worker = std::thread(&WorkerLoop);
  s.wake.notify_one();
}

bool HasCompletedDownloads() {
  Downloads& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return !s.completed.empty();
}

// Appends to `out`, keeping what it already holds, in the order the downloads finished.
void TakeCompletedDownloads(std::vector<CompletedDownload>& out) {
  Downloads& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (CompletedDownload& d : s.completed) out.push_back(std::move(d));
  s.completed.clear();
}

void CancelDownloads(void* requester) {
  Downloads& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::erase_if(s.jobs, [&](const Job& j) { return j.requester == requester; });
  std::erase_if(s.completed, [&](const CompletedDownload& d) { return d.requester == requester; });
  if (s.current == requester) s.currentCancelled = true;
}

void StopDownloads() {
  Downloads& s = State();
  // The handle is moved out under the lock but joined outside it, because the worker needs the
  // mutex to see `stopping` and return.
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
    s.jobs.clear();
    s.completed.clear();
    worker = std::move(s.worker);
  }
  s.wake.notify_all();
  if (worker.joinable()) worker.join();
}

}  // namespace pel
