// Fuzz target of the project reader: any byte block either reads as a tree or is refused with a message;
// it never crashes, hangs or allocates without bound. A tree that reads must also write back, read back
// as the same tree (up to values stored although they equal their default) and write back to the same
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/classes/all_classes.h"
#include "framework/fatal.h"
#include "framework/reader.h"
#include "framework/writer.h"
#include "tests/framework/project_fixtures.h"

namespace {

void Init() {
  // Damaged data must come back through the reader's error result; anything that reaches the fatal-error
  // path instead is a finding.
  pel::SetFatalErrorHandler([](const char* message) {
    std::fprintf(stderr, "fatal error reached: %s\n", message);
    std::abort();
  });
  pel::RegisterAllClasses();
}

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = (Init(), true);
  (void)initialised;

  std::string error;
  std::unique_ptr<pel::TPelComponent> root(pel::ReadProjectBlock(data, size, &error));
  if (!root) {
    if (error.rfind("byte ", 0) != 0) Finding("error without a byte offset: " + error);
    pel::ReleaseProjectData();
    return 0;
  }

  std::vector<uint8_t> written;
  if (!pel::TPelBinaryWriter().Write(root.get(), written, &error))
    Finding("a tree that was read cannot be written: " + error);
  std::unique_ptr<pel::TPelComponent> again(pel::ReadProjectBlock(written.data(), written.size(), &error));
  if (!again) Finding("the writer's block does not read: " + error);
  const std::string difference = pel::test::CompareTrees(root.get(), again.get(), /*storedOnly=*/true);
  if (!difference.empty()) Finding("the rewritten tree differs: " + difference);
  std::vector<uint8_t> rewritten;
  if (!pel::TPelBinaryWriter().Write(again.get(), rewritten, &error) || rewritten != written) {
    Finding("writing the tree read back does not give the same bytes");
  }
  root.reset();
  again.reset();
  pel::ReleaseProjectData();
  return 0;
}
