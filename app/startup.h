// What the program's entry does before the application runs: masking floating-point exceptions, listing
// the places a project may come from, and loading it as an application. Main thread, once.
#pragma once

#include <string>
#include <vector>

#include "framework/project.h"

namespace pel {

class TPelApplication;

// In order: the path given on the command line (required when given), the executable's resource 42 (a
// fused Windows player), the payload appended to the executable, pelpak.dat beside the executable, the
// built-in demo.
std::vector<TProjectSource> PlayerProjectSources(const std::string& projectPath);

// The directory of a project path given on the command line, absolute, with a trailing '/': the base for
// the project's relative file names.
std::string ProjectBaseDirectory(const std::string& projectPath);

// Loads the first available project; a missing or damaged file, or a root that is not an application, is
// a fatal error that names the source.
TPelApplication* LoadPlayerProject(const std::string& projectPath);

}  // namespace pel
