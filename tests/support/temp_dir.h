// A fresh, empty folder under the system's temporary folder for one test, named with a random suffix;
// the standard library only, so that the same tests build for Linux and Windows.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace pel::test {

// The new folder's path with '/' separators, or empty when none could be made.
inline std::string MakeTempDir(const std::string& prefix) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return "";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path path = base / (prefix + std::to_string(random() % 1000000000ull));
    if (std::filesystem::create_directory(path, error)) return path.generic_string();
  }
  return "";
}

}  // namespace pel::test
