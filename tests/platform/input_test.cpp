// Key tables: SDL key codes to virtual keys, presses without auto-repeat, releases, per-frame clearing,
// KeyMap characters, Escape and window-close handling through the message loop.

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/backend.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_keys.h"

namespace pel {
namespace {

// Checks the keyboard, mouse and window side of the platform layer without a display. The
// recording calls change shared global tables: KeyState holds what is down until it is released or
// cleared, while KeysPressed and KeysReleased gather events until ClearFrameKeys empties them. The
// loop tests run a small script one step per frame and read the number of frames it reached to see
// what ended the loop. The last tests cover plain conversions that need no platform set up.
TEST(SdlKeys, TranslatesToVirtualKeys) {
  struct Case {
    SDL_Keycode key;
    SDL_Scancode scan;
    int vk;
  };
  const Case cases[] = {
      {SDLK_a, SDL_SCANCODE_A, 65},
      {SDLK_z, SDL_SCANCODE_Z, 90},
      {SDLK_0, SDL_SCANCODE_0, 48},
      {SDLK_9, SDL_SCANCODE_9, 57},
      {SDLK_LEFT, SDL_SCANCODE_LEFT, 37},
      {SDLK_UP, SDL_SCANCODE_UP, 38},
      {SDLK_RIGHT, SDL_SCANCODE_RIGHT, 39},
      {SDLK_DOWN, SDL_SCANCODE_DOWN, 40},
      {SDLK_SPACE, SDL_SCANCODE_SPACE, 32},
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, 13},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13},
      {SDLK_F1, SDL_SCANCODE_F1, 112},
      {SDLK_F12, SDL_SCANCODE_F12, 123},
      {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 16},
      {SDLK_RCTRL, SDL_SCANCODE_RCTRL, 17},
      {SDLK_KP_0, SDL_SCANCODE_KP_0, 96},
      {SDLK_KP_9, SDL_SCANCODE_KP_9, 105},
      {SDLK_DELETE, SDL_SCANCODE_DELETE, 46},
      {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8},
      {SDLK_COMMA, SDL_SCANCODE_COMMA, 188},
      // A layout whose letter key types a non-Latin character still gives the key's letter.
      {0x0444, SDL_SCANCODE_A, 65},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VirtualKeyFromSdl(c.key, c.scan), c.vk) << "keycode " << c.key;
  }
  // Zero stands for a key that has no virtual key.
  EXPECT_EQ(VirtualKeyFromSdl(SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN), 0);
}

class KeyTables : public ::testing::Test {
 protected:
  // The key tables are global, so what one test leaves held or listed would show up in the next
  // unless both are cleared here.
  void SetUp() override {
    InitPlatform(PlatformOptions{PlatformBackend::kNull});
    ClearKeyState();
    ClearFrameKeys();
  }
  void TearDown() override { ShutdownPlatform(); }
};

TEST_F(KeyTables, AutoRepeatGivesOnePressAndReleaseGivesOneRelease) {
  RecordKeyDown('A', false);
  for (int i = 0; i < 5; ++i) RecordKeyDown('A', true);
  EXPECT_EQ(KeysPressed, std::vector<int>{'A'});
  EXPECT_EQ(KeyState[int{'A'}], 1);
  ClearFrameKeys();
  // ClearFrameKeys emptied the lists, but the key is still held, so this repeat must not list it
  // again.
  RecordKeyDown('A', true);
  EXPECT_TRUE(KeysPressed.empty()) << "a repeat in a later frame is no new press";
  HandleKeyUp('A');
  EXPECT_EQ(KeysReleased, std::vector<int>{'A'});
  EXPECT_EQ(KeyState[int{'A'}], 0);
  ClearFrameKeys();
  EXPECT_TRUE(KeysPressed.empty());
  EXPECT_TRUE(KeysReleased.empty());
}

TEST_F(KeyTables, KeyMapNamesArrowsAndMouseButtons) {
  RecordKeyDown(kVkUp, false);
  EXPECT_TRUE(IsKeyDown('^'));
  EXPECT_FALSE(IsKeyDown('_'));
  RecordKeyDown(kVkLeft, false);
  RecordKeyDown(kVkRight, false);
  RecordKeyDown(kVkDown, false);
  EXPECT_TRUE(IsKeyDown('<'));
  EXPECT_TRUE(IsKeyDown('>'));
  EXPECT_TRUE(IsKeyDown('_'));
  RecordMouseButton(kVkMouseLeft, true);
  EXPECT_TRUE(IsKeyDown('{'));
  EXPECT_FALSE(IsKeyDown('|'));
  RecordMouseButton(kVkMouseLeft, false);
  EXPECT_FALSE(IsKeyDown('{'));
  RecordKeyDown('Q', false);
  EXPECT_TRUE(IsKeyDown('Q'));
  EXPECT_FALSE(IsKeyDown('q')) << "letters are named in upper case";
  // No ClearFrameKeys has run, so the list still holds Up, Left, Right, Down and Q; the left mouse
  // button went down as well but is not among them.
  EXPECT_TRUE(KeysPressed.size() == 5) << "mouse buttons are not key presses";
}

class Client : public WindowClient {
 public:
  bool exitOnEscape = true;
  int wheel = 0;
  bool ExitOnEscape() const override { return exitOnEscape; }
  bool WantStencil() const override { return false; }
  void OnWheel(int steps) override { wheel = steps; }
};

struct LoopScript {
  int frames = 0;
  int stopAfter = 10;
  void (*step)(int frame) = nullptr;
};

// The step gets the frame number before it is counted, so a stopAfter of 10 runs steps 0 to 9.
// Returning false ends the loop.
bool RunScript(void* data) {
  auto* script = static_cast<LoopScript*>(data);
  if (script->step) script->step(script->frames);
  return ++script->frames < script->stopAfter;
}

TEST_F(KeyTables, EscapeEndsTheLoopOnlyWhenTheClientAllowsIt) {
  for (bool exitOnEscape : {true, false}) {
    Client client;
    client.exitOnEscape = exitOnEscape;
    int w = 320, h = 240;
    CreateGLWindow(w, h, false, "test", &client);
    LoopScript script;
    script.step = [](int frame) {
      if (frame == 2) HandleKeyUp(kVkEscape);
    };
    RunMessageLoop(&RunScript, &script);
    // Escape is released in step 2 and that frame is still counted, giving 3; when the client
    // refuses, the script runs to its own limit of 10.
    EXPECT_EQ(script.frames, exitOnEscape ? 3 : 10);
    EXPECT_EQ(KeysReleased, std::vector<int>{kVkEscape}) << "Escape always reaches the key tables";
    // The second pass expects exactly one Escape in the list, so the first one's must go.
    ClearFrameKeys();
    DestroyGLWindow();
  }
}

TEST_F(KeyTables, ClosingTheWindowWhileItIsRecreatedDoesNotEndTheLoop) {
  Client client;
  int w = 320, h = 240;
  CreateGLWindow(w, h, false, "test", &client);
  LoopScript script;
  // The close in step 1 falls between the two flag calls and is ignored; if it counted, the loop
  // would end after 2 frames. The one in step 4 ends it after 5, well before the limit of 10.
  script.step = [](int frame) {
    if (frame == 1) {
      SetRecreatingWindow(true);
      HandleWindowClose();
      SetRecreatingWindow(false);
    }
    if (frame == 4) HandleWindowClose();
  };
  RunMessageLoop(&RunScript, &script);
  EXPECT_EQ(script.frames, 5);
  DestroyGLWindow();
}

TEST_F(KeyTables, DestroyingTheWindowClearsKeyState) {
  Client client;
  int w = 320, h = 240;
  CreateGLWindow(w, h, false, "test", &client);
  RecordKeyDown('X', false);
  // X never gets a key-up, so only destroying the window can release it.
  DestroyGLWindow();
  EXPECT_EQ(KeyState[int{'X'}], 0);
}

TEST_F(KeyTables, DesktopModeTakesTheDesktopSizeWithoutAModeChange) {
  Client client;
  // A size of -1 by -1 asks for the desktop's; CreateGLWindow writes the real size back into both
  // variables.
  int w = -1, h = -1;
  CreateGLWindow(w, h, true, "test", &client);
  int dw = 0, dh = 0;
  GetDesktopSize(dw, dh);
  EXPECT_EQ(w, dw);
  EXPECT_EQ(h, dh);
  EXPECT_FALSE(IsFullscreen());
  DestroyGLWindow();
}

TEST_F(KeyTables, JoystickQueriesOutsideTheCountGiveTheNeutralValues) {
  EXPECT_EQ(GetJoystickCount(), 0);
  EXPECT_EQ(GetJoyAxis(0, 0), 0.0f);
  EXPECT_FALSE(GetJoyButton(0, 0));
  // The neutral hat value is -1 because 0 degrees already means up.
  EXPECT_EQ(GetJoyPOV(0), -1.0f);
  EXPECT_EQ(GetJoyPOV(-1), -1.0f);
}

TEST(PointerScale, ScreenUnitsToPixelsAndBack) {
  // Results round down, not toward zero: 799 * 400 / 800 is 399.5 and gives 399, while -1 * 400 /
  // 800 is -0.5 and gives -1, so a pointer just outside the edge stays outside. If either size is
  // zero, the value comes back unchanged.
  struct Case {
    int value, from, to, expected;
  } cases[] = {
      {0, 400, 800, 0},     {399, 400, 800, 798}, {200, 800, 400, 100},
      {799, 800, 400, 399}, {-1, 400, 800, -2},   {-1, 800, 400, -1},
      {123, 0, 800, 123},   {123, 400, 0, 123},   {5, 3, 3, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleToPixels(c.value, c.from, c.to), c.expected) << c.value << " " << c.from << "->" << c.to;
  }
}

TEST(DisplayNumber, OnlyWholeNumbersFromZeroTo63) {
  EXPECT_EQ(ParseDisplayNumber("0"), 0);
  EXPECT_EQ(ParseDisplayNumber("2"), 2);
  EXPECT_EQ(ParseDisplayNumber("63"), 63);
  // The whole text must be a number in range: a leading space, a fraction or a value too large for
  // an int gives -1, as does null.
  for (const char* bad : {"", "64", "-1", "1.5", "x", " 1", "99999999999"}) {
    EXPECT_EQ(ParseDisplayNumber(bad), -1) << bad;
  }
  EXPECT_EQ(ParseDisplayNumber(nullptr), -1);
}

}  // namespace
}  // namespace pel
