// Downloads against a small HTTP server on the loopback address: the result text, the agent name, the cut
// at 512 KiB, refused schemes, and cancelled requesters.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace pel {
namespace {

// Answers GET requests until stopped: /ten (10 bytes), /big (600 KiB), /agent (the User-Agent it got),
// /to-file (a redirect to a local file), /slow (waits before answering), /stall (hangs for 3 s).
class TinyServer {
 public:
  // Port 0 lets the system pick a free port, which getsockname then reads back for Url. The socket
  // listens before the thread starts, so a client that connects at once waits in the queue instead
  // of being refused.
  TinyServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 8);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: stop_ is set first, then shutdown wakes a blocked accept, and the join
  // comes last. A request still being answered is finished first, so after /stall this can take up
  // to 3 s.
  ~TinyServer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  // Serves one connection at a time, so a slow answer delays the clients queued behind it on the
  // same server.
  void Serve() {
    while (!stop_) {
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // The header can arrive in several pieces, so reading goes on until the blank line that ends
      // it or until the client closes.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      // Skips the four characters of "GET " and stops at the next space: in "GET /ten HTTP/1.1"
      // that space is at 8, so 8 - 4 characters give "/ten".
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      std::string body, extra, status = "200 OK";
      if (path == "/ten") {
        body = "0123456789";
      } else if (path == "/big") {
        // 614400 bytes, more than the 524288 at which a download is cut.
        body.assign(600 * 1024, 'x');
      } else if (path == "/agent") {
        size_t at = request.find("User-Agent: ");
        // 12 is the length of "User-Agent: ", so the body is just the value, up to the end of its
        // line.
        body = at == std::string::npos ? "" : request.substr(at + 12, request.find("\r\n", at) - at - 12);
      } else if (path == "/to-file") {
        status = "302 Found";
        extra = "Location: file:///etc/hostname\r\n";
      } else if (path == "/stall") {
        // A server that hangs: holds this connection (and, serving one at a time, itself) for 3 s.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        body = "stalled";
      } else if (path == "/slow") {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        body = "late";
      } else {
        status = "404 Not Found";
      }
      // extra brings its own line end, so when it is empty no blank line slips in and ends the
      // header early.
      std::string response = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n" + extra + "\r\n" + body;
      for (size_t sent = 0; sent < response.size();) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the client, as can happen when /big is cut, into an error return; otherwise
        // SIGPIPE could end the whole test program.
        ssize_t n = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  // Written by the destroying thread and read by the server thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Takes completed downloads until `count` arrived (or a generous bound passed).
std::vector<CompletedDownload> WaitFor(size_t count) {
  std::vector<CompletedDownload> done;
  // At most 2000 rounds of 10 ms, about 20 s. On a timeout the list is simply shorter, so callers
  // check its size before indexing.
  for (int i = 0; i < 2000 && done.size() < count; ++i) {
    TakeCompletedDownloads(done);
    if (done.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done;
}

std::string Text(const CompletedDownload& d) {
  return std::string(d.data.begin(), d.data.end());
}

// Downloads run side by side, so they complete in any order: sorted back into the order they started.
void SortByRequester(std::vector<CompletedDownload>& done, const std::vector<void*>& order) {
  // Compares positions in order; a requester that is not listed counts as the end position and
  // sorts last.
  std::sort(done.begin(), done.end(), [&](const CompletedDownload& x, const CompletedDownload& y) {
    return std::find(order.begin(), order.end(), x.requester) <
           std::find(order.begin(), order.end(), y.requester);
  });
}

TEST(Downloads, DeliverTheBodyToTheRequester) {
  TinyServer server;
  // Only the addresses of these variables matter: they tell the requesters apart, and their values
  // are not used.
  int a = 0, b = 0, c = 0;
  StartDownload(server.Url("/ten").c_str(), &a);
  StartDownload(server.Url("/agent").c_str(), &b);
  StartDownload(server.Url("/big").c_str(), &c);
  std::vector<CompletedDownload> done = WaitFor(3);
  ASSERT_EQ(done.size(), 3u);
  SortByRequester(done, {&a, &b, &c});
  EXPECT_EQ(done[0].requester, &a);
  EXPECT_TRUE(done[0].succeeded);
  EXPECT_EQ(Text(done[0]), "0123456789");
  EXPECT_EQ(done[1].requester, &b);
  EXPECT_EQ(Text(done[1]), "PEL");
  EXPECT_EQ(done[2].requester, &c);
  EXPECT_TRUE(done[2].succeeded) << "a long page is cut, not failed";
  EXPECT_EQ(done[2].data.size(), kMaxDownloadSize);
  // The three completed downloads have been taken, so nothing may be left waiting.
  EXPECT_FALSE(HasCompletedDownloads());
}

TEST(Downloads, AStalledServerHoldsBackOnlyItsOwnDownload) {
  // Two servers are needed because one alone would hold /ten back behind /stall, whatever the
  // downloader does.
  TinyServer stalled, healthy;
  int late = 0, prompt = 0;
  StartDownload(stalled.Url("/stall").c_str(), &late);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the stalled one is under way first
  const auto started = std::chrono::steady_clock::now();
  StartDownload(healthy.Url("/ten").c_str(), &prompt);
  std::vector<CompletedDownload> done = WaitFor(1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].requester, &prompt);
  EXPECT_EQ(Text(done[0]), "0123456789");
  // With 100 ms already gone, the stalled answer is still about 2900 ms away, so a download that
  // had to wait for it would miss this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  std::vector<CompletedDownload> rest = WaitFor(1);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].requester, &late);
}

TEST(Downloads, LocalFilesAreNeitherFetchedNorReachedByRedirect) {
  TinyServer server;
  int a = 0, b = 0, c = 0;
  StartDownload("file:///etc/hostname", &a);
  // This one starts as ordinary HTTP and meets the file address only in the redirect, so the check
  // must also cover the address that is followed.
  StartDownload(server.Url("/to-file").c_str(), &b);
  StartDownload(server.Url("/missing").c_str(), &c);
  std::vector<CompletedDownload> done = WaitFor(3);
  ASSERT_EQ(done.size(), 3u) << "a failed download still completes";
  SortByRequester(done, {&a, &b, &c});
  EXPECT_FALSE(done[0].succeeded);
  EXPECT_TRUE(done[0].data.empty());
  EXPECT_FALSE(done[1].succeeded);
  EXPECT_TRUE(done[1].data.empty());
  // For the 404 only its being handed back is checked, not whether it counts as a success.
  EXPECT_EQ(done[2].requester, &c);
}

TEST(Downloads, CancelledRequestersAreNeverHandedBack) {
  TinyServer server;
  int gone = 0, kept = 0;
  StartDownload(server.Url("/slow").c_str(), &gone);
  StartDownload(server.Url("/slow").c_str(), &gone);
  StartDownload(server.Url("/ten").c_str(), &kept);
  // One call covers both downloads of this requester. Their answers take 300 ms each, so the
  // cancel comes while they are still under way.
  CancelDownloads(&gone);
  std::vector<CompletedDownload> done = WaitFor(1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].requester, &kept);
  EXPECT_EQ(Text(done[0]), "0123456789");
}

// A stand-in xdg-open on PATH records the arguments it was started with, one per line.
TEST(Browser, TheAddressIsOneArgumentAndNeverReachesAShell) {
  namespace fs = std::filesystem;
  // The process id keeps test programs running at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("pel_browser_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path log = dir / "args.txt";
  fs::path marker = dir / "pwned";
  {
    // The inner scope closes the script before it is started, as Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.string() << "'; done\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Put in front so that this xdg-open is found first; the old entries stay for other programs.
  setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);

  KeyState[int{'A'}] = 1;
  // A shell would split this at the space, the semicolon and the ampersand, and its touch would
  // create the marker file.
  std::string url = "http://example.invalid/a b?x=1;touch " + marker.string() + "&y=$(id)";
  OpenUrlInBrowser(url.c_str());
  EXPECT_EQ(KeyState[int{'A'}], 0) << "the browser takes the focus: held keys are let go";
  OpenUrlInBrowser("--help");  // would be an option of xdg-open
  for (int i = 0; i < 500 && !fs::exists(log); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The log can appear before it is complete, and a wrongly started second call would write to it
  // too, so both get a little more time.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Exactly one line shows two things: the address arrived whole as a single argument, and
  // "--help" was not passed on.
  EXPECT_EQ(lines, std::vector<std::string>{url});
  EXPECT_FALSE(fs::exists(marker));

  setenv("PATH", oldPath.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pel
