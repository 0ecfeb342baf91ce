// The Windows side of the platform's files and clock: the executable's path, local time, whole-file reading
// and writing through the wide-character file calls, the fused project in resource 42, renaming a fused
// player into place, the processor count and floating-point exception masking.

#include <windows.h>

#include <float.h>
#include <xmmintrin.h>

#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"

namespace pel {
namespace {

// Project names use '/' and '\' alike; the system takes both, in wide characters.
std::wstring SystemPath(const std::string& path) {
  return Utf8ToWide(path.c_str());
}

}  // namespace

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return "";
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  std::string path = WideToUtf8(buffer.c_str());
  // The rest of the player splits paths at '/'.
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool ReadProjectResource(std::vector<uint8_t>& project, std::string* damage) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(kProjectResource), MAKEINTRESOURCEW(10));  // RCDATA
  if (!resource) return false;
  DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  const uint8_t* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  // A resource too short to be a project counts as none: the file beside the executable is read instead.
  if (!bytes || size < kMinimumPayloadSize) return false;
  // The system takes the resource's address and size from the file as they stand; bytes beyond the loaded
  // image would be read from memory that is not there.
  const uint8_t* image = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image + dos->e_lfanew);
  const size_t imageSize = nt->OptionalHeader.SizeOfImage;
  if (bytes < image || static_cast<size_t>(bytes - image) > imageSize ||
      size > imageSize - static_cast<size_t>(bytes - image)) {
    if (damage) {
      *damage = "its " + std::to_string(size) + " bytes run past the end of the executable's image (" +
                std::to_string(imageSize) + " bytes)";
    }
    return false;
  }
  project.assign(bytes, bytes + size);
  return true;
}

bool ReplaceWithExecutable(const std::string& temp, const std::string& target, std::string* error) {
  if (MoveFileExW(SystemPath(temp).c_str(), SystemPath(target).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    return true;
  }
  const DWORD code = GetLastError();
  DeleteFileW(SystemPath(temp).c_str());
  if (error) *error = "cannot rename " + temp + " to " + target + " (error " + std::to_string(code) + ")";
  return false;
}

int GetTimeOfDaySeconds() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return local.wHour * 3600 + local.wMinute * 60 + local.wSecond;
}

int GetProcessorCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  if (info.dwNumberOfProcessors >= 1) return static_cast<int>(info.dwNumberOfProcessors);
  unsigned hw = std::thread::hardware_concurrency();
  return hw ? static_cast<int>(hw) : 1;
}

bool RaiseCurrentThreadPriority() {
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

void MaskFloatingPointExceptions() {
  // SSE arithmetic: the six mask bits of MXCSR; the x87 unit through the C library's control word.
  _mm_setcsr(_mm_getcsr() | _MM_MASK_MASK);
  unsigned int current = 0;
  _controlfp_s(&current, _MCW_EM, _MCW_EM);
}

// --- whole files -----------------------------------------------------------------------------------------

bool ReadWholeFile(const char* name, std::vector<uint8_t>& data, bool isRelative) {
  if (!name) return false;
  std::string path = isRelative ? GetExeDirPath(name) : NormalizeFileName(name);
  HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
    CloseHandle(file);
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(file, bytes.data() + done, chunk, &n, nullptr) || n == 0) break;
    done += n;
  }
  CloseHandle(file);
  // A file that shrank while being read gives what was there.
  bytes.resize(done);
  data.swap(bytes);
  return true;
}

bool ReplaceFileWith(const char* temporary, const char* target, std::string* reason) {
  const std::wstring from = SystemPath(GetExeDirPath(temporary));
  const std::wstring to = SystemPath(GetExeDirPath(target));
  // Flushed to disk by the move itself, so that even a crash of the system leaves one whole file or the
  // other.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD code = GetLastError();
  DeleteFileW(from.c_str());
  if (reason) *reason = "error " + std::to_string(code);
  return false;
}

void RemoveFile(const char* name) {
  if (name) DeleteFileW(SystemPath(GetExeDirPath(name)).c_str());
}

bool WriteWholeFile(const char* name, const void* data, size_t size, bool append) {
  if (!name) return false;
  std::string path = GetExeDirPath(name);
  HANDLE file =
      CreateFileW(SystemPath(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ,
                  nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file, bytes + done, chunk, &n, nullptr) || n == 0) {
      ok = false;
      break;
    }
    done += n;
  }
  if (!CloseHandle(file)) ok = false;
  return ok;
}

}  // namespace pel
