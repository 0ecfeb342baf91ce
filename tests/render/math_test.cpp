/*
 * Checks the vector, colour, matrix and scalar helpers against values worked out by hand, mostly
 * as tables of cases run through a loop. Results that carry rounding are compared with a
 * tolerance, while edge cases such as negative zero, NaN and singular matrices are compared
 * exactly. Matrix conventions are tested by sending a point through a matrix and looking at where
 * it lands. No test leaves state behind for another, so they can run in any order.
 */
#include "render/math.h"
#include "tests/support/expect_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace pel {
namespace {

using test::ExpectMatrix;

void ExpectVector(const TVector3& actual, const TVector3& expected, float tolerance = 1e-6f) {
  test::ExpectVector(actual, expected, tolerance);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Stricter than comparing floats: 0 and -0 differ here, while a NaN matches an identical NaN.
bool BitEqual(const TMatrix4& a, const TMatrix4& b) {
  return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

TEST(VectorTest, NormalizeLeavesZeroVectorsAndScalesOthers) {
  struct Case {
    TVector3 in, out;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{0, 0, -0.0f}, {0, 0, -0.0f}},
      {{3, 0, 4}, {0.6f, 0, 0.8f}},
      {{0, -2, 0}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    TVector3 v = c.in;
    NormalizeVector3(v);
    ExpectVector(v, c.out);
    // 0 and -0 compare equal, so only the sign bit shows that a zero vector comes back untouched.
    EXPECT_EQ(std::signbit(v.z), std::signbit(c.out.z));
  }
  TVector2 zero{0, 0}, v{0, 5};
  NormalizeVector2(zero);
  NormalizeVector2(v);
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.y, 0);
  EXPECT_FLOAT_EQ(v.y, 1);
}

TEST(VectorTest, TruncateLimitsLengthWithoutDividingByZero) {
  struct Case {
    TVector3 in;
    float maxLength;
    TVector3 out;
  } cases[] = {
      {{3, 0, 4}, 10, {3, 0, 4}},  // shorter: unchanged
      {{3, 0, 4}, 5, {3, 0, 4}},   // exactly as long: unchanged
      {{3, 0, 4}, 2.5f, {1.5f, 0, 2}}, {{3, 0, 4}, 0, {0, 0, 0}}, {{0, 0, 0}, 0, {0, 0, 0}},
  };
  // The vector (3,0,4) has length 5, so a limit of 2.5 halves it. The zero vector with limit 0 is
  // the case where a plain division would be 0/0, which the NaN check below would catch.
  for (const Case& c : cases) {
    TVector3 v = TruncateVector3(c.in, c.maxLength);
    ExpectVector(v, c.out);
    EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z));
  }
}

TEST(VectorTest, ComparisonsWorkOnBitPatterns) {
  EXPECT_TRUE(IsZeroVector3({0, 0, 0}));
  EXPECT_FALSE(IsZeroVector3({0, -0.0f, 0}));  // negative zero counts as non-zero
  EXPECT_FALSE(IsZeroVector3({0, 0, 1e-30f}));
  EXPECT_TRUE(IsUnitScale({1, 1, 1}));
  // The literal becomes the next float above 1, so there is no tolerance at all.
  EXPECT_FALSE(IsUnitScale({1, 1, 1.0000001f}));
  EXPECT_TRUE(SameVector3({0, 1, 2}, {-0.0f, 1, 2}));  // float equality, not bits
  // NaN never equals itself as a float; equal bits are what make these colours the same.
  EXPECT_TRUE(SameColor({kNaN, 0, 0, 1}, {kNaN, 0, 0, 1}));
  EXPECT_FALSE(SameColor({0, 0, 0, 1}, {-0.0f, 0, 0, 1}));
}

TEST(VectorTest, Arithmetic) {
  ExpectVector(AddVector3({1, 2, 3}, {4, 5, 6}), {5, 7, 9});
  ExpectVector(SubtractVector3({1, 2, 3}, {4, 5, 6}), {-3, -3, -3});
  ExpectVector(DivideVector3({2, 4, 6}, 2), {1, 2, 3});
  TVector3 scaled{1, 2, 3};
  // Works in place and per component, unlike the helpers above, which return a new vector.
  MultiplyVector3(scaled, {2, 0.5f, -1});
  ExpectVector(scaled, {2, 1, -3});
  EXPECT_FLOAT_EQ(DotVector3({1, 2, 3}, {4, 5, 6}), 32);
  // 4 + 9 + 36 = 49, whose root is 7.
  EXPECT_FLOAT_EQ(LengthVector3({2, 3, 6}), 7);
  EXPECT_FLOAT_EQ(DistanceVector2({1, 1}, {4, 5}), 5);
  TVector2 acc{1, 2};
  AddToVector2(acc, {0.5f, -2});
  EXPECT_FLOAT_EQ(acc.x, 1.5f);
  EXPECT_FLOAT_EQ(acc.y, 0);
  float a = 1, b = 2;
  SwapFloats(a, b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
}

TEST(ColorTest, PackClampsRoundsToEvenAndStoresRgbaInMemoryOrder) {
  struct Case {
    TColorRGBA in;
    uint8_t bytes[4];
  } cases[] = {
      {{1, 0.5f, 0, 2}, {255, 128, 0, 255}},                 // 127.5 rounds to even 128, alpha clamped
      {{-1, 1.5f / 255, 2.5f / 255, 0.25f}, {0, 2, 2, 64}},  // 1.5 -> 2, 2.5 -> 2, 63.75 -> 64
      {{kNaN, 0, 0, 0}, {255, 0, 0, 0}},                     // NaN takes the upper bound
  };
  for (const Case& c : cases) {
    uint32_t packed = PackColor(c.in);
    uint8_t bytes[4];
    // Copying the bytes out shows their order in memory, which is what a vertex array of packed
    // colours depends on.
    std::memcpy(bytes, &packed, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], c.bytes[i]) << "byte " << i;
  }
  // Together with the byte order checked above, this holds only on a little-endian machine.
  EXPECT_EQ(PackColor({1, 0, 0, 0}), 0x000000FFu);  // red in the least significant byte
  TColorRGBA back = UnpackColor(PackColor({1, 0.5f, 0, 2}));
  EXPECT_EQ(back.r, 1.0f);
  // Packing loses precision: 0.5 was stored as 128 and does not come back as exactly 0.5.
  EXPECT_EQ(back.g, 128.0f / 255.0f);
  EXPECT_EQ(back.b, 0.0f);
  EXPECT_EQ(back.a, 1.0f);
}

TEST(MatrixTest, MultiplyAppliesTheFirstArgumentFirst) {
  TMatrix4 scale = ScaleTranslateMatrix({2, 2, 2}, {0, 0, 0});
  TMatrix4 move = ScaleTranslateMatrix({1, 1, 1}, {1, 0, 0});
  // Scale first, then move: (1,0,0) -> (2,0,0) -> (3,0,0). The other order gives (4,0,0).
  ExpectVector(TransformPoint({1, 0, 0}, MultiplyMatrix(scale, move)), {3, 0, 0});
  ExpectVector(TransformPoint({1, 0, 0}, MultiplyMatrix(move, scale)), {4, 0, 0});
  // Element formula C[4i+j] = sum A[4i+k] B[4k+j] on a non-symmetric pair.
  TMatrix4 a, b;
  // The entries are small whole numbers, 1 to 16 in a and -2 to 2 in b, so each sum is exact in
  // float and can be compared without a tolerance.
  for (int n = 0; n < 16; ++n) {
    a.m[n] = static_cast<float>(n + 1);
    b.m[n] = static_cast<float>((n * 7) % 5 - 2);
  }
  TMatrix4 c = MultiplyMatrix(a, b);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[4 * i + k] * b.m[4 * k + j];
      EXPECT_EQ(c.m[4 * i + j], sum);
    }
  EXPECT_TRUE(BitEqual(MultiplyMatrix(a, IdentityMatrix), a));
}

TEST(MatrixTest, RotationsAreRightHanded) {
  // Angles are given in cycles, so 0.25 is a quarter turn of 90 degrees.
  const float q = CyclesToRadians(0.25f);
  struct Case {
    TMatrix4 m;
    TVector3 in, out;
  } cases[] = {
      {RotationXMatrix(q), {0, 1, 0}, {0, 0, 1}},  // Y towards Z
      {RotationYMatrix(q), {0, 0, 1}, {1, 0, 0}},  // Z towards X
      {RotationZMatrix(q), {1, 0, 0}, {0, 1, 0}},  // X towards Y
  };
  for (const Case& c : cases) {
    ExpectVector(TransformPoint(c.in, c.m), c.out);
    EXPECT_EQ(c.m.m[15], 1.0f);
  }
  EXPECT_EQ(CyclesToRadians(1.0f), static_cast<float>(6.283185307179586));
}

TEST(MatrixTest, ComposeTransformScalesRotatesThenTranslates) {
  ExpectVector(TransformPoint({0, 1, 0}, ComposeTransform({0.25f, 0, 0}, {1, 1, 1}, {0, 0, 0})), {0, 0, 1});
  // Scale x by 2, quarter turn about Z, move by (10, 0, 0): (1,0,0) -> (2,0,0) -> (0,2,0) -> (10,2,0).
  ExpectVector(TransformPoint({1, 0, 0}, ComposeTransform({0, 0, 0.25f}, {2, 1, 1}, {10, 0, 0})), {10, 2, 0});
  // X then Y: (0,1,0) -> (0,0,1) about X -> (1,0,0) about Y.
  ExpectVector(TransformPoint({0, 1, 0}, ComposeTransform({0.25f, 0.25f, 0}, {1, 1, 1}, {0, 0, 0})),
               {1, 0, 0});
  // No rotation is bit-identical to the plain scale-translate matrix.
  EXPECT_TRUE(BitEqual(ComposeTransform({0, 0, 0}, {2, 3, 4}, {5, 6, 7}),
                       ScaleTranslateMatrix({2, 3, 4}, {5, 6, 7})));
}

TEST(MatrixTest, InvertMatrix) {
  // Undoing a pure translation only negates the offset.
  TMatrix4 translation = ScaleTranslateMatrix({1, 1, 1}, {3, -4, 5});
  InvertMatrix(translation);
  ExpectMatrix(translation, ScaleTranslateMatrix({1, 1, 1}, {-3, 4, -5}));

  // A zero scale on y makes the determinant 0. InvertMatrix then gives the identity instead of
  // dividing by it.
  TMatrix4 singular = ScaleTranslateMatrix({1, 0, 1}, {1, 2, 3});
  InvertMatrix(singular);
  EXPECT_TRUE(BitEqual(singular, IdentityMatrix));
  // This determinant is not zero but still too small, so it is treated as singular too.
  TMatrix4 tiny = ScaleTranslateMatrix({1e-14f, 1e-14f, 1e-14f}, {0, 0, 0});  // determinant 1e-42
  InvertMatrix(tiny);
  EXPECT_TRUE(BitEqual(tiny, IdentityMatrix));

  TMatrix4 general = ComposeTransform({0.1f, 0.2f, 0.3f}, {2, 0.5f, 3}, {1, 2, 3});
  TMatrix4 inverse = general;
  InvertMatrix(inverse);
  ExpectMatrix(MultiplyMatrix(general, inverse), IdentityMatrix);
  // Rotation and translation leave the determinant alone, so only the scales count: 2 * 0.5 * 3 =
  // 3.
  EXPECT_NEAR(DeterminantMatrix(general), 3.0f, 1e-5f);
  TMatrix4 doubled = general;
  ScaleMatrix(doubled, 2);
  // ScaleMatrix multiplies all four rows, so the determinant grows by 2 to the fourth power: 3 *
  // 16 = 48.
  EXPECT_NEAR(DeterminantMatrix(doubled), 48.0f, 1e-3f);
}

TEST(ScalarTest, MinMaxClampSmoothstep) {
  EXPECT_EQ(MinFloat(1, 2), 1);
  EXPECT_EQ(MaxFloat(1, 2), 2);
  EXPECT_TRUE(std::isnan(MinFloat(1, kNaN)));  // b > a false: b
  EXPECT_EQ(MaxFloat(1, kNaN), 1);             // b >= a false: a
  EXPECT_EQ(MinInt(-3, 2), -3);
  EXPECT_EQ(MaxInt(-3, 2), 2);
  // With the bounds reversed, as in (5, 10, 0), the lower bound wins and gives 10. NaN ends up at
  // the upper bound.
  struct ClampCase {
    float x, lo, hi, out;
  } clamps[] = {{-1, 0, 1, 0}, {0.5f, 0, 1, 0.5f}, {2, 0, 1, 1}, {5, 10, 0, 10}, {kNaN, 0, 1, 1}};
  for (const ClampCase& c : clamps) EXPECT_EQ(Clamp(c.x, c.lo, c.hi), c.out);
  // The curve is t * t * (3 - 2t), with t the position between the edges. For t = 0.25 that is
  // 0.0625 * 2.5 = 0.15625.
  struct SmoothCase {
    float e0, e1, x, out;
  } smooth[] = {{0, 1, 0.5f, 0.5f}, {0, 1, 1, 1}, {0, 1, -0.1f, 0}, {0, 1, 0.25f, 0.15625f}, {2, 4, 3, 0.5f}};
  for (const SmoothCase& c : smooth) EXPECT_EQ(Smoothstep(c.e0, c.e1, c.x), c.out);
}

TEST(ScalarTest, Power) {
  // Whole exponents work with a negative base, and an exponent of 0 gives 1 even for NaN.
  struct Case {
    float base, exponent, out;
  } cases[] = {
      {0, 0, 1},       {0, 2, 0},    {-2, 3, -8},   {2, -2, 0.25f},
      {-2, -1, -0.5f}, {9, 0.5f, 3}, {2, 10, 1024}, {kNaN, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(Power(c.base, c.exponent), c.out) << c.base << "^" << c.exponent;
  // A negative base with a fractional exponent has no real result.
  EXPECT_TRUE(std::isnan(Power(-2, 0.5f)));
  EXPECT_EQ(Power(1, 2147483648.0f), 1);  // integral path at the limit
  EXPECT_EQ(Power(-1, 2147483648.0f), 1);
}

TEST(ScalarTest, RoundingAndTrigonometry) {
  struct RoundCase {
    // The -1.5 row tells rounding down from dropping the fraction, which would give -1.
    float x, floor, ceil;
  } rounds[] = {{1.5f, 1, 2}, {-1.5f, -2, -1}, {-2, -2, -2}, {0.0f, 0, 0}};
  for (const RoundCase& c : rounds) {
    EXPECT_EQ(Floor(c.x), c.floor);
    EXPECT_EQ(Ceil(c.x), c.ceil);
    EXPECT_EQ(FloorToInt(c.x), static_cast<int32_t>(c.floor));
  }
  // Values that don't fit in 32 bits, and NaN, all become INT32_MIN. The last of these three
  // checks is different: -2147483648 does fit and is its own floor.
  EXPECT_EQ(FloorToInt(3e9f), INT32_MIN);
  EXPECT_EQ(FloorToInt(kNaN), INT32_MIN);
  EXPECT_EQ(FloorToInt(-2147483648.0f), INT32_MIN);
  EXPECT_EQ(ArcTan2(0, 0), 0);
  // The arguments are y, then x. The point (-1, 1) lies at 135 degrees, which a plain arctangent
  // of y/x would miss.
  EXPECT_NEAR(ArcTan2(1, -1), 3 * M_PI / 4, 1e-6);
  EXPECT_NEAR(ArcSin(1), M_PI / 2, 1e-6);
  EXPECT_NEAR(ArcSin(-0.5f), -M_PI / 6, 1e-6);
  EXPECT_NEAR(ArcCos(-1), M_PI, 1e-6);
  EXPECT_NEAR(ArcCos(0.5f), M_PI / 3, 1e-6);
  EXPECT_NEAR(Tangent(static_cast<float>(M_PI / 4)), 1, 1e-6);
  EXPECT_FLOAT_EQ(Log2(8), 3);
  float s, c;
  // The sine comes out first, then the cosine; at 30 degrees the two differ, so a swap would fail.
  SinCos(static_cast<float>(M_PI / 6), s, c);
  EXPECT_NEAR(s, 0.5, 1e-7);
  EXPECT_NEAR(c, std::sqrt(3.0) / 2, 1e-7);
}

}  // namespace
}  // namespace pel
