/*
 * Works out when the next frame is due, which swap intervals to request and how far a frame moves
 * time.
 */
#include "app/pacing.h"

#include "platform/platform.h"

namespace pel {

bool LimiterActive(uint8_t pacingMode, bool swapControl) {
  if (pacingMode == kPacingUnlimited) return false;
  if (pacingMode == kPacingDisplay && swapControl) return false;
  return true;
}

void AdvanceSchedule(uint8_t pacingMode, int32_t fixedRate, int32_t& targetFrameRate, double& nextFrameTime,
                     double now) {
  if (pacingMode == kPacingFixed) targetFrameRate = fixedRate;
  if (targetFrameRate < 1 || targetFrameRate > 200) targetFrameRate = kFallbackFrameRate;
  // At now = 10, a due time of 8.5 restarts from 10, while 9.5 is kept and grows by one frame, so
  // short delays are still caught up.
  if (nextFrameTime < now - 1.0) nextFrameTime = now;
  nextFrameTime += 1.0 / targetFrameRate;
}

int SwapIntervalChoices(uint8_t pacingMode, bool batch, int intervals[2]) {
  if (batch || pacingMode != kPacingDisplay) {
    intervals[0] = 0;
    return 1;
  }
  intervals[0] = -1;
  intervals[1] = 1;
  return 2;
}

TFrameDelta ClampFrameDelta(float time, float lastTime) {
  TFrameDelta result{time - lastTime, false};
  if (result.Delta > kMaxFrameDelta) {
    result.Delta = kMaxFrameDelta;
    result.Clamped = true;
  }
  // Time running backwards gives 0 without setting Clamped, which marks only the upper limit.
  if (result.Delta < 0) result.Delta = 0;
  return result;
}

double TFrameClock::Now() const {
  return step_ > 0 ? virtualTime_ : GetTimeSeconds();
}

}  // namespace pel
