// --watch: the player rebuilds a text project when one of its files (the document, its scripts, the data
// files it names) changes, and restarts the project in the window it already has. A build error is shown
// in the window title and on standard error while the last good project goes on running. Main thread.
#pragma once

#include <string>

namespace pel {

class TPelApplication;

// Builds and loads the project at `path` and starts watching its files. When the build fails the error is
// reported and an empty application stands in (its title shows the error) until a change builds.
TPelApplication* StartWatchedProject(const std::string& path);

// Called before every frame: when a watched file changed since the last look, rebuilds and returns the
// new application (already loaded, not yet started), or null when nothing changed or the build failed.
// Looks at the files at most every quarter second of wall time, or at every frame in batch runs.
TPelApplication* RebuildIfChanged();

}  // namespace pel
