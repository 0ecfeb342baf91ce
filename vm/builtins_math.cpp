#include "vm/builtins_math.h"

#include <cmath>
#include <cstring>

#include "render/random.h"

namespace pel {

float BuiltinSin(float x) {
  return static_cast<float>(std::sin(static_cast<double>(x)));
}

float BuiltinCos(float x) {
  return static_cast<float>(std::cos(static_cast<double>(x)));
}

float BuiltinExp(float x) {
  return static_cast<float>(std::exp(static_cast<double>(x)));
}

float BuiltinSqrt(float x) {
  return std::sqrt(x);
}

float BuiltinAbs(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= 0x7fffffffu;
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}

float BuiltinFrac(float x) {
  double d = x;
  // From 2^52 on every double is integral; infinities land here too instead of giving NaN.
  if (std::fabs(d) >= 4503599627370496.0) return 0.0f;
  return static_cast<float>(d - std::trunc(d));
}

int32_t BuiltinRound(float x) {
  // rint follows the current rounding mode, which the player never changes from round-to-nearest-even.
  double r = std::rint(static_cast<double>(x));
  if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(r))));
}

float BuiltinRandomSpread(float center, float spread) {
  double unit = RandomFloat();
  return static_cast<float>(static_cast<double>(center) + static_cast<double>(spread) * (2.0 * unit - 1.0));
}

float BuiltinSwapRandomSeed(float seed) {
  uint32_t previous = GetRandomSeed();
  SetRandomSeed(static_cast<uint32_t>(BuiltinRound(seed)));
  return static_cast<float>(previous);
}

namespace {

// Clamps the offset into 0 .. extent - 1 (upper bound first, so a degenerate extent still yields 0).
int32_t ClampIntoView(int64_t offset, int32_t extent) {
  if (offset > extent - 1) offset = extent - 1;
  if (offset < 0) offset = 0;
  return static_cast<int32_t>(offset);
}

}  // namespace

float PixelToPointerX(int32_t px, const TViewport& view) {
  int32_t width = view.Width > 0 ? view.Width : 1;
  int32_t x = ClampIntoView(static_cast<int64_t>(px) - view.Left, width);
  return static_cast<float>(static_cast<double>(x) / width * 2.0 - 1.0);
}

float PixelToPointerY(int32_t py, const TViewport& view) {
  int32_t height = view.Height > 0 ? view.Height : 1;
  int32_t y = ClampIntoView(static_cast<int64_t>(py) - view.Top, height);
  return static_cast<float>(static_cast<double>(height - y) / height * 2.0 - 1.0);
}

}  // namespace pel
