// Frame timing rules: when the limiter runs, its schedule and rate fallback, and the clamped delta.
#include "app/pacing.h"

#include <gtest/gtest.h>

namespace pel {
namespace {

TEST(Pacing, LimiterRunsUnlessUnlimitedOrPacedByTheDisplay) {
  EXPECT_FALSE(LimiterActive(kPacingUnlimited, false));
  EXPECT_FALSE(LimiterActive(kPacingUnlimited, true));
  EXPECT_FALSE(LimiterActive(kPacingDisplay, true));
  EXPECT_TRUE(LimiterActive(kPacingDisplay, false));
  EXPECT_TRUE(LimiterActive(kPacingFixed, true));
  EXPECT_TRUE(LimiterActive(kPacingFixed, false));
}

TEST(Pacing, RateFallsBackTo60OutsideOneTo200) {
  struct Case {
    uint8_t mode;
    int32_t fixedRate;
    int32_t displayRate;
    int32_t expected;
  } cases[] = {
      {kPacingFixed, 0, 75, 60},    {kPacingFixed, 30, 75, 30}, {kPacingFixed, 201, 75, 60},
      {kPacingFixed, 200, 75, 200}, {kPacingDisplay, 0, 0, 60}, {kPacingDisplay, 0, 75, 75},
      {kPacingDisplay, 0, -1, 60},
  };
  for (const Case& c : cases) {
    int32_t rate = c.displayRate;
    double next = 0;
    AdvanceSchedule(c.mode, c.fixedRate, rate, next, 0.5);
    EXPECT_EQ(rate, c.expected) << int(c.mode) << " " << c.fixedRate << " " << c.displayRate;
  }
}

TEST(Pacing, ScheduleStepsOneFrameAndResynchronisesAfterASecondBehind) {
  int32_t rate = 0;
  double next = 0;
  // Fixed mode with FixedRate 0 runs at 60 frames per second: each scheduled frame is 1/60 s later.
  AdvanceSchedule(kPacingFixed, 0, rate, next, 0.0);
  EXPECT_DOUBLE_EQ(next, 1.0 / 60);
  AdvanceSchedule(kPacingFixed, 0, rate, next, 0.02);
  EXPECT_DOUBLE_EQ(next, 2.0 / 60);
  // Slightly behind: catches up one frame at a time.
  AdvanceSchedule(kPacingFixed, 0, rate, next, 0.5);
  EXPECT_DOUBLE_EQ(next, 3.0 / 60);
  // More than a second behind: starts again from now instead of rushing through the missed frames.
  AdvanceSchedule(kPacingFixed, 0, rate, next, 5.0);
  EXPECT_DOUBLE_EQ(next, 5.0 + 1.0 / 60);
}

TEST(Pacing, FrameDeltaIsClampedToATenthOfASecond) {
  TFrameDelta d = ClampFrameDelta(2.5f, 0.5f);  // a two-second stall
  EXPECT_FLOAT_EQ(d.Delta, 0.1f);
  EXPECT_TRUE(d.Clamped);
  d = ClampFrameDelta(1.02f, 1.0f);
  EXPECT_NEAR(d.Delta, 0.02f, 1e-6);
  EXPECT_FALSE(d.Clamped);
  d = ClampFrameDelta(1.0f, 1.1f);  // time went backwards
  EXPECT_EQ(d.Delta, 0.0f);
  EXPECT_FALSE(d.Clamped);
}

TEST(Pacing, FixedStepClockAdvancesExactlyOneStepPerFrame) {
  TFrameClock clock;
  clock.SetFixedStep(0.25);
  EXPECT_TRUE(clock.IsFixedStep());
  EXPECT_EQ(clock.Now(), 0.0);
  for (int i = 1; i <= 4; ++i) {
    clock.BeginFrame();
    EXPECT_EQ(clock.Now(), 0.25 * i);
  }
}

}  // namespace
}  // namespace pel
