// The pixel work of the bitmap producers, on buffers in memory and without OpenGL: convolution and blur,
// combining, distortion, scattered pixels, fractal noise and cell patterns. Buffers are in OpenGL row
// order (row 0 first), RGBA or RGB floats as each function says. Row work is split into bands on the task
// pool passed in; every value is computed from its own row and column only, so the result is the same
// whatever the number of processors. Called from the thread that owns the pool's batches (the main thread).
#pragma once

#include <cstdint>
#include <vector>

#include "framework/types.h"

namespace pel {

class TTasks;

// Runs fn(firstRow, rowCount) over bands that cover rows 0 .. rows - 1, on the pool and the calling thread.
void ForEachRowBand(TTasks* tasks, int32_t rows, void (*fn)(void* data, int32_t firstRow, int32_t rowCount),
                    void* data);
template <class Fn>
void ForEachRowBand(TTasks* tasks, int32_t rows, Fn& fn) {
  ForEachRowBand(
      tasks, rows,
      [](void* data, int32_t first, int32_t count) { (*static_cast<Fn*>(data))(first, count); }, &fn);
}

// A coordinate wrapped into 0 .. size - 1 (the same as masking with size - 1 when size is a power of two).
inline int32_t WrapCoordinate(int32_t value, int32_t size) {
  const int32_t r = value % size;
  return r < 0 ? r + size : r;
}

// ---- Rectangle ----

// The pixel rows and columns an area in -1..1 covers: each corner mapped to clamp((a + 1) / 2, 0, 1),
// ordered, and cut towards zero.
struct TPixelSpan {
  int32_t FirstColumn, Columns, FirstRow, Rows;
};
TPixelSpan RectSpan(const TRectF& area, int32_t width, int32_t height);
// Replaces the pixels of the span with the packed colour (RGBA bytes).
void FillSpan(uint8_t* pixels, int32_t width, const TPixelSpan& span, uint32_t packedColor);

// ---- Convolution and blur ----

// dst := for every pixel the kernel-weighted sum of the source pixels around it (dy outer, dx inner,
// kernel entries in that order), divided by `divisor`, plus `bias`; RGB floats, coordinates wrapped.
void Convolve(const float* src, float* dst, int32_t width, int32_t height, const float* kernel, int32_t kw,
              int32_t kh, float divisor, float bias, TTasks* tasks);

enum TKernelShape : uint8_t { ksBox = 0, ksTriangle = 1, ksBell = 2, ksInvertedTriangle = 3 };
// The 2r + 1 weights for d = -r .. r; unknown shapes give zeros.
std::vector<float> BlurKernel(int32_t radius, uint8_t shape);
// Direction 0 blurs vertically then horizontally (src is overwritten in between), 1 vertically only,
// anything else horizontally only. RGB floats; the weights are divided by their sum / amount.
void Blur(float* src, float* dst, int32_t width, int32_t height, int32_t radius, float amount, uint8_t shape,
          uint8_t direction, TTasks* tasks);

// ---- Combining and distortion ----

enum TCombineMode : uint8_t { cmAdd = 0, cmSubtract = 1, cmMultiply = 2 };
// b := a (+, -, *) b per channel over `pixels` RGBA floats; add and subtract clamp to 0..1. With
// skipAlpha the alpha of b stays.
void CombinePixels(const float* a, float* b, int64_t pixels, uint8_t mode, bool skipAlpha, TTasks* tasks);
// out(x, y) := image at (x + round(map.blue * width * amount), y + round(map.green * height * amount)),
// wrapped; RGBA floats of one size.
void DistortPixels(const float* image, const float* map, float* out, int32_t width, int32_t height, float amount,
                   TTasks* tasks);

// ---- Generators ----

// round(w * h * density / 4096) random pixels of value v in 0.2 .. 1 (colour channels as `channel`
// selects, alpha always), drawn from the shared twister seeded with `seed` (restored afterwards). Zeroed
// RGBA floats in, sequential: the draws depend on each other.
void ScatterPixels(float* pixels, int32_t width, int32_t height, int32_t density, uint8_t channel,
                   int32_t seed);

struct TNoiseSettings {
  int32_t StartOctave = 1;
  int32_t Octaves = 3;
  float Offset = 0.5f;
  float Persistence = 0.7f;
  float Z = 42;
  uint8_t Channel = 0;
  bool Tileable = false;
};
// Fractal simplex noise into the colour channels `Channel` selects; alpha stays. RGBA floats.
void NoisePixels(float* pixels, int32_t width, int32_t height, const TNoiseSettings& settings, TTasks* tasks);

struct TCellSettings {
  uint8_t PatternStyle = 0;
  uint8_t PointPlacement = 0;
  uint8_t DistanceMetric = 0;
  int32_t Seed = 42;
  int32_t BorderWidth = 2;
  int32_t PointCount = 10;
};
// Cell patterns around at most 64 feature points (placed with the shared seed's generator, seeded with
// Seed and restored afterwards). Writes every float of the RGBA buffer.
void CellPixels(float* pixels, int32_t width, int32_t height, const TCellSettings& settings, TTasks* tasks);

}  // namespace pel
