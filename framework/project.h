// Where the player's project comes from and how it becomes the component tree: the first of the candidate
// sources (in the player: a path named on the command line, the payload appended to the executable, the
// file beside the executable, the built-in demo) that has data is read. The application supplies the
// sources, so nothing here touches the operating system. Main thread, once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/component.h"

namespace pel {

// Fewer bytes than this count as no data: an empty or stub payload falls through to the next source.
constexpr size_t kMinimumProjectSize = 5;

struct TProjectSource {
  // Named in error messages: a file path, "the executable's payload", ...
  std::string Name;
  // A source that must have data (a path named on the command line): missing or short is an error instead
  // of a reason to try the next source.
  bool Required = false;
  // Fills `bytes` with the source's data; false when it has none.
  std::function<bool(std::vector<uint8_t>& bytes)> Fetch;
};

// The first source with at least kMinimumProjectSize bytes, its data in `bytes`; -1 with the reason in
// `error` when a required source has no data or no source has any.
int ChooseProjectSource(const std::vector<TProjectSource>& sources, std::vector<uint8_t>& bytes,
                        std::string* error);

// The tree of the block in memory (read in place). Damaged data is a fatal error naming `sourceName`, the
// fault and its byte offset.
TPelComponent* LoadProjectFromMemory(const uint8_t* bytes, size_t size, const char* sourceName);

// Chooses a source and loads it; any failure is a fatal error.
TPelComponent* LoadProject(const std::vector<TProjectSource>& sources);

}  // namespace pel
