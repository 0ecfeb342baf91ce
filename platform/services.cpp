// Clock, time of day, command-line switches, executable directory and whole-file reading and writing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace pel {

// --- clock -----------------------------------------------------------------------------------------------

namespace {
std::chrono::steady_clock::time_point gStart = std::chrono::steady_clock::now();
}  // namespace

void StartClock() {
  gStart = std::chrono::steady_clock::now();
}

double GetTimeSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - gStart).count();
}

float GetTime() {
  return static_cast<float>(GetTimeSeconds());
}

int GetTimeOfDaySeconds() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 0;
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

void SleepMs(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// --- command line ----------------------------------------------------------------------------------------

namespace {
std::vector<std::string> gArguments;
}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  gArguments.clear();
  for (int i = 1; i < argc && argv; ++i) gArguments.emplace_back(argv[i] ? argv[i] : "");
}

bool HasSwitch(char letter) {
  // A switch is a whole argument: a path such as /home/fred/game.dat holds "/f" but names no switch.
  for (const std::string& arg : gArguments) {
    if (arg.size() == 2 && (arg[0] == '-' || arg[0] == '/') && arg[1] == letter) return true;
  }
  return false;
}

// --- directories -----------------------------------------------------------------------------------------

namespace {

std::mutex gDirMutex;
std::string gBaseDir;  // empty: the executable's directory

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

}  // namespace

std::string GetExeDirectory() {
  static const std::string dir = [] {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string("./");
    return DirectoryOf(std::string(buffer, static_cast<size_t>(n)));
  }();
  return dir;
}

void SetBaseDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> lock(gDirMutex);
  gBaseDir = directory;
  if (!gBaseDir.empty() && gBaseDir.back() != '/') gBaseDir += '/';
}

std::string GetBaseDirectory() {
  {
    std::lock_guard<std::mutex> lock(gDirMutex);
    if (!gBaseDir.empty()) return gBaseDir;
  }
  return GetExeDirectory();
}

std::string NormalizeFileName(const char* name) {
  std::string out = name ? name : "";
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string GetExeDirPath(const char* name) {
  return GetBaseDirectory() + NormalizeFileName(name);
}

// --- whole files -----------------------------------------------------------------------------------------

bool ReadWholeFile(const char* name, std::vector<uint8_t>& data, bool isRelative) {
  if (!name) return false;
  std::string path = isRelative ? GetExeDirPath(name) : NormalizeFileName(name);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  // A file that shrank while being read gives what was there.
  bytes.resize(done);
  data.swap(bytes);
  return true;
}

bool ReplaceFileWith(const char* temporary, const char* target, std::string* reason) {
  const std::string from = GetExeDirPath(temporary);
  const std::string to = GetExeDirPath(target);
  auto fail = [&](int error) {
    if (reason) *reason = std::strerror(error);
    unlink(from.c_str());
    return false;
  };
  // On disk before the rename, so that even a crash of the system leaves one whole file or the other.
  int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  if (fsync(fd) != 0) {
    const int error = errno;
    close(fd);
    return fail(error);
  }
  close(fd);
  if (rename(from.c_str(), to.c_str()) != 0) return fail(errno);
  return true;
}

void RemoveFile(const char* name) {
  if (name) unlink(GetExeDirPath(name).c_str());
}

bool WriteWholeFile(const char* name, const void* data, size_t size, bool append) {
  if (!name) return false;
  std::string path = GetExeDirPath(name);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) ok = false;
  return ok;
}

}  // namespace pel
