// What the Win32 files of the platform share: text conversion for the wide-character system calls, the
// winmm joysticks, the options dialog and the window the sound device follows. Main thread only, except
// the text conversions.
#pragma once

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/win32/win32_resource_ids.h"

namespace pel {

constexpr int kIconResource = PEL_IDI_PLAYER;
// The data resource that holds a fused project.
constexpr int kProjectResource = 42;

std::wstring Utf8ToWide(const char* utf8);
std::string WideToUtf8(const wchar_t* wide);

// Joysticks through the multimedia interface (joyGetPosEx): up to 16 devices, in their system numbers;
// axes scaled by each device's own range, buttons as a bit set, the hat in degrees.
class WinmmJoysticks {
 public:
  void Open();
  void Close();
  // Reads every present device into its slot; a device that went away reads as centred.
  void Poll();

 private:
  struct Range {
    unsigned minimum[kJoyAxisCount] = {};
    unsigned maximum[kJoyAxisCount] = {};
  };
  bool present_[kMaxJoysticks] = {};
  Range ranges_[kMaxJoysticks];
  bool open_ = false;
};

// The options dialog from its resource template: the screen-mode list, the full-screen check box, OK and
// Cancel. Updates `choice` and returns true only when closed with OK. `instance` holds the template.
bool RunOptionsDialogBox(void* instance, SettingsChoice& choice, const ScreenModeChoice* modes,
                         int modeCount);

// One display of the desktop: its device name (for mode changes), its rectangle on the desktop and its
// monitor handle.
struct DisplayArea {
  std::wstring device;  // empty: the desktop's primary display
  int left = 0, top = 0, width = 0, height = 0;
  void* monitor = nullptr;
};
// The displays, the primary one first (display 0); never empty.
std::vector<DisplayArea> ListDisplays();
// The number of the display whose monitor handle this is; 0 when none is.
int DisplayOfMonitor(const std::vector<DisplayArea>& displays, void* monitor);

// The player's window was created (or destroyed: null). The sound device's cooperative level follows it,
// the desktop standing in while there is no window.
void SetAudioWindow(void* window);

}  // namespace pel
