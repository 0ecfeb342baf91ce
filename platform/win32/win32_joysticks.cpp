// Joysticks through the multimedia interface: device capabilities once at start, positions every frame.

#include <windows.h>
// after windows.h, which it builds on
#include <mmsystem.h>

#include <algorithm>

#include "platform/win32/win32_platform.h"

namespace pel {
namespace {

// Maps a raw position linearly from the device's range to -1..1. With a range of 0..1000, 0 gives
// -1, 500 gives 0 and 750 gives 0.5. An empty or reversed range gives 0, which also avoids
// dividing by zero.
float Scale(DWORD value, unsigned minimum, unsigned maximum) {
  if (maximum <= minimum) return 0.0f;
  float t = static_cast<float>(value - minimum) / static_cast<float>(maximum - minimum);
  return std::clamp(t * 2.0f - 1.0f, -1.0f, 1.0f);
}

}  // namespace

void WinmmJoysticks::Open() {
  Close();
  // Has to be set before the closing Poll, which returns at once while this is false.
  open_ = true;
  const UINT devices = std::min<UINT>(joyGetNumDevs(), kMaxJoysticks);
  for (UINT id = 0; id < devices; ++id) {
    JOYCAPSW caps{};
    // An unplugged device answers with an error here (Wine: 165) and keeps its slot empty.
    if (joyGetDevCapsW(id, &caps, sizeof caps) != JOYERR_NOERROR) continue;
    JOYINFOEX info{};
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    // Capabilities alone don't make a device present; it must also deliver a position.
    if (joyGetPosEx(id, &info) != JOYERR_NOERROR) continue;
    present_[id] = true;
    Range& range = ranges_[id];
    // The order X, Y, Z, R, U, V must match `values` in Poll, since both are indexed by the same
    // axis number.
    const unsigned minimum[kJoyAxisCount] = {caps.wXmin, caps.wYmin, caps.wZmin,
                                             caps.wRmin, caps.wUmin, caps.wVmin};
    const unsigned maximum[kJoyAxisCount] = {caps.wXmax, caps.wYmax, caps.wZmax,
                                             caps.wRmax, caps.wUmax, caps.wVmax};
    std::copy(minimum, minimum + kJoyAxisCount, range.minimum);
    std::copy(maximum, maximum + kJoyAxisCount, range.maximum);
    JoystickState& state = gJoysticks[id];
    state = JoystickState{};
    state.axisCount = std::min<int>(static_cast<int>(caps.wNumAxes), kJoyAxisCount);
    // The buttons are kept as bits of a 32-bit word, so no more than 32 can be reported.
    state.buttonCount = std::min<int>(static_cast<int>(caps.wNumButtons), 32);
    // One past the highest present number, not a tally: devices 0 and 2 give 3, and Poll skips
    // slot 1 through `present_`.
    gJoystickCount = std::max(gJoystickCount, static_cast<int>(id) + 1);
  }
  Poll();
}

void WinmmJoysticks::Close() {
  for (int id = 0; id < kMaxJoysticks; ++id) {
    present_[id] = false;
    gJoysticks[id] = JoystickState{};
  }
  gJoystickCount = 0;
  open_ = false;
}

void WinmmJoysticks::Poll() {
  if (!open_) return;
  for (int id = 0; id < gJoystickCount; ++id) {
    if (!present_[id]) continue;
    JoystickState& state = gJoysticks[id];
    JOYINFOEX info{};
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    if (joyGetPosEx(static_cast<UINT>(id), &info) != JOYERR_NOERROR) {
      // Unplugged: centred until it answers again.
      const int axes = state.axisCount, buttons = state.buttonCount;
      // `present_` stays true, so the next Poll asks again; the counts are put back because the
      // reset wipes them.
      state = JoystickState{};
      state.axisCount = axes;
      state.buttonCount = buttons;
      continue;
    }
    const DWORD values[kJoyAxisCount] = {info.dwXpos, info.dwYpos, info.dwZpos,
                                         info.dwRpos, info.dwUpos, info.dwVpos};
    for (int axis = 0; axis < kJoyAxisCount; ++axis) {
      state.axes[axis] = axis < state.axisCount
                             ? Scale(values[axis], ranges_[id].minimum[axis], ranges_[id].maximum[axis])
                             : 0.0f;
    }
    state.buttons = static_cast<uint32_t>(info.dwButtons);
    // The hat comes in hundredths of a degree: 9000 becomes 90.0. Centred, or anything above
    // 35900, becomes -1.
    state.pov =
        info.dwPOV == JOY_POVCENTERED || info.dwPOV > 35900 ? -1.0f : static_cast<float>(info.dwPOV) / 100.0f;
  }
}

}  // namespace pel
