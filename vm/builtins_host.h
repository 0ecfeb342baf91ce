// The services of the running player that script built-ins call: pointer and exit requests, joysticks,
// the clock, the viewport, the graphics driver's matrices, thread components and the model registry.
// This is the VM's seam: the player fills the whole table in one SetBuiltinHost call at start-up, before
// any script runs, with the model registry's part from the scene subsystem. An entry left null makes its
// built-in do nothing and yield the neutral value, so vm/ runs and tests without a player. Set on the main
// thread before scripts start; read from any thread.
#pragma once

#include <cstdint>

#include "framework/types.h"
#include "vm/builtins_math.h"

namespace pel {

class TPelArrayList;
class TPelComponent;

// The model registry's services, filled by the scene subsystem.
struct TModelServices {
  // Clones the model, activates the copy with the given application (it joins the registry and runs its
  // OnActivate list) and returns the copy.
  TPelComponent* (*SpawnCopy)(TPelComponent* model, TPelComponent* application) = nullptr;
  // The registry's list of live models of a category (created when absent), or null when there is none.
  TPelArrayList* (*CategoryList)(TPelComponent* application, int32_t category) = nullptr;
  // The model's Active flag: false once it was removed, even before the registry flushes it.
  bool (*IsActive)(const TPelComponent* model) = nullptr;
};

struct TBuiltinHost {
  // Moves the mouse pointer to the middle of the window and sets the pointer position to (0, 0).
  void (*CenterPointer)() = nullptr;
  // Sets the application's Terminating flag; the main loop ends after the current frame.
  void (*RequestExit)() = nullptr;
  // The joystick queries of the input layer, with their own neutral values for a joystick or axis that
  // does not exist (0, false, -1). Button numbers arrive already reduced to 0..31.
  float (*JoyAxis)(int32_t joystick, int32_t axis) = nullptr;
  bool (*JoyButton)(int32_t joystick, int32_t button) = nullptr;
  float (*JoyPOV)(int32_t joystick) = nullptr;
  // Local time of day: hour * 3600 + minute * 60 + second.
  int32_t (*SecondsOfDay)() = nullptr;
  // The application's current viewport in window pixels (ViewLeft, ViewBottom, ViewWidth, ViewHeight).
  TViewport (*GetViewport)() = nullptr;
  // The top of the driver's matrix stack `which` (0 model-view, 1 projection, 2 texture). Called only
  // with which in 0..2.
  void (*GetDriverMatrix)(int32_t which, TMatrix4& out) = nullptr;
  void (*SetDriverMatrix)(int32_t which, const TMatrix4& m) = nullptr;
  // Starts a new run of a thread component's code on a thread of its own with the 32-bit argument;
  // returns at once and reports nothing when the thread cannot start. The player puts the thread
  // component's StartThreadComponent (vm/thread_component.h) here.
  void (*StartThreadComponent)(TPelComponent* component, int32_t argument) = nullptr;
  TModelServices Models;
  // Receives the texts scripts pass to debugOutput (the player's --log prints them); null drops them.
  void (*DebugOutput)(const char* text) = nullptr;
};

// Replaces the whole table; call before scripts run.
void SetBuiltinHost(const TBuiltinHost& host);
const TBuiltinHost& BuiltinHost();
inline const TModelServices& ModelServices() {
  return BuiltinHost().Models;
}

// The driver's matrix `which` through the host. A number outside 0..2 names no matrix stack: reading
// then returns false and writing does nothing, so a bad number never reaches the driver's stacks.
bool ReadDriverMatrix(int32_t which, TMatrix4& out);
void WriteDriverMatrix(int32_t which, const TMatrix4& m);

}  // namespace pel
