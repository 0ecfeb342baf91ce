// Vector, colour, matrix and scalar functions over the value records of framework/types.h. Every other
// subsystem calls these instead of writing its own, so argument order, tie-breaks and what happens at zero
// are shared behaviour. Single precision unless a function says otherwise. Pure: any thread.
#pragma once

#include <cstdint>

#include "framework/types.h"

namespace pel {

// ---- Vectors (the digit says which record; in-place functions change their first argument) ----

inline TVector2 MakeVector2(float x, float y) {
  return {x, y};
}
inline TVector3 MakeVector3(float x, float y, float z) {
  return {x, y, z};
}
inline TVector4 MakeVector4(float x, float y, float z, float w) {
  return {x, y, z, w};
}

inline TVector3 AddVector3(const TVector3& a, const TVector3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline TVector2 AddVector2(const TVector2& a, const TVector2& b) {
  return {a.x + b.x, a.y + b.y};
}
inline void AddToVector2(TVector2& a, const TVector2& b) {
  a = AddVector2(a, b);
}
inline TVector3 SubtractVector3(const TVector3& a, const TVector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline TVector2 SubtractVector2(const TVector2& a, const TVector2& b) {
  return {a.x - b.x, a.y - b.y};
}
inline TVector3 ScaleVector3(const TVector3& v, float s) {
  return {v.x * s, v.y * s, v.z * s};
}
inline TVector2 ScaleVector2(const TVector2& v, float s) {
  return {v.x * s, v.y * s};
}
inline TVector3 DivideVector3(const TVector3& v, float s) {
  return {v.x / s, v.y / s, v.z / s};
}
// Component-wise product; applies a scale.
inline void MultiplyVector3(TVector3& a, const TVector3& b) {
  a.x *= b.x;
  a.y *= b.y;
  a.z *= b.z;
}
// Summed in the order x, y, z so every caller gets the same rounding.
inline float DotVector3(const TVector3& a, const TVector3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float DotVector2(const TVector2& a, const TVector2& b) {
  return a.x * b.x + a.y * b.y;
}
inline float LengthSquaredVector3(const TVector3& v) {
  return v.x * v.x + v.y * v.y + v.z * v.z;
}
float LengthVector3(const TVector3& v);
float LengthVector2(const TVector2& v);
// Length of b - a.
float DistanceVector2(const TVector2& a, const TVector2& b);
// A vector of squared length exactly 0 (negative zeros included) is left as it is.
void NormalizeVector3(TVector3& v);
void NormalizeVector2(TVector2& v);
// v when it is no longer than maxLength, else v scaled to that length. The zero vector never divides.
TVector3 TruncateVector3(const TVector3& v, float maxLength);
// All three components are the all-zero bit pattern; a negative zero does not count as zero.
bool IsZeroVector3(const TVector3& v);
// True when x, y and z all equal 1.0, so a scale step can be skipped.
inline bool IsUnitScale(const TVector3& v) {
  return v.x == 1.0f && v.y == 1.0f && v.z == 1.0f;
}
inline bool SameVector3(const TVector3& a, const TVector3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
// All four components equal as bit patterns (so NaN colours compare, and -0 differs from 0).
bool SameColor(const TColorRGBA& a, const TColorRGBA& b);
inline void SwapFloats(float& a, float& b) {
  float t = a;
  a = b;
  b = t;
}

// ---- Colours ----

// Packed colour: byte 0 (least significant) red, then green, blue, alpha, so its bytes in memory are the
// R, G, B, A that OpenGL reads as four unsigned bytes. Each component is clamped to 0..1, scaled by 255
// and rounded to nearest, ties to even.
uint32_t PackColor(const TColorRGBA& c);
TColorRGBA UnpackColor(uint32_t packed);

// ---- Matrices (OpenGL order: element 4 * column + row; points are column vectors) ----

extern const TMatrix4 IdentityMatrix;

// C[4i+j] = sum over k of A[4i+k] * B[4k+j]. Transforming by C is transforming by A first, then by B.
TMatrix4 MultiplyMatrix(const TMatrix4& a, const TMatrix4& b);
// M * (p, 1) without perspective division. Inline: the field evaluation of implicit surfaces calls it for
// every sample.
inline TVector3 TransformPoint(const TVector3& p, const TMatrix4& m) {
  const float* e = m.m;
  return {p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12], p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13],
          p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14]};
}
TMatrix4 ScaleTranslateMatrix(const TVector3& scale, const TVector3& translation);
// Right-handed rotations, angle in radians: a positive angle turns Y towards Z about X, Z towards X about
// Y and X towards Y about Z, as glRotatef does.
TMatrix4 RotationXMatrix(float angle);
TMatrix4 RotationYMatrix(float angle);
TMatrix4 RotationZMatrix(float angle);
// Scale, then rotate about X, Y and Z (rotation in turns), then translate. An axis whose angle is exactly 0
// is skipped so an unrotated transform stays bit-identical to a plain scale and translation.
TMatrix4 ComposeTransform(const TVector3& rotation, const TVector3& scale, const TVector3& translation);
float DeterminantMatrix(const TMatrix4& m);
// Replaces m by its inverse, or by the identity when the determinant is below 1E-40 in magnitude.
void InvertMatrix(TMatrix4& m);
void ScaleMatrix(TMatrix4& m, float s);

// ---- Angles ----

// Turns to radians through the double constant 2 pi, rounded to single.
inline float CyclesToRadians(float turns) {
  return static_cast<float>(turns * 6.283185307179586);
}

// ---- Scalars ----

inline float MinFloat(float a, float b) {
  return b > a ? a : b;
}
inline float MaxFloat(float a, float b) {
  return b >= a ? b : a;
}
inline int32_t MinInt(int32_t a, int32_t b) {
  return b < a ? b : a;
}
inline int32_t MaxInt(int32_t a, int32_t b) {
  return b > a ? b : a;
}
// The lower bound is tested first, so crossed bounds give lo; NaN gives hi.
inline float Clamp(float x, float lo, float hi) {
  return x < lo ? lo : (x <= hi ? x : hi);
}
float Smoothstep(float edge0, float edge1, float x);
float Floor(float x);
float Ceil(float x);
// Floor as a 32-bit integer. Values outside the integer range and NaN give INT32_MIN, the value the
// processor's own conversion yields, instead of undefined behaviour.
int32_t FloorToInt(float x);
// 0^0 = 1; integral exponents use repeated squaring (negative bases allowed); otherwise exp(e ln b), NaN
// for a negative base. Computed in double precision and rounded once.
float Power(float base, float exponent);
float Tangent(float x);
float ArcSin(float x);
float ArcCos(float x);
// Four-quadrant arc tangent in -pi..pi; (0, 0) gives 0.
float ArcTan2(float y, float x);
float Log2(float x);
void SinCos(float a, float& s, float& c);

}  // namespace pel
