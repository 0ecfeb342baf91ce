// The back end for machines without a display: no window, no input, no message boxes. A "window" only has a
// size; its OpenGL table holds functions that do nothing and a 1.1 version string, so that code above can
// run whole frames (tests, tools) without a context.

#include <cstring>
#include <type_traits>

#include "platform/backend.h"
#include "platform/gl_api.h"

namespace pel {
namespace {

template <typename F>
struct NoOp;
// Takes a function pointer type apart, so that Call has exactly the signature of the table entry
// it stands in for. Calling through the entry's own pointer type therefore stays well defined.
template <typename R, typename... A>
struct NoOp<R (*)(A...)> {
  static R Call(A...) {
    // A result is value-initialized: zero for numbers, null for pointers.
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

const GLubyte* NullGetString(GLenum name) {
  static const char kVersion[] = "1.1 (null back end)";
  static const char kEmpty[] = "";
  return reinterpret_cast<const GLubyte*>(name == GL_VERSION ? kVersion : kEmpty);
}

void* NullProc(const char* name) {
  // Tested before the list, so that no do-nothing entry, which would return a null string, can
  // take its place.
  if (std::strcmp(name, "glGetString") == 0) return reinterpret_cast<void*>(&NullGetString);
// Expands to one name comparison for each core entry. A name that matches none falls through to
// null, as an absent function would.
#define PEL_GL_NULL_CORE(entry)            \
  if (std::strcmp(name, "gl" #entry) == 0) \
    return reinterpret_cast<void*>(&NoOp<decltype(GLApi::entry)>::Call);
  PEL_GL_CORE_ENTRIES(PEL_GL_NULL_CORE)
#undef PEL_GL_NULL_CORE
  return nullptr;
}

class NullBackend final : public Backend {
 public:
  bool HasDisplay() const override { return false; }
  void GetDesktopSize(int& width, int& height) override {
    width = kDesktopWidth;
    height = kDesktopHeight;
  }
  int32_t OpenWindow(const WindowRequest& request, int& width, int& height) override {
    // A requested width of -1 means the desktop size, 1280 x 1024, which the caller gets back
    // through the references. Otherwise the sizes the caller passed in are kept.
    if (request.width == -1) {
      width = kDesktopWidth;
      height = kDesktopHeight;
    }
    width_ = width;
    height_ = height;
    fullscreen_ = request.fullscreen;
    open_ = true;
    return 1;
  }
  void DestroyWindow() override {
    open_ = false;
    fullscreen_ = false;
    width_ = height_ = 0;
  }
  bool HasWindow() const override { return open_; }
  bool IsFullscreen() const override { return fullscreen_; }
  void SetWindowTitle(const char*) override {}
  void ShowMouseCursor(bool) override {}
  void SwapBuffers() override {}
  void GetClientSize(int& width, int& height) override {
    width = width_;
    height = height_;
  }
  void GetMousePos(int& x, int& y) override {
    x = LastMouseX();
    y = LastMouseY();
  }
  // Recorded like a real mouse move, so the next GetMousePos returns this position.
  void SetMousePos(int x, int y) override { RecordMouseMove(x, y); }
  int GetDisplayFrequency() override { return 0; }
  int GetWindowDisplay() override { return open_ ? 0 : -1; }
  bool PumpEvents() override { return true; }
  // Names resolve only between OpenWindow and DestroyWindow, like those of a real context.
  void* GetGLProcAddress(const char* name) override { return open_ && name ? NullProc(name) : nullptr; }
  bool SetSwapInterval(int) override { return false; }
  bool CanSetSwapInterval() override { return false; }
  // Nothing to add: the shared InitJoysticks has already set the count to 0, so its queries report
  // no devices.
  void InitJoysticks() override {}
  void PollJoysticks() override {}
  void CloseJoysticks() override {}
  // Returns true at once and leaves the choice as the caller filled it in.
  bool RunOptionsDialog(SettingsChoice&, const ScreenModeChoice*, int) override { return true; }
  void ShowMessageBox(const char*, const char*) override {}

 private:
  static constexpr int kDesktopWidth = 1280;
  static constexpr int kDesktopHeight = 1024;
  int width_ = 0, height_ = 0;
  bool fullscreen_ = false;
  bool open_ = false;
};

}  // namespace

std::unique_ptr<Backend> CreateNullBackend() {
  return std::make_unique<NullBackend>();
}

}  // namespace pel
