// The resources of a 64-bit Windows executable (PE32+), read and rewritten in memory with plain C++, so
// that peltool puts a project into a Windows player on any system: the headers are checked before any
// offset in them is trusted, and the project goes in as data resource 42 in a section of its own at the
// end of the file, beside every resource the player already carries. Single-threaded, no global state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pel {

constexpr uint32_t kResourceTypeRcData = 10;  // RT_RCDATA
constexpr uint32_t kProjectResourceId = 42;
// The section peltool writes; a later fuse finds it by this name and replaces it.
constexpr char kProjectSectionName[8] = {'.', 'p', 'e', 'l', 'r', 's', 'r', 'c'};

// A type or a name in the resource tree: a number, or a text (UTF-16 code units) when `Text` is not empty.
struct TPeResourceKey {
  uint32_t Id = 0;
  std::u16string Text;

  bool operator==(const TPeResourceKey& other) const = default;
};

// One leaf of the tree: type, name and language, and a copy of its bytes.
struct TPeResource {
  TPeResourceKey Type;
  TPeResourceKey Name;
  uint32_t Language = 0;
  uint32_t CodePage = 0;
  std::vector<uint8_t> Data;
};

// Whether the bytes start as a Windows executable does ("MZ"); such a file is fused by resource.
bool LooksLikeWindowsExecutable(const std::vector<uint8_t>& file);

// Every resource of the executable, in the order of its tree; false with the reason in `error` when the
// file is not a PE32+ executable or its headers or resource tree are damaged.
bool ReadPeResources(const std::vector<uint8_t>& file, std::vector<TPeResource>& resources,
                     std::string* error);

// Makes `project` the executable's data resource 42 (language neutral), replacing any resource 42 it has
// and the section an earlier call wrote; the other resources are kept. An empty `project` only removes
// resource 42. The headers' image size, section count, resource directory and checksum follow. On false
// (damaged headers, no room for a section header) `file` is unchanged and `error` says why.
bool SetProjectResource(std::vector<uint8_t>& file, const std::vector<uint8_t>& project, std::string* error);

// The checksum Windows expects in the optional header, computed over the whole file.
uint32_t PeChecksum(const std::vector<uint8_t>& file);

}  // namespace pel
