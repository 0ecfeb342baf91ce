// Downloads on a few worker threads side by side (a slow server holds back only its own download); their
// results wait in a queue until the main thread takes them. The back end fetches one address at a time
// (FetchUrl in backend.h). The queue and the job lists are guarded by one mutex; the workers touch nothing
// else.

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/platform.h"

namespace pel {

namespace {

struct Job {
  std::string url;
  void* requester;
};

// Downloads that run at once; more wait for a free worker.
constexpr size_t kDownloadWorkers = 4;

// A download under way: its requester, and whether the requester went meanwhile.
struct Running {
  void* requester;
  bool cancelled = false;
};

struct Downloads {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  std::vector<CompletedDownload> completed;
  std::vector<std::thread> workers;
  std::list<Running> running;  // a list: the workers keep pointers to their entries
  size_t idle = 0;
  bool stopping = false;
};

Downloads& State() {
  static Downloads* state = new Downloads;  // lives to the end: the worker may outlast static destructors
  return *state;
}

// Asked by the back end while it fetches: the player is stopping, or the requester went.
bool StopRequested(void* token) {
  Downloads& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.stopping || static_cast<Running*>(token)->cancelled;
}

void WorkerLoop() {
  Downloads& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    ++s.idle;
    s.wake.wait(lock, [&] { return s.stopping || !s.jobs.empty(); });
    --s.idle;
    if (s.stopping) return;
    Job job = std::move(s.jobs.front());
    s.jobs.pop_front();
    auto entry = s.running.insert(s.running.end(), Running{job.requester});
    lock.unlock();
    CompletedDownload result;
    result.requester = job.requester;
    result.succeeded = FetchUrl(job.url, result.data, &StopRequested, &*entry);
    lock.lock();
    if (!entry->cancelled && !s.stopping) s.completed.push_back(std::move(result));
    s.running.erase(entry);
  }
}

}  // namespace

void StartDownload(const char* url, void* requester) {
  Downloads& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.stopping = false;
  s.jobs.push_back(Job{url ? url : "", requester});
  // Another worker when every one is busy, up to the limit.
  if (s.idle < s.jobs.size() && s.workers.size() < kDownloadWorkers) s.workers.emplace_back(&WorkerLoop);
  s.wake.notify_one();
}

bool HasCompletedDownloads() {
  Downloads& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return !s.completed.empty();
}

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
  for (Running& r : s.running) {
    if (r.requester == requester) r.cancelled = true;
  }
}

void StopDownloads() {
  Downloads& s = State();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
    s.jobs.clear();
    s.completed.clear();
    workers.swap(s.workers);
  }
  s.wake.notify_all();
  for (std::thread& worker : workers) {
    if (worker.joinable()) worker.join();
  }
}

}  // namespace pel
