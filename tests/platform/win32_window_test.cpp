// The Windows window: its handling of the keyboard focus (another window taking it releases the keys that
// the keyboard holds, whose key-up messages go elsewhere, but not those that --input's script holds), and
// the display it opens on. Windows build only (run under Wine in a window under Xvfb).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/input.h"
#include "platform/platform.h"

namespace pel {
namespace {

TEST(Win32Window, AnotherWindowTakingTheFocusReleasesTheKeyboardsKeysOnly) {
  for (const bool batch : {false, true}) {
    PlatformOptions options;
    options.batchMode = batch;
    InitPlatform(options);
    int width = 64, height = 48;
    const auto window =
        reinterpret_cast<HWND>(static_cast<intptr_t>(CreateGLWindow(width, height, false, "focus", nullptr)));
    SetFocus(window);  // again, in case a window of a test running beside this one took it
    ASSERT_EQ(GetFocus(), window);
    RecordKeyDown(kVkLeft, false);                  // as the script does
    SendMessageW(window, WM_KEYDOWN, kVkRight, 1);  // from the keyboard
    ASSERT_EQ(KeyState[kVkRight], 1);
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 64, 48,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetFocus(other);
    ASSERT_EQ(GetFocus(), other);
    EXPECT_EQ(KeyState[kVkLeft], 1) << (batch ? "batch run" : "normal run");
    EXPECT_EQ(KeyState[kVkRight], 0) << (batch ? "batch run" : "normal run");
    DestroyWindow(other);
    DestroyGLWindow();
    ShutdownPlatform();
  }
}

// Display 0 is the primary one; a display number that is not there opens on it, with one warning.
TEST(Win32Window, TheDisplayAskedForOrThePrimaryOne) {
  for (const int asked : {0, 40}) {
    PlatformOptions options;
    options.batchMode = true;
    options.display = asked;
    InitPlatform(options);
    int width = -1, height = -1;  // the desktop of that display
    testing::internal::CaptureStderr();
    const auto window =
        reinterpret_cast<HWND>(static_cast<intptr_t>(CreateGLWindow(width, height, false, "display", nullptr)));
    const std::string warning = testing::internal::GetCapturedStderr();
    MONITORINFO primary{};
    primary.cbSize = sizeof primary;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary);
    RECT placed{};
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.left, primary.rcMonitor.left) << "display " << asked;
    EXPECT_EQ(placed.top, primary.rcMonitor.top) << "display " << asked;
    EXPECT_EQ(width, primary.rcMonitor.right - primary.rcMonitor.left) << "display " << asked;
    EXPECT_EQ(height, primary.rcMonitor.bottom - primary.rcMonitor.top) << "display " << asked;
    EXPECT_EQ(GetWindowDisplay(), 0);
    if (asked == 0) {
      EXPECT_EQ(warning, "");
    } else {
      EXPECT_NE(warning.find("there is no display 40 (displays: "), std::string::npos) << warning;
    }
    DestroyGLWindow();
    ShutdownPlatform();
  }
}

}  // namespace
}  // namespace pel
