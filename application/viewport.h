// The application's viewport rule: the part of the window that keeps the project's aspect ratio
// (whole window, a custom ratio, 4:3 or 16:9), centred, with ties rounded to even. Pure computation with no
// OpenGL, shared by the application and the render-target code. Any thread.
#pragma once

#include <cstdint>

namespace pel {

struct TViewportRect {
  int32_t Left = 0;
  int32_t Bottom = 0;
  int32_t Width = 0;
  int32_t Height = 0;
};

// The ratio the viewport keeps: width / height for mode 0, customAspect for 1, 4:3 for 2, 16:9 for 3;
// any other mode keeps previousAspect.
float ViewportAspect(uint8_t aspectMode, float customAspect, float previousAspect, int32_t width,
                     int32_t height);
// The viewport of a width x height area for the ratio `aspect` in mode aspectMode (0 takes the whole area).
TViewportRect ComputeViewport(uint8_t aspectMode, float aspect, int32_t width, int32_t height);
// Nearest integer with ties to even; values that are not finite or do not fit give 0 or the nearest limit.
int32_t RoundToInt(float value);

}  // namespace pel
