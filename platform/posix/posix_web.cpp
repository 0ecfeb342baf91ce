// Web addresses: opening one in the user's browser, and downloads on a few worker threads side by side
// (a slow server holds back only its own download), each with an overall time limit; their results wait
// in a queue until the main thread takes them. The queue and the job lists are guarded by one mutex; the
// workers touch nothing else.

#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace pel {

// --- browser ---------------------------------------------------------------------------------------------

void OpenUrlInBrowser(const char* url) {
  // The browser takes the focus, so the key-up events of keys held now may never arrive.
  ClearKeyState();
  // Batch runs (tests, captures) never open anything on the desktop.
  if (!url || !*url || IsBatchMode()) return;
  // xdg-open would read an address starting with '-' as one of its options.
  if (url[0] == '-') return;
  char program[] = "xdg-open";
  std::string address = url;
  char* argv[] = {program, address.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return;
  // Reaped in the background so that opening returns at once and leaves no zombie behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// --- downloads -------------------------------------------------------------------------------------------

namespace {

struct Job {
  std::string url;
  void* requester;
};

// Downloads that run at once; more wait for a free worker.
constexpr size_t kDownloadWorkers = 4;
// A download that takes longer than this in all ends with what arrived.
constexpr long kDownloadSeconds = 120;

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
  bool curlReady = false;
};

Downloads& State() {
  static Downloads* state = new Downloads;  // lives to the end: the worker may outlast static destructors
  return *state;
}

struct Transfer {
  std::vector<uint8_t> data;
  bool truncated = false;
};

size_t OnData(char* bytes, size_t size, size_t count, void* user) {
  Transfer* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  size_t room = kMaxDownloadSize - transfer->data.size();
  if (length > room) {
    // Longer responses are cut at the limit: keep what fits and end the transfer.
    transfer->data.insert(transfer->data.end(), bytes, bytes + room);
    transfer->truncated = true;
    return 0;
  }
  transfer->data.insert(transfer->data.end(), bytes, bytes + length);
  return length;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Downloads& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return (s.stopping || static_cast<Running*>(user)->cancelled) ? 1 : 0;
}

CompletedDownload Fetch(const Job& job, Running* running) {
  CompletedDownload result;
  result.requester = job.requester;
  CURL* curl = curl_easy_init();
  if (!curl) return result;
  Transfer transfer;
  curl_easy_setopt(curl, CURLOPT_URL, job.url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "PEL");
  // Project addresses are web pages: local files and other schemes are not fetched, nor redirected to.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that stops sending for a minute ends the download with what arrived.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kDownloadSeconds);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, running);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  result.succeeded = code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.truncated);
  result.data = std::move(transfer.data);
  return result;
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
    CompletedDownload result = Fetch(job, &*entry);
    lock.lock();
    if (!entry->cancelled && !s.stopping) s.completed.push_back(std::move(result));
    s.running.erase(entry);
  }
}

}  // namespace

void StartDownload(const char* url, void* requester) {
  Downloads& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.curlReady) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    s.curlReady = true;
  }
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
