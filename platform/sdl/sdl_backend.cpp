// The SDL2 back end: one OpenGL window with a compatibility-profile context, its events translated into the
// key tables, joysticks, message boxes and the self-drawn options dialog. Main thread only, except the
// message box.
//
// Sizes: SDL measures the window in screen units and the drawable in pixels, which differ on a scaled
// (high-DPI) display. The player's client size, viewport and captures are in pixels; mouse positions are
// converted from screen units to pixels here, so the rest of the player only ever sees pixels.
//
// Sections: start-up; window and context; pointer; events; OpenGL lookup; joysticks; options dialog;
// message box; helpers.

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "framework/fatal.h"
#include "platform/backend.h"
#include "platform/options_dialog.h"
#include "platform/sdl/sdl_joysticks.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_window_icon.h"

namespace pel {
namespace {

class SdlBackend final : public Backend {
 public:
  SdlBackend() : mainThread_(std::this_thread::get_id()) {
    // SIGINT and SIGTERM are the platform's own (stop_signals.cpp), so that they reach the player even
    // while a script keeps it from pumping SDL's events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    videoReady_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // Without a display server SDL falls back to drivers that draw off screen: windows and contexts still
    // work there (tests), but nobody would see a dialog or a message box.
    const char* driver = videoReady_ ? SDL_GetCurrentVideoDriver() : nullptr;
    visible_ = driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
  }

  ~SdlBackend() override {
    if (window_) DestroyWindow();
    joysticks_.Close();
    if (videoReady_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool HasDisplay() const override { return visible_; }

  void GetDesktopSize(int& width, int& height) override {
    SDL_DisplayMode mode{};
    if (videoReady_ && SDL_GetDesktopDisplayMode(window_ ? DisplayIndex() : TargetDisplay(), &mode) == 0) {
      width = mode.w;
      height = mode.h;
    } else {
      width = 0;
      height = 0;
    }
  }

  // --- window and context ------------------------------------------------------------------------------

  int32_t OpenWindow(const WindowRequest& request, int& width, int& height) override {
    if (!videoReady_) FatalError("Unable to create window.");
    const int display = TargetDisplay();
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) FatalError("Unable to create window.");
    bool desktopMode = request.width == -1;
    fullscreen_ = request.fullscreen && !desktopMode;
    SDL_DisplayMode mode{};
    if (fullscreen_) {
      // Only a mode the display lists at exactly this size is switched to. Otherwise the window is a
      // borderless one of the requested size at the top left, over an unchanged desktop, as a display
      // that refuses the mode leaves it.
      SDL_DisplayMode wanted{};
      wanted.w = width;
      wanted.h = height;
      fullscreen_ = SDL_GetClosestDisplayMode(display, &wanted, &mode) && mode.w == width && mode.h == height;
    }
    if (desktopMode) {
      width = desktop.w;
      height = desktop.h;
    }
    // X11 keeps 24-bit colour in 32-bit pixels, so a 24-bit desktop counts as 32 bits.
    int desktopBits = static_cast<int>(SDL_BITSPERPIXEL(desktop.format));
    int depth = (!fullscreen_ && desktopBits < 24) ? 16 : 32;

    // A scaled display gets a drawable in its own pixels instead of an enlarged, blurred picture.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    int x = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    int y = x;
    if (request.fullscreen || desktopMode) {
      // The popup covers the chosen display from its top-left corner.
      flags |= SDL_WINDOW_BORDERLESS;
      SDL_Rect bounds{};
      SDL_GetDisplayBounds(display, &bounds);
      x = bounds.x;
      y = bounds.y;
    } else {
      // A window on the desktop follows what the user or a tiling window manager makes of its size.
      flags |= SDL_WINDOW_RESIZABLE;
    }
    // The first request has destination alpha; a display without such a visual gets one without.
    for (int attempt = 0; attempt < 2 && !window_; ++attempt) {
      SetPixelFormat(depth, attempt == 0 && depth == 32, request.wantStencil);
      window_ = SDL_CreateWindow(request.title, x, y, std::max(1, width), std::max(1, height), flags);
    }
    if (!window_) {
      // Say which size was asked for: a project's requested size may be more than the display can give.
      const std::string message = "Unable to create window. (A window of " + std::to_string(width) + " x " +
                                  std::to_string(height) + " pixels was asked for: " + SDL_GetError() + ")";
      FatalError(message.c_str());
    }

    if (fullscreen_ && (SDL_SetWindowDisplayMode(window_, &mode) != 0 ||
                        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0)) {
      FatalError("Unable to switch to fullscreen.");
    }

    context_ = SDL_GL_CreateContext(window_);
    if (!context_) FatalError("Unable to create an OpenGL rendering context");
    if (SDL_GL_MakeCurrent(window_, context_) != 0) FatalError("Unable to activate OpenGL rendering context");

    SetWindowIcon(window_);
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    // The display needs a moment to settle after a mode change; batch runs never wait.
    if (fullscreen_ && !IsBatchMode()) SDL_Delay(500);
    int drawableW = 0, drawableH = 0;
    SDL_GL_GetDrawableSize(window_, &drawableW, &drawableH);
    // The caller sizes its viewport by what the window really got (a desktop-sized one may differ on a
    // display with scaling).
    if (drawableW > 0 && drawableH > 0) {
      width = drawableW;
      height = drawableH;
    }
    windowId_ = SDL_GetWindowID(window_);
    return static_cast<int32_t>(windowId_);
  }

  void DestroyWindow() override {
    // A window made again after a mode change opens where this one was.
    if (window_) lastDisplay_ = DisplayIndex();
    LeaveRelativePointer();
    if (context_) {
      SDL_GL_MakeCurrent(window_, nullptr);
      SDL_GL_DeleteContext(context_);
      context_ = nullptr;
    }
    if (window_) {
      // Leaving full screen first puts the desktop's display mode back.
      if (fullscreen_) SDL_SetWindowFullscreen(window_, 0);
      SDL_DestroyWindow(window_);
      window_ = nullptr;
    }
    if (fullscreen_) SDL_ShowCursor(SDL_ENABLE);
    fullscreen_ = false;
    windowId_ = 0;
  }

  bool HasWindow() const override { return window_ != nullptr; }
  bool IsFullscreen() const override { return fullscreen_; }

  void SetWindowTitle(const char* utf8Title) override {
    if (window_) SDL_SetWindowTitle(window_, utf8Title);
  }

  void ShowMouseCursor(bool visible) override {
    if (videoReady_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }

  void SwapBuffers() override {
    if (window_) SDL_GL_SwapWindow(window_);
  }

  void GetClientSize(int& width, int& height) override {
    width = height = 0;
    if (window_) SDL_GL_GetDrawableSize(window_, &width, &height);
  }

  // --- pointer ------------------------------------------------------------------------------------------

  void GetMousePos(int& x, int& y) override {
    if (relativePointer_) {
      x = pointerX_;
      y = pointerY_;
      return;
    }
    WindowMousePos(x, y);
    WindowUnitsToPixels(x, y);
  }

  void SetMousePos(int x, int y) override {
    if (!window_) {
      RecordMouseMove(x, y);
      return;
    }
    if (WarpIsRefused()) {
      // The system does not let a program move the cursor (Wayland): the pointer is held in the window
      // and its motion is added up from here, which is what a project that keeps re-centring wants.
      EnterRelativePointer();
      pointerX_ = x;
      pointerY_ = y;
      ClampPointer();
      return;
    }
    int wx = x, wy = y;
    PixelsToWindowUnits(wx, wy);
    SDL_WarpMouseInWindow(window_, wx, wy);
    RecordMouseMove(wx, wy);
  }

  int GetWindowDisplay() override { return window_ ? DisplayIndex() : -1; }

  int GetDisplayFrequency() override {
    SDL_DisplayMode mode{};
    if (!videoReady_ || SDL_GetCurrentDisplayMode(DisplayIndex(), &mode) != 0) return 0;
    return mode.refresh_rate;
  }

  // --- events ------------------------------------------------------------------------------------------

  bool QuitPending() override {
    if (!videoReady_) return false;
    SDL_PumpEvents();
    SDL_Event events[32];
    if (SDL_PeepEvents(events, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
    const int count = SDL_PeepEvents(events, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < count; ++i) {
      if (events[i].window.event == SDL_WINDOWEVENT_CLOSE && events[i].window.windowID == windowId_)
        return true;
    }
    return false;
  }

  bool PumpEvents() override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          HandleWindowClose();
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE && e.window.windowID == windowId_) HandleWindowClose();
          break;
        case SDL_KEYDOWN:
          if (int vk = VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode)) {
            RecordKeyDown(vk, e.key.repeat != 0);
          }
          break;
        case SDL_KEYUP:
          if (int vk = VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode)) HandleKeyUp(vk);
          break;
        case SDL_MOUSEMOTION:
          RecordMouseMove(e.motion.x, e.motion.y);
          if (relativePointer_) MoveRelativePointer(e.motion.xrel, e.motion.yrel);
          break;
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
          joysticks_.HandleEvent(e);
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (int vk = MouseButtonKey(e.button.button)) RecordMouseButton(vk, e.type == SDL_MOUSEBUTTONDOWN);
          break;
        case SDL_MOUSEWHEEL:
          HandleWheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
          break;
        default:
          break;
      }
    }
    return true;
  }

  // --- OpenGL lookup -----------------------------------------------------------------------------------

  void* GetGLProcAddress(const char* name) override {
    return context_ ? SDL_GL_GetProcAddress(name) : nullptr;
  }

  bool SetSwapInterval(int interval) override { return context_ && SDL_GL_SetSwapInterval(interval) == 0; }

  bool CanSetSwapInterval() override {
    // Setting the interval it already has tells whether the context lets us change it at all.
    return context_ && SDL_GL_SetSwapInterval(SDL_GL_GetSwapInterval()) == 0;
  }

  // --- joysticks ---------------------------------------------------------------------------------------

  void InitJoysticks() override { joysticks_.Open(); }
  void PollJoysticks() override { joysticks_.Poll(); }
  void CloseJoysticks() override { joysticks_.Close(); }

  // --- options dialog ----------------------------------------------------------------------------------

  bool RunOptionsDialog(SettingsChoice& choice, const ScreenModeChoice* modes, int modeCount) override {
    if (!videoReady_) return false;
    OptionsDialog dialog(choice, modes, modeCount);
    GlyphSet glyphs;
    CreateGlyphBitmaps(16, 32, 127, glyphs);
    // Centred on the display the player's window will open on.
    SDL_Rect bounds{};
    const bool known = SDL_GetDisplayBounds(TargetDisplay(), &bounds) == 0 && bounds.w > 0 && bounds.h > 0;
    int x = known ? bounds.x + bounds.w / 2 - OptionsDialog::kWidth / 2 : SDL_WINDOWPOS_CENTERED;
    int y = known ? bounds.y + bounds.h / 2 - OptionsDialog::kHeight / 2 : SDL_WINDOWPOS_CENTERED;
    SDL_Window* window = SDL_CreateWindow("Options", x, y, OptionsDialog::kWidth, OptionsDialog::kHeight, 0);
    if (!window) return false;
    SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, OptionsDialog::kWidth, OptionsDialog::kHeight, 32,
                                                         SDL_PIXELFORMAT_ARGB8888);
    if (!canvas) {
      SDL_DestroyWindow(window);
      return false;
    }
    Uint32 id = SDL_GetWindowID(window);
    SDL_RaiseWindow(window);
    bool redraw = true;
    while (dialog.GetResult() == OptionsDialog::Result::kOpen) {
      if (redraw) {
        SDL_LockSurface(canvas);
        dialog.Draw(static_cast<uint32_t*>(canvas->pixels), glyphs);
        SDL_UnlockSurface(canvas);
        if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
          SDL_BlitSurface(canvas, nullptr, surface, nullptr);
          SDL_UpdateWindowSurface(window);
        }
        redraw = false;
      }
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, 250)) {
        redraw = true;  // a window uncovered without an event still gets its pixels back soon
        continue;
      }
      switch (e.type) {
        case SDL_QUIT:
          dialog.Close();
          break;
        case SDL_WINDOWEVENT:
          if (e.window.windowID != id) break;
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) dialog.Close();
          redraw = true;
          break;
        case SDL_KEYDOWN:
          if (e.key.windowID == id)
            dialog.HandleKey(VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode));
          redraw = true;
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (e.button.windowID == id && e.button.button == SDL_BUTTON_LEFT)
            dialog.HandleClick(e.button.x, e.button.y);
          redraw = true;
          break;
        default:
          break;
      }
    }
    SDL_FreeSurface(canvas);
    SDL_DestroyWindow(window);
    // Keys of the dialog must not reach the player's first frame.
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
    bool ok = dialog.GetResult() == OptionsDialog::Result::kOk;
    if (ok) choice = dialog.Choice();
    return ok;
  }

  // --- message box -------------------------------------------------------------------------------------

  void ShowMessageBox(const char* caption, const char* utf8Text) override {
    // Over the player's window when the main thread shows it; another thread's box has no parent: it must
    // not use a window whose thread may be busy or stuck.
    SDL_Window* parent = std::this_thread::get_id() == mainThread_ ? window_ : nullptr;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, utf8Text, parent);
  }

 private:
  static void SetPixelFormat(int depth, bool alpha, bool stencil) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    int channel = depth >= 24 ? 8 : 5;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, depth >= 24 ? 8 : 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil ? 8 : 0);
  }

  static int MouseButtonKey(Uint8 button) {
    switch (button) {
      case SDL_BUTTON_LEFT:
        return kVkMouseLeft;
      case SDL_BUTTON_MIDDLE:
        return kVkMouseMiddle;
      case SDL_BUTTON_RIGHT:
        return kVkMouseRight;
      default:
        return 0;
    }
  }

  // The display the window is on (the user may have moved it), for its modes and refresh rate.
  int DisplayIndex() const {
    int index = window_ ? SDL_GetWindowDisplayIndex(window_) : TargetDisplay();
    return index < 0 ? 0 : index;
  }

  // The display a new window opens on (--display, PELPAK_DISPLAY, else the previous window's).
  int TargetDisplay() const {
    return ChooseWindowDisplay(SDL_GetNumVideoDisplays(), lastDisplay_, displayWarned_);
  }

  // The cursor over the window: motion events are exact there. Outside it only the global position can
  // follow the mouse, and the frame clamps it to the viewport; but SDL caches that position and refreshes
  // it on raw device motion only, so synthetic input (XTest: remote desktops, xdotool) leaves it behind.
  // It is trusted outside only while it agreed with the events over the window; otherwise the position
  // where the mouse left (SDL clamps it to the window's edge) stands. In screen units.
  void WindowMousePos(int& x, int& y) {
    if (!window_ || fullscreen_) {
      x = LastMouseX();
      y = LastMouseY();
      return;
    }
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window_, &wx, &wy);
    if (SDL_GetMouseFocus() == window_ || !globalMouseTracks_) {
      SDL_GetMouseState(&x, &y);
      if (SDL_GetMouseFocus() == window_) globalMouseTracks_ = gx - wx == x && gy - wy == y;
      return;
    }
    x = gx - wx;
    y = gy - wy;
  }

  void WindowUnitsToPixels(int& x, int& y) const {
    if (!window_) return;
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GL_GetDrawableSize(window_, &pw, &ph);
    x = ScaleToPixels(x, ww, pw);
    y = ScaleToPixels(y, wh, ph);
  }

  void PixelsToWindowUnits(int& x, int& y) const {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GL_GetDrawableSize(window_, &pw, &ph);
    x = ScaleToPixels(x, pw, ww);
    y = ScaleToPixels(y, ph, wh);
  }

  // Programs may not move the cursor under Wayland. PELPAK_RELATIVE_POINTER=1 holds the pointer on any
  // system (an X server that ignores warps, such as one nested in Wayland), 0 always warps.
  static bool WarpIsRefused() {
    const char* override = std::getenv("PELPAK_RELATIVE_POINTER");
    if (override && *override) return std::strcmp(override, "0") != 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "wayland") == 0;
  }

  // Relative mode hides the cursor and reports motion only; the pointer position is kept here, in pixels.
  void EnterRelativePointer() {
    if (relativePointer_) return;
    relativePointer_ = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
    if (!relativePointer_)
      std::fprintf(stderr, "PELPAK Warning: the pointer cannot be held: %s\n", SDL_GetError());
  }

  void LeaveRelativePointer() {
    if (relativePointer_) SDL_SetRelativeMouseMode(SDL_FALSE);
    relativePointer_ = false;
  }

  void MoveRelativePointer(int dx, int dy) {
    WindowUnitsToPixels(dx, dy);
    pointerX_ += dx;
    pointerY_ += dy;
    ClampPointer();
  }

  // A held pointer stays over the window, as a cursor stops at the screen's edge.
  void ClampPointer() {
    int pw = 0, ph = 0;
    SDL_GL_GetDrawableSize(window_, &pw, &ph);
    pointerX_ = std::clamp(pointerX_, 0, std::max(pw - 1, 0));
    pointerY_ = std::clamp(pointerY_, 0, std::max(ph - 1, 0));
  }

  bool videoReady_ = false;
  bool visible_ = false;
  SDL_Window* window_ = nullptr;
  std::thread::id mainThread_;  // the thread that made the back end, which owns the window
  SDL_GLContext context_ = nullptr;
  Uint32 windowId_ = 0;
  bool fullscreen_ = false;
  bool globalMouseTracks_ = true;
  int lastDisplay_ = -1;
  mutable bool displayWarned_ = false;
  bool relativePointer_ = false;
  int pointerX_ = 0, pointerY_ = 0;
  SdlJoysticks joysticks_;
};

}  // namespace

std::unique_ptr<Backend> CreateWindowBackend() {
  return std::make_unique<SdlBackend>();
}

}  // namespace pel
