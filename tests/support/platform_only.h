// Marks a test, or a part of one, that checks how the player maps the platform on Linux (its library
// names, /proc, POSIX paths and permissions, ELF libraries beside the project): the Windows build runs
// the same test files under Wine and skips these there. PEL_WINDOWS_ONLY marks the reverse: what only the
// Windows system libraries have (Linux serves a few of their functions itself and maps the rest away).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#ifdef _WIN32
#define PEL_LINUX_ONLY(why) GTEST_SKIP() << "Linux only: " << why
#define PEL_WINDOWS_ONLY(why) static_cast<void>(0)
constexpr bool kLinuxBuild = false;
#else
#define PEL_LINUX_ONLY(why) static_cast<void>(0)
#define PEL_WINDOWS_ONLY(why) GTEST_SKIP() << "Windows only: " << why
constexpr bool kLinuxBuild = true;
#endif

// Sets a variable of the test process's environment (the standard library has no setter).
inline void SetTestEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}
