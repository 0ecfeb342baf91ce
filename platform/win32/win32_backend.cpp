// The Win32 back end: one window of its own class with a WGL context, the message loop and window
// procedure feeding the key tables, the winmm joysticks, the options dialog from the resource template and
// the fatal message box. Main thread only, except the message box.
//
// Sections: start-up; window and context; pointer; messages; OpenGL lookup; options dialog; message box;
// helpers.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/fatal.h"
#include "platform/backend.h"
#include "platform/win32/win32_platform.h"

namespace pel {
namespace {

constexpr wchar_t kWindowClass[] = L"OpenGL";

using SwapIntervalProc = BOOL(WINAPI*)(int);
using GetSwapIntervalProc = int(WINAPI*)();

class Win32Backend;
Win32Backend* gActive = nullptr;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class Win32Backend final : public Backend {
 public:
  Win32Backend() {
    instance_ = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = instance_;
    windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(kIconResource));
    if (!windowClass.hIcon)
      windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kWindowClass;
    classReady_ = RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    gActive = this;
  }

  ~Win32Backend() override {
    if (window_) DestroyWindow();
    joysticks_.Close();
    if (classReady_) UnregisterClassW(kWindowClass, instance_);
    if (gActive == this) gActive = nullptr;
  }

  bool HasDisplay() const override { return classReady_ && GetSystemMetrics(SM_CXSCREEN) > 0; }

  // The desktop size of the display the window opens on (or is on): its registry mode, which a full-screen
  // mode change does not alter.
  void GetDesktopSize(int& width, int& height) override {
    DesktopSizeOf(window_ ? WindowDisplayArea() : TargetDisplayArea(), width, height);
  }

  static void DesktopSizeOf(const DisplayArea& display, int& width, int& height) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (EnumDisplaySettingsW(DeviceName(display), ENUM_REGISTRY_SETTINGS, &mode) && mode.dmPelsWidth > 0) {
      width = static_cast<int>(mode.dmPelsWidth);
      height = static_cast<int>(mode.dmPelsHeight);
      return;
    }
    width = display.width;
    height = display.height;
  }

  // --- window and context ------------------------------------------------------------------------------

  int32_t OpenWindow(const WindowRequest& request, int& width, int& height) override {
    if (!classReady_) FatalError("Failed to register window class");
    const bool desktopMode = request.width == -1;
    const DisplayArea display = TargetDisplayArea();
    if (desktopMode) DesktopSizeOf(display, width, height);
    fullscreen_ = request.fullscreen && !desktopMode && ChangeMode(display, width, height);
    DWORD style = WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    DWORD exStyle = 0;
    RECT rect{0, 0, std::max(1, width), std::max(1, height)};
    int x = display.left, y = display.top;
    if (request.fullscreen || desktopMode) {
      // A popup over the whole screen from its top-left corner; a refused mode leaves it over the desktop.
      style |= WS_POPUP;
      exStyle |= WS_EX_APPWINDOW;
    } else {
      style |= WS_OVERLAPPEDWINDOW;
      exStyle |= WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
      AdjustWindowRectEx(&rect, style, FALSE, exStyle);
      int desktopW = 0, desktopH = 0;
      DesktopSizeOf(display, desktopW, desktopH);
      x += std::max(0, (desktopW - static_cast<int>(rect.right - rect.left)) / 2);
      y += std::max(0, (desktopH - static_cast<int>(rect.bottom - rect.top)) / 2);
    }
    std::wstring title = Utf8ToWide(request.title);
    window_ = CreateWindowExW(exStyle, kWindowClass, title.c_str(), style, x, y, rect.right - rect.left,
                              rect.bottom - rect.top, nullptr, nullptr, instance_, nullptr);
    if (!window_) FatalError("Unable to create window.");
    dc_ = GetDC(window_);
    if (!dc_) FatalError("Unable to get a device context.");
    int desktopBits = GetDeviceCaps(dc_, BITSPIXEL);
    int depth = (!fullscreen_ && desktopBits < 24) ? 16 : 32;
    if (!ChoosePixelFormatFor(depth, request.wantStencil))
      FatalError("Unable to find a suitable pixel format");
    context_ = wglCreateContext(dc_);
    if (!context_) FatalError("Unable to create an OpenGL rendering context");
    if (!wglMakeCurrent(dc_, context_)) FatalError("Unable to activate OpenGL rendering context");
    swapInterval_ = reinterpret_cast<SwapIntervalProc>(GetGLProcAddress("wglSwapIntervalEXT"));
    getSwapInterval_ = reinterpret_cast<GetSwapIntervalProc>(GetGLProcAddress("wglGetSwapIntervalEXT"));

    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    SetFocus(window_);
    // The display needs a moment to settle after a mode change; batch runs never wait.
    if (fullscreen_ && !IsBatchMode()) Sleep(500);
    GetClientSize(width, height);
    SetAudioWindow(window_);
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(window_));
  }

  void DestroyWindow() override {
    if (context_) {
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(context_);
      context_ = nullptr;
    }
    if (dc_ && window_) ReleaseDC(window_, dc_);
    dc_ = nullptr;
    if (window_) {
      lastDisplay_ = GetWindowDisplay();
      HWND window = window_;
      window_ = nullptr;  // the messages of its destruction are not the player's any more
      SetAudioWindow(nullptr);
      ::DestroyWindow(window);
    }
    if (fullscreen_) {
      ChangeDisplaySettingsW(nullptr, 0);
      ShowCursor(TRUE);
    }
    fullscreen_ = false;
    swapInterval_ = nullptr;
    getSwapInterval_ = nullptr;
  }

  bool HasWindow() const override { return window_ != nullptr; }
  bool IsFullscreen() const override { return fullscreen_; }

  void SetWindowTitle(const char* utf8Title) override {
    if (window_) SetWindowTextW(window_, Utf8ToWide(utf8Title).c_str());
  }

  void ShowMouseCursor(bool visible) override {
    // The system counts shows and hides; this brings the count to just one side.
    if (visible) {
      while (ShowCursor(TRUE) < 0) {
      }
    } else {
      while (ShowCursor(FALSE) >= 0) {
      }
    }
  }

  void SwapBuffers() override {
    if (dc_) ::SwapBuffers(dc_);
  }

  void GetClientSize(int& width, int& height) override {
    width = height = 0;
    RECT rect{};
    if (window_ && GetClientRect(window_, &rect)) {
      width = rect.right - rect.left;
      height = rect.bottom - rect.top;
    }
  }

  // --- pointer ------------------------------------------------------------------------------------------

  void GetMousePos(int& x, int& y) override {
    POINT point{};
    if (!window_ || !GetCursorPos(&point) || !ScreenToClient(window_, &point)) {
      x = LastMouseX();
      y = LastMouseY();
      return;
    }
    x = point.x;
    y = point.y;
  }

  void SetMousePos(int x, int y) override {
    RecordMouseMove(x, y);
    if (!window_) return;
    POINT point{x, y};
    ClientToScreen(window_, &point);
    SetCursorPos(point.x, point.y);
  }

  int GetDisplayFrequency() override {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    const DisplayArea display = window_ ? WindowDisplayArea() : TargetDisplayArea();
    if (!EnumDisplaySettingsW(DeviceName(display), ENUM_CURRENT_SETTINGS, &mode)) return 0;
    // 0 and 1 stand for "the hardware's default", which is no rate at all.
    return mode.dmDisplayFrequency > 1 ? static_cast<int>(mode.dmDisplayFrequency) : 0;
  }

  // The display the window is on (the user may have moved it).
  int GetWindowDisplay() override {
    if (!window_) return -1;
    return DisplayOfMonitor(ListDisplays(), MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST));
  }

  // --- messages ----------------------------------------------------------------------------------------

  bool PumpEvents() override {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return false;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return true;
  }

  // The window procedure's work for the player's window; false for a message left to the system.
  bool HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (window != window_) return false;
    result = 0;
    switch (message) {
      case WM_CLOSE:
        HandleWindowClose();  // the player tears the window down itself
        return true;
      case WM_SYSCOMMAND:
        // No screen saver or monitor power-down while a project runs.
        return (wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (wParam < 256) {
          heldByDevice_[wParam] = true;
          RecordKeyDown(static_cast<int>(wParam), (lParam & (1 << 30)) != 0);
        }
        return message == WM_KEYDOWN;  // Alt combinations keep their system meaning (Alt+F4)
      case WM_KEYUP:
      case WM_SYSKEYUP:
        if (wParam < 256) {
          heldByDevice_[wParam] = false;
          HandleKeyUp(static_cast<int>(wParam));
        }
        return message == WM_KEYUP;
      case WM_MOUSEMOVE:
        RecordMouseMove(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return true;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
        MouseButton(kVkMouseLeft, message == WM_LBUTTONDOWN);
        return true;
      case WM_MBUTTONDOWN:
      case WM_MBUTTONUP:
        MouseButton(kVkMouseMiddle, message == WM_MBUTTONDOWN);
        return true;
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
        MouseButton(kVkMouseRight, message == WM_RBUTTONDOWN);
        return true;
      case WM_MOUSEWHEEL:
        HandleWheel(GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA);
        return true;
      case WM_KILLFOCUS:
        ReleaseKeysHeldByDevice();
        return false;
      default:
        return false;
    }
  }

  void MouseButton(int virtualKey, bool down) {
    heldByDevice_[virtualKey] = down;
    RecordMouseButton(virtualKey, down);
  }

  // The key-up messages of keys held when the window loses the focus go to another window: they are
  // released here. Keys held by --input's script are not the keyboard's and stay down.
  void ReleaseKeysHeldByDevice() {
    for (int key = 0; key < 256; ++key) {
      if (!heldByDevice_[key]) continue;
      heldByDevice_[key] = false;
      if (key == kVkMouseLeft || key == kVkMouseMiddle || key == kVkMouseRight) {
        RecordMouseButton(key, false);
      } else {
        RecordKeyUp(key);
      }
    }
  }

  // --- OpenGL lookup -----------------------------------------------------------------------------------

  void* GetGLProcAddress(const char* name) override {
    if (!context_ || !name) return nullptr;
    // The 1.1 core is exported by opengl32.dll; everything later only through WGL, which may hand back
    // small numbers instead of null for names it does not know.
    if (HMODULE library = GetModuleHandleW(L"opengl32.dll")) {
      if (FARPROC proc = GetProcAddress(library, name)) return reinterpret_cast<void*>(proc);
    }
    PROC proc = wglGetProcAddress(name);
    const intptr_t value = reinterpret_cast<intptr_t>(proc);
    if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1) return nullptr;
    return reinterpret_cast<void*>(proc);
  }

  bool SetSwapInterval(int interval) override { return swapInterval_ && swapInterval_(interval); }
  bool CanSetSwapInterval() override { return swapInterval_ != nullptr; }

  // --- joysticks ---------------------------------------------------------------------------------------

  void InitJoysticks() override { joysticks_.Open(); }
  void PollJoysticks() override { joysticks_.Poll(); }
  void CloseJoysticks() override { joysticks_.Close(); }

  // --- options dialog ----------------------------------------------------------------------------------

  bool RunOptionsDialog(SettingsChoice& choice, const ScreenModeChoice* modes, int modeCount) override {
    return RunOptionsDialogBox(instance_, choice, modes, modeCount);
  }

  // --- message box -------------------------------------------------------------------------------------

  void ShowMessageBox(const char* caption, const char* utf8Text) override {
    // Owned by the player's window when there is one, so that it stays in front of it; another thread's
    // box has no owner: it must not wait on a main thread that may be busy or stuck.
    HWND owner =
        window_ && GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId() ? window_ : nullptr;
    MessageBoxW(owner, Utf8ToWide(utf8Text).c_str(), Utf8ToWide(caption).c_str(),
                MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
  }

 private:
  static const wchar_t* DeviceName(const DisplayArea& display) {
    return display.device.empty() ? nullptr : display.device.c_str();
  }

  // The display a new window opens on (--display, PELPAK_DISPLAY, else the previous window's); display 0
  // is the primary one.
  DisplayArea TargetDisplayArea() {
    const std::vector<DisplayArea> displays = ListDisplays();
    const int display = ChooseWindowDisplay(static_cast<int>(displays.size()), lastDisplay_, displayWarned_);
    return displays[static_cast<size_t>(display)];
  }

  DisplayArea WindowDisplayArea() {
    const std::vector<DisplayArea> displays = ListDisplays();
    return displays[static_cast<size_t>(
        DisplayOfMonitor(displays, MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST)))];
  }

  // A display mode of exactly this size at the desktop's colour depth; false when the display refuses it.
  static bool ChangeMode(const DisplayArea& display, int width, int height) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmBitsPerPel = 32;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    return ChangeDisplaySettingsExW(DeviceName(display), &mode, nullptr, CDS_FULLSCREEN, nullptr) ==
           DISP_CHANGE_SUCCESSFUL;
  }

  // The first request has destination alpha; a display without such a format gets one without.
  bool ChoosePixelFormatFor(int depth, bool stencil) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      PIXELFORMATDESCRIPTOR format{};
      format.nSize = sizeof format;
      format.nVersion = 1;
      format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
      format.iPixelType = PFD_TYPE_RGBA;
      format.cColorBits = static_cast<BYTE>(depth == 32 ? 24 : 16);
      format.cAlphaBits = static_cast<BYTE>(attempt == 0 && depth == 32 ? 8 : 0);
      format.cDepthBits = 16;
      format.cStencilBits = static_cast<BYTE>(stencil ? 8 : 0);
      format.iLayerType = PFD_MAIN_PLANE;
      int index = ChoosePixelFormat(dc_, &format);
      if (index != 0 && SetPixelFormat(dc_, index, &format)) return true;
    }
    return false;
  }

  HINSTANCE instance_ = nullptr;
  bool classReady_ = false;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  bool fullscreen_ = false;
  int lastDisplay_ = -1;  // the display the previous window was on
  bool displayWarned_ = false;
  SwapIntervalProc swapInterval_ = nullptr;
  GetSwapIntervalProc getSwapInterval_ = nullptr;
  WinmmJoysticks joysticks_;
  bool heldByDevice_[256] = {};  // keys and buttons down by the keyboard's and mouse's own messages
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (message == WM_GETMINMAXINFO) {
    // A project may ask for a client area narrower than the system's smallest captioned window (64 x 48):
    // the window keeps the size asked for. This arrives while the window is being created.
    auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
    limits->ptMinTrackSize.x = 1;
    limits->ptMinTrackSize.y = 1;
    return 0;
  }
  if (gActive && gActive->HandleMessage(window, message, wParam, lParam, result)) return result;
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<Backend> CreateWindowBackend() {
  return std::make_unique<Win32Backend>();
}

std::wstring Utf8ToWide(const char* utf8) {
  if (!utf8 || !*utf8) return std::wstring();
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

std::string WideToUtf8(const wchar_t* wide) {
  if (!wide || !*wide) return std::string();
  int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(length - 1));
  return utf8;
}

}  // namespace pel
