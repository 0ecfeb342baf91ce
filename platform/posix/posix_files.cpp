// The POSIX side of the platform's files and clock: the executable's path, local time, whole-file reading
// and writing, renaming a fused player into place and floating-point exception masking.

#include <fcntl.h>
#include <fenv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/backend.h"
#include "platform/platform.h"

namespace pel {

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

bool ReadProjectResource(std::vector<uint8_t>&, std::string*) {
  return false;  // ELF executables carry no resources: the payload is appended
}

bool ReplaceWithExecutable(const std::string& temp, const std::string& target, std::string* error) {
  auto fail = [&](const std::string& why) {
    unlink(temp.c_str());
    if (error) *error = why;
    return false;
  };
  if (chmod(temp.c_str(), 0755) != 0) return fail("cannot write " + target);
  if (rename(temp.c_str(), target.c_str()) != 0)
    return fail("cannot rename " + temp + " to " + target + ": " + std::strerror(errno));
  return true;
}

int GetTimeOfDaySeconds() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 0;
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

void MaskFloatingPointExceptions() {
  // SSE arithmetic (all float and double work on x86-64): the six mask bits of MXCSR.
  _mm_setcsr(_mm_getcsr() | _MM_MASK_MASK);
  // The x87 unit too (long double), through the C library.
  fedisableexcept(FE_ALL_EXCEPT);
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
