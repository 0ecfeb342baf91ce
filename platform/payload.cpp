// The project appended to a player executable: reading it back from the running program and writing a
// stand-alone executable. Layout: executable bytes, project bytes, 8-byte tag, 64-bit little-endian size.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace pel {
namespace {

constexpr char kTag[8] = {'P', 'E', 'L', 'P', 'A', 'Y', 'L', 'D'};

bool ReadAt(int fd, uint8_t* buffer, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Size of the project carried by the open file, 0 when it carries none. `fileSize` is the whole file.
uint64_t PayloadSize(int fd, uint64_t fileSize) {
  if (fileSize < kPayloadTrailerSize) return 0;
  uint8_t trailer[kPayloadTrailerSize];
  if (!ReadAt(fd, trailer, sizeof trailer, static_cast<off_t>(fileSize - kPayloadTrailerSize))) return 0;
  if (std::memcmp(trailer, kTag, sizeof kTag) != 0) return 0;
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = (size << 8) | trailer[8 + i];
  // A size that points before the start of the file is a damaged trailer, not a payload.
  if (size > fileSize - kPayloadTrailerSize) return 0;
  return size;
}

}  // namespace

bool ReadPayloadFromFile(const std::string& path, std::vector<uint8_t>& project) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = false;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    uint64_t size = PayloadSize(fd, fileSize);
    if (size >= kMinimumPayloadSize) {
      std::vector<uint8_t> bytes(size);
      off_t start = static_cast<off_t>(fileSize - kPayloadTrailerSize - size);
      if (ReadAt(fd, bytes.data(), bytes.size(), start)) {
        project.swap(bytes);
        ok = true;
      }
    }
  }
  close(fd);
  return ok;
}

bool GetProjectPayload(std::vector<uint8_t>& project) {
  return ReadPayloadFromFile("/proc/self/exe", project);
}

bool WriteExecutableWithPayload(const std::string& executablePath, const std::string& outputPath,
                                const uint8_t* project, size_t projectSize, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (projectSize < kMinimumPayloadSize || !project) return fail("the project is too small to be a project");
  int in = open(executablePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail("cannot open " + executablePath + ": " + std::strerror(errno));
  struct stat st {};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return fail(executablePath + " is not a regular file");
  }
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  // A player that already carries a project is fused again without the old one.
  uint64_t old = PayloadSize(in, fileSize);
  uint64_t playerSize = old ? fileSize - kPayloadTrailerSize - old : fileSize;

  // Written beside the target and renamed, so that a failure never leaves half an executable behind.
  std::string temp = outputPath + ".part";
  int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (out < 0) {
    close(in);
    return fail("cannot create " + temp + ": " + std::strerror(errno));
  }
  bool ok = true;
  std::vector<uint8_t> buffer(1 << 16);
  for (uint64_t pos = 0; ok && pos < playerSize;) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), playerSize - pos));
    ok = ReadAt(in, buffer.data(), chunk, static_cast<off_t>(pos)) && WriteAll(out, buffer.data(), chunk);
    pos += chunk;
  }
  close(in);
  uint8_t trailer[kPayloadTrailerSize];
  std::memcpy(trailer, kTag, sizeof kTag);
  uint64_t size = projectSize;
  for (int i = 0; i < 8; ++i) trailer[8 + i] = static_cast<uint8_t>(size >> (8 * i));
  ok = ok && WriteAll(out, project, projectSize) && WriteAll(out, trailer, sizeof trailer);
  ok = ok && fchmod(out, 0755) == 0;
  if (close(out) != 0) ok = false;
  if (!ok) {
    unlink(temp.c_str());
    return fail("cannot write " + outputPath);
  }
  if (rename(temp.c_str(), outputPath.c_str()) != 0) {
    unlink(temp.c_str());
    return fail("cannot rename " + temp + " to " + outputPath + ": " + std::strerror(errno));
  }
  return true;
}

}  // namespace pel
