#include "scene/collision_shapes.h"

#include <cmath>

#include "scene/model.h"

namespace pel {

namespace {

// NaN picks the second operand, the same way in every test.
inline float Max(float a, float b) {
  return a > b ? a : b;
}
inline float Min(float a, float b) {
  return a < b ? a : b;
}

bool RectRect(const float* a, const float* b) {
  return Max(a[0], b[0]) < Min(a[2], b[2]) && Max(a[1], b[1]) < Min(a[3], b[3]);
}

bool SphereSphere(const float* a, const float* b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  const float dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz) < a[3] + b[3];
}

// a is the box (min in 0..2, max in 3..5), b the sphere (centre 0..2, radius 3).
bool BoxSphere(const float* a, const float* b) {
  float sum = 0;
  for (int k = 0; k < 3; ++k) {
    const float c = b[k];
    float outside = 0;
    if (c < a[k]) {
      outside = a[k] - c;
    } else if (c > a[k + 3]) {
      outside = c - a[k + 3];
    }
    sum += outside * outside;
  }
  return sum <= b[3] * b[3];
}

bool BoxBox(const float* a, const float* b) {
  for (int k = 0; k < 3; ++k) {
    if (!(a[k] <= b[k + 3] && b[k] <= a[k + 3])) return false;
  }
  return true;
}

// Half-width of a turned rectangle (centre 0, 1; axes u 2, 3 and v 4, 5; half-sizes 6, 7) along (lx, ly).
inline float Reach(const float* r, float lx, float ly) {
  return std::fabs(lx * r[2] + ly * r[3]) * r[6] + std::fabs(lx * r[4] + ly * r[5]) * r[7];
}

bool OrientedOriented(const float* a, const float* b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  const float axes[4][2] = {{a[2], a[3]}, {a[4], a[5]}, {b[2], b[3]}, {b[4], b[5]}};
  for (const auto& l : axes) {
    if (std::fabs(dx * l[0] + dy * l[1]) > Reach(a, l[0], l[1]) + Reach(b, l[0], l[1])) return false;
  }
  return true;
}

// a is the turned rectangle, b the disc (centre 0, 1; radius 2).
bool OrientedCircle(const float* a, const float* b) {
  const float dx = b[0] - a[0];
  const float dy = b[1] - a[1];
  const float h = std::fabs(dx * a[2] + dy * a[3]);
  const float l = std::fabs(dx * a[4] + dy * a[5]);
  const float hx = a[6];
  const float hy = a[7];
  const float r = b[2];
  if (h > hx && l > hy) return r * r >= (l - hy) * (l - hy) + (h - hx) * (h - hx);
  if (h > hx) return r >= h - hx;
  if (l > hy) return r >= l - hy;
  return true;
}

bool CircleCircle(const float* a, const float* b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  return std::sqrt(dx * dx + dy * dy) < a[2] + b[2];
}

// Coordinates beyond this are refused a bound: squares of values up to it stay finite in 32-bit floats, so
// no test can call far-apart shapes colliding through an overflow to infinity.
constexpr double kLargestBounded = 1e18;

bool Bounded(const float* shape, int count) {
  for (int i = 0; i < count; ++i) {
    if (!(std::fabs(shape[i]) <= kLargestBounded)) return false;
  }
  return true;
}

// Widens [lo, hi] by a margin far above float rounding at that scale, and above the squares that flush to
// zero near the smallest floats.
void SetWidened(double lo, double hi, float& outLo, float& outHi) {
  const double margin = (std::fabs(lo) + std::fabs(hi)) * 1e-5 + 1e-15;
  outLo = static_cast<float>(lo - margin);
  outHi = static_cast<float>(hi + margin);
}

void SetAround(double cx, double cy, double ex, double ey, TShapeBounds& b) {
  SetWidened(cx - ex, cx + ex, b.x0, b.x1);
  SetWidened(cy - ey, cy + ey, b.y0, b.y1);
}

}  // namespace

int ShapeFamily(uint8_t hitShape) {
  static constexpr int kFamilies[5] = {0, 1, 1, 2, 2};
  return hitShape < 5 ? kFamilies[hitShape] : -1;
}

void ComputeCollisionShape(const TModel* model, float s[8]) {
  const TVector3 c{model->Position.x + model->HitOffset.x, model->Position.y + model->HitOffset.y,
                   model->Position.z + model->HitOffset.z};
  const TRectF& b = model->HitBounds;
  switch (model->HitShape) {
    case kFlatBox:
      s[0] = c.x - b.x1 / 2;
      s[1] = c.y - b.y1 / 2;
      s[2] = c.x + b.x1 / 2;
      s[3] = c.y + b.y1 / 2;
      break;
    case kBall:
      s[0] = c.x;
      s[1] = c.y;
      s[2] = c.z;
      s[3] = b.x1;
      break;
    case kSolidBox:
      s[0] = c.x - b.x1;
      s[1] = c.y - b.y1;
      s[2] = c.z - b.x2;
      s[3] = c.x + b.x1;
      s[4] = c.y + b.y1;
      s[5] = c.z + b.x2;
      break;
    case kTurnedRect: {
      const float a = model->Rotation.z * 6.28318530717958647692f;
      const float ca = std::cos(a);
      const float sa = std::sin(a);
      s[0] = c.x;
      s[1] = c.y;
      s[2] = ca;
      s[3] = sa;
      s[4] = -sa;
      s[5] = ca;
      s[6] = b.x1 * model->Scale.x / 2;
      s[7] = b.y1 * model->Scale.y / 2;
      break;
    }
    case kFlatDisc:
      s[0] = c.x;
      s[1] = c.y;
      s[2] = b.x1 * model->Scale.x;
      break;
    default:
      break;
  }
}

void UpdateCollisionShape(TModel* model, float time) {
  if (model->ShapeTime == time) return;
  ComputeCollisionShape(model, model->WorldShape);
  model->ShapeTime = time;
}

bool ShapesCollide(uint8_t ka, const float* a, uint8_t kb, const float* b) {
  switch (ka * 8 + kb) {
    case kFlatBox * 8 + kFlatBox:
      return RectRect(a, b);
    case kBall * 8 + kBall:
      return SphereSphere(a, b);
    case kBall * 8 + kSolidBox:
      return BoxSphere(b, a);
    case kSolidBox * 8 + kBall:
      return BoxSphere(a, b);
    case kSolidBox * 8 + kSolidBox:
      return BoxBox(a, b);
    case kTurnedRect * 8 + kTurnedRect:
      return OrientedOriented(a, b);
    case kTurnedRect * 8 + kFlatDisc:
      return OrientedCircle(a, b);
    case kFlatDisc * 8 + kTurnedRect:
      return OrientedCircle(b, a);
    case kFlatDisc * 8 + kFlatDisc:
      return CircleCircle(a, b);
    default:
      return false;
  }
}

bool Collides(TModel* m, TModel* n, float time) {
  const int family = ShapeFamily(m->HitShape);
  if (family < 0 || family != ShapeFamily(n->HitShape)) return false;
  UpdateCollisionShape(m, time);
  UpdateCollisionShape(n, time);
  return ShapesCollide(m->HitShape, m->WorldShape, n->HitShape, n->WorldShape);
}

bool ShapeBounds(uint8_t hitShape, const float* s, TShapeBounds& bounds) {
  switch (hitShape) {
    case kFlatBox:
      if (!Bounded(s, 4)) return false;
      SetWidened(Min(s[0], s[2]), Max(s[0], s[2]), bounds.x0, bounds.x1);
      SetWidened(Min(s[1], s[3]), Max(s[1], s[3]), bounds.y0, bounds.y1);
      return true;
    case kBall:
      if (!Bounded(s, 4)) return false;
      SetAround(s[0], s[1], std::fabs(s[3]), std::fabs(s[3]), bounds);
      return true;
    case kSolidBox:
      if (!Bounded(s, 6)) return false;
      SetWidened(Min(s[0], s[3]), Max(s[0], s[3]), bounds.x0, bounds.x1);
      SetWidened(Min(s[1], s[4]), Max(s[1], s[4]), bounds.y0, bounds.y1);
      return true;
    case kTurnedRect: {
      if (!Bounded(s, 8)) return false;
      const double hu = std::fabs(s[6]);
      const double hv = std::fabs(s[7]);
      SetAround(s[0], s[1], std::fabs(s[2]) * hu + std::fabs(s[4]) * hv,
                std::fabs(s[3]) * hu + std::fabs(s[5]) * hv, bounds);
      return true;
    }
    case kFlatDisc: {
      // A disc meets a turned rectangle when its centre lies within the radius of the rectangle along the
      // rectangle's own axes, which reaches up to sqrt(2) radii along x or y.
      if (!Bounded(s, 3)) return false;
      const double reach = std::fabs(s[2]) * 1.5;
      SetAround(s[0], s[1], reach, reach, bounds);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace pel
