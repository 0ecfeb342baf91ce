// The SDL2 back end: one OpenGL window with a compatibility-profile context, its events translated into the
// key tables, joysticks, message boxes and the self-drawn options dialog. Main thread only, except the
// message box.
//
// Sections: start-up; window and context; events; OpenGL lookup; joysticks; options dialog; message box.

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/fatal.h"
#include "platform/backend.h"
#include "platform/options_dialog.h"
#include "platform/sdl/sdl_keys.h"

namespace pel {
namespace {

class SdlBackend final : public Backend {
 public:
  SdlBackend() {
    // The player handles Ctrl+C like a closed window through SDL's quit event; leave that in place.
    videoReady_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // Without a display server SDL falls back to drivers that draw off screen: windows and contexts still
    // work there (tests), but nobody would see a dialog or a message box.
    const char* driver = videoReady_ ? SDL_GetCurrentVideoDriver() : nullptr;
    visible_ = driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
  }

  ~SdlBackend() override {
    if (window_) DestroyWindow();
    CloseJoysticks();
    if (videoReady_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool HasDisplay() const override { return visible_; }

  void GetDesktopSize(int& width, int& height) override {
    SDL_DisplayMode mode{};
    if (videoReady_ && SDL_GetDesktopDisplayMode(DisplayIndex(), &mode) == 0) {
      width = mode.w;
      height = mode.h;
    } else {
      width = 0;
      height = 0;
    }
  }

  // --- window and context ------------------------------------------------------------------------------

  int32_t CreateWindow(const WindowRequest& request, int& width, int& height) override {
    if (!videoReady_) FatalError("Unable to create window.");
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) FatalError("Unable to create window.");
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
      fullscreen_ = SDL_GetClosestDisplayMode(0, &wanted, &mode) && mode.w == width && mode.h == height;
    }
    if (desktopMode) {
      width = desktop.w;
      height = desktop.h;
    }
    // X11 keeps 24-bit colour in 32-bit pixels, so a 24-bit desktop counts as 32 bits.
    int desktopBits = static_cast<int>(SDL_BITSPERPIXEL(desktop.format));
    int depth = (!fullscreen_ && desktopBits < 24) ? 16 : 32;

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (request.fullscreen || desktopMode) {
      flags |= SDL_WINDOW_BORDERLESS;
      x = 0;
      y = 0;
    }
    // The first request has destination alpha; a display without such a visual gets one without.
    for (int attempt = 0; attempt < 2 && !window_; ++attempt) {
      SetPixelFormat(depth, attempt == 0 && depth == 32, request.wantStencil);
      window_ = SDL_CreateWindow(request.title, x, y, std::max(1, width), std::max(1, height), flags);
    }
    if (!window_) FatalError("Unable to find a suitable pixel format");

    if (fullscreen_ && (SDL_SetWindowDisplayMode(window_, &mode) != 0 ||
                        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0)) {
      FatalError("Unable to switch to fullscreen.");
    }

    context_ = SDL_GL_CreateContext(window_);
    if (!context_) FatalError("Unable to create an OpenGL rendering context");
    if (SDL_GL_MakeCurrent(window_, context_) != 0) FatalError("Unable to activate OpenGL rendering context");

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

  void GetMousePos(int& x, int& y) override {
    if (!window_ || fullscreen_) {
      x = LastMouseX();
      y = LastMouseY();
      return;
    }
    // Over the window the motion events are exact. Outside it only the global position can follow the
    // mouse, and the frame clamps it to the viewport; but SDL caches that position and refreshes it on raw
    // device motion only, so synthetic input (XTest: remote desktops, xdotool) leaves it behind. It is
    // trusted outside only while it agreed with the events over the window; otherwise the position where
    // the mouse left (SDL clamps it to the window's edge) stands.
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

  void SetMousePos(int x, int y) override {
    if (window_) SDL_WarpMouseInWindow(window_, x, y);
    RecordMouseMove(x, y);
  }

  int GetDisplayFrequency() override {
    SDL_DisplayMode mode{};
    if (!videoReady_ || SDL_GetCurrentDisplayMode(DisplayIndex(), &mode) != 0) return 0;
    return mode.refresh_rate;
  }

  // --- events ------------------------------------------------------------------------------------------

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

  void InitJoysticks() override {
    CloseJoysticks();
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
    joystickReady_ = true;
    int slots = std::min(SDL_NumJoysticks(), kMaxJoysticks);
    // The count is the number of devices that answered, in order, up to the first that does not.
    for (int i = 0; i < slots; ++i) {
      SDL_Joystick* joystick = SDL_JoystickOpen(i);
      if (!joystick) break;
      joysticks_[i] = joystick;
      JoystickState& state = gJoysticks[i];
      state = JoystickState{};
      state.axisCount = std::clamp(SDL_JoystickNumAxes(joystick), 0, kJoyAxisCount);
      state.buttonCount = std::clamp(SDL_JoystickNumButtons(joystick), 0, 32);
      gJoystickCount = i + 1;
    }
  }

  void PollJoysticks() override {
    if (gJoystickCount == 0) return;
    SDL_JoystickUpdate();
    for (int i = 0; i < gJoystickCount; ++i) {
      SDL_Joystick* joystick = joysticks_[i];
      if (!joystick || !SDL_JoystickGetAttached(joystick)) continue;  // a lost device keeps its last values
      JoystickState& state = gJoysticks[i];
      for (int a = 0; a < state.axisCount; ++a) {
        state.axes[a] =
            (static_cast<float>(SDL_JoystickGetAxis(joystick, a)) + 32768.0f) * (2.0f / 65535.0f) - 1.0f;
      }
      uint32_t buttons = 0;
      for (int b = 0; b < state.buttonCount; ++b) {
        if (SDL_JoystickGetButton(joystick, b)) buttons |= 1u << b;
      }
      state.buttons = buttons;
      state.pov = SDL_JoystickNumHats(joystick) > 0 ? HatDegrees(SDL_JoystickGetHat(joystick, 0)) : -1.0f;
    }
  }

  void CloseJoysticks() override {
    for (SDL_Joystick*& joystick : joysticks_) {
      if (joystick) SDL_JoystickClose(joystick);
      joystick = nullptr;
    }
    gJoystickCount = 0;
    if (joystickReady_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    joystickReady_ = false;
  }

  // --- options dialog ----------------------------------------------------------------------------------

  bool RunOptionsDialog(SettingsChoice& choice, const ScreenModeChoice* modes, int modeCount) override {
    if (!videoReady_) return false;
    OptionsDialog dialog(choice, modes, modeCount);
    GlyphSet glyphs;
    CreateGlyphBitmaps(16, 32, 127, glyphs);
    int dw = 0, dh = 0;
    GetDesktopSize(dw, dh);
    int x = dw > 0 ? dw / 2 - OptionsDialog::kWidth / 2 : SDL_WINDOWPOS_CENTERED;
    int y = dh > 0 ? dh / 2 - OptionsDialog::kHeight / 2 : SDL_WINDOWPOS_CENTERED;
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
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, utf8Text, window_);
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

  static float HatDegrees(Uint8 hat) {
    switch (hat) {
      case SDL_HAT_UP:
        return 0.0f;
      case SDL_HAT_RIGHTUP:
        return 45.0f;
      case SDL_HAT_RIGHT:
        return 90.0f;
      case SDL_HAT_RIGHTDOWN:
        return 135.0f;
      case SDL_HAT_DOWN:
        return 180.0f;
      case SDL_HAT_LEFTDOWN:
        return 225.0f;
      case SDL_HAT_LEFT:
        return 270.0f;
      case SDL_HAT_LEFTUP:
        return 315.0f;
      default:
        return -1.0f;
    }
  }

  int DisplayIndex() const {
    int index = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    return index < 0 ? 0 : index;
  }

  bool videoReady_ = false;
  bool visible_ = false;
  bool joystickReady_ = false;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  Uint32 windowId_ = 0;
  bool fullscreen_ = false;
  bool globalMouseTracks_ = true;
  SDL_Joystick* joysticks_[kMaxJoysticks] = {};
};

}  // namespace

std::unique_ptr<Backend> CreateSdlBackend() {
  return std::make_unique<SdlBackend>();
}

}  // namespace pel
