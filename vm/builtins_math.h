// The numeric built-in functions of the script language that need more than a call into render/math.h:
// the double-precision wrappers, the rounding rules and the seed swap. Plain functions over floats and
// integers so they can be tested without a running script. Any thread (the seed has its own lock).
#pragma once

#include <cstdint>

namespace pel {

// Widened to double, the standard function applied, rounded back to single once.
float BuiltinSin(float x);
float BuiltinCos(float x);
float BuiltinExp(float x);
// Single-precision square root: NaN for negative x.
float BuiltinSqrt(float x);
// x with its sign bit cleared (so abs(-0) is +0 and abs(-NaN) is NaN).
float BuiltinAbs(float x);
// x - trunc(x) in double precision, keeping the sign of x; 0 from a magnitude of 2^52 up (infinities too).
float BuiltinFrac(float x);
// Nearest integer, ties to even, as a 64-bit value cut to its low 32 bits. NaN and magnitudes beyond the
// 64-bit range give 0, the low half of the processor's "integer indefinite" value.
int32_t BuiltinRound(float x);
// center + spread * (2 * RandomFloat - 1) in double precision, rounded once at the end.
float BuiltinRandomSpread(float center, float spread);
// Returns the previous shared seed (as an unsigned integer converted to float) and stores
// BuiltinRound (seed) in its place, so a script can replay a sequence and put the old seed back.
float BuiltinSwapRandomSeed(float seed);

// The window-pixel to pointer conversion of the application: the pixel is taken relative to the
// viewport, clamped into it, and mapped to -1..1 (x to the right, y upwards; the pixel row is counted
// downwards, so Top is the number of window rows above the viewport). A viewport of no pixels counts as
// one pixel wide or high so the result stays finite.
struct TViewport {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
};
float PixelToPointerX(int32_t px, const TViewport& view);
float PixelToPointerY(int32_t py, const TViewport& view);

}  // namespace pel
