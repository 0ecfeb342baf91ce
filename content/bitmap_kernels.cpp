// Sections: bands on the task pool; rectangle; convolution and blur; combine and distort; scattered
// pixels; noise; cells.
#include "content/bitmap_kernels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "framework/tasks.h"
#include "render/math.h"
#include "render/noise.h"
#include "render/random.h"

namespace pel {

// ---- Bands ----

namespace {

struct TBand {
  int32_t First;
  int32_t Count;
};

// Rounds to the nearest integer, ties to even, as the processor's conversion does; values beyond the
// 32-bit range and NaN give INT32_MIN like that conversion, without undefined behaviour.
int32_t RoundToInt(float value) {
  const double r = std::nearbyint(static_cast<double>(value));
  // Both bounds are exact in double, while a float would round 2147483647 up to 2147483648.
  // Writing the test as a negation makes NaN fail it as well.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
  return static_cast<int32_t>(r);
}

}  // namespace

// Splits the rows into consecutive bands and calls fn once for each. The calls may run at the same
// time and in any order, so fn may write only to its own rows unless it takes a lock.
void ForEachRowBand(TTasks* tasks, int32_t rows, void (*fn)(void* data, int32_t firstRow, int32_t rowCount),
                    void* data) {
  if (rows <= 0) return;
  // A few bands per processor, so that a slow band does not hold up the rest.
  const int32_t bandCount = MinInt(rows, tasks->ProcessorCount * 4);
  std::vector<TBand> bands(static_cast<size_t>(bandCount));
  const int32_t perBand = rows / bandCount;
  // The first `extra` bands take one row more: 10 rows in 4 bands become 3, 3, 2 and 2.
  const int32_t extra = rows % bandCount;
  int32_t first = 0;
  for (int32_t i = 0; i < bandCount; ++i) {
    bands[static_cast<size_t>(i)] = {first, perBand + (i < extra ? 1 : 0)};
    first += bands[static_cast<size_t>(i)].Count;
  }
  // The bands, this lambda and usually the caller's job are locals, so RunItems must not return
  // before the last band is done.
  auto run = [fn, data](TBand& band) { fn(data, band.First, band.Count); };
  tasks->RunItems(bands.data(), bandCount, run);
}

// ---- Rectangle ----

TPixelSpan RectSpan(const TRectF& area, int32_t width, int32_t height) {
  // Maps -1..1 to 0..1 and cuts off what lies outside. On a width of 256, x from -0.5 to 0.5
  // becomes 0.25 to 0.75, which is first column 64 and 128 columns.
  auto map = [](float a) { return Clamp((a + 1) * 0.5f, 0, 1); };
  float x1 = map(area.x1), y1 = map(area.y1), x2 = map(area.x2), y2 = map(area.y2);
  // Swapped corners are put in order so that the row and column counts cannot be negative.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  TPixelSpan span;
  // Start and length are truncated separately, which keeps the span inside the image but can drop
  // a pixel at the far edge: height 2 with y from 0.25 to 1 gives row 0 and one row.
  span.FirstRow = static_cast<int32_t>(h * y1);
  span.Rows = static_cast<int32_t>(h * (y2 - y1));
  span.FirstColumn = static_cast<int32_t>(w * x1);
  span.Columns = static_cast<int32_t>(w * (x2 - x1));
  return span;
}

// Writes each pixel as one 32-bit word in the machine's byte order, so the caller must pack the
// colour to match. There is no bounds check: the span must lie inside the image, as one from
// RectSpan for the same size does.
void FillSpan(uint8_t* pixels, int32_t width, const TPixelSpan& span, uint32_t packedColor) {
  auto* words = reinterpret_cast<uint32_t*>(pixels);
  for (int32_t y = span.FirstRow; y < span.FirstRow + span.Rows; ++y) {
    uint32_t* row = words + static_cast<int64_t>(y) * width + span.FirstColumn;
    for (int32_t x = 0; x < span.Columns; ++x) row[x] = packedColor;
  }
}

// ---- Convolution and blur ----

namespace {

// Shared by the bands, which only read it. Src and Dst hold three floats a pixel and must not
// overlap, since one band reads source rows at the positions where another writes.
struct TConvolveJob {
  const float* Src;
  float* Dst;
  int32_t Width;
  int32_t Height;
  const float* Kernel;
  int32_t KernelWidth;
  int32_t KernelHeight;
  float Divisor;
  float Bias;
};

// sum[i] += weight * from[i]: one kernel entry over a whole row, each value's sum in kernel order.
void MultiplyAdd(float* __restrict sum, const float* __restrict from, float weight, size_t count) {
  for (size_t i = 0; i < count; ++i) sum[i] += weight * from[i];
}

void Scale(float* __restrict dst, const float* __restrict sum, float divisor, float bias, size_t count) {
  for (size_t i = 0; i < count; ++i) dst[i] = sum[i] / divisor + bias;
}

// The row with `pad` wrapped pixels on each side.
void PadRow(const float* row, int32_t w, int32_t pad, float* padded) {
  // Pixel i of the row lands at place i + pad, at 12 bytes for three floats. A row 0 1 2 3 with
  // pad 1 becomes 3 0 1 2 3 0.
  std::memcpy(padded + 3 * static_cast<size_t>(pad), row, 12 * static_cast<size_t>(w));
  for (int32_t i = -pad; i < 0; ++i) std::memcpy(padded + 3 * (i + pad), row + 3 * WrapCoordinate(i, w), 12);
  for (int32_t i = w; i < w + pad; ++i)
    std::memcpy(padded + 3 * static_cast<size_t>(i + pad), row + 3 * WrapCoordinate(i, w), 12);
}

// One band of output rows. Each source row is copied once per kernel row into a padded row with the
// wrapped pixels on both sides, so that every kernel column is one contiguous multiply-add over the row.
void ConvolveRows(const TConvolveJob& job, int32_t firstRow, int32_t rowCount) {
  const int32_t w = job.Width;
  // The kernel sides must be odd: width 5 gives hx 2 and the five offsets -2 to 2. An even width
  // would visit fewer entries than a kernel row holds, and k would drift out of step.
  const int32_t hx = (job.KernelWidth - 1) / 2;
  const int32_t hy = (job.KernelHeight - 1) / 2;
  const size_t rowFloats = 3 * static_cast<size_t>(w);
  std::vector<float> acc(rowFloats);
  std::vector<float> padded(3 * (static_cast<size_t>(w) + 2 * static_cast<size_t>(hx)));
  for (int32_t y = firstRow; y < firstRow + rowCount; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    // k walks the kernel row by row without mirroring it, so entry 0 weighs the pixel hx columns
    // to the left in the row y - hy.
    int32_t k = 0;
    for (int32_t dy = -hy; dy <= hy; ++dy) {
      const float* srcRow = job.Src + static_cast<size_t>(WrapCoordinate(y + dy, job.Height)) * rowFloats;
      const float* base = srcRow;
      // A kernel one column wide needs no neighbours to the side, so the source row is used
      // without a copy.
      if (hx > 0) {
        PadRow(srcRow, w, hx, padded.data());
        base = padded.data();
      }
      for (int32_t dx = -hx; dx <= hx; ++dx) {
        // Offset dx + hx lines the padded row up with the output: at dx = -hx the sum for pixel 0
        // gets the first padded pixel, and at dx = 0 it gets pixel 0 itself.
        MultiplyAdd(acc.data(), base + 3 * static_cast<size_t>(dx + hx), job.Kernel[k++], rowFloats);
      }
    }
    Scale(job.Dst + static_cast<size_t>(y) * rowFloats, acc.data(), job.Divisor, job.Bias, rowFloats);
  }
}

}  // namespace

void Convolve(const float* src, float* dst, int32_t width, int32_t height, const float* kernel, int32_t kw,
              int32_t kh, float divisor, float bias, TTasks* tasks) {
  if (width <= 0 || height <= 0 || kw <= 0 || kh <= 0) return;
  TConvolveJob job{src, dst, width, height, kernel, kw, kh, divisor, bias};
  auto rows = [&job](int32_t first, int32_t count) { ConvolveRows(job, first, count); };
  ForEachRowBand(tasks, height, rows);
}

// Returns 2 * radius + 1 weights that are not normalised; Blur divides by their sum. Radius 2
// gives 0 1 2 1 0 for the triangle and 2 1 0 1 2 for the inverted one.
std::vector<float> BlurKernel(int32_t radius, uint8_t shape) {
  if (radius < 0) radius = 0;
  std::vector<float> weights(2 * static_cast<size_t>(radius) + 1, 0.0f);
  for (int32_t d = -radius; d <= radius; ++d) {
    float& weight = weights[static_cast<size_t>(d + radius)];
    switch (shape) {
      case ksBox:
        weight = 1;
        break;
      case ksTriangle:
        weight = static_cast<float>(radius - std::abs(d));
        break;
      case ksBell: {
        // The exponent runs from 0 at the centre to -5 at d = radius whatever the radius, so the
        // outermost weight is about 0.007 of the centre's.
        const double quotient = -static_cast<double>(d * d) / (0.2 * radius * radius);
        weight = Power(2.71f, static_cast<float>(quotient));
        break;
      }
      case ksInvertedTriangle:
        weight = static_cast<float>(std::abs(d));
        break;
      default:
        break;
    }
  }
  return weights;
}

// Direction 0 blurs down the columns and then along the rows, 1 only down the columns, and other
// values only along the rows. Direction 0 also overwrites src.
void Blur(float* src, float* dst, int32_t width, int32_t height, int32_t radius, float amount, uint8_t shape,
          uint8_t direction, TTasks* tasks) {
  const std::vector<float> kernel = BlurKernel(radius, shape);
  float sum = 0;
  for (float weight : kernel) sum += weight;
  // Dividing by sum / amount gives the weighted mean times amount. A triangle of radius 2 sums to
  // 4, so amount 2 gives divisor 2 and doubles the values; direction 0 applies this in both
  // passes, for a factor of 4.
  const float divisor = sum / amount;
  const auto taps = static_cast<int32_t>(kernel.size());
  if (direction == 0) {
    Convolve(src, dst, width, height, kernel.data(), 1, taps, divisor, 0, tasks);
    // The first pass becomes the input of the second, as Convolve cannot work in place. Two passes
    // of radius 10 cost 42 reads a pixel instead of the 441 of a square kernel. Convolve ignores
    // empty sizes by itself, but memcpy needs the test.
    if (width > 0 && height > 0) std::memcpy(src, dst, 12 * static_cast<size_t>(width) * height);
    Convolve(src, dst, width, height, kernel.data(), taps, 1, divisor, 0, tasks);
  } else if (direction == 1) {
    Convolve(src, dst, width, height, kernel.data(), 1, taps, divisor, 0, tasks);
  } else {
    Convolve(src, dst, width, height, kernel.data(), taps, 1, divisor, 0, tasks);
  }
}

// ---- Combine and distort ----

void CombinePixels(const float* a, float* b, int64_t pixels, uint8_t mode, bool skipAlpha, TTasks* tasks) {
  // The result replaces b. An unknown mode leaves b as it was.
  if (pixels <= 0 || mode > cmMultiply) return;
  // Bands of 4096 pixels: the work has no rows of its own.
  constexpr int64_t kChunk = 4096;
  // Rounds up so that a partial chunk is counted: 10000 pixels make 3 chunks, and the minimum
  // taken for `end` stops the last one at pixel 10000.
  const auto chunks = static_cast<int32_t>((pixels + kChunk - 1) / kChunk);
  // With skipAlpha the result keeps b's own alpha.
  const int channels = skipAlpha ? 3 : 4;
  auto run = [&](int32_t first, int32_t count) {
    const int64_t begin = first * kChunk;
    const int64_t end = std::min<int64_t>(pixels, (first + int64_t{count}) * kChunk);
    for (int64_t p = begin; p < end; ++p) {
      const float* pa = a + 4 * p;
      float* pb = b + 4 * p;
      for (int c = 0; c < channels; ++c) {
        if (mode == cmAdd) {
          pb[c] = Clamp(pa[c] + pb[c], 0, 1);
        } else if (mode == cmSubtract) {
          // The order matters: b is taken away from a. Sums and differences can leave 0..1 and are
          // clamped, while a product of two values in that range stays in it.
          pb[c] = Clamp(pa[c] - pb[c], 0, 1);
        } else {
          pb[c] = pa[c] * pb[c];
        }
      }
    }
  };
  ForEachRowBand(tasks, chunks, run);
}

void DistortPixels(const float* image, const float* map, float* out, int32_t width, int32_t height, float amount,
                   TTasks* tasks) {
  if (width <= 0 || height <= 0) return;
  // Scaling by the size makes the shift a fraction of the image: width 256 and amount 0.1 give
  // 25.6, so a map value of 0.5 moves the source 13 pixels.
  const float fy = static_cast<float>(height) * amount;
  const float fx = static_cast<float>(width) * amount;
  auto run = [&](int32_t first, int32_t count) {
    for (int32_t y = first; y < first + count; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const size_t index = static_cast<size_t>(y) * width + x;
        const float* m = map + 4 * index;
        // The map's third channel shifts x and its second shifts y; a value of 0 means no shift.
        // The sum is 64-bit because RoundToInt may return INT32_MIN.
        const int64_t sx = int64_t{x} + RoundToInt(m[2] * fx);
        const int64_t sy = int64_t{y} + RoundToInt(m[1] * fy);
        // C++ remainders keep the sign, so the width is added and the remainder taken again: at
        // width 100, -130 becomes -30 and then 70.
        const int64_t wx = ((sx % width) + width) % width;
        const int64_t wy = ((sy % height) + height) % height;
        // Copies the nearest whole pixel without blending. Since a source can lie anywhere in the
        // image, out must be a different buffer from image.
        std::memcpy(out + 4 * index, image + 4 * (static_cast<size_t>(wy) * width + wx), 16);
      }
    }
  };
  ForEachRowBand(tasks, height, run);
}

// ---- Scattered pixels ----

void ScatterPixels(float* pixels, int32_t width, int32_t height, int32_t density, uint8_t channel,
                   int32_t seed) {
  if (width <= 0 || height <= 0) return;
  const int32_t count = width * height;
  // Density counts plots per 4096 pixels: a 256 x 256 image with density 3 gets 48. Plots may hit
  // the same pixel, and then the later one wins.
  const double plots = std::nearbyint(static_cast<double>(count) * (1.0 / 4096.0) * density);
  if (!(plots > 0)) return;
  TSeedScope scope(static_cast<uint32_t>(seed));
  // Stays on one thread because the plots draw their numbers in sequence. Changing the order of
  // the two draws would change the image a seed gives.
  for (int64_t n = 0; n < static_cast<int64_t>(plots); ++n) {
    const int32_t i = RandomInt(count);
    // Maps 0 to 0.2 and 1 to 1, so that no plot comes out black.
    const float v = RandomFloat() * 0.8f + 0.2f;
    float* p = pixels + 4 * static_cast<int64_t>(i);
    // Channel 0 writes all three colours, 1 to 3 a single one, and the others keep their values.
    // Alpha is written in every case.
    if (channel == 0 || channel == 1) p[0] = v;
    if (channel == 0 || channel == 2) p[1] = v;
    if (channel == 0 || channel == 3) p[2] = v;
    p[3] = v;
  }
}

// ---- Noise ----

namespace {

// The positions of the columns (or rows): 0, then grown by 1 / size after each step in single precision,
// computed once in order so that every band sees the same sums.
std::vector<float> StepPositions(int32_t size) {
  std::vector<float> positions(static_cast<size_t>(size));
  // Size 4 gives 0, 0.25, 0.5 and 0.75. The positions stop one step short of 1, where the next
  // tile would begin.
  const float step = 1.0f / static_cast<float>(size);
  float p = 0;
  for (float& position : positions) {
    position = p;
    p += step;
  }
  return positions;
}

float NoiseValue(float x, float y, const TNoiseSettings& s, float tileWeight) {
  float v = s.Offset;
  for (int32_t k = s.StartOctave; k < s.StartOctave + s.Octaves; ++k) {
    // Each octave doubles the frequency, starting at 2 to the power StartOctave. Moving z by 3 for
    // each octave makes them sample different slices of the noise.
    const float e = Power(2, static_cast<float>(k));
    const float z = static_cast<float>(3 * k) + s.Z;
    if (!s.Tileable) {
      // The weight starts at 1 whatever StartOctave is: persistence 0.5 gives 1, 0.5, 0.25 and so
      // on.
      v += SimplexNoise3(x * e, y * e, z) * Power(s.Persistence, static_cast<float>(k - s.StartOctave));
    } else {
      // Four samples, one tile apart, are blended with weights that add up to 1. At x = 0 only na
      // and nd count, at x = 1 only nb and nc, and these read the same noise positions, so
      // opposite edges meet.
      const float na = SimplexNoise3(x * e, y * e, z);
      const float nb = SimplexNoise3((x - 1) * e, y * e, z);
      const float nc = SimplexNoise3((x - 1) * e, (y - 1) * e, z);
      const float nd = SimplexNoise3(x * e, (y - 1) * e, z);
      v += ((1 - y) * nb * x + (1 - y) * (1 - x) * na + nc * x * y + (1 - x) * nd * y) *
           Power(tileWeight, static_cast<float>(k - s.StartOctave));
    }
  }
  const float o = s.Offset;
  // The gain depends on the offset, which v already includes: offset 0 gives 2, 0.5 gives 1 and 1
  // gives 0.75. The result is not clamped.
  return v * (1.5f * o * o + (2 - 2.75f * o));
}

}  // namespace

void NoisePixels(float* pixels, int32_t width, int32_t height, const TNoiseSettings& settings, TTasks* tasks) {
  if (width <= 0 || height <= 0) return;
  const std::vector<float> xs = StepPositions(width);
  const std::vector<float> ys = StepPositions(height);
  const float tileWeight = static_cast<float>(static_cast<double>(settings.Persistence) * 1.2);
  const uint8_t channel = settings.Channel;
  auto run = [&](int32_t first, int32_t count) {
    for (int32_t y = first; y < first + count; ++y) {
      float* row = pixels + 4 * static_cast<size_t>(y) * width;
      for (int32_t x = 0; x < width; ++x) {
        // Depends only on the position and the settings, so the split into bands cannot change the
        // image. Unlike ScatterPixels, this leaves alpha alone.
        const float v = NoiseValue(xs[static_cast<size_t>(x)], ys[static_cast<size_t>(y)], settings, tileWeight);
        float* p = row + 4 * static_cast<size_t>(x);
        if (channel == 0 || channel == 1) p[0] = v;
        if (channel == 0 || channel == 2) p[1] = v;
        if (channel == 0 || channel == 3) p[2] = v;
      }
    }
  };
  ForEachRowBand(tasks, height, run);
}

// ---- Cells ----

namespace {

// Sizes the point array and each band's pointMax. PlacePoints stops here even when PointCount asks
// for more.
constexpr int32_t kMaxCellPoints = 64;

// Max is the largest distance from this point to a pixel that has it as its nearest. It is known
// only after the first pass.
struct TCellPoint {
  int32_t X, Y, Max;
  float R, G, B;
};

// D1 and D2 are the distances to the nearest and second-nearest points, I1 and I2 the indices of
// those points.
struct TCellRecord {
  int32_t D1, D2, I1, I2;
};

// The feature points; returns how many there are (placement 1 always makes four).
int32_t PlacePoints(TCellPoint* points, int32_t width, int32_t height, const TCellSettings& s) {
  TSeedScope scope(static_cast<uint32_t>(s.Seed));
  int32_t n = s.PointCount;
  int32_t index = 0;
  for (; index < n && index < kMaxCellPoints; ++index) {
    TCellPoint& p = points[index];
    // The points per grid column: 9 points give the square root of 10, rounded to 3. For a
    // positive count it is at least 1, so the divisions below are defined.
    const auto e = static_cast<int32_t>(std::nearbyint(std::sqrt(static_cast<double>(n) + 1)));
    switch (s.PointPlacement) {
      case 0:
        p.Y = SeedInt(height);
        p.X = SeedInt(width);
        break;
      case 1:
        p.X = (index % 2) * width / 2;
        p.Y = index * height / 4;
        // Moves the loop's own bound, so any positive PointCount ends with four points. At 256 x
        // 256 they are (0, 0), (128, 64), (0, 128) and (128, 192).
        n = 4;
        break;
      case 2:
        p.X = (index / e) * (width / e);
        p.Y = (index % e) * (height / e);
        break;
      case 3:
        p.X = SeedInt(width);
        p.Y = (index % e) * (height / e);
        break;
      default:
        break;
    }
    // Colours are drawn for every point, used or not. Skipping them for some styles would shift
    // the later positions for the same seed.
    p.R = SeedFloat();
    p.G = SeedFloat();
    p.B = SeedFloat();
  }
  return index;
}

int32_t CellDistance(uint8_t metric, int32_t dx, int32_t dy, int32_t side) {
  // Wrapping 32-bit arithmetic, done unsigned so that large sizes cannot overflow into undefined behaviour.
  const auto ux = static_cast<uint32_t>(dx);
  const auto uy = static_cast<uint32_t>(dy);
  switch (metric) {
    case 0:
      // The squared distance, with no root taken here; CellValue takes the roots.
      return static_cast<int32_t>(ux * ux + uy * uy);
    case 1:
      return static_cast<int32_t>(ux + uy);
    case 2:
      return std::abs(dx - dy);
    case 3:
      return static_cast<int32_t>((ux + 2) * (uy + 2));
    case 4:
      // Ranks by dy first, then side, then dx while dx is below 1024: dy 3, side 1 and dx 5 give
      // 6144 + 1024 + 5 = 7173. A negative side wraps in unsigned arithmetic and so subtracts.
      return static_cast<int32_t>(uy * 2048u + static_cast<uint32_t>(side) * 1024u + ux);
    default:
      return 0;
  }
}

// Used by both passes. MaxDistance is 0 during the first and is set before the second, which
// divides by it.
struct TCellJob {
  TCellPoint* Points;
  int32_t PointCount;
  TCellRecord* Records;
  float* Pixels;
  int32_t Width;
  int32_t Height;
  const TCellSettings* Settings;
  double MaxDistance;
};

// First pass over a band: nearest and second-nearest point of every pixel; returns the band's largest
// nearest distance and raises `pointMax` for each point.
int32_t NearestPoints(const TCellJob& job, int32_t first, int32_t count, int32_t* pointMax) {
  int32_t dmax = 0;
  const int32_t w = job.Width, h = job.Height;
  for (int32_t y = first; y < first + count; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      TCellRecord& r = job.Records[static_cast<size_t>(y) * w + x];
      r.D1 = r.D2 = INT32_MAX;
      for (int32_t i = 0; i < job.PointCount; ++i) {
        const TCellPoint& p = job.Points[i];
        int32_t dx = std::abs(p.X - x);
        // Opposite edges touch, so the shorter way round counts: at width 100, a point at 90 is 15
        // from pixel 5, not 85.
        if (dx > w / 2) dx = w - dx;
        const int32_t e = p.Y - y;
        int32_t dy = std::abs(e);
        int32_t side = e < 0 ? 1 : 0;
        if (dy > h / 2) {
          dy = h - dy;
          // Marks the way round the edge with values of its own: 0 becomes -1 and 1 becomes -2.
          // Only metric 4 looks at it.
          side = ~side;
        }
        const int32_t dist = CellDistance(job.Settings->DistanceMetric, dx, dy, side);
        if (i == 0) {
          r.D1 = dist;
          r.I1 = 0;
        } else if (dist < r.D1) {
          // The old nearest point moves down to second place. Distances 9, 4, 6 end as D1 = 4 and
          // D2 = 6; on a tie the lower index stays first.
          r.D2 = r.D1;
          r.I2 = r.I1;
          r.D1 = dist;
          r.I1 = i;
        } else if (dist < r.D2) {
          r.D2 = dist;
          r.I2 = i;
        }
      }
      // pointMax belongs to this band alone, so no lock is needed for each pixel.
      pointMax[r.I1] = std::max(pointMax[r.I1], r.D1);
      dmax = std::max(dmax, r.D1);
    }
  }
  return dmax;
}

// Writes the colour to rgb and returns the alpha, which is 1 for every style. The values are not
// clamped, and the border's extra 0.25 can push them above 1.
float CellValue(const TCellJob& job, const TCellRecord& r, bool border, bool border2, float* rgb) {
  const TCellSettings& s = *job.Settings;
  const double d1 = r.D1, d2 = r.D2, dmax = job.MaxDistance;
  float v = 0;
  switch (s.PatternStyle) {
    case 0: {
      const TCellPoint& p = job.Points[r.I1];
      rgb[0] = border ? 0 : p.R;
      rgb[1] = border ? 0 : p.G;
      rgb[2] = border ? 0 : p.B;
      return 1;
    }
    case 1:
      // Falls from 1 at the point to 0 at the farthest pixel of its own cell, so each cell uses
      // the full range whatever its size.
      v = static_cast<float>(1 - std::sqrt(d1 / job.Points[r.I1].Max));
      if (border) v = 0;
      break;
    case 2:
      v = static_cast<float>(std::sqrt(d1 / dmax));
      if (border) v += 0.25f;
      break;
    case 3: {
      // Zero where both points are equally far, which draws dark lines between the cells.
      double q = (std::sqrt(d2) - std::sqrt(d1)) / std::sqrt(dmax);
      if (s.PointPlacement == 2) q /= 1.414;
      if (s.PointPlacement == 1) q /= 1.732;
      v = border ? 0 : static_cast<float>(q);
      break;
    }
    case 4:
      v = static_cast<float>(std::sqrt(d2) * std::sqrt(d1) / dmax);
      break;
    case 5:
      if (border) {
        v = Power(static_cast<float>(d1 / dmax), 1.5f) + 0.25f;
      } else if (border2) {
        // Reached only when the nearest point agrees with the neighbours but the second-nearest
        // differs; the higher exponent darkens the pixel slightly.
        v = Power(static_cast<float>(d1 / dmax), 1.8f);
      } else {
        v = Power(static_cast<float>(d1 / dmax), 1.5f);
      }
      break;
    default:
      // Styles nothing defines leave the colour at zero.
      rgb[0] = rgb[1] = rgb[2] = 0;
      return 1;
  }
  rgb[0] = rgb[1] = rgb[2] = v;
  return 1;
}

void ShadeCells(const TCellJob& job, int32_t first, int32_t count) {
  const int32_t w = job.Width, h = job.Height;
  const int32_t b = job.Settings->BorderWidth;
  for (int32_t y = first; y < first + count; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const TCellRecord& r = job.Records[static_cast<size_t>(y) * w + x];
      bool border = false, border2 = false;
      if (b >= 1) {
        // Only the four pixels at distance b are compared, wrapping round the edges. They may lie
        // in other bands' rows, so the first pass must be complete before any band is shaded.
        const int32_t around[4][2] = {{x, y - b}, {x + b, y}, {x, y + b}, {x - b, y}};
        for (const auto& at : around) {
          const TCellRecord& n =
              job.Records[static_cast<size_t>(WrapCoordinate(at[1], h)) * w + WrapCoordinate(at[0], w)];
          if (n.I1 != r.I1) border = true;
          if (n.I2 != r.I2) border2 = true;
        }
      }
      float* p = job.Pixels + 4 * (static_cast<size_t>(y) * w + x);
      p[3] = CellValue(job, r, border, border2, p);
    }
  }
}

}  // namespace

void CellPixels(float* pixels, int32_t width, int32_t height, const TCellSettings& settings, TTasks* tasks) {
  if (width <= 0 || height <= 0) return;
  // Zeroed because the merge below raises Max from 0.
  TCellPoint points[kMaxCellPoints] = {};
  const int32_t pointCount = PlacePoints(points, width, height, settings);
  // With a single point nothing sets I2, so it keeps this 0 in every record and border2 stays
  // false.
  std::vector<TCellRecord> records(static_cast<size_t>(width) * height, TCellRecord{0, 0, 0, 0});
  TCellJob job{points, pointCount, records.data(), pixels, width, height, &settings, 0};

  // The maxima are gathered per band and merged after: a maximum does not depend on the order.
  std::mutex merge;
  int32_t dmax = 0;
  auto nearest = [&](int32_t first, int32_t count) {
    int32_t pointMax[kMaxCellPoints] = {};
    const int32_t bandMax = NearestPoints(job, first, count, pointMax);
    // Taken once a band, after its pixels are done, so the bands hardly wait for each other.
    std::lock_guard<std::mutex> guard(merge);
    dmax = std::max(dmax, bandMax);
    for (int32_t i = 0; i < kMaxCellPoints; ++i) points[i].Max = std::max(points[i].Max, pointMax[i]);
  };
  ForEachRowBand(tasks, height, nearest);
  // Kept as a double so that the integer distances divide to fractions. Must be set between the
  // passes.
  job.MaxDistance = dmax;
  auto shade = [&job](int32_t first, int32_t count) { ShadeCells(job, first, count); };
  ForEachRowBand(tasks, height, shade);
}

}  // namespace pel
