// Joysticks and game controllers over SDL, in the slots of the player's joystick table (platform/input.h).
// A device SDL knows a controller mapping for (its own database, SDL_GAMECONTROLLERCONFIG,
// SDL_GAMECONTROLLERCONFIG_FILE, or gamecontrollerdb.txt beside the player) reads in the layout a Windows
// joystick driver gives such a pad; any other device reads in its raw axis and button order. Devices come and
// go while the player runs. Main thread only.
#pragma once

#include <SDL.h>

#include "platform/backend.h"

namespace pel {

class SdlJoysticks {
 public:
  // Starts SDL's joystick and controller subsystems, loads the mapping files and opens every attached
  // device in device order.
  void Open();
  void Close();
  // Device added and removed events; others are ignored.
  void HandleEvent(const SDL_Event& event);
  // Reads every open device into its slot.
  void Poll();

 private:
  struct Slot {
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;  // null for a plain joystick
    SDL_JoystickID instance = -1;
  };

  // Opens the device into the lowest free slot (where a device that went away sat, so that a pad plugged
  // back in finds its old number); nothing when it is open already or every slot is taken.
  void Attach(int deviceIndex);
  // Frees the slot of the device; it reads as centred from then on.
  void Detach(SDL_JoystickID instance);
  // The count covers every slot up to the last one in use.
  void UpdateCount();
  static void LoadMappingFiles();

  Slot slots_[kMaxJoysticks];
  bool ready_ = false;
};

}  // namespace pel
