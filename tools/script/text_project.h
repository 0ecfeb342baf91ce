// Text projects as the player runs them: reads a project's JSON, compiles its scripts and builds the
// binary block in memory with the same builder as peltool build, so that `pelpak game.json` runs what
// `peltool build` would write. Main thread (tools and start-up).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pel {

// True for a path the player builds instead of reading as a binary project (a .json file).
bool IsTextProjectPath(const std::string& path);

// Builds the project at `path` into `block`. On failure returns false with "FILE:LINE:COLUMN: message"
// in `error`. `usedFiles`, when given, receives every file the build read (the document, scripts and
// data files), for a watcher.
bool BuildTextProject(const std::string& path, std::vector<uint8_t>& block, std::string& error,
                      std::vector<std::string>* usedFiles = nullptr);

}  // namespace pel
