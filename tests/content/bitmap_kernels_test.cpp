#include "content/bitmap_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "content/bitmap_expression.h"
#include "framework/tasks.h"
#include "render/math.h"
#include "render/noise.h"
#include "render/random.h"
#include "tests/content/pixel_code.h"

namespace pel {
namespace {

// A reproducible RGB or RGBA float picture with every value different.
std::vector<float> TestPicture(int32_t w, int32_t h, int channels) {
  std::vector<float> p(static_cast<size_t>(w) * h * channels);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f;
  return p;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Every kernel on one processor and on a pool of nine, over sizes that split into uneven bands.
TEST(BitmapKernelsTest, SameResultOnOneProcessorAndOnThePool) {
  TTasks single(1);
  TTasks pool(9);
  for (auto [w, h] : {std::pair{64, 64}, std::pair{37, 53}, std::pair{5, 1}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const std::vector<float> rgb = TestPicture(w, h, 3);
    const std::vector<float> rgba = TestPicture(w, h, 4);
    auto both = [&](auto run) {
      std::vector<float> a = run(&single);
      std::vector<float> b = run(&pool);
      EXPECT_TRUE(SameBits(a, b));
    };
    const float kernel[9] = {0.1f, -0.2f, 0.3f, 0.4f, 1.5f, -0.6f, 0.7f, 0.8f, -0.9f};
    both([&](TTasks* tasks) {
      std::vector<float> dst(rgb.size());
      Convolve(rgb.data(), dst.data(), w, h, kernel, 3, 3, 2.5f, 0.1f, tasks);
      return dst;
    });
    for (uint8_t direction : {0, 1, 2}) {
      both([&](TTasks* tasks) {
        std::vector<float> src = rgb, dst(rgb.size());
        Blur(src.data(), dst.data(), w, h, 3, 1, ksBell, direction, tasks);
        return dst;
      });
    }
    both([&](TTasks* tasks) {
      std::vector<float> b = rgba;
      CombinePixels(TestPicture(h, w, 4).data(), b.data(), int64_t{w} * h, cmMultiply, false, tasks);
      return b;
    });
    both([&](TTasks* tasks) {
      std::vector<float> out(rgba.size());
      DistortPixels(rgba.data(), TestPicture(h, w, 4).data(), out.data(), w, h, 0.3f, tasks);
      return out;
    });
    for (bool tileable : {false, true}) {
      both([&](TTasks* tasks) {
        std::vector<float> out(rgba.size(), 0.0f);
        TNoiseSettings settings;
        settings.Tileable = tileable;
        NoisePixels(out.data(), w, h, settings, tasks);
        return out;
      });
    }
    for (uint8_t style = 0; style <= 5; ++style) {
      both([&](TTasks* tasks) {
        std::vector<float> out(rgba.size(), 0.0f);
        TCellSettings settings;
        settings.PatternStyle = style;
        settings.DistanceMetric = style % 5;
        settings.PointPlacement = style % 4;
        CellPixels(out.data(), w, h, settings, tasks);
        return out;
      });
    }
    both([&](TTasks* tasks) {
      std::vector<float> out = rgba;
      TPelComponentList code;
      WriteGradientCode(&code);
      RunPixelExpression(out.data(), w, h, &code, tasks);
      return out;
    });
  }
}

TEST(BitmapKernelsTest, ConvolveWrapsAroundTheEdgesInKernelOrder) {
  // A 4 x 3 picture with one lit pixel at (0, 0): a kernel that takes only the pixel to the right
  // (dx = +1) moves the light to the last column, wrapping; the divisor and bias apply afterwards.
  const int32_t w = 4, h = 3;
  std::vector<float> src(static_cast<size_t>(w) * h * 3, 0.0f);
  src[0] = 1;
  std::vector<float> dst(src.size());
  const float right[3] = {0, 0, 1};
  TTasks tasks(1);
  Convolve(src.data(), dst.data(), w, h, right, 3, 1, 2, 0.25f, &tasks);
  EXPECT_FLOAT_EQ(dst[3 * 3], 0.75f);  // pixel (3, 0), red
  EXPECT_FLOAT_EQ(dst[0], 0.25f);
  // Rows wrap the same way: the pixel below (dy = +1) of row 2 is row 0.
  const float below[3] = {0, 0, 1};
  Convolve(src.data(), dst.data(), w, h, below, 1, 3, 1, 0, &tasks);
  EXPECT_FLOAT_EQ(dst[3 * (2 * w)], 1);
}

TEST(BitmapKernelsTest, BlurKernelShapes) {
  const struct {
    uint8_t Shape;
    std::vector<float> Weights;
  } cases[] = {
      {ksBox, {1, 1, 1, 1, 1}},
      {ksTriangle, {0, 1, 2, 1, 0}},
      {ksInvertedTriangle, {2, 1, 0, 1, 2}},
      {ksBell, {Power(2.71f, -5.0f), Power(2.71f, -1.25f), 1, Power(2.71f, -1.25f), Power(2.71f, -5.0f)}},
  };
  for (const auto& c : cases) EXPECT_EQ(BlurKernel(2, c.Shape), c.Weights) << int(c.Shape);
  // One lit pixel spreads along its column (direction 1), its row (2) or both (0), wrapping at the edges.
  TTasks one(1);
  for (uint8_t direction : {0, 1, 2}) {
    std::vector<float> lit(8 * 8 * 3, 0.0f), out(lit.size());
    lit[3 * (0 * 8 + 0)] = 1;
    Blur(lit.data(), out.data(), 8, 8, 1, 3, ksBox, direction, &one);
    auto red = [&](int32_t x, int32_t y) { return out[3 * static_cast<size_t>(y * 8 + x)]; };
    const bool vertical = direction != 2, horizontal = direction != 1;
    EXPECT_EQ(red(0, 7) > 0, vertical) << int(direction);
    EXPECT_EQ(red(7, 0) > 0, horizontal) << int(direction);
    EXPECT_EQ(red(7, 7) > 0, vertical && horizontal) << int(direction);
    EXPECT_FLOAT_EQ(red(0, 0), 1);  // amount 3 over three weights of 1: each weight counts once
  }
  // A box of radius 0 copies the picture.
  const std::vector<float> rgb = TestPicture(8, 8, 3);
  std::vector<float> src = rgb, dst(rgb.size());
  TTasks tasks(1);
  Blur(src.data(), dst.data(), 8, 8, 0, 1, ksBox, 0, &tasks);
  EXPECT_TRUE(SameBits(dst, rgb));
}

TEST(BitmapKernelsTest, RectSpanOfTheDefaultAreaAndAReversedOne) {
  // x1 = 0.4 and x2 = 0.6 in single precision: trunc(64 * 0.4) = 25, trunc(64 * 0.2) = 12.
  for (TRectF area : {TRectF{-0.2f, -0.2f, 0.2f, 0.2f}, TRectF{0.2f, 0.2f, -0.2f, -0.2f}}) {
    const TPixelSpan span = RectSpan(area, 64, 64);
    EXPECT_EQ(span.FirstColumn, 25);
    EXPECT_EQ(span.Columns, 12);
    EXPECT_EQ(span.FirstRow, 25);
    EXPECT_EQ(span.Rows, 12);
  }
  // Corners beyond -1..1 are clamped to the bitmap.
  const TPixelSpan whole = RectSpan({-3, -3, 3, 3}, 10, 6);
  EXPECT_EQ(whole.Columns, 10);
  EXPECT_EQ(whole.Rows, 6);
}

TEST(BitmapKernelsTest, CombineModes) {
  TTasks tasks(1);
  const std::vector<float> a = {0.75f, 0.5f, 0.25f, 1, 0.2f, 0.9f, 0, 0.5f};
  const std::vector<float> b = {0.5f, 0.75f, 0.5f, 0.5f, 0.1f, 0.2f, 0.3f, 0.4f};
  const struct {
    uint8_t Mode;
    bool SkipAlpha;
    std::vector<float> Result;
  } cases[] = {
      {cmAdd, false, {1, 1, 0.75f, 1, 0.3f, 1.1f > 1 ? 1 : 1.1f, 0.3f, 0.9f}},
      // max(0, later - earlier)
      {cmSubtract, false, {0.25f, 0, 0, 0.5f, 0.1f, 0.7f, 0, 0.1f}},
      {cmMultiply, true, {0.375f, 0.375f, 0.125f, 0.5f, 0.2f * 0.1f, 0.9f * 0.2f, 0, 0.4f}},
      {7, false, b},
  };
  for (const auto& c : cases) {
    std::vector<float> out = b;
    CombinePixels(a.data(), out.data(), 2, c.Mode, c.SkipAlpha, &tasks);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.Result[i]) << int(c.Mode) << " " << i;
  }
}

TEST(BitmapKernelsTest, DistortMovesByBlueAndGreen) {
  TTasks tasks(1);
  const int32_t w = 4, h = 4;
  std::vector<float> image = TestPicture(w, h, 4);
  std::vector<float> map(image.size(), 0.0f);
  // Pixel (1, 2) looks 0.5 * 4 * 0.5 = 1 column right and 0.25 * 4 * 0.5 = 0.5 -> 0 (ties to even) rows up.
  map[4 * (2 * w + 1) + 2] = 0.5f;
  map[4 * (2 * w + 1) + 1] = 0.25f;
  // Pixel (3, 3) looks 1.5 -> 2 columns right, wrapping to column 1.
  map[4 * (3 * w + 3) + 2] = 0.75f;
  std::vector<float> out(image.size());
  DistortPixels(image.data(), map.data(), out.data(), w, h, 0.5f, &tasks);
  EXPECT_EQ(std::memcmp(&out[4 * (2 * w + 1)], &image[4 * (2 * w + 2)], 16), 0);
  EXPECT_EQ(std::memcmp(&out[4 * (3 * w + 3)], &image[4 * (3 * w + 1)], 16), 0);
  EXPECT_EQ(std::memcmp(&out[0], &image[0], 16), 0);
}

TEST(BitmapKernelsTest, ScatterPlotsTheDensityAndRestoresTheSeed) {
  SetRandomSeed(1234);
  std::vector<float> pixels(64 * 64 * 4, 0.0f);
  ScatterPixels(pixels.data(), 64, 64, 10, 2, 42);
  EXPECT_EQ(GetRandomSeed(), 1234u);
  int lit = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i + 3] == 0) continue;
    ++lit;
    EXPECT_GE(pixels[i + 3], 0.2f);
    EXPECT_EQ(pixels[i + 1], pixels[i + 3]);  // channel 2 is green
    EXPECT_EQ(pixels[i], 0);
    EXPECT_EQ(pixels[i + 2], 0);
  }
  // round(4096 / 4096 * 10) = 10 draws; some may land on the same pixel.
  EXPECT_GE(lit, 8);
  EXPECT_LE(lit, 10);
}

TEST(BitmapKernelsTest, NoiseLeavesAlphaAndFollowsTheFormula) {
  TTasks tasks(1);
  const int32_t w = 16, h = 8;
  std::vector<float> pixels(static_cast<size_t>(w) * h * 4, 0.0f);
  TNoiseSettings settings;
  settings.Channel = 1;
  NoisePixels(pixels.data(), w, h, settings, &tasks);
  // Pixel (3, 2): x = 3 steps of 1/16, y = 2 steps of 1/8; three octaves from 1 with persistence 0.7.
  const float x = 0.0625f + 0.0625f + 0.0625f, y = 0.125f + 0.125f;
  float v = 0.5f;
  for (int k = 1; k <= 3; ++k) {
    const float e = Power(2, static_cast<float>(k));
    v += SimplexNoise3(x * e, y * e, static_cast<float>(3 * k) + 42) * Power(0.7f, static_cast<float>(k - 1));
  }
  const float* p = &pixels[4 * (2 * w + 3)];
  EXPECT_EQ(p[0], v);  // the factor is 1 for the default offset
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 0);
  for (size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 0);
}

TEST(BitmapKernelsTest, CellsPlacementOneAlwaysUsesFourPoints) {
  TTasks tasks(1);
  const int32_t w = 32, h = 32;
  auto colours = [&](int32_t pointCount) {
    std::vector<float> pixels(static_cast<size_t>(w) * h * 4);
    TCellSettings settings;
    settings.PointPlacement = 1;
    settings.PointCount = pointCount;
    settings.BorderWidth = 0;
    CellPixels(pixels.data(), w, h, settings, &tasks);
    return pixels;
  };
  const std::vector<float> four = colours(4);
  EXPECT_TRUE(SameBits(colours(1), four));
  EXPECT_TRUE(SameBits(colours(200), four));
  // Four cells, each coloured by its point: count the distinct colours.
  std::vector<std::vector<float>> distinct;
  for (size_t i = 0; i < four.size(); i += 4) {
    std::vector<float> c(four.begin() + static_cast<long>(i), four.begin() + static_cast<long>(i) + 4);
    EXPECT_EQ(c[3], 1);
    if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
  }
  EXPECT_EQ(distinct.size(), 4u);
}

TEST(BitmapKernelsTest, CellsWithoutPointsOrAboveSixtyFourDoNotFail) {
  TTasks tasks(2);
  std::vector<float> pixels(16 * 16 * 4, -1.0f);
  TCellSettings settings;
  for (int32_t count : {0, -5, 64, 1000}) {
    settings.PointCount = count;
    settings.PatternStyle = 2;
    CellPixels(pixels.data(), 16, 16, settings, &tasks);
    EXPECT_EQ(pixels[3], 1);
  }
}

TEST(BitmapKernelsTest, ExpressionSeesXAndYAcrossTheBitmap) {
  TTasks tasks(3);
  const int32_t w = 5, h = 3;
  std::vector<float> pixels(static_cast<size_t>(w) * h * 4, 0.0f);
  TPelComponentList code;
  WriteGradientCode(&code);
  RunPixelExpression(pixels.data(), w, h, &code, &tasks);
  // Red = X, green = Y, blue kept, alpha = 1: X steps by 1/4 along a row, Y is row / 2.
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const float* p = &pixels[4 * static_cast<size_t>(y * w + x)];
      EXPECT_NEAR(p[0], x * 0.25f, 1e-6f);
      EXPECT_EQ(p[1], static_cast<float>(y) * 0.5f);
      EXPECT_EQ(p[2], 0);
      EXPECT_EQ(p[3], 1);
    }
  }
}

}  // namespace
}  // namespace pel
