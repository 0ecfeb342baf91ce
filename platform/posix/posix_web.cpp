// Web addresses on Linux: opening one in the user's browser, and fetching one for a download worker
// (downloads.cpp) through libcurl, with an overall time limit.

#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include "platform/backend.h"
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

// --- fetching --------------------------------------------------------------------------------------------

namespace {

// A download that takes longer than this in all ends with what arrived.
constexpr long kDownloadSeconds = 120;

struct Transfer {
  std::vector<uint8_t> data;
  bool truncated = false;
  bool (*stop)(void* token);
  void* token;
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
  const Transfer* transfer = static_cast<Transfer*>(user);
  return transfer->stop(transfer->token) ? 1 : 0;
}

}  // namespace

bool FetchUrl(const std::string& url, std::vector<uint8_t>& data, bool (*stop)(void* token), void* token) {
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  data.clear();
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  Transfer transfer{{}, false, stop, token};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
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
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  data = std::move(transfer.data);
  return code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.truncated);
}

}  // namespace pel
