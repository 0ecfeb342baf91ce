// Native libraries for scripts and the loaders: LoadLibrary / GetProcAddress with the names as the project
// gives them (the Windows system libraries are the real ones here).

#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_platform.h"

namespace pel {

std::string MapNativeLibraryName(const char* fileName) {
  return fileName ? fileName : "";
}

void* LoadNativeLibrary(const char* fileName) {
  if (!fileName || !*fileName) return nullptr;
  // No "missing DLL" box from the system: a library that is not there is a null handle.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The system wants backslashes in a path; projects may use either.
  std::string path = fileName;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  HMODULE library = LoadLibraryW(Utf8ToWide(path.c_str()).c_str());
  SetErrorMode(previous);
  return reinterpret_cast<void*>(library);
}

void* GetNativeProc(void* library, const char* name) {
  if (!library || !name) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeNativeLibrary(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace pel
