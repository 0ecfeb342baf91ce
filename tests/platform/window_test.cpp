// The SDL back end on a real display (run under Xvfb): window and context, entry points and flags, the
// back buffer, events through the message loop. Skipped where no display can be opened.

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/gl_api.h"
#include "platform/input.h"
#include "platform/platform.h"

namespace pel {
namespace {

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
    if (!HasDisplay()) GTEST_SKIP() << "no display";
  }
  void TearDown() override { ShutdownPlatform(); }
  Client client_;
};

TEST_F(SdlWindow, OpensAContextWithEntryPointsAndDrawsIntoTheBackBuffer) {
  int w = 320, h = 240;
  int32_t handle = CreateGLWindow(w, h, false, "pelpak test \xe9", &client_);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_FALSE(IsFullscreen());
  LoadGLCore();
  LoadGLExtensions();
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
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(0, h - 10, 10, 10);  // top-left corner in window terms
  gl.ClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.Disable(GL_SCISSOR_TEST);
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(ReadBackBuffer(w, h, rgba));
  ASSERT_EQ(rgba.size(), static_cast<size_t>(w * h * 4));
  EXPECT_EQ(rgba[0], 255) << "the first row of the capture is the top of the window";
  EXPECT_EQ(rgba[1], 0);
  size_t centre = static_cast<size_t>((h / 2 * w + w / 2) * 4);
  EXPECT_EQ(rgba[centre + 0], 0);
  EXPECT_EQ(rgba[centre + 1], 255);
  SwapGLBuffers();
  SetWindowTitle("renamed");
  DestroyGLWindow();
  EXPECT_EQ(gl.Clear, nullptr);
}

TEST_F(SdlWindow, DesktopModeIsADesktopSizedWindowWithoutAModeChange) {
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

bool CountFrames(void* data) {
  auto* r = static_cast<Recorded*>(data);
  r->pressedPerFrame.push_back(static_cast<int>(KeysPressed.size()));
  ClearFrameKeys();
  return ++r->frames < 50;
}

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
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  PushKey(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT, false);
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
  ClearFrameKeys();

  PushKey(SDL_KEYUP, SDLK_LEFT, SDL_SCANCODE_LEFT, false);
  RunMessageLoop(&CountFrames, &r);
  EXPECT_EQ(r.frames, 50);
  EXPECT_FALSE(IsKeyDown('<'));
  DestroyGLWindow();
}

}  // namespace
}  // namespace pel
