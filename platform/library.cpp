// Native libraries for scripts and the loaders: dlopen / dlsym, with the Windows names that project data
// carries mapped to their Linux files.

#include <dlfcn.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace pel {
namespace {

struct LibraryName {
  const char* windows;
  const char* native;
};

// Lower-case Windows names, compared without case.
constexpr LibraryName kLibraryNames[] = {
    {"opengl32.dll", "libGL.so.1"}, {"opengl32", "libGL.so.1"},       {"glu32.dll", "libGLU.so.1"},
    {"msvcrt.dll", "libc.so.6"},    {"kernel32.dll", "libc.so.6"},    {"ucrtbase.dll", "libc.so.6"},
    {"msvcrt", "libc.so.6"},        {"kernel32", "libc.so.6"},        {"libc.so", "libc.so.6"},
    {"libm.so", "libm.so.6"},       {"sdl2.dll", "libSDL2-2.0.so.0"}, {"zlib1.dll", "libz.so.1"},
};

std::string Lower(const char* text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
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
  std::string name = MapNativeLibraryName(fileName);
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) return handle;
  // Another Windows name: try the Linux spelling of the same library ("foo.dll" -> "libfoo.so").
  std::string lower = Lower(name.c_str());
  if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0) {
    std::string base = name.substr(0, name.size() - 4);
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

void* GetNativeProc(void* library, const char* name) {
  if (!library || !name) return nullptr;
  return dlsym(library, name);
}

void FreeNativeLibrary(void* library) {
  if (library) dlclose(library);
}

}  // namespace pel
