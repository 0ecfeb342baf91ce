// The seam between the shared platform code and a back end (SDL2 or null). Shared code keeps the state that
// is the same everywhere (key tables, switches, clock, files) and asks the back end only for what needs the
// system's window, input or display. Main thread only, except ShowMessageBox.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pel {

struct WindowRequest {
  int width = 0;  // -1: desktop mode
  int height = 0;
  bool fullscreen = false;
  bool wantStencil = false;
  const char* title = "";  // UTF-8
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual bool HasDisplay() const = 0;
  virtual void GetDesktopSize(int& width, int& height) = 0;

  // Opens the window and makes its context current; reports failure through FatalError itself. Returns
  // the window's number; fills the final client size.
  virtual int32_t OpenWindow(const WindowRequest& request, int& width, int& height) = 0;
  virtual void DestroyWindow() = 0;
  virtual bool HasWindow() const = 0;
  virtual bool IsFullscreen() const = 0;
  virtual void SetWindowTitle(const char* utf8Title) = 0;
  virtual void ShowMouseCursor(bool visible) = 0;
  virtual void SwapBuffers() = 0;
  virtual void GetClientSize(int& width, int& height) = 0;
  virtual void GetMousePos(int& x, int& y) = 0;
  virtual void SetMousePos(int x, int y) = 0;
  virtual int GetDisplayFrequency() = 0;
  virtual int GetWindowDisplay() = 0;

  // Handles every waiting event (recording input through platform/input.h and the shared handlers);
  // returns false when the loop must end.
  virtual bool PumpEvents() = 0;
  // Takes the system's waiting events into the queue without handling them; true when one of them asks
  // to end (the window's close button). The loop's next PumpEvents handles them.
  virtual bool QuitPending() { return false; }

  // OpenGL lookup in the current context (null when the back end has none).
  virtual void* GetGLProcAddress(const char* name) = 0;
  // Swap-interval control; false when refused.
  virtual bool SetSwapInterval(int interval) = 0;
  virtual bool CanSetSwapInterval() = 0;

  virtual void InitJoysticks() = 0;
  virtual void PollJoysticks() = 0;
  virtual void CloseJoysticks() = 0;

  virtual bool RunOptionsDialog(SettingsChoice& choice, const ScreenModeChoice* modes, int modeCount) = 0;
  // Any thread. The text is UTF-8.
  virtual void ShowMessageBox(const char* caption, const char* utf8Text) = 0;
};

// The back end with a real window: SDL2 on Linux, Win32 on Windows (the build compiles one of them).
std::unique_ptr<Backend> CreateWindowBackend();
std::unique_ptr<Backend> CreateNullBackend();

// The active back end; a null back end when InitPlatform was not called.
Backend& CurrentBackend();

// Shared handlers the back ends call from their event handling.
// A close request: ends the loop unless the window is being recreated.
void HandleWindowClose();
// Key-up: Escape ends the loop when the client allows it.
void HandleKeyUp(int virtualKey);
void HandleWheel(int steps);
// True once RequestQuit or a handler above asked the loop to end; the loop clears it when it starts.
bool QuitRequested();

// The display asked for with PlatformOptions::display or PELPAK_DISPLAY; -1 when none was.
int PreferredDisplay();
// The display a new window opens on, of `displayCount`: the one asked for, else `previousDisplay` (the one
// the previous window was on, -1 for none), else 0. A display asked for that is not there falls back to 0,
// with a warning the first time (`warned` remembers it).
int ChooseWindowDisplay(int displayCount, int previousDisplay, bool& warned);
// The display number in an environment-style text ("1"); -1 when it is not a whole number from 0 to 63.
int ParseDisplayNumber(const char* text);
// A coordinate in an area `fromSize` long to the same place in one `toSize` long (screen units to pixels on
// a scaled display, or back), rounding down; unchanged when either size is not positive.
int ScaleToPixels(int value, int fromSize, int toSize);

// System calls under the shared code, one file per system (posix/ or win32/).
// The running executable's full path; empty when the system does not say.
std::string ExecutablePath();
// The project stored as data resource 42 of the running executable; false when it has none (always on a
// system without executable resources), or with the reason in `damage` when it is damaged.
bool ReadProjectResource(std::vector<uint8_t>& project, std::string* damage);
// Makes the finished file `temp` executable and renames it to `target`, replacing it; on failure removes
// `temp` and gives the reason in `error`.
bool ReplaceWithExecutable(const std::string& temp, const std::string& target, std::string* error);
// Fetches the address on a download worker (user agent "PEL"; http, https and ftp only) into `data`,
// cutting it at kMaxDownloadSize bytes; `stop(token)` is asked now and then and ends the transfer when it
// says so. True when the transfer succeeded (a response cut at the limit counts as success). The shared
// download queue (downloads.cpp) calls it; each system's back end has its own.
bool FetchUrl(const std::string& url, std::vector<uint8_t>& data, bool (*stop)(void* token), void* token);

// Joystick state shared by the back ends.
struct JoystickState {
  int axisCount = 0;
  int buttonCount = 0;
  float axes[kJoyAxisCount] = {};
  uint32_t buttons = 0;
  float pov = -1.0f;
};
extern JoystickState gJoysticks[kMaxJoysticks];
extern int gJoystickCount;

}  // namespace pel
