#include "render/noise.h"

#include <cstdint>

#include "render/math.h"

namespace pel {

namespace {

constexpr int kShuffleTable[8] = {0x15, 0x38, 0x32, 0x2C, 0x0D, 0x13, 0x07, 0x2A};

int Bit(int32_t n, int b) {
  return (n >> b) & 1;
}

int ShuffleBits(int32_t a, int32_t b, int32_t c, int n) {
  return kShuffleTable[Bit(a, n) << 2 | Bit(b, n) << 1 | Bit(c, n)];
}

int Shuffle(int32_t i, int32_t j, int32_t k) {
  int sum = ShuffleBits(i, j, k, 0) + ShuffleBits(j, k, i, 1) + ShuffleBits(k, i, j, 2) +
            ShuffleBits(i, j, k, 3) + ShuffleBits(j, k, i, 4) + ShuffleBits(k, i, j, 5) +
            ShuffleBits(i, j, k, 6) + ShuffleBits(j, k, i, 7);
  return sum & 0xFF;
}

// Integer sums wrap instead of overflowing: only the low bits of the lattice coordinates reach the hash.
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// One evaluation: the simplex cell, the position inside it and the corner offset that every corner
// contribution advances.
struct SimplexCell {
  int32_t i, j, k;
  float u, v, w;
  int32_t corner[3] = {0, 0, 0};

  // The contribution of the corner at the current offset; then the offset steps along axis a.
  float Corner(int a) {
    float s = static_cast<float>(corner[0] + corner[1] + corner[2]) / 6.0f;
    float px = u - static_cast<float>(corner[0]) + s;
    float py = v - static_cast<float>(corner[1]) + s;
    float pz = w - static_cast<float>(corner[2]) + s;
    float t = static_cast<float>(0.6 - static_cast<double>(px) * px - static_cast<double>(py) * py -
                                 static_cast<double>(pz) * pz);
    int h = Shuffle(WrapAdd(i, corner[0]), WrapAdd(j, corner[1]), WrapAdd(k, corner[2]));
    corner[a] += 1;
    if (t < 0) return 0.0f;
    int b5 = (h >> 5) & 1, b4 = (h >> 4) & 1, b3 = (h >> 3) & 1, b2 = (h >> 2) & 1, b = h & 3;
    float p = b == 1 ? px : (b == 2 ? py : pz);
    float q = b == 1 ? py : (b == 2 ? pz : px);
    float r = b == 1 ? pz : (b == 2 ? px : py);
    if (b5 == b3) p = -p;
    if (b5 == b4) q = -q;
    if (b5 != (b4 ^ b3)) r = -r;
    float t2 = t * t;
    return 8.0f * t2 * t2 * (p + (b == 0 ? q + r : (b2 == 0 ? q : r)));
  }
};

}  // namespace

float SimplexNoise3(float x, float y, float z) {
  float s = (x + y + z) * 0.33333334f;
  SimplexCell cell;
  cell.i = FloorToInt(x + s);
  cell.j = FloorToInt(y + s);
  cell.k = FloorToInt(z + s);
  s = static_cast<float>(WrapAdd(WrapAdd(cell.i, cell.j), cell.k)) * 0.16666667f;
  cell.u = x - static_cast<float>(cell.i) + s;
  cell.v = y - static_cast<float>(cell.j) + s;
  cell.w = z - static_cast<float>(cell.k) + s;
  float u = cell.u, v = cell.v, w = cell.w;
  int hi = u >= w ? (u >= v ? 0 : 1) : (v >= w ? 1 : 2);
  int lo = u < w ? (u < v ? 0 : 1) : (v < w ? 1 : 2);
  // Each call advances the corner offset, so the order of the four calls is part of the result.
  float result = cell.Corner(hi);
  result += cell.Corner(3 - hi - lo);
  result += cell.Corner(lo);
  result += cell.Corner(0);
  return result;
}

float SimplexNoise2(float x, float y) {
  return SimplexNoise3(x, y, 0.0f);
}

}  // namespace pel
