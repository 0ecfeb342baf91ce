// The player's watchdog: a thread that looks after the main thread while the project runs. It ends the
// scripts of a player that was asked to quit (SIGINT, SIGTERM, the window's close button) while a script
// keeps the frame loop from looking, ends a run that takes longer than --timeout with a fatal error naming
// the code that was running, and lets a busy main thread look at its window. Started and stopped by the
// main thread; the frame loop reports each finished frame.
#pragma once

#include <cstdint>

namespace pel {

// Starts the thread; `timeoutSeconds` 0 sets no time limit.
void StartWatchdog(double timeoutSeconds);
// Stops and joins the thread (the project's loop is over).
void StopWatchdog();
// The frame loop finished a frame.
void WatchdogFrameDone();

}  // namespace pel
