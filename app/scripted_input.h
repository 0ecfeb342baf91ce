// Scripted input for batch runs (--input FILE): key presses and releases at given frame numbers, fed to the
// input layer before the frame's update step, so that a test plays a game the same way on every run.
// Main thread.
#pragma once

#include <string>

namespace pel {

// Reads the script: one event per line, "FRAME down KEY" or "FRAME up KEY", KEY a key name (Left, Right,
// Up, Down, Space, Escape, Return, A..Z, 0..9, F1..F11, MouseLeft ...) or a virtual-key number; '#'
// starts a comment. A line that cannot be read is a fatal error naming the file and line.
void LoadScriptedInput(const std::string& path);
// Records the events of this frame number (frames count from 0).
void ApplyScriptedInput(long long frame);

}  // namespace pel
