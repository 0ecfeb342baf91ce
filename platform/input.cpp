// Key tables, mouse position and joystick queries shared by every back end.

#include "platform/input.h"

#include <cstring>

#include "platform/backend.h"

namespace pel {

uint8_t KeyState[256];
uint8_t KeyMap[256];
std::vector<int> KeysPressed;
std::vector<int> KeysReleased;
JoystickState gJoysticks[kMaxJoysticks];
int gJoystickCount = 0;

namespace {
int gMouseX = 0;
int gMouseY = 0;
}  // namespace

void BuildKeyMap() {
  for (int i = 0; i < 256; ++i) KeyMap[i] = static_cast<uint8_t>(i);
  // Characters that scripts use to name keys that have no character of their own.
  KeyMap[static_cast<uint8_t>('^')] = kVkUp;
  KeyMap[static_cast<uint8_t>('_')] = kVkDown;
  KeyMap[static_cast<uint8_t>('<')] = kVkLeft;
  KeyMap[static_cast<uint8_t>('>')] = kVkRight;
  // '{' '|' '}' are 123..125 already: the slots of the left, middle and right mouse buttons.
}

bool IsKeyDown(int character) {
  return KeyState[KeyMap[character & 255]] != 0;
}

void ClearFrameKeys() {
  KeysPressed.clear();
  KeysReleased.clear();
}

void ClearKeyState() {
  std::memset(KeyState, 0, sizeof KeyState);
}

void RecordKeyDown(int virtualKey, bool repeat) {
  virtualKey &= 255;
  // A held key repeats its key-down; only the first one counts as a press.
  KeyState[virtualKey] = 1;
  if (!repeat) KeysPressed.push_back(virtualKey);
}

void RecordKeyUp(int virtualKey) {
  virtualKey &= 255;
  KeyState[virtualKey] = 0;
  KeysReleased.push_back(virtualKey);
}

void RecordMouseButton(int virtualKey, bool down) {
  KeyState[virtualKey & 255] = down ? 1 : 0;
}

void RecordMouseMove(int x, int y) {
  gMouseX = x;
  gMouseY = y;
}

int LastMouseX() {
  return gMouseX;
}
int LastMouseY() {
  return gMouseY;
}

void InitJoysticks() {
  for (JoystickState& j : gJoysticks) j = JoystickState{};
  gJoystickCount = 0;
  CurrentBackend().InitJoysticks();
}

void PollJoysticks() {
  CurrentBackend().PollJoysticks();
}

int GetJoystickCount() {
  return gJoystickCount;
}

float GetJoyAxis(int joystick, int axis) {
  if (joystick < 0 || joystick >= gJoystickCount) return 0.0f;
  const JoystickState& j = gJoysticks[joystick];
  if (axis < 0 || axis >= j.axisCount || axis >= kJoyAxisCount) return 0.0f;
  return j.axes[axis];
}

bool GetJoyButton(int joystick, int button) {
  if (joystick < 0 || joystick >= gJoystickCount || button < 0 || button >= 32) return false;
  return (gJoysticks[joystick].buttons >> button) & 1u;
}

float GetJoyPOV(int joystick) {
  if (joystick < 0 || joystick >= gJoystickCount) return -1.0f;
  return gJoysticks[joystick].pov;
}

}  // namespace pel
