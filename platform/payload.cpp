// The project appended to a player executable: reading it back from the running program and writing a
// stand-alone executable; the running program's resource 42 is fetched through here too. Layout: executable
// bytes, project bytes, 8-byte tag, 64-bit little-endian size. Standard streams only, so that the same code
// reads and writes players on Linux and on Windows.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/backend.h"
#include "platform/platform.h"

namespace pel {
namespace {

constexpr char kTag[8] = {'P', 'E', 'L', 'P', 'A', 'Y', 'L', 'D'};

bool ReadAt(std::ifstream& in, uint8_t* buffer, size_t size, uint64_t offset) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
  return in.good() || static_cast<size_t>(in.gcount()) == size;
}

// The project size a trailer at the end of a file of `fileSize` bytes gives, 0 when it is no trailer.
uint64_t TrailerPayloadSize(const uint8_t* trailer, uint64_t fileSize) {
  if (std::memcmp(trailer, kTag, sizeof kTag) != 0) return 0;
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = (size << 8) | trailer[8 + i];
  // A size that points before the start of the file is a damaged trailer, not a payload.
  if (size > fileSize - kPayloadTrailerSize) return 0;
  return size;
}

// Size of the project carried by the open file, 0 when it carries none. `fileSize` is the whole file.
uint64_t PayloadSize(std::ifstream& in, uint64_t fileSize) {
  if (fileSize < kPayloadTrailerSize) return 0;
  uint8_t trailer[kPayloadTrailerSize];
  if (!ReadAt(in, trailer, sizeof trailer, fileSize - kPayloadTrailerSize)) return 0;
  return TrailerPayloadSize(trailer, fileSize);
}

// Size of a regular file, false for anything else (a directory, a missing file).
bool RegularFileSize(const std::string& path, uint64_t& size) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  size = std::filesystem::file_size(path, error);
  return !error;
}

}  // namespace

bool ReadPayloadFromFile(const std::string& path, std::vector<uint8_t>& project) {
  uint64_t fileSize = 0;
  if (!RegularFileSize(path, fileSize) || fileSize == 0) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  uint64_t size = PayloadSize(in, fileSize);
  if (size < kMinimumPayloadSize) return false;
  std::vector<uint8_t> bytes(size);
  if (!ReadAt(in, bytes.data(), bytes.size(), fileSize - kPayloadTrailerSize - size)) return false;
  project.swap(bytes);
  return true;
}

bool GetProjectPayload(std::vector<uint8_t>& project) {
  return ReadPayloadFromFile(ExecutablePath(), project);
}

bool GetProjectResource(std::vector<uint8_t>& project, std::string* damage) {
  return ReadProjectResource(project, damage);
}

size_t SizeWithoutPayload(const std::vector<uint8_t>& executable) {
  const size_t size = executable.size();
  if (size < kPayloadTrailerSize) return size;
  const uint64_t payload = TrailerPayloadSize(executable.data() + size - kPayloadTrailerSize, size);
  return payload ? static_cast<size_t>(size - kPayloadTrailerSize - payload) : size;
}

void AppendPayload(std::vector<uint8_t>& executable, const std::vector<uint8_t>& project) {
  executable.insert(executable.end(), project.begin(), project.end());
  executable.insert(executable.end(), std::begin(kTag), std::end(kTag));
  const uint64_t size = project.size();
  for (int i = 0; i < 8; ++i) executable.push_back(static_cast<uint8_t>(size >> (8 * i)));
}

bool WriteExecutableFile(const std::string& outputPath, const std::vector<uint8_t>& bytes,
                         std::string* error) {
  // Written beside the target and renamed, so that a failure never leaves half an executable behind.
  const std::string temp = outputPath + ".part";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out) {
    if (error) *error = "cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out.fail()) {
    std::remove(temp.c_str());
    if (error) *error = "cannot write " + outputPath;
    return false;
  }
  return ReplaceWithExecutable(temp, outputPath, error);
}

bool WriteExecutableWithPayload(const std::string& executablePath, const std::string& outputPath,
                                const uint8_t* project, size_t projectSize, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (projectSize < kMinimumPayloadSize || !project) return fail("the project is too small to be a project");
  uint64_t fileSize = 0;
  std::error_code code;
  if (!std::filesystem::exists(executablePath, code))
    return fail("cannot open " + executablePath + ": " + std::strerror(ENOENT));
  if (!RegularFileSize(executablePath, fileSize)) return fail(executablePath + " is not a regular file");
  std::ifstream in(executablePath, std::ios::binary);
  if (!in) return fail("cannot open " + executablePath + ": " + std::strerror(errno));
  std::vector<uint8_t> player(static_cast<size_t>(fileSize));
  if (!ReadAt(in, player.data(), player.size(), 0)) return fail("cannot read " + executablePath);
  in.close();
  // A player that already carries a project is fused again without the old one.
  player.resize(SizeWithoutPayload(player));
  AppendPayload(player, std::vector<uint8_t>(project, project + projectSize));
  return WriteExecutableFile(outputPath, player, error);
}

}  // namespace pel
