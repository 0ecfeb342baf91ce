/*
 * Provides the vector, colour, matrix and scalar arithmetic used for rendering. A matrix is 16
 * floats in four groups of four, with the translation in elements 12 to 14, which is the
 * column-major layout OpenGL reads. MultiplyMatrix(a, b) applies a to a point before b, and
 * ComposeTransform depends on that order. Inversion and the determinant share the 3x3 minors.
 * Several functions test for zero or out-of-range input before they divide or convert.
 */
#include "render/math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace pel {

namespace {

// Copies the bytes because reading a float through an integer pointer is undefined behaviour.
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Determinant of a 3x3 matrix stored as three groups of three, expanded over the first element of each
// group down to 2x2 minors. The fixed expansion order keeps the rounding the same on every platform.
float Determinant3(const float a[9]) {
  return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[3] * (a[1] * a[8] - a[2] * a[7]) +
         a[6] * (a[1] * a[5] - a[2] * a[4]);
}

// The 3x3 minor of m that leaves out group `group` (elements 4*group .. 4*group+3) and position `pos`
// within every remaining group.
float Minor3(const TMatrix4& m, int group, int pos) {
  // For group 0 and position 0 this gathers elements 5, 6, 7, 9, 10, 11, 13, 14 and 15, in that
  // order.
  float a[9];
  int n = 0;
  for (int g = 0; g < 4; ++g) {
    if (g == group) continue;
    for (int p = 0; p < 4; ++p) {
      if (p == pos) continue;
      a[n++] = m.m[4 * g + p];
    }
  }
  return Determinant3(a);
}

}  // namespace

const TMatrix4 IdentityMatrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

float LengthVector3(const TVector3& v) {
  return std::sqrt(LengthSquaredVector3(v));
}

float LengthVector2(const TVector2& v) {
  return std::sqrt(v.x * v.x + v.y * v.y);
}

float DistanceVector2(const TVector2& a, const TVector2& b) {
  return LengthVector2(SubtractVector2(b, a));
}

void NormalizeVector3(TVector3& v) {
  float lengthSquared = LengthSquaredVector3(v);
  // A zero vector stays as it is instead of being divided by zero; so does one so small that its
  // squares underflow to 0. (3, 4, 0) has 25 here and becomes (0.6, 0.8, 0).
  if (lengthSquared == 0.0f) return;
  float inv = 1.0f / std::sqrt(lengthSquared);
  v.x *= inv;
  v.y *= inv;
  v.z *= inv;
}

void NormalizeVector2(TVector2& v) {
  float length = LengthVector2(v);
  if (length == 0.0f) return;
  float inv = 1.0f / length;
  v.x *= inv;
  v.y *= inv;
}

TVector3 TruncateVector3(const TVector3& v, float maxLength) {
  // Comparing squares spares the root for short vectors. Length 10 with a limit of 5 is scaled by
  // 0.5.
  if (LengthSquaredVector3(v) <= maxLength * maxLength) return v;
  return ScaleVector3(v, maxLength / LengthVector3(v));
}

bool IsZeroVector3(const TVector3& v) {
  // Tests bits, so a component of -0.0 counts as non-zero because of its sign bit.
  return (FloatBits(v.x) | FloatBits(v.y) | FloatBits(v.z)) == 0;
}

bool SameColor(const TColorRGBA& a, const TColorRGBA& b) {
  // Bitwise too: identical NaNs match, while 0.0 and -0.0 differ.
  return FloatBits(a.r) == FloatBits(b.r) && FloatBits(a.g) == FloatBits(b.g) &&
         FloatBits(a.b) == FloatBits(b.b) && FloatBits(a.a) == FloatBits(b.a);
}

uint32_t PackColor(const TColorRGBA& c) {
  // Clamp maps NaN to 1, so the conversion below always sees a value in 0..255.
  auto channel = [](float v) { return static_cast<uint32_t>(std::nearbyint(Clamp(v, 0.0f, 1.0f) * 255.0f)); };
  // Red takes the lowest byte, so opaque red packs to 0xFF0000FF.
  return channel(c.r) | channel(c.g) << 8 | channel(c.b) << 16 | channel(c.a) << 24;
}

TColorRGBA UnpackColor(uint32_t packed) {
  auto channel = [packed](int shift) { return static_cast<float>((packed >> shift) & 0xFF) / 255.0f; };
  return {channel(0), channel(8), channel(16), channel(24)};
}

TMatrix4 MultiplyMatrix(const TMatrix4& a, const TMatrix4& b) {
  TMatrix4 c;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Order matters: scale 2 times translation 5 leaves 5 in element 12, while translation times
      // scale gives 10.
      c.m[4 * i + j] = a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] + a.m[4 * i + 2] * b.m[8 + j] +
                       a.m[4 * i + 3] * b.m[12 + j];
    }
  }
  return c;
}

TMatrix4 ScaleTranslateMatrix(const TVector3& scale, const TVector3& translation) {
  TMatrix4 m = IdentityMatrix;
  m.m[0] = scale.x;
  m.m[5] = scale.y;
  m.m[10] = scale.z;
  m.m[12] = translation.x;
  m.m[13] = translation.y;
  m.m[14] = translation.z;
  return m;
}

TMatrix4 RotationXMatrix(float angle) {
  float s, c;
  SinCos(angle, s, c);
  TMatrix4 m = IdentityMatrix;
  // A positive angle in radians turns Y towards Z; the Y matrix turns Z towards X and the Z matrix
  // X towards Y.
  m.m[5] = c;
  m.m[6] = s;
  m.m[9] = -s;
  m.m[10] = c;
  return m;
}

TMatrix4 RotationYMatrix(float angle) {
  float s, c;
  SinCos(angle, s, c);
  TMatrix4 m = IdentityMatrix;
  m.m[0] = c;
  m.m[2] = -s;
  m.m[8] = s;
  m.m[10] = c;
  return m;
}

TMatrix4 RotationZMatrix(float angle) {
  float s, c;
  SinCos(angle, s, c);
  TMatrix4 m = IdentityMatrix;
  m.m[0] = c;
  m.m[1] = s;
  m.m[4] = -s;
  m.m[5] = c;
  return m;
}

TMatrix4 ComposeTransform(const TVector3& rotation, const TVector3& scale, const TVector3& translation) {
  TMatrix4 m = ScaleTranslateMatrix(scale, {0, 0, 0});
  // Scaling comes first, then X, Y and Z, and the translation last, so it is neither scaled nor
  // rotated. Zero angles skip their product.
  if (rotation.x != 0) m = MultiplyMatrix(m, RotationXMatrix(CyclesToRadians(rotation.x)));
  if (rotation.y != 0) m = MultiplyMatrix(m, RotationYMatrix(CyclesToRadians(rotation.y)));
  if (rotation.z != 0) m = MultiplyMatrix(m, RotationZMatrix(CyclesToRadians(rotation.z)));
  return MultiplyMatrix(m, ScaleTranslateMatrix({1, 1, 1}, translation));
}

float DeterminantMatrix(const TMatrix4& m) {
  // Expansion over elements 0, 4, 8, 12 with alternating signs.
  return m.m[0] * Minor3(m, 0, 0) - m.m[4] * Minor3(m, 1, 0) + m.m[8] * Minor3(m, 2, 0) -
         m.m[12] * Minor3(m, 3, 0);
}

void InvertMatrix(TMatrix4& m) {
  float d = DeterminantMatrix(m);
  // A matrix with no usable inverse, such as a scale with a zero component, becomes the identity.
  if (std::fabs(d) < 1E-40f) {
    m = IdentityMatrix;
    return;
  }
  TMatrix4 adjugate;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float minor = Minor3(m, i, j);
      // Swapping i and j transposes the cofactors, as the adjugate requires. The result needs its
      // own matrix because Minor3 still reads m.
      adjugate.m[4 * j + i] = ((i + j) & 1) ? -minor : minor;
    }
  }
  ScaleMatrix(adjugate, 1.0f / d);
  m = adjugate;
}

void ScaleMatrix(TMatrix4& m, float s) {
  for (float& e : m.m) e *= s;
}

float Smoothstep(float edge0, float edge1, float x) {
  // With equal edges one of these two returns always applies to an ordinary x, so the division
  // never sees 0. For edges 0 and 10, x = 2.5 gives t = 0.25 and a result of 0.15625.
  if (x < edge0) return 0.0f;
  if (x >= edge1) return 1.0f;
  float t = (x - edge0) / (edge1 - edge0);
  return t * t * (3.0f - 2.0f * t);
}

float Floor(float x) {
  return std::floor(x);
}

float Ceil(float x) {
  return std::ceil(x);
}

int32_t FloorToInt(float x) {
  // Rounds towards minus infinity, where a plain cast would truncate: -1.5 becomes -2, not -1.
  float f = std::floor(x);
  // 2^31 is exactly representable; anything at or beyond it (and NaN) is out of range.
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

float Power(float base, float exponent) {
  // Tested first, so even a base of 0 or NaN gives 1.
  if (exponent == 0.0f) return 1.0f;
  if (base == 0.0f && exponent > 0.0f) return 0.0f;
  double e = exponent;
  // The bound keeps the conversion to int64_t in range; larger exponents take the logarithm path.
  if (std::trunc(e) == e && std::fabs(e) <= 2147483648.0) {
    int64_t n = static_cast<int64_t>(e);
    double b = base;
    if (n < 0) {
      b = 1.0 / b;
      n = -n;
    }
    double result = 1.0;
    // Squares b for each binary digit of n and multiplies it in where the digit is 1: 3 to the 5th
    // takes 3, skips 9, then takes 81, giving 243.
    while (n > 0) {
      if (n & 1) result *= b;
      b *= b;
      n >>= 1;
    }
    return static_cast<float>(result);
  }
  // A negative base with a fractional exponent ends here and gives NaN, as its logarithm does.
  return static_cast<float>(std::exp(e * std::log(static_cast<double>(base))));
}

float Tangent(float x) {
  return std::sin(x) / std::cos(x);
}

float ArcSin(float x) {
  // The factored form loses less precision near 1 and -1 than 1 - x * x. Outside -1..1 the root,
  // and so the result, is NaN.
  return ArcTan2(x, std::sqrt((1.0f - x) * (1.0f + x)));
}

float ArcCos(float x) {
  return ArcTan2(std::sqrt((1.0f - x) * (1.0f + x)), x);
}

float ArcTan2(float y, float x) {
  return std::atan2(y, x);
}

float Log2(float x) {
  return static_cast<float>(std::log(x) * 1.4426950408889634);
}

void SinCos(float a, float& s, float& c) {
  s = std::sin(a);
  c = std::cos(a);
}

}  // namespace pel
