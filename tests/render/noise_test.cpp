#include "render/noise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pel {
namespace {

// Reference values from an independent double-precision evaluation of the same algorithm; the single
// precision result may differ in the last few bits only.
TEST(SimplexNoiseTest, MatchesReferenceValues) {
  struct Case {
    float x, y, z;
    double value;
  } cases[] = {
      {0, 0, 0, 0.0},
      {0.5f, 0.5f, 0.5f, 0.0},
      {0.1f, 0.2f, 0.3f, 0.043478384},
      {1.25f, -0.75f, 2.5f, 0.16285442708333334},
      {-3.3f, 7.1f, 0.4f, 0.15936437066666634},
      {10.5f, 20.25f, -5.125f, 0.11288735481113032},
      {123.456f, -78.9f, 0.001f, -0.16200722751923327},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(SimplexNoise3(c.x, c.y, c.z), c.value, 2e-5) << c.x << ", " << c.y << ", " << c.z;
  EXPECT_NEAR(SimplexNoise2(0.3f, 0.7f), 0.04434642528395061, 2e-5);
  EXPECT_NEAR(SimplexNoise2(-0.9f, -0.1f), -0.04467085728395063, 2e-5);
  EXPECT_EQ(SimplexNoise3(0, 0, 0), 0.0f);
}

TEST(SimplexNoiseTest, DeterministicBoundedAndVaried) {
  float largest = 0;
  for (int n = 0; n < 20000; ++n) {
    float x = std::sin(n * 1.7f) * 40, y = std::cos(n * 0.3f) * 40, z = n * 0.013f - 100;
    float v = SimplexNoise3(x, y, z);
    ASSERT_EQ(v, SimplexNoise3(x, y, z));
    ASSERT_LE(std::fabs(v), 1.0f);
    largest = std::fmax(largest, std::fabs(v));
  }
  EXPECT_GT(largest, 0.2f);  // not a flat field
}

TEST(SimplexNoiseTest, HugeAndNonFiniteInputsDoNotCrash) {
  const float inputs[] = {1e30f, -1e30f, INFINITY, NAN, 2147483520.0f};
  for (float v : inputs) {
    float r = SimplexNoise3(v, 0.5f, -v);
    (void)r;
  }
}

}  // namespace
}  // namespace pel
