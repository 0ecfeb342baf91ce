// Clock, command-line switches and the base directory; the system calls under them are in posix/ or win32/.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/platform.h"

namespace pel {

// --- clock -----------------------------------------------------------------------------------------------

namespace {
// Set at static initialisation too, so times read before StartClock count from program load.
std::chrono::steady_clock::time_point gStart = std::chrono::steady_clock::now();
}  // namespace

void StartClock() {
  gStart = std::chrono::steady_clock::now();
}

double GetTimeSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - gStart).count();
}

// Float steps coarsen as the value grows: past 131072 seconds (about 36 hours) they are 1/64 s, so
// long runs need GetTimeSeconds.
float GetTime() {
  return static_cast<float>(GetTimeSeconds());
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
  // Index 0, the program name, is skipped; a null entry is kept as an empty string, which matches
  // no switch.
  for (int i = 1; i < argc && argv; ++i) gArguments.emplace_back(argv[i] ? argv[i] : "");
}

// Case matters and letters cannot be bundled: "-f" matches 'f', while "-F" and "-fx" do not.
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

// Keeps the trailing slash so a file name can be appended directly: "/opt/pel/player" gives
// "/opt/pel/".
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

}  // namespace

std::string GetExeDirectory() {
  // Worked out once, on the first call; the language makes this initialisation thread-safe.
  static const std::string dir = [] {
    std::string path = ExecutablePath();
    if (path.empty()) return std::string("./");
    return DirectoryOf(path);
  }();
  return dir;
}

void SetBaseDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> lock(gDirMutex);
  gBaseDir = directory;
  // An empty directory must stay empty: a slash added to it would select the root instead of the
  // executable's directory.
  if (!gBaseDir.empty() && gBaseDir.back() != '/') gBaseDir += '/';
}

std::string GetBaseDirectory() {
  {
    std::lock_guard<std::mutex> lock(gDirMutex);
    // The copy is made while the lock is still held.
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

// Plain joining, so a null name yields the base directory itself, and "data\a.txt" under
// "/opt/pel/" becomes "/opt/pel/data/a.txt".
std::string GetExeDirPath(const char* name) {
  return GetBaseDirectory() + NormalizeFileName(name);
}

}  // namespace pel
