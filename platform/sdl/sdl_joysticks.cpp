#include "platform/sdl/sdl_joysticks.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace pel {

namespace {

// SDL's full axis range -32768..32767 onto -1..1.
float ScaleAxis(Sint16 value) {
  return (static_cast<float>(value) + 32768.0f) * (2.0f / 65535.0f) - 1.0f;
}

float ControllerAxis(SDL_GameController* controller, SDL_GameControllerAxis axis) {
  return ScaleAxis(SDL_GameControllerGetAxis(controller, axis));
}

// The controller's buttons in the order of their bits.
constexpr SDL_GameControllerButton kControllerButtons[] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE,
    SDL_CONTROLLER_BUTTON_MISC1,
    SDL_CONTROLLER_BUTTON_PADDLE1,
    SDL_CONTROLLER_BUTTON_PADDLE2,
    SDL_CONTROLLER_BUTTON_PADDLE3,
    SDL_CONTROLLER_BUTTON_PADDLE4,
    SDL_CONTROLLER_BUTTON_TOUCHPAD,
};
constexpr int kControllerButtonCount =
    static_cast<int>(sizeof kControllerButtons / sizeof kControllerButtons[0]);
// X, Y, Z, R, U: the five axes a pad has; V stays absent.
constexpr int kControllerAxisCount = 5;

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Point-of-view degrees of a hat value (0 up, clockwise), -1 when centred.
float HatDegrees(Uint8 hat) {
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

// A game controller in the layout a Windows joystick driver gives a pad: axes X, Y left stick, Z left
// trigger minus right trigger, R right stick vertical, U right stick horizontal (down and right positive);
// buttons A, B, X, Y, the shoulders, back, start, the stick clicks and guide as bits 0..10, then misc, the
// paddles and the touchpad; the d-pad as the point of view.
void ReadControllerState(SDL_GameController* controller, JoystickState& state) {
  state.axisCount = kControllerAxisCount;
  state.buttonCount = kControllerButtonCount;
  state.axes[0] = ControllerAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
  state.axes[1] = ControllerAxis(controller, SDL_CONTROLLER_AXIS_LEFTY);
  // Both triggers share one axis, as a Windows joystick driver reports a pad: resting in the middle, the
  // left trigger towards +1, the right one towards -1.
  const int triggers = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) -
                       SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  state.axes[2] = std::clamp(static_cast<float>(triggers) / 32767.0f, -1.0f, 1.0f);
  state.axes[3] = ControllerAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY);
  state.axes[4] = ControllerAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
  state.axes[5] = 0.0f;
  uint32_t buttons = 0;
  for (int b = 0; b < kControllerButtonCount; ++b) {
    if (SDL_GameControllerGetButton(controller, kControllerButtons[b])) buttons |= 1u << b;
  }
  state.buttons = buttons;
  // The d-pad is the point of view; two opposite directions at once cancel out.
  Uint8 hat = SDL_HAT_CENTERED;
  const bool up = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_UP);
  const bool down = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  const bool left = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  const bool right = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  if (up != down) hat |= up ? SDL_HAT_UP : SDL_HAT_DOWN;
  if (left != right) hat |= left ? SDL_HAT_LEFT : SDL_HAT_RIGHT;
  state.pov = HatDegrees(hat);
}

// A plain joystick in its own order: axes scaled to -1..1, button bits, the first hat in degrees.
void ReadJoystickState(SDL_Joystick* joystick, JoystickState& state) {
  state.axisCount = std::clamp(SDL_JoystickNumAxes(joystick), 0, kJoyAxisCount);
  state.buttonCount = std::clamp(SDL_JoystickNumButtons(joystick), 0, 32);
  for (int a = 0; a < state.axisCount; ++a) state.axes[a] = ScaleAxis(SDL_JoystickGetAxis(joystick, a));
  uint32_t buttons = 0;
  for (int b = 0; b < state.buttonCount; ++b) {
    if (SDL_JoystickGetButton(joystick, b)) buttons |= 1u << b;
  }
  state.buttons = buttons;
  state.pov = SDL_JoystickNumHats(joystick) > 0 ? HatDegrees(SDL_JoystickGetHat(joystick, 0)) : -1.0f;
}

}  // namespace

void SdlJoysticks::LoadMappingFiles() {
  // SDL reads SDL_GAMECONTROLLERCONFIG and SDL_GAMECONTROLLERCONFIG_FILE itself; a community database
  // dropped beside the player adds the pads SDL does not know.
  const std::string besidePlayer = GetExeDirectory() + "gamecontrollerdb.txt";
  if (FileExists(besidePlayer)) SDL_GameControllerAddMappingsFromFile(besidePlayer.c_str());
}

void SdlJoysticks::Open() {
  Close();
  // A joystick reads the same whether or not the window has the focus, as the system's joystick interface
  // does on Windows.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return;
  ready_ = true;
  LoadMappingFiles();
  const int devices = SDL_NumJoysticks();
  for (int i = 0; i < devices; ++i) Attach(i);
}

void SdlJoysticks::Close() {
  for (Slot& slot : slots_) {
    if (slot.controller) {
      SDL_GameControllerClose(slot.controller);
    } else if (slot.joystick) {
      SDL_JoystickClose(slot.joystick);
    }
    slot = Slot{};
  }
  for (JoystickState& state : gJoysticks) state = JoystickState{};
  gJoystickCount = 0;
  if (ready_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  ready_ = false;
}

void SdlJoysticks::HandleEvent(const SDL_Event& event) {
  if (!ready_) return;
  // Every device comes as a joystick first; the controller events of the same devices are not needed.
  if (event.type == SDL_JOYDEVICEADDED) Attach(event.jdevice.which);
  if (event.type == SDL_JOYDEVICEREMOVED) Detach(event.jdevice.which);
}

void SdlJoysticks::Attach(int deviceIndex) {
  const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (instance < 0) return;
  Slot* free = nullptr;
  for (Slot& slot : slots_) {
    // The devices present at start arrive as added events too.
    if (slot.joystick && slot.instance == instance) return;
    if (!slot.joystick && !free) free = &slot;
  }
  if (!free) return;
  SDL_GameController* controller =
      SDL_IsGameController(deviceIndex) ? SDL_GameControllerOpen(deviceIndex) : nullptr;
  SDL_Joystick* joystick =
      controller ? SDL_GameControllerGetJoystick(controller) : SDL_JoystickOpen(deviceIndex);
  if (!joystick) return;
  free->joystick = joystick;
  free->controller = controller;
  free->instance = SDL_JoystickInstanceID(joystick);
  JoystickState& state = gJoysticks[free - slots_];
  state = JoystickState{};
  if (controller) {
    ReadControllerState(controller, state);
  } else {
    ReadJoystickState(joystick, state);
  }
  UpdateCount();
}

void SdlJoysticks::Detach(SDL_JoystickID instance) {
  for (Slot& slot : slots_) {
    if (!slot.joystick || slot.instance != instance) continue;
    if (slot.controller) {
      SDL_GameControllerClose(slot.controller);
    } else {
      SDL_JoystickClose(slot.joystick);
    }
    slot = Slot{};
    // A device that went away must not leave a stick held over: it reads as centred.
    gJoysticks[&slot - slots_] = JoystickState{};
  }
  UpdateCount();
}

void SdlJoysticks::UpdateCount() {
  gJoystickCount = 0;
  for (int i = 0; i < kMaxJoysticks; ++i) {
    if (slots_[i].joystick) gJoystickCount = i + 1;
  }
}

void SdlJoysticks::Poll() {
  if (gJoystickCount == 0) return;
  SDL_JoystickUpdate();
  for (int i = 0; i < gJoystickCount; ++i) {
    const Slot& slot = slots_[i];
    if (!slot.joystick) continue;
    JoystickState& state = gJoysticks[i];
    // Removal arrives as an event; until then a device whose link broke reads as centred.
    if (!SDL_JoystickGetAttached(slot.joystick)) {
      state = JoystickState{};
    } else if (slot.controller) {
      ReadControllerState(slot.controller, state);
    } else {
      ReadJoystickState(slot.joystick, state);
    }
  }
}

}  // namespace pel
