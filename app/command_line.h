// The player's command line: an optional project path, the switches -f -w -s (also /f /w /s) as whole
// arguments, the batch options --frames, --step, --screenshot and --audio-out, and --display. Pure parsing;
// the program's entry acts on the result. Main thread.
#pragma once

#include <string>
#include <vector>

#include "app/player.h"

namespace pel {

struct TCommandLine {
  std::string ProjectPath;
  TPlayerOptions Options;
  bool ShowHelp = false;
  bool ShowVersion = false;
  // --display N: the display the window opens on; -1 leaves the choice to PELPAK_DISPLAY or the first.
  int Display = -1;
  // The program name followed by the switch arguments exactly as given, for the platform's HasSwitch.
  std::vector<std::string> SwitchArguments;
};

// False with the reason in `error` for an unknown option, a missing or malformed value, or a second
// project path.
bool ParseCommandLine(int argc, const char* const* argv, TCommandLine& out, std::string* error);
const char* UsageText();

}  // namespace pel
