#include "vm/builtins_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "render/random.h"

namespace pel {
namespace {

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST(BuiltinsMathTest, RoundTiesToEvenAndKeepsTheLow32Bits) {
  struct Case {
    float x;
    int32_t expected;
  };
  const Case cases[] = {
      {2.5f, 2},
      {3.5f, 4},
      {-2.5f, -2},
      {-3.5f, -4},
      {0.5f, 0},
      {1.5f, 2},
      {2.4999998f, 2},
      {-0.0f, 0},
      {2147483648.0f, INT32_MIN},     // 2^31: low 32 bits of the 64-bit integer
      {4294967296.0f + 512.0f, 512},  // 2^32 + 512 wraps to 512
      {-2147483904.0f, 2147483392},   // -(2^31 + 256)
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 0},
      {1e30f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(BuiltinRound(c.x), c.expected) << c.x;
}

TEST(BuiltinsMathTest, FracAbsAndPrecision) {
  EXPECT_EQ(BuiltinFrac(-1.25f), -0.25f);
  EXPECT_EQ(BuiltinFrac(1.75f), 0.75f);
  EXPECT_EQ(BuiltinFrac(3.0f), 0.0f);
  EXPECT_EQ(BuiltinFrac(std::numeric_limits<float>::infinity()), 0.0f);
  EXPECT_EQ(BuiltinFrac(1e20f), 0.0f);
  EXPECT_TRUE(std::isnan(BuiltinFrac(std::numeric_limits<float>::quiet_NaN())));

  EXPECT_EQ(Bits(BuiltinAbs(-0.0f)), Bits(0.0f));
  EXPECT_EQ(BuiltinAbs(-3.0f), 3.0f);
  EXPECT_EQ(Bits(BuiltinAbs(-std::numeric_limits<float>::quiet_NaN())) >> 31, 0u);

  EXPECT_TRUE(std::isnan(BuiltinSqrt(-1.0f)));
  EXPECT_EQ(BuiltinSqrt(9.0f), 3.0f);
  // Computed in double and rounded once: equal to the double result rounded to single.
  for (float x : {0.1f, 1.0f, 2.7f, 100.5f, -33.3f}) {
    EXPECT_EQ(BuiltinSin(x), static_cast<float>(std::sin(static_cast<double>(x))));
    EXPECT_EQ(BuiltinCos(x), static_cast<float>(std::cos(static_cast<double>(x))));
    EXPECT_EQ(BuiltinExp(x / 10), static_cast<float>(std::exp(static_cast<double>(x / 10))));
  }
}

TEST(BuiltinsMathTest, SwapRandomSeedReplaysASequence) {
  SetRandomSeed(7);
  EXPECT_EQ(BuiltinSwapRandomSeed(42.0f), 7.0f);  // returns the old seed
  float first[3] = {RandomFloat(), RandomFloat(), RandomFloat()};
  const uint32_t leftBehind = GetRandomSeed();
  // The generator replaced 42 by its complement when it started, so that is what comes back.
  EXPECT_EQ(leftBehind, ~42u);
  EXPECT_EQ(BuiltinSwapRandomSeed(42.0f), static_cast<float>(leftBehind));
  for (float expected : first) EXPECT_EQ(RandomFloat(), expected);

  // The argument is rounded ties-to-even before it becomes the seed.
  BuiltinSwapRandomSeed(42.5f);
  EXPECT_EQ(GetRandomSeed(), 42u);
  BuiltinSwapRandomSeed(-1.0f);
  EXPECT_EQ(GetRandomSeed(), 0xffffffffu);
}

TEST(BuiltinsMathTest, RandomSpreadStaysInsideItsRange) {
  SetRandomSeed(3);
  for (int i = 0; i < 200; ++i) {
    float v = BuiltinRandomSpread(10.0f, 2.0f);
    EXPECT_GE(v, 8.0f);
    EXPECT_LT(v, 12.0f);
  }
  // Same seed, same values; the spread scales the same unit draw.
  SetRandomSeed(11);
  float unit = RandomFloat();
  SetRandomSeed(11);
  EXPECT_EQ(BuiltinRandomSpread(1.0f, 0.5f), static_cast<float>(1.0 + 0.5 * (2.0 * unit - 1.0)));
}

TEST(BuiltinsMathTest, PixelToPointer) {
  TViewport view{0, 0, 640, 480};
  EXPECT_EQ(PixelToPointerX(0, view), -1.0f);
  EXPECT_EQ(PixelToPointerY(0, view), 1.0f);
  EXPECT_EQ(PixelToPointerX(320, view), 0.0f);
  EXPECT_EQ(PixelToPointerY(240, view), 0.0f);
  EXPECT_EQ(PixelToPointerX(5000, view), static_cast<float>(639.0 / 640 * 2 - 1));  // clamped
  EXPECT_EQ(PixelToPointerX(-20, view), -1.0f);
  TViewport letterbox{80, 10, 480, 460};
  EXPECT_EQ(PixelToPointerX(0, letterbox), -1.0f);  // left of the viewport clamps to its edge
  EXPECT_EQ(PixelToPointerX(320, letterbox), 0.0f);
  EXPECT_EQ(PixelToPointerY(240, letterbox), static_cast<float>((460.0 - 230) / 460 * 2 - 1));
  TViewport empty{0, 0, 0, 0};
  EXPECT_EQ(PixelToPointerX(0, empty), -1.0f);
  EXPECT_EQ(PixelToPointerY(0, empty), 1.0f);
}

}  // namespace
}  // namespace pel
