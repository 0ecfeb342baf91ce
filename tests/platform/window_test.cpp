// The SDL back end on a real display (run under Xvfb): window and context, entry points and flags, the
// back buffer, events through the message loop. Skipped where no display can be opened.

#include <SDL.h>
#include <gtest/gtest.h>
// After gtest: X11's macros (None, Bool, Success) clash with its names.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>

#include "platform/gl_api.h"
#include "platform/input.h"
#include "platform/platform.h"

namespace pel {
namespace {

// Opens real windows through the platform functions and checks the outcome through OpenGL, SDL and
// X11 calls. The fixture starts the platform in batch mode, each of its tests makes a window for
// client_ and destroys it, and TearDown shuts the platform down. Input tests put hand-made events
// in SDL's queue; RunMessageLoop then carries them to the key tables, the pointer position and the
// client, while a frame callback decides when the loop ends. The client agrees to leave on Escape
// and keeps the last wheel step count for the tests to read.
class Client : public WindowClient {
 public:
  int wheel = 0;
  bool ExitOnEscape() const override { return true; }
  bool WantStencil() const override { return true; }
  void OnWheel(int steps) override { wheel = steps; }
};

class SdlWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformOptions options;
    options.backend = PlatformBackend::kSdl;
    options.batchMode = true;
    InitPlatform(options);
    // Skipping here also skips the test body, but TearDown still runs, so InitPlatform is matched
    // by a shutdown either way.
    if (!HasDisplay()) GTEST_SKIP() << "no display";
  }
  void TearDown() override { ShutdownPlatform(); }
  Client client_;
};

TEST_F(SdlWindow, OpensAContextWithEntryPointsAndDrawsIntoTheBackBuffer) {
  int w = 320, h = 240;
  // The size is passed by reference and may be rewritten, so the checks below read w and h back.
  // The title ends in the byte 0xE9, which is not valid UTF-8 by itself.
  int32_t handle = CreateGLWindow(w, h, false, "pelpak test \xe9", &client_);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_FALSE(IsFullscreen());
  LoadGLCore();
  LoadGLExtensions();
// The list macro applies this to each core entry. The semicolon is part of the macro, and #name
// puts the function's name in the failure message.
#define PEL_EXPECT_CORE(name) EXPECT_NE(gl.name, nullptr) << "gl" #name;
  PEL_GL_CORE_ENTRIES(PEL_EXPECT_CORE)
#undef PEL_EXPECT_CORE
  // Every flag agrees with its entry points: a flag that is set has them, one that is not has null.
  EXPECT_EQ(glCaps.HasShaders, gl.UseProgram != nullptr);
  EXPECT_EQ(glCaps.HasMultiTexture, gl.ActiveTexture != nullptr);
  EXPECT_EQ(glCaps.HasBufferObjects, gl.BindBuffer != nullptr);
  EXPECT_EQ(glCaps.HasFramebuffers, gl.IsRenderbuffer != nullptr);
  EXPECT_TRUE(glCaps.HasMultiTexture) << "every context of this century has it";
  if (gl.SwapIntervalEXT) {
    EXPECT_EQ(gl.SwapIntervalEXT(1), 0);
  }
  EXPECT_GE(GetDisplayFrequency(), 0);

  gl.Viewport(0, 0, w, h);
  gl.ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  // The scissor box limits Clear too, so the second clear paints only a 10 by 10 square. OpenGL
  // counts rows from the bottom: h - 10 = 230 makes it rows 230 to 239, the top of the window.
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(0, h - 10, 10, 10);  // top-left corner in window terms
  gl.ClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.Disable(GL_SCISSOR_TEST);
  std::vector<uint8_t> rgba;
  // Read before the swap, because the back buffer's contents are undefined after it. The indexing
  // below relies on both assertions.
  ASSERT_TRUE(ReadBackBuffer(w, h, rgba));
  ASSERT_EQ(rgba.size(), static_cast<size_t>(w * h * 4));
  EXPECT_EQ(rgba[0], 255) << "the first row of the capture is the top of the window";
  EXPECT_EQ(rgba[1], 0);
  // Row 120, column 160: (120 * 320 + 160) * 4 = 154240, well outside the red square, so the green
  // of the first clear must show.
  size_t centre = static_cast<size_t>((h / 2 * w + w / 2) * 4);
  EXPECT_EQ(rgba[centre + 0], 0);
  EXPECT_EQ(rgba[centre + 1], 255);
  SwapGLBuffers();
  SetWindowTitle("renamed");
  DestroyGLWindow();
  // Destroying the window also clears the entry points; a call through gl after this would go
  // through a null pointer.
  EXPECT_EQ(gl.Clear, nullptr);
}

TEST_F(SdlWindow, DesktopModeIsADesktopSizedWindowWithoutAModeChange) {
  // -1 asks for the desktop's size, and the call writes the real size back. Even with the
  // full-screen argument true, this does not count as full screen.
  int w = -1, h = -1;
  CreateGLWindow(w, h, true, "desktop", &client_);
  int dw = 0, dh = 0;
  GetDesktopSize(dw, dh);
  EXPECT_EQ(w, dw);
  EXPECT_EQ(h, dh);
  EXPECT_FALSE(IsFullscreen());
  int cw = 0, ch = 0;
  GetClientSize(cw, ch);
  EXPECT_EQ(cw, dw);
  EXPECT_EQ(ch, dh);
  DestroyGLWindow();
}

TEST_F(SdlWindow, FullScreenAtAListedModeChangesTheModeUntilTheWindowGoes) {
  int dw = 0, dh = 0;
  GetDesktopSize(dw, dh);
  // The same size as -1 would give, but asked for by number, which makes the full-screen argument
  // take effect.
  int w = dw, h = dh;
  CreateGLWindow(w, h, true, "full", &client_);
  EXPECT_TRUE(IsFullscreen());
  EXPECT_EQ(w, dw);
  EXPECT_EQ(h, dh);
  DestroyGLWindow();
  EXPECT_FALSE(IsFullscreen());
  EXPECT_FALSE(HasGLWindow());
}

struct Recorded {
  int frames = 0;
  std::vector<int> pressedPerFrame;
};

// Returns true for the first 49 calls and false on the 50th, so a loop that nothing else ends runs
// 50 frames. Clearing the keys lets each frame count only its own presses.
bool CountFrames(void* data) {
  auto* r = static_cast<Recorded*>(data);
  r->pressedPerFrame.push_back(static_cast<int>(KeysPressed.size()));
  ClearFrameKeys();
  return ++r->frames < 50;
}

// SDL_PushEvent copies the event into the queue, so a local one is enough.
void PushKey(Uint32 type, SDL_Keycode key, SDL_Scancode scan, bool repeat) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = scan;
  e.key.repeat = repeat ? 1 : 0;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&e);
}

TEST_F(SdlWindow, EventsReachTheTablesBeforeTheFrameAndEscapeEndsTheLoop) {
  int w = 200, h = 150;
  CreateGLWindow(w, h, false, "events", &client_);
  // Opening a window queues events of its own. They are pumped in and thrown away so that the loop
  // sees only those pushed below.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  PushKey(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT, false);
  // Two auto-repeats of the held key: KeysPressed must still list it once.
  PushKey(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT, true);
  PushKey(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT, true);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -2;
  wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  SDL_PushEvent(&wheel);
  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.button = SDL_BUTTON_RIGHT;
  button.button.state = SDL_PRESSED;
  SDL_PushEvent(&button);
  PushKey(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false);
  Recorded r;
  RunMessageLoop(&CountFrames, &r);
  EXPECT_EQ(r.frames, 0) << "the Escape release waiting in the queue ends the loop before a frame";
  EXPECT_EQ(KeysPressed, std::vector<int>{kVkLeft});
  EXPECT_TRUE(IsKeyDown('<'));
  EXPECT_TRUE(IsKeyDown('}'));
  EXPECT_EQ(client_.wheel, -2);
  // No frame ran, so CountFrames has not emptied KeysPressed; the second run must not start with
  // the old press.
  ClearFrameKeys();

  PushKey(SDL_KEYUP, SDLK_LEFT, SDL_SCANCODE_LEFT, false);
  RunMessageLoop(&CountFrames, &r);
  EXPECT_EQ(r.frames, 50);
  EXPECT_FALSE(IsKeyDown('<'));
  DestroyGLWindow();
}

// Only the relative fields are filled in, so the position has to come from adding up the steps.
void PushMotion(int xrel, int yrel) {
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.xrel = xrel;
  motion.motion.yrel = yrel;
  SDL_PushEvent(&motion);
}

// One frame is enough to deliver what is queued, since events are handled before the frame.
bool OneFrame(void*) {
  return false;
}

TEST_F(SdlWindow, WhereWarpingIsRefusedTheHeldPointerAddsUpMotionInsideTheWindow) {
  // Stands in for Wayland, where the cursor cannot be moved by a program.
  setenv("PELPAK_RELATIVE_POINTER", "1", 1);
  int w = 200, h = 100;
  CreateGLWindow(w, h, false, "held pointer", &client_);
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SetMousePos(100, 50);
  EXPECT_TRUE(SDL_GetRelativeMouseMode());
  int x = 0, y = 0;
  GetMousePos(x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  // From (100, 50): 100 + 7 + 2 = 109 and 50 - 3 - 1 = 46.
  PushMotion(7, -3);
  PushMotion(2, -1);
  RunMessageLoop(&OneFrame, nullptr);
  GetMousePos(x, y);
  EXPECT_EQ(x, 109);
  EXPECT_EQ(y, 46);
  // It stops at the window's edge, as a cursor stops at the screen's.
  PushMotion(1000, 1000);
  // 109 + 1000 is held at w - 1 = 199, and 46 + 1000 at h - 1 = 99.
  RunMessageLoop(&OneFrame, nullptr);
  GetMousePos(x, y);
  EXPECT_EQ(x, 199);
  EXPECT_EQ(y, 99);
  // Centring starts the sum again from the middle.
  SetMousePos(w / 2, h / 2);
  GetMousePos(x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  DestroyGLWindow();
  EXPECT_FALSE(SDL_GetRelativeMouseMode()) << "the pointer is let go with the window";
  // The environment belongs to the whole process, so a variable left set would reach later tests.
  unsetenv("PELPAK_RELATIVE_POINTER");
}

TEST_F(SdlWindow, AWindowedWindowCanBeResizedAndReportsItsNewSize) {
  int w = 320, h = 240;
  CreateGLWindow(w, h, false, "resizable", &client_);
  EXPECT_TRUE(SDL_GetWindowFlags(SDL_GL_GetCurrentWindow()) & SDL_WINDOW_RESIZABLE);
  SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 500, 200);
  // Gives the loop a pass over any resize event before the size is read.
  RunMessageLoop(&OneFrame, nullptr);
  int cw = 0, ch = 0;
  GetClientSize(cw, ch);
  EXPECT_EQ(cw, 500);
  EXPECT_EQ(ch, 200);
  DestroyGLWindow();
  // The desktop mode's popup keeps the desktop's size.
  w = h = -1;
  CreateGLWindow(w, h, false, "desktop", &client_);
  EXPECT_FALSE(SDL_GetWindowFlags(SDL_GL_GetCurrentWindow()) & SDL_WINDOW_RESIZABLE);
  DestroyGLWindow();
}

TEST_F(SdlWindow, TheWindowHasTheDrawnIcon) {
  int w = 160, h = 120;
  CreateGLWindow(w, h, false, "icon", &client_);
  SDL_SysWMinfo info;
  // SDL needs the caller's version filled in before SDL_GetWindowWMInfo.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(SDL_GL_GetCurrentWindow(), &info) || info.subsystem != SDL_SYSWM_X11) {
    // GTEST_SKIP returns from the test, so the window has to go first.
    DestroyGLWindow();
    GTEST_SKIP() << "not an X11 window";
  }
  // _NET_WM_ICON holds width, height, then one pixel per item.
  Display* display = info.info.x11.display;
  Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units: 65536 is ample for the 4098 items expected, so one read
  // gets the whole property.
  ASSERT_EQ(XGetWindowProperty(display, info.info.x11.window, icon, 0, 1 << 16, False, XA_CARDINAL, &type,
                               &format, &items, &remaining, &data),
            Success);
  ASSERT_NE(data, nullptr) << "no icon";
  // Xlib hands out format 32 data as an array of long, even where long has 64 bits.
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  ASSERT_GE(items, 2u);
  EXPECT_EQ(values[0], 64u);
  EXPECT_EQ(values[1], 64u);
  EXPECT_EQ(items, 2u + 64u * 64u);
  EXPECT_EQ(values[2] >> 24, 0u) << "the corner is clear";
  // Row 32, column 32, after the two size items: 2 + 32 * 64 + 32 = 2082.
  EXPECT_GT(values[2 + 32 * 64 + 32] >> 24, 200u) << "the bead's middle is nearly opaque";
  XFree(data);
  DestroyGLWindow();
}

// Does without the fixture because the display must be chosen before InitPlatform, and so shuts
// the platform down itself on both paths.
TEST(SdlDisplayChoice, ADisplayThatIsNotThereFallsBackToTheFirst) {
  PlatformOptions options;
  options.backend = PlatformBackend::kSdl;
  options.batchMode = true;
  options.display = 40;
  InitPlatform(options);
  if (!HasDisplay()) {
    ShutdownPlatform();
    GTEST_SKIP() << "no display";
  }
  Client client;
  int w = -1, h = -1;
  // Captures just the window's creation, where the warning is expected.
  testing::internal::CaptureStderr();
  CreateGLWindow(w, h, false, "display", &client);
  const std::string warning = testing::internal::GetCapturedStderr();
  EXPECT_NE(warning.find("there is no display 40"), std::string::npos) << warning;
  // Index 0 is SDL's first display; the -1 size must have become its desktop size.
  SDL_DisplayMode first{};
  SDL_GetDesktopDisplayMode(0, &first);
  EXPECT_EQ(w, first.w);
  EXPECT_EQ(h, first.h);
  DestroyGLWindow();
  ShutdownPlatform();
}

}  // namespace
}  // namespace pel
