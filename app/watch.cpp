/*
 * Polls the files of a text project and builds a new application when one of them differs.
 * StartWatchedProject sets the path and makes the first build; until then RebuildIfChanged returns
 * null at once. Each build, even a failed one, replaces the list of watched files, so the next
 * look compares against that latest attempt.
 */
#include "app/watch.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/player.h"
#include "application/application.h"
#include "framework/project.h"
#include "framework/reader.h"
#include "framework/registry.h"
#include "platform/platform.h"
#include "tools/script/text_project.h"

namespace pel {
namespace {

struct TWatchedFile {
  std::string Path;
  std::filesystem::file_time_type Stamp;
  bool Exists;
};

std::string gPath;
std::vector<TWatchedFile> gFiles;
double gNextLook = 0;
// The blocks of the running project and of the one before it: a tree may refer to its block.
std::vector<std::unique_ptr<std::vector<uint8_t>>> gBlocks;

// A file that cannot be queried gets a default stamp and Exists false instead of an error, so its
// later appearance counts as a change.
TWatchedFile Stamp(const std::string& path) {
  std::error_code error;
  const auto stamp = std::filesystem::last_write_time(path, error);
  return {path, error ? std::filesystem::file_time_type() : stamp, !error};
}

void Remember(const std::vector<std::string>& paths) {
  gFiles.clear();
  for (const std::string& p : paths) gFiles.push_back(Stamp(p));
}

bool AnyChanged() {
  for (const TWatchedFile& f : gFiles) {
    const TWatchedFile now = Stamp(f.Path);
    // Any different stamp counts, not just a newer one, so putting back an older copy also
    // triggers a build.
    if (now.Exists != f.Exists || now.Stamp != f.Stamp) return true;
  }
  return false;
}

void ReportBuildError(const std::string& error, TPelApplication* shown) {
  std::fprintf(stderr, "pelpak --watch: %s\n", error.c_str());
  std::fflush(stderr);
  const std::string title = "pelpak: " + error;
  if (HasGLWindow()) SetWindowTitle(title.c_str());
  if (shown && !HasGLWindow()) shown->WindowTitle = CopyProjectText(title.data(), title.size());
}

// The built project's application, or null with the reason in `error`.
TPelApplication* Build(std::string& error) {
  auto block = std::make_unique<std::vector<uint8_t>>();
  std::vector<std::string> used;
  const bool built = BuildTextProject(gPath, *block, error, &used);
  // Done before the result is tested: a failed build would otherwise be repeated at every look
  // with the same files. If the build reported no files, the project file itself stays watched.
  Remember(used.empty() ? std::vector<std::string>{gPath} : used);
  if (!built) return nullptr;
  TPelComponent* root = LoadProjectFromMemory(block->data(), block->size(), gPath.c_str());
  if (!root->IsApplication()) {
    error = "Project " + gPath + " is not a project: its root is a " + root->ClassName() +
            ", not a TPelApplication";
    // The tree goes while its block is still alive; the block is freed on return.
    delete root;
    return nullptr;
  }
  gBlocks.push_back(std::move(block));
  // The third successful build frees the first one's block, so an application must be gone by the
  // second successful build after its own. Moving the pointers leaves the bytes where the trees
  // expect them.
  if (gBlocks.size() > 2) gBlocks.erase(gBlocks.begin());
  return static_cast<TPelApplication*>(root);
}

}  // namespace

TPelApplication* StartWatchedProject(const std::string& path) {
  gPath = path;
  std::string error;
  if (TPelApplication* app = Build(error)) return app;
  // Nothing to run yet: an empty application keeps the window open until the project builds.
  TPelApplication* empty = CreateComponent<TPelApplication>();
  ReportBuildError(error, empty);
  return empty;
}

TPelApplication* RebuildIfChanged() {
  if (gPath.empty()) return nullptr;
  // Batch runs skip the wall-clock limit, so the frame that notices a change does not depend on
  // timing.
  if (!PlayerOptions().Batch) {
    const double now = GetTimeSeconds();
    if (now < gNextLook) return nullptr;
    gNextLook = now + 0.25;
  }
  if (!AnyChanged()) return nullptr;
  std::string error;
  TPelApplication* app = Build(error);
  if (!app) ReportBuildError(error, nullptr);
  return app;
}

}  // namespace pel
