// Frame timing: where time comes from (the platform clock, or a fixed step per frame in batch mode), the
// frame-rate limiter's schedule and the clamped frame delta. Pure computations, so the rules can be
// checked without a clock or a window. Main thread.
#pragma once

#include <cstdint>

namespace pel {

// Pacing modes of the application's PacingMode property.
constexpr uint8_t kPacingDisplay = 0;    // synchronised to the display (limiter when that is not possible)
constexpr uint8_t kPacingUnlimited = 1;  // as fast as possible
constexpr uint8_t kPacingFixed = 2;      // FixedRate frames per second

// Frame delta never exceeds this, so a stall does not make animations jump.
constexpr float kMaxFrameDelta = 0.1f;
// Rate used when the display's rate is unknown (Xvfb reports 0) or outside 1..200.
constexpr int32_t kFallbackFrameRate = 60;

// True when the limiter schedules frames: not in the unlimited mode, and not when the display's swap
// interval already paces the frames.
bool LimiterActive(uint8_t pacingMode, bool swapControl);

// One step of the limiter's schedule at time `now`: picks the rate (FixedRate in mode 2, 60 when the rate
// is outside 1..200), resynchronises when more than a second behind instead of rushing to catch up, and
// moves nextFrameTime one frame on.
void AdvanceSchedule(uint8_t pacingMode, int32_t fixedRate, int32_t& targetFrameRate, double& nextFrameTime,
                     double now);

// The swap intervals to ask the context for, in order, until one is accepted: synchronised frames try
// adaptive sync (-1: wait for the retrace unless the frame is late) before plain sync (1); the unlimited
// and fixed modes and batch runs ask for none (0), so that a driver that syncs by default does not cap
// them. Returns how many of the (at most two) entries of `intervals` are used.
int SwapIntervalChoices(uint8_t pacingMode, bool batch, int intervals[2]);

struct TFrameDelta {
  float Delta;
  bool Clamped;
};
// time - lastTime, clamped to 0 .. kMaxFrameDelta.
TFrameDelta ClampFrameDelta(float time, float lastTime);

// Where the application reads the time. Normally the platform clock; with a fixed step every frame
// advances the time by exactly that many seconds, whatever the machine does.
class TFrameClock {
 public:
  // step <= 0 uses the platform clock.
  void SetFixedStep(double step) { step_ = step; }
  bool IsFixedStep() const { return step_ > 0; }
  // Called once at the start of every frame.
  void BeginFrame() {
    if (step_ > 0) virtualTime_ += step_;
  }
  double Now() const;

 private:
  double step_ = 0;
  double virtualTime_ = 0;
};

}  // namespace pel
