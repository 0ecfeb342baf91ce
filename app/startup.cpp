/*
 * Finds the project to run and turns it into an application. Candidate places are listed in order
 * of preference, each with a name, a flag and a loader that fills a byte buffer and reports
 * whether it found a project. One of them is chosen, its bytes are loaded as a component tree, and
 * the root is checked before it is handed out as the application.
 */
#include "app/startup.h"

#include <filesystem>

#include "app/demo_project.h"
#include "application/application.h"
#include "framework/fatal.h"
#include "platform/platform.h"
#include "tools/script/text_project.h"

namespace pel {

// For "games/a.dat" with /home/u as the working directory the result is "/home/u/games/". A file
// directly under the root has the parent "/", which already ends in a slash and gets no second
// one.
std::string ProjectBaseDirectory(const std::string& projectPath) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(projectPath, error);
  if (error) path = projectPath;
  std::string directory = path.parent_path().string();
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

std::vector<TProjectSource> PlayerProjectSources(const std::string& projectPath) {
  std::vector<TProjectSource> sources;
  if (!projectPath.empty() && IsTextProjectPath(projectPath)) {
    // A text project is built in memory as peltool would build it; a build error names its position.
    sources.push_back({projectPath, true, [projectPath](std::vector<uint8_t>& bytes) {
                         std::string error;
                         if (!BuildTextProject(projectPath, bytes, error)) FatalError(error.c_str());
                         return true;
                       }});
  } else if (!projectPath.empty()) {
    // The loader keeps its own copy of the path, because it runs after this function has returned
    // and must not depend on the caller's string.
    sources.push_back({projectPath, true, [projectPath](std::vector<uint8_t>& bytes) {
                         return ReadWholeFile(projectPath.c_str(), bytes, false);
                       }});
  }
  // A Windows player fused by peltool carries its project as resource 42, a Linux one appended.
  sources.push_back({"resource 42 of the player", false, [](std::vector<uint8_t>& bytes) {
                       std::string damage;
                       const bool found = GetProjectResource(bytes, &damage);
                       // Damage is told apart from absence: a damaged resource is fatal, while a
                       // missing one returns false and leaves the later sources their chance.
                       if (!damage.empty())
                         FatalError(("Project resource 42 of the player is damaged: " + damage).c_str());
                       return found;
                     }});
  sources.push_back({"appended to the player", false,
                     [](std::vector<uint8_t>& bytes) { return GetProjectPayload(bytes); }});
  const std::string besideExe = GetExeDirectory() + "pelpak.dat";
  sources.push_back({besideExe, false, [besideExe](std::vector<uint8_t>& bytes) {
                       return ReadWholeFile(besideExe.c_str(), bytes, false);
                     }});
  sources.push_back({"built into the player", false, [](std::vector<uint8_t>& bytes) {
                       bytes.assign(kDemoProject, kDemoProject + kDemoProjectSize);
                       // An empty built-in project counts as not found.
                       return kDemoProjectSize > 0;
                     }});
  return sources;
}

TPelApplication* LoadPlayerProject(const std::string& projectPath) {
  const std::vector<TProjectSource> sources = PlayerProjectSources(projectPath);
  std::vector<uint8_t> bytes;
  std::string error;
  const int chosen = ChooseProjectSource(sources, bytes, &error);
  if (chosen < 0) FatalError(error.c_str());
  const std::string& name = sources[static_cast<size_t>(chosen)].Name;
  TPelComponent* root = LoadProjectFromMemory(bytes.data(), bytes.size(), name.c_str());
  // The static_cast below checks nothing at run time, so a root of another class has to be stopped
  // here.
  if (!root->IsApplication()) {
    FatalError(("Project " + name + " is not a project: its root is a " + root->ClassName() +
                ", not a TPelApplication")
                   .c_str());
  }
  return static_cast<TPelApplication*>(root);
}

}  // namespace pel
