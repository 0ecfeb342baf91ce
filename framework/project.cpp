/*
 * Turns a list of candidate sources into a component tree in two steps. ChooseProjectSource
 * fetches them in order and reports failure by its result; LoadProjectFromMemory hands the chosen
 * bytes to ReadProjectBlock and calls FatalError when they cannot be read. LoadProject runs both
 * and makes a failed choice fatal too.
 */
#include "framework/project.h"

#include "framework/class_names.h"
#include "framework/fatal.h"
#include "framework/reader.h"

namespace pel {

int ChooseProjectSource(const std::vector<TProjectSource>& sources, std::vector<uint8_t>& bytes,
                        std::string* error) {
  for (size_t i = 0; i < sources.size(); ++i) {
    const TProjectSource& source = sources[i];
    std::vector<uint8_t> data;
    // Calling an empty std::function throws, so a source without a Fetch counts as having no data.
    const bool found = source.Fetch && source.Fetch(data);
    if (found && data.size() >= kMinimumProjectSize) {
      bytes.swap(data);
      return static_cast<int>(i);
    }
    if (source.Required) {
      if (error) {
        *error =
            found ? "Project " + source.Name + " is not a project (" + std::to_string(data.size()) + " bytes)"
                  : "Cannot read project " + source.Name;
      }
      return -1;
    }
  }
  if (error) *error = "No project found";
  return -1;
}

TPelComponent* LoadProjectFromMemory(const uint8_t* bytes, size_t size, const char* sourceName) {
  std::string error;
  TPelComponent* root = ReadProjectBlock(bytes, size, &error);
  if (!root) {
    // A class the player lacks is no damage: the project is sound, this player is not complete.
    const bool unsupported = error.find(kNotSupportedByThisPlayer) != std::string::npos;
    const char* what = unsupported ? " cannot run here: " : " is damaged: ";
    FatalError(("Project " + std::string(sourceName) + what + error).c_str());
  }
  return root;
}

TPelComponent* LoadProject(const std::vector<TProjectSource>& sources) {
  std::vector<uint8_t> bytes;
  std::string error;
  const int chosen = ChooseProjectSource(sources, bytes, &error);
  if (chosen < 0) FatalError(error.c_str());
  // The buffer may go once this returns: the reader copies texts and binary values out of it.
  return LoadProjectFromMemory(bytes.data(), bytes.size(), sources[static_cast<size_t>(chosen)].Name.c_str());
}

}  // namespace pel
