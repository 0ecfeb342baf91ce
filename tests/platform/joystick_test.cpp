// Joysticks and game controllers through the SDL back end, with SDL's virtual devices plugged in and out
// while the message loop runs: a pad read through its controller mapping (axes, buttons, the d-pad as the
// point of view), a plain joystick in its raw order, a mapping given in SDL_GAMECONTROLLERCONFIG, and the
// slots of devices that go and come back. Needs no display.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/input.h"
#include "platform/platform.h"

namespace pel {
namespace {

constexpr float kTolerance = 1e-4f;

// One turn of the message loop: device events, then the joystick poll that follows every frame.
void RunOneFrame() {
  RunMessageLoop([](void*) { return false; }, nullptr);
  PollJoysticks();
}

SDL_Joystick* VirtualDevice(int deviceIndex) {
  return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(deviceIndex));
}

// A virtual pad of the layout SDL maps by itself: axes leftx, lefty, rightx, righty, left and right
// trigger; buttons a, b, x, y, back, guide, start, the sticks, the shoulders, then the d-pad (11 up,
// 12 down, 13 left, 14 right).
int AttachPad() {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = 6;
  desc.nbuttons = 15;
  desc.vendor_id = 0x1234;
  desc.product_id = 0x0001;
  desc.name = "pelpak test pad";
  return SDL_JoystickAttachVirtualEx(&desc);
}

// A device SDL has no mapping for: four axes, four buttons and a hat.
int AttachPlainJoystick() {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = 4;
  desc.nbuttons = 4;
  desc.nhats = 1;
  desc.vendor_id = 0x1234;
  desc.product_id = 0x0002;
  desc.name = "pelpak test stick";
  return SDL_JoystickAttachVirtualEx(&desc);
}

class Joysticks : public ::testing::Test {
 protected:
  void SetUp() override { StartPlatform(); }
  void TearDown() override {
    ShutdownPlatform();
    unsetenv("SDL_GAMECONTROLLERCONFIG");
  }
  static void StartPlatform() {
    PlatformOptions options;
    options.backend = PlatformBackend::kSdl;
    options.batchMode = true;
    InitPlatform(options);
  }
};

TEST_F(Joysticks, APadPluggedInWhileRunningReadsThroughItsMapping) {
  EXPECT_EQ(GetJoystickCount(), 0);
  const int device = AttachPad();
  ASSERT_GE(device, 0) << SDL_GetError();
  RunOneFrame();
  ASSERT_EQ(GetJoystickCount(), 1) << "the device plugged in while running was found";
  SDL_Joystick* pad = VirtualDevice(device);
  ASSERT_NE(pad, nullptr);

  // Axes in the order X, Y, Z, R, U: left stick, the triggers on one axis, right stick vertical, then
  // horizontal.
  SDL_JoystickSetVirtualAxis(pad, 0, 32767);           // left stick right
  SDL_JoystickSetVirtualAxis(pad, 1, -32768);          // left stick up
  SDL_JoystickSetVirtualAxis(pad, 2, -32768);          // right stick left
  SDL_JoystickSetVirtualAxis(pad, 3, 32767);           // right stick down
  SDL_JoystickSetVirtualAxis(pad, 4, 32767);           // left trigger fully in
  SDL_JoystickSetVirtualAxis(pad, 5, -32768);          // right trigger out
  SDL_JoystickSetVirtualButton(pad, 0, SDL_PRESSED);   // a
  SDL_JoystickSetVirtualButton(pad, 3, SDL_PRESSED);   // y
  SDL_JoystickSetVirtualButton(pad, 6, SDL_PRESSED);   // start
  SDL_JoystickSetVirtualButton(pad, 10, SDL_PRESSED);  // right shoulder
  RunOneFrame();
  EXPECT_NEAR(GetJoyAxis(0, 0), 1.0f, kTolerance);
  EXPECT_NEAR(GetJoyAxis(0, 1), -1.0f, kTolerance);
  EXPECT_NEAR(GetJoyAxis(0, 2), 1.0f, kTolerance) << "the left trigger pushes Z up";
  EXPECT_NEAR(GetJoyAxis(0, 3), 1.0f, kTolerance);
  EXPECT_NEAR(GetJoyAxis(0, 4), -1.0f, kTolerance);
  EXPECT_EQ(GetJoyAxis(0, 5), 0.0f) << "a pad has no sixth axis";
  const bool expectedButtons[] = {true, false, false, true, false, true, false, true, false, false, false};
  for (int b = 0; b < 11; ++b) EXPECT_EQ(GetJoyButton(0, b), expectedButtons[b]) << "button " << b;
  EXPECT_EQ(GetJoyPOV(0), -1.0f) << "d-pad at rest";

  // Both triggers in cancel out; the right one alone pulls Z down.
  SDL_JoystickSetVirtualAxis(pad, 5, 32767);
  RunOneFrame();
  EXPECT_NEAR(GetJoyAxis(0, 2), 0.0f, kTolerance);
  SDL_JoystickSetVirtualAxis(pad, 4, -32768);
  RunOneFrame();
  EXPECT_NEAR(GetJoyAxis(0, 2), -1.0f, kTolerance);

  // The d-pad is the point-of-view hat in degrees, clockwise from up; opposite directions cancel.
  struct Hat {
    bool up, down, left, right;
    float degrees;
  } hats[] = {
      {true, false, false, false, 0.0f},   {true, false, false, true, 45.0f},
      {false, false, false, true, 90.0f},  {false, true, false, true, 135.0f},
      {false, true, false, false, 180.0f}, {false, true, true, false, 225.0f},
      {false, false, true, false, 270.0f}, {true, false, true, false, 315.0f},
      {true, true, false, false, -1.0f},   {true, true, true, false, 270.0f},
  };
  for (const Hat& h : hats) {
    SDL_JoystickSetVirtualButton(pad, 11, h.up ? SDL_PRESSED : SDL_RELEASED);
    SDL_JoystickSetVirtualButton(pad, 12, h.down ? SDL_PRESSED : SDL_RELEASED);
    SDL_JoystickSetVirtualButton(pad, 13, h.left ? SDL_PRESSED : SDL_RELEASED);
    SDL_JoystickSetVirtualButton(pad, 14, h.right ? SDL_PRESSED : SDL_RELEASED);
    RunOneFrame();
    EXPECT_EQ(GetJoyPOV(0), h.degrees) << h.up << h.down << h.left << h.right;
  }

  // Unplugged while a stick is held: it reads as centred, not stuck.
  ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0);
  RunOneFrame();
  EXPECT_EQ(GetJoystickCount(), 0);
  EXPECT_EQ(GetJoyAxis(0, 0), 0.0f);
  EXPECT_FALSE(GetJoyButton(0, 0));
  EXPECT_EQ(GetJoyPOV(0), -1.0f);
}

TEST_F(Joysticks, AJoystickWithoutAMappingReadsInItsOwnOrderUntilTheConfigurationMapsIt) {
  int device = AttachPlainJoystick();
  ASSERT_GE(device, 0) << SDL_GetError();
  char guid[64];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), guid, sizeof guid);
  ASSERT_FALSE(SDL_IsGameController(device));
  RunOneFrame();
  ASSERT_EQ(GetJoystickCount(), 1);
  auto setState = [](int deviceIndex) {
    SDL_Joystick* stick = VirtualDevice(deviceIndex);
    SDL_JoystickSetVirtualAxis(stick, 0, -32768);
    SDL_JoystickSetVirtualAxis(stick, 1, 0);
    SDL_JoystickSetVirtualAxis(stick, 2, 0);
    SDL_JoystickSetVirtualAxis(stick, 3, 32767);
    SDL_JoystickSetVirtualButton(stick, 2, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_LEFTDOWN);
  };
  setState(device);
  RunOneFrame();
  EXPECT_NEAR(GetJoyAxis(0, 0), -1.0f, kTolerance);
  EXPECT_NEAR(GetJoyAxis(0, 3), 1.0f, kTolerance);
  EXPECT_EQ(GetJoyAxis(0, 4), 0.0f) << "the device has four axes";
  EXPECT_TRUE(GetJoyButton(0, 2));
  EXPECT_FALSE(GetJoyButton(0, 0));
  EXPECT_EQ(GetJoyPOV(0), 225.0f);

  // A mapping in the environment that puts the left stick on raw axes 3 and 2 and button a on raw
  // button 2 turns it into a pad.
  ShutdownPlatform();
  const std::string mapping =
      std::string(guid) +
      ",pelpak mapped stick,leftx:a3,lefty:a2,rightx:a1,righty:a0,a:b2,b:b3,x:b0,y:b1,"
      "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,";
  setenv("SDL_GAMECONTROLLERCONFIG", mapping.c_str(), 1);
  StartPlatform();
  device = AttachPlainJoystick();
  ASSERT_TRUE(SDL_IsGameController(device)) << mapping;
  RunOneFrame();
  setState(device);
  RunOneFrame();
  EXPECT_NEAR(GetJoyAxis(0, 0), 1.0f, kTolerance) << "X is raw axis 3";
  EXPECT_NEAR(GetJoyAxis(0, 3), -1.0f, kTolerance) << "R (right stick vertical) is raw axis 0";
  EXPECT_TRUE(GetJoyButton(0, 0)) << "a is raw button 2";
  EXPECT_FALSE(GetJoyButton(0, 2));
  EXPECT_EQ(GetJoyPOV(0), 225.0f) << "the hat through the d-pad mapping";
}

TEST_F(Joysticks, ADeviceThatGoesAwayKeepsItsSlotFreeForTheNextOne) {
  const int first = AttachPad();
  const int second = AttachPlainJoystick();
  ASSERT_GE(second, 0) << SDL_GetError();
  RunOneFrame();
  ASSERT_EQ(GetJoystickCount(), 2);
  SDL_JoystickSetVirtualAxis(VirtualDevice(second), 0, 32767);
  RunOneFrame();
  EXPECT_NEAR(GetJoyAxis(1, 0), 1.0f, kTolerance);

  // The first goes: the second keeps its number, the first reads as centred.
  ASSERT_EQ(SDL_JoystickDetachVirtual(first), 0);
  RunOneFrame();
  EXPECT_EQ(GetJoystickCount(), 2);
  EXPECT_EQ(GetJoyAxis(0, 0), 0.0f);
  EXPECT_EQ(GetJoyPOV(0), -1.0f);
  EXPECT_NEAR(GetJoyAxis(1, 0), 1.0f, kTolerance);

  // A device plugged in next takes the free slot.
  const int third = AttachPad();
  ASSERT_GE(third, 0) << SDL_GetError();
  RunOneFrame();
  EXPECT_EQ(GetJoystickCount(), 2);
  SDL_JoystickSetVirtualAxis(VirtualDevice(third), 1, 32767);
  RunOneFrame();
  EXPECT_NEAR(GetJoyAxis(0, 1), 1.0f, kTolerance);
}

}  // namespace
}  // namespace pel
