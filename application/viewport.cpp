/*
 * Chooses the aspect ratio to keep and fits the largest centred rectangle of that ratio into the
 * window, in whole pixels.
 */
#include "application/viewport.h"

#include <cmath>
#include <cstdint>

namespace pel {

int32_t RoundToInt(float value) {
  // NaN fails both comparisons below and would reach the integer cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // This is the largest float below 2^31, so whatever passes both limits fits the cast.
  if (value >= 2147483520.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  // The default rounding mode rounds halves to even (562.5 gives 562).
  return static_cast<int32_t>(std::nearbyint(value));
}

float ViewportAspect(uint8_t aspectMode, float customAspect, float previousAspect, int32_t width,
                     int32_t height) {
  switch (aspectMode) {
    case 0:
      return static_cast<float>(width) / static_cast<float>(height);
    case 1:
      return customAspect;
    case 2:
      return 4.0f / 3.0f;
    case 3:
      return 16.0f / 9.0f;
    default:
      return previousAspect;
  }
}

TViewportRect ComputeViewport(uint8_t aspectMode, float aspect, int32_t width, int32_t height) {
  TViewportRect view;
  if (aspectMode == 0) {
    view.Width = width;
    view.Height = height;
    return view;
  }
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // All in single precision, as the ratios are stored: 1000 / (16 / 9) is exactly 562.5 in float.
  if (aspect >= w / h) {
    // A 1000 x 1000 area at 16:9 gets height 562 and bottom 219, rounded from 562.5 and 218.75.
    const float viewHeight = w / aspect;
    view.Width = width;
    view.Height = RoundToInt(viewHeight);
    view.Bottom = RoundToInt((h - viewHeight) * 0.5f);
  } else {
    // A 1000 x 500 area at 4:3 gets width 667 and left 167.
    const float viewWidth = h * aspect;
    view.Width = RoundToInt(viewWidth);
    view.Height = height;
    view.Left = RoundToInt((w - viewWidth) * 0.5f);
  }
  return view;
}

}  // namespace pel
