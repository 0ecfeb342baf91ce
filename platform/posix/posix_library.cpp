// Native libraries for scripts and the loaders: dlopen / dlsym, with the Windows names that project data
// carries mapped to their Linux files. A bare file name is looked for beside the project, then beside the
// player, then in the system's paths. A few Windows API functions that projects commonly call are served
// by the player itself over this platform layer (see kServedFunctions); the other functions of their
// libraries are not there, and the script engine reports the name.

#include <dlfcn.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/gl_api.h"
#include "platform/input.h"
#include "platform/platform.h"

namespace pel {
namespace {

struct LibraryName {
  const char* windows;
  const char* native;
};

// Lower-case Windows names, compared without case.
constexpr LibraryName kLibraryNames[] = {
    {"opengl32.dll", "libGL.so.1"}, {"opengl32", "libGL.so.1"},    {"glu32.dll", "libGLU.so.1"},
    {"msvcrt.dll", "libc.so.6"},    {"ucrtbase.dll", "libc.so.6"}, {"msvcrt", "libc.so.6"},
    {"libc.so", "libc.so.6"},       {"libm.so", "libm.so.6"},      {"sdl2.dll", "libSDL2-2.0.so.0"},
    {"zlib1.dll", "libz.so.1"},
};

std::string Lower(const char* text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// ---- Windows API functions served by the player ----

uint32_t ServedGetTickCount() {
  return static_cast<uint32_t>(static_cast<uint64_t>(GetTimeSeconds() * 1000.0));
}
// The counter runs in microseconds.
int32_t ServedQueryPerformanceCounter(int64_t* count) {
  if (count) *count = static_cast<int64_t>(GetTimeSeconds() * 1e6);
  return 1;
}
int32_t ServedQueryPerformanceFrequency(int64_t* frequency) {
  if (frequency) *frequency = 1000000;
  return 1;
}
void ServedSleep(uint32_t milliseconds) {
  SleepMs(static_cast<int>(milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFFu : milliseconds));
}
int32_t ServedMessageBoxA(void*, const char* text, const char* caption, uint32_t) {
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  if (!IsBatchMode() && HasDisplay())
    CurrentBackend().ShowMessageBox(caption ? caption : "", text ? text : "");
  return 1;  // IDOK
}
int16_t ServedGetAsyncKeyState(int32_t virtualKey) {
  return virtualKey >= 0 && virtualKey < 256 && KeyState[virtualKey] ? static_cast<int16_t>(0x8000) : 0;
}
int32_t ServedSwapInterval(int32_t interval) {
  return SetSwapIntervalForGL(interval) == 0 ? 1 : 0;
}

struct ServedFunction {
  const char* library;  // lower case, without ".dll"
  const char* name;
  void* address;
};

const ServedFunction kServedFunctions[] = {
    {"kernel32", "GetTickCount", reinterpret_cast<void*>(&ServedGetTickCount)},
    {"kernel32", "QueryPerformanceCounter", reinterpret_cast<void*>(&ServedQueryPerformanceCounter)},
    {"kernel32", "QueryPerformanceFrequency", reinterpret_cast<void*>(&ServedQueryPerformanceFrequency)},
    {"kernel32", "Sleep", reinterpret_cast<void*>(&ServedSleep)},
    {"winmm", "timeGetTime", reinterpret_cast<void*>(&ServedGetTickCount)},
    {"user32", "MessageBoxA", reinterpret_cast<void*>(&ServedMessageBoxA)},
    {"user32", "GetAsyncKeyState", reinterpret_cast<void*>(&ServedGetAsyncKeyState)},
    {"opengl32", "wglSwapIntervalEXT", reinterpret_cast<void*>(&ServedSwapInterval)},
};

// The handle of a library whose functions the player serves: one per library name.
struct ServedLibrary {
  const char* name;
};
ServedLibrary kServedLibraries[] = {{"kernel32"}, {"winmm"}, {"user32"}};

ServedLibrary* ServedLibraryFor(const std::string& lowerName) {
  std::string stem = lowerName;
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".dll") == 0) stem.resize(stem.size() - 4);
  for (ServedLibrary& library : kServedLibraries) {
    if (stem == library.name) return &library;
  }
  return nullptr;
}

bool IsServedHandle(void* handle) {
  for (ServedLibrary& library : kServedLibraries) {
    if (handle == &library) return true;
  }
  return false;
}

void* ServedFunctionFor(const char* library, const char* name) {
  for (const ServedFunction& f : kServedFunctions) {
    if (std::strcmp(f.library, library) == 0 && std::strcmp(f.name, name) == 0) return f.address;
  }
  return nullptr;
}

void* OpenLibraryFile(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) return handle;
  // Another Windows name: try the Linux spelling of the same library ("foo.dll" -> "libfoo.so").
  std::string lower = Lower(path.c_str());
  if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0) {
    std::string base = path.substr(0, path.size() - 4);
    size_t slash = base.rfind('/');
    std::string dir = slash == std::string::npos ? "" : base.substr(0, slash + 1);
    std::string stem = slash == std::string::npos ? base : base.substr(slash + 1);
    for (const std::string& candidate : {dir + "lib" + stem + ".so", dir + stem + ".so"}) {
      handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle) return handle;
    }
  }
  return nullptr;
}

}  // namespace

std::string MapNativeLibraryName(const char* fileName) {
  if (!fileName) return "";
  std::string lower = Lower(fileName);
  for (const LibraryName& entry : kLibraryNames) {
    if (lower == entry.windows) return entry.native;
  }
  return fileName;
}

void* LoadNativeLibrary(const char* fileName) {
  if (!fileName || !*fileName) return nullptr;
  if (ServedLibrary* served = ServedLibraryFor(Lower(fileName))) return served;
  std::string name = MapNativeLibraryName(fileName);
  // A bare file name: beside the project, then beside the player, then the system's paths, as a program
  // finds the libraries shipped with it. A mapped system name goes to the system directly.
  if (name.find('/') == std::string::npos && name == fileName) {
    const std::string normalized = NormalizeFileName(fileName);
    for (const std::string& directory : {GetBaseDirectory(), GetExeDirectory()}) {
      if (void* handle = OpenLibraryFile(directory + normalized)) return handle;
    }
  }
  return OpenLibraryFile(name);
}

void* GetNativeProc(void* library, const char* name) {
  if (!library || !name) return nullptr;
  if (IsServedHandle(library)) return ServedFunctionFor(static_cast<ServedLibrary*>(library)->name, name);
  // The swap-interval extension of the OpenGL library goes through the player's context.
  if (std::strcmp(name, "wglSwapIntervalEXT") == 0) return ServedFunctionFor("opengl32", name);
  return dlsym(library, name);
}

void FreeNativeLibrary(void* library) {
  if (library && !IsServedHandle(library)) dlclose(library);
}

}  // namespace pel
