// The running player around the application: its batch options (frame count, fixed time step, screenshot),
// the clock the frame reads, the window client the platform calls back, and the tables that let the
// application's setters, the script built-ins and the platform reach the running application.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/pacing.h"
#include "application/seams.h"
#include "vm/builtins_host.h"

namespace pel {

class TPelApplication;

struct TPlayerOptions {
  // Batch mode: never show a dialog or a message box, never sleep.
  bool Batch = false;
  // End after this many frames; -1 runs until the project or the user ends it.
  int64_t FrameLimit = -1;
  // Every frame advances the time by exactly this many seconds; 0 follows the platform clock.
  double Step = 0;
  // Write the last frame's back buffer here as PNG when the loop ends.
  std::string ScreenshotPath;
  // Render the audio offline into this WAV file (the audio subsystem reads it).
  std::string AudioOutPath;
  // Print frame-time figures and the audio underrun count at exit.
  bool Stats = false;
  // Print what scripts pass to debugOutput on standard error, with the frame number.
  bool Log = false;
  // Key events by frame number for batch runs (see app/scripted_input.h).
  std::string InputPath;
  // Rebuild and restart the text project when one of its files changes (see app/watch.h).
  bool Watch = false;
  // A run that takes longer than this many seconds ends with a fatal error; 0 sets no limit.
  double Timeout = 0;
};

void SetPlayerOptions(const TPlayerOptions& options);
// With --stats: prints the frame count, the median and slowest frame times and the audio underruns to
// standard output (after the application has gone, so that the audio is closed).
void PrintStatsIfRequested();
const TPlayerOptions& PlayerOptions();
TFrameClock& AppClock();

// The application the player runs (null before and after): the script built-ins and the platform's
// window client reach it through this.
void SetRunningApplication(TPelApplication* app);
TPelApplication* RunningApplication();

// The player's own seams: the window that the application's setters and destruction reach, and the
// script built-ins' player services (the model registry's part is the scene subsystem's). Handed over by
// InstallSubsystems (app/subsystems.h).
TWindowSeam PlayerWindowSeam();
TBuiltinHost PlayerBuiltinHost();

// ---- The application's life around the frame ----

// The whole life of the program after loading: the bitness check, Init, OnAppStart, the message loop
// with the frame as its idle callback, and the screenshot; returns when the loop ends, with the application
// that ran last (--watch may have replaced the first one), for the caller to delete.
TPelApplication* RunApplication(TPelApplication* app);
// Switches, the options dialog, window and driver, swap interval, audio output.
void InitApplication(TPelApplication* app);
// The window in the requested or chosen mode, the graphics driver of DriverKind, cursor and viewport.
void CreateWindowAndContext(TPelApplication* app);
// TargetFrameRate = the refresh rate of the display the window is on, read again when the window has moved
// to another display (once at start).
void FollowDisplayRate(TPelApplication* app);
// Audio closed, state left, OnAppExit, window destroyed; runs once.
void ShutdownApplication(TPelApplication* app);

// The back buffer of the last rendered frame, kept while a screenshot is requested.
struct TCapturedFrame {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Rgba;
};
// Reads the back buffer into the captured frame when a screenshot was requested (before the swap).
void CaptureFrameIfRequested(const TPelApplication* app);
// Writes the captured frame to the screenshot path; a request that produced no file is a fatal error.
void WriteScreenshotIfRequested();

}  // namespace pel
