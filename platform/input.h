// Keyboard, mouse-button and joystick state of the player, in the Windows virtual-key numbering that project
// data and scripts use (A-Z 65-90, 0-9 48-57, arrows 37-40, Escape 27, ...; mouse buttons in slots 123-125).
// The back end records events here; everything else only reads. Main thread only: not locked.
#pragma once

#include <cstdint>
#include <vector>

namespace pel {

// Virtual-key numbers used by the platform itself; the rest follow the Windows table.
constexpr int kVkBack = 8, kVkTab = 9, kVkReturn = 13, kVkShift = 16, kVkControl = 17, kVkMenu = 18;
constexpr int kVkPause = 19, kVkCapital = 20, kVkEscape = 27, kVkSpace = 32;
constexpr int kVkPrior = 33, kVkNext = 34, kVkEnd = 35, kVkHome = 36;
constexpr int kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40;
constexpr int kVkInsert = 45, kVkDelete = 46, kVkF1 = 112, kVkF12 = 123;
// The mouse buttons share the slots of F12 and the two codes after it, as the key tables define.
constexpr int kVkMouseLeft = 123, kVkMouseMiddle = 124, kVkMouseRight = 125;

// 1 while the key (or mouse button) with that virtual-key code is down.
extern uint8_t KeyState[256];
// Character to virtual-key code: identity, but ^ _ < > are the arrows and { | } the mouse buttons.
extern uint8_t KeyMap[256];
// Codes that went down (first press only, never auto-repeat) and up during the current frame.
extern std::vector<int> KeysPressed;
extern std::vector<int> KeysReleased;

// KeyState at KeyMap of the character: IsKeyDown('^') is the up arrow, IsKeyDown('{') the left button.
bool IsKeyDown(int character);

// Fills KeyMap; part of InitPlatform.
void BuildKeyMap();
// Clears the per-frame lists; the application calls it at the end of every frame.
void ClearFrameKeys();
// Clears KeyState (the window went away or the browser took the focus: key-up events may never come).
void ClearKeyState();

// Recording, used by the back ends (and tests). `repeat` marks an auto-repeated key-down.
void RecordKeyDown(int virtualKey, bool repeat);
void RecordKeyUp(int virtualKey);
void RecordMouseButton(int virtualKey, bool down);
void RecordMouseMove(int x, int y);
// Last mouse-move position in client pixels.
int LastMouseX();
int LastMouseY();

// Joysticks (up to 16). Axes 0..5 are X, Y, Z, R, U, V scaled to -1..1; a game controller fills them in
// the layout of a pad (the back end's joystick module says which). Devices are found at start and when they
// are plugged in later; a slot whose device went away reads as centred until the next device takes it.
constexpr int kMaxJoysticks = 16;
constexpr int kJoyAxisCount = 6;
void InitJoysticks();
void PollJoysticks();
int GetJoystickCount();
// 0 when the joystick or the axis does not exist.
float GetJoyAxis(int joystick, int axis);
// False when the joystick does not exist.
bool GetJoyButton(int joystick, int button);
// Point-of-view hat in degrees, -1 when centred or when the joystick does not exist.
float GetJoyPOV(int joystick);

}  // namespace pel
