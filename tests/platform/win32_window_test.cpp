// The Windows window's handling of the keyboard focus: another window taking it releases the keys that
// the keyboard holds (their key-up messages go elsewhere) but not those that --input's script holds.
// Windows build only (run under Wine in a window under Xvfb).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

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

}  // namespace
}  // namespace pel
