/*
 * Turns argv into a TCommandLine in one pass from left to right: each argument is tested as a
 * one-letter switch, then as a named option, and what is left is the project path. Options with a
 * value take the next argument, and small parsers check the numbers and write their output only on
 * success. The first error stops the pass with a message, while the check that --watch has a .json
 * project waits until the loop ends.
 */
#include "app/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace pel {

namespace {

// Matches the whole argument only: "-f" and "/f" are switches, but "-fw" ends as an unknown option
// and "/fw" is taken as a project path.
bool IsSwitch(const std::string& arg) {
  return arg.size() == 2 && (arg[0] == '-' || arg[0] == '/') &&
         (arg[1] == 'f' || arg[1] == 'w' || arg[1] == 's');
}

bool ParseFrameCount(const char* text, int64_t& out) {
  // A missing value arrives here as null. Signs are refused up front because strtoll would accept
  // them, so "+5" fails.
  if (!text || !*text || *text == '-' || *text == '+') return false;
  char* end = nullptr;
  // strtoll leaves errno alone on success and reports overflow through it, so an old error must be
  // cleared first or a good number would be refused.
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  // end stops at the first character that is not part of the number, so "10x" is refused here.
  if (errno != 0 || *end != '\0' || value < 0) return false;
  out = value;
  return true;
}

// A positive, finite number of seconds up to `limit`.
bool ParseSeconds(const char* text, double limit, double& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text, &end);
  // strtod also reads "inf" and "nan"; NaN makes both range comparisons false, so only isfinite
  // stops it. With a limit of 3600, "0.04" and "3600" pass while "0" and "3601" fail.
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value <= 0 || value > limit) return false;
  out = value;
  return true;
}

// A display number: a whole number from 0 to 63.
bool ParseDisplay(const char* text, int& out) {
  if (!text || !*text || *text == '-' || *text == '+') return false;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  // The range is checked while the value is still a long, so the cast to int below cannot lose
  // anything.
  if (errno != 0 || *end != '\0' || value < 0 || value > 63) return false;
  out = static_cast<int>(value);
  return true;
}

// A frame step longer than an hour is a typing mistake, and one that large stops being exact in the clock.
constexpr double kMaxStepSeconds = 3600;
// About a year: the limit of a wait the clock can measure without loss.
constexpr double kMaxTimeoutSeconds = 3.2e7;

}  // namespace

// The limit 3600 is written out here and in the --step error message, so both must change together
// with kMaxStepSeconds.
const char* UsageText() {
  return "usage: pelpak [PROJECT] [-f] [-w] [-s] [--frames N] [--step SECONDS] [--screenshot FILE.png]\n"
         "              [--audio-out FILE.wav] [--display N] [--stats] [--log] [--input FILE]\n"
         "              [--watch] [--timeout SECONDS] [--help] [--version]\n"
         "\n"
         "  PROJECT             project file to run (default: the project fused into the player,\n"
         "                      pelpak.dat beside it, or the built-in demo)\n"
         "  -f, /f              full screen\n"
         "  -w, /w              windowed (wins over -f)\n"
         "  -s, /s              no sound\n"
         "  --frames N          end after N frames\n"
         "  --step SECONDS      every frame advances the time by exactly SECONDS (at most 3600)\n"
         "  --screenshot FILE   write the last frame as PNG\n"
         "  --audio-out FILE    render the sound offline into a WAV file (32-bit float stereo,\n"
         "                      44,100 Hz, in step with the frames) instead of playing it\n"
         "  --display N         open the window on display N (0 is the first; also PELPAK_DISPLAY=N)\n"
         "  --stats             print frame times and the audio underrun count at exit\n"
         "  --input FILE        key events by frame, one per line: FRAME down|up KEY (Left, Space, A ...)\n"
         "  --log               print what scripts pass to debugOutput on standard error, with the\n"
         "                      frame number\n"
         "  --watch             rebuild and restart a text project (.json) when one of its files\n"
         "                      changes, keeping the window; a build error shows in the title\n"
         "  --timeout SECONDS   a run that takes longer ends with an error naming the code that was running\n"
         "  --help, --version   print this text or the version and exit\n"
         "\n"
         "Any of --frames, --step, --screenshot and --audio-out selects batch mode: no dialog, no message\n"
         "box, no waiting between frames.\n"
         "\n"
         "Environment: PELPAK_DISPLAY=N as --display; PELPAK_RELATIVE_POINTER=1 holds the pointer in the\n"
         "window when a project centres it, instead of moving the cursor (as under Wayland anyway; 0 always\n"
         "moves the cursor);\n"
         "SDL_GAMECONTROLLERCONFIG and SDL_GAMECONTROLLERCONFIG_FILE add game-controller mappings.\n";
}

bool ParseCommandLine(int argc, const char* const* argv, TCommandLine& out, std::string* error) {
  // Clears whatever the caller's object held; after a failure it keeps what was parsed before the
  // error.
  out = TCommandLine();
  out.SwitchArguments.emplace_back(argc > 0 && argv[0] ? argv[0] : "pelpak");
  auto fail = [error](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    // The argument after an option is its value, whatever it looks like.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (IsSwitch(arg)) {
      out.SwitchArguments.push_back(arg);
    } else if (arg == "--help" || arg == "-h") {
      // Parsing goes on after --help, so a later bad argument still makes the whole call fail.
      out.ShowHelp = true;
    } else if (arg == "--input") {
      const char* path = value();
      if (!path || !*path) return fail("--input needs a file name");
      out.Options.InputPath = path;
    } else if (arg == "--watch") {
      out.Options.Watch = true;
    } else if (arg == "--log") {
      out.Options.Log = true;
    } else if (arg == "--version") {
      out.ShowVersion = true;
    } else if (arg == "--frames") {
      if (!ParseFrameCount(value(), out.Options.FrameLimit)) {
        return fail("--frames needs a whole number of frames (0 or more)");
      }
      out.Options.Batch = true;
    } else if (arg == "--step") {
      if (!ParseSeconds(value(), kMaxStepSeconds, out.Options.Step)) {
        return fail("--step needs a positive number of seconds, at most 3600");
      }
      out.Options.Batch = true;
    } else if (arg == "--timeout") {
      if (!ParseSeconds(value(), kMaxTimeoutSeconds, out.Options.Timeout)) {
        return fail("--timeout needs a positive number of seconds");
      }
    } else if (arg == "--screenshot") {
      const char* path = value();
      if (!path || !*path) return fail("--screenshot needs a file name");
      out.Options.ScreenshotPath = path;
      out.Options.Batch = true;
    } else if (arg == "--audio-out") {
      const char* path = value();
      if (!path || !*path) return fail("--audio-out needs a file name");
      out.Options.AudioOutPath = path;
      out.Options.Batch = true;
    } else if (arg == "--display") {
      if (!ParseDisplay(value(), out.Display)) return fail("--display needs a display number from 0 to 63");
    } else if (arg == "--stats") {
      out.Options.Stats = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short for this test and can become the project path.
      return fail("Unknown option " + arg + " (see --help)");
    } else if (!out.ProjectPath.empty()) {
      return fail("More than one project given: " + out.ProjectPath + " and " + arg);
    } else if (arg.empty()) {
      return fail("Empty project path");
    } else {
      out.ProjectPath = arg;
    }
  }
  // Checked after the loop because the path may follow --watch. The length test comes first since
  // size() - 5 would wrap round for a shorter path; "a.json" has 6 characters, so the comparison
  // starts at index 1. It is case-sensitive: "a.JSON" is refused.
  if (out.Options.Watch &&
      (out.ProjectPath.size() < 5 || out.ProjectPath.compare(out.ProjectPath.size() - 5, 5, ".json") != 0)) {
    return fail("--watch needs a text project (a .json file)");
  }
  return true;
}

}  // namespace pel
