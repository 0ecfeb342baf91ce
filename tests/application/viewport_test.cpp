// The viewport rule: the aspect-ratio modes, centring and ties to even.
#include "application/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pel {
namespace {

struct ViewportCase {
  uint8_t mode;
  float custom;
  int32_t width, height;
  float aspect;
  TViewportRect view;
};

TEST(Viewport, AspectModes) {
  const ViewportCase cases[] = {
      // Whole window.
      {0, 0, 800, 600, 800.0f / 600.0f, {0, 0, 800, 600}},
      // 16:9 in a square window: 562.5 rounds to even, the band is centred.
      {3, 0, 1000, 1000, 16.0f / 9.0f, {0, 219, 1000, 562}},
      // 16:9 in a wider window: pillars on both sides.
      {3, 0, 2000, 1000, 16.0f / 9.0f, {111, 0, 1778, 1000}},
      // 4:3 in 16:10 and in 5:4.
      {2, 0, 1280, 800, 4.0f / 3.0f, {107, 0, 1067, 800}},
      {2, 0, 1280, 1024, 4.0f / 3.0f, {0, 32, 1280, 960}},
      // A custom ratio equal to the window's takes the whole window.
      {1, 2.0f, 1000, 500, 2.0f, {0, 0, 1000, 500}},
      {1, 0.5f, 1000, 1000, 0.5f, {250, 0, 500, 1000}},
  };
  for (const ViewportCase& c : cases) {
    const float aspect = ViewportAspect(c.mode, c.custom, 1.0f, c.width, c.height);
    EXPECT_FLOAT_EQ(aspect, c.aspect) << int(c.mode) << " " << c.width << "x" << c.height;
    const TViewportRect view = ComputeViewport(c.mode, aspect, c.width, c.height);
    EXPECT_EQ(view.Left, c.view.Left) << int(c.mode) << " " << c.width << "x" << c.height;
    EXPECT_EQ(view.Bottom, c.view.Bottom) << int(c.mode) << " " << c.width << "x" << c.height;
    EXPECT_EQ(view.Width, c.view.Width) << int(c.mode) << " " << c.width << "x" << c.height;
    EXPECT_EQ(view.Height, c.view.Height) << int(c.mode) << " " << c.width << "x" << c.height;
  }
}

TEST(Viewport, UnknownModeKeepsThePreviousRatio) {
  EXPECT_FLOAT_EQ(ViewportAspect(7, 3.0f, 1.25f, 800, 600), 1.25f);
  const TViewportRect view = ComputeViewport(7, 1.25f, 1000, 1000);
  EXPECT_EQ(view.Width, 1000);
  EXPECT_EQ(view.Height, 800);
  EXPECT_EQ(view.Bottom, 100);
}

TEST(Viewport, RatiosFromDamagedDataStayInRange) {
  // A NaN or infinite ratio must not turn into an undefined integer conversion.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  TViewportRect view = ComputeViewport(1, nan, 800, 600);
  EXPECT_EQ(view.Width, 0);
  EXPECT_EQ(view.Height, 600);
  view = ComputeViewport(1, inf, 800, 600);
  EXPECT_EQ(view.Width, 800);
  EXPECT_EQ(view.Height, 0);
  EXPECT_EQ(RoundToInt(nan), 0);
  EXPECT_EQ(RoundToInt(inf), INT32_MAX);
  EXPECT_EQ(RoundToInt(-inf), INT32_MIN);
  EXPECT_EQ(RoundToInt(2.5f), 2);
  EXPECT_EQ(RoundToInt(3.5f), 4);
  EXPECT_EQ(RoundToInt(-0.5f), 0);
}

}  // namespace
}  // namespace pel
