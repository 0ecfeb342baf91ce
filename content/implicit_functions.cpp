/*
 * Evaluates a tree of scalar fields, one point at a time or in batches. PrepareFunction has to run
 * down the tree before any evaluation, because an InverseMatrix starts as zeros and would send
 * every point to the origin. A query enters through EvaluateAt or EvaluateManyAt, which take the
 * point into the node's own space; combining and warping nodes hand that local point to their
 * children the same way, so placements nest. The batch versions repeat the formulas of the
 * single-point ones, and the two must change together.
 */
#include "content/implicit_functions.h"

#include <algorithm>
#include <cmath>

#include "framework/registry.h"
#include "render/math.h"
#include "vm/exec_env.h"

namespace pel {

// ---- Base ----

void TImplicitFunction::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, Position, ptVector3);
  PEL_PROPERTY(list, Scale, ptVector3)->SetDefaultVector(1, 1, 1);
  PEL_PROPERTY(list, Rotation, ptVector3);
}

void TImplicitFunction::PrepareFunction() {
  // InverseMatrix holds the local-to-parent transform only until the next line inverts it. It is
  // not updated when Position, Scale or Rotation change, so this has to run again after such a
  // change.
  InverseMatrix = ComposeTransform(Rotation, Scale, Position);
  InvertMatrix(InverseMatrix);
}

void TImplicitFunction::EvaluateMany(const float* x, const float* y, const float* z, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = Evaluate(x[i], y[i], z[i]);
}

void EvaluateManyAt(TImplicitFunction* f, const float* x, const float* y, const float* z, float* out, int n) {
  if (!f) {
    std::fill(out, out + n, 1.0f);
    return;
  }
  // TransformPoint, term by term in the same order.
  float lx[kImplicitBatch], ly[kImplicitBatch], lz[kImplicitBatch];
  // The translation sits in e[12] to e[14]. For a function at Position (2, 0, 0) with unit scale
  // and no rotation e[12] is -2, so x = 3 becomes the local x = 1. The local arrays hold
  // kImplicitBatch points, and a larger n would write past them.
  const float* e = f->InverseMatrix.m;
  for (int i = 0; i < n; ++i) {
    lx[i] = x[i] * e[0] + y[i] * e[4] + z[i] * e[8] + e[12];
    ly[i] = x[i] * e[1] + y[i] * e[5] + z[i] * e[9] + e[13];
    lz[i] = x[i] * e[2] + y[i] * e[6] + z[i] * e[10] + e[14];
  }
  f->EvaluateMany(lx, ly, lz, out, n);
}

TImplicitFunction* FunctionAt(const TPelComponentList* list, int32_t index) {
  if (!list || index < 0 || index >= list->Count) return nullptr;
  // An entry of another class also gives null, which the evaluators read as empty space.
  return dynamic_cast<TImplicitFunction*>(list->GetComponent(index));
}

namespace {

// Looks at every entry, also those past the two that TImplicitCombine evaluates, so it may report
// a script that never runs but does not miss one that does.
bool ListRunsScript(const TPelComponentList* list) {
  for (int32_t i = 0; list && i < list->Count; ++i) {
    TImplicitFunction* f = FunctionAt(list, i);
    if (f && f->RunsScript()) return true;
  }
  return false;
}

// PrepareFunction is virtual, so each call goes on into the child's own children. `count` limits
// how many entries are visited and may exceed the list's length.
void PrepareList(const TPelComponentList* list, int32_t count) {
  for (int32_t i = 0; list && i < list->Count && i < count; ++i) {
    if (TImplicitFunction* f = FunctionAt(list, i)) f->PrepareFunction();
  }
}

}  // namespace

// ---- Primitive ----

void TImplicitPrimitive::DeclareProperties(TPelPropertyList* list) {
  TImplicitFunction::DeclareProperties(list);
  PEL_PROPERTY(list, PrimitiveKind, ptByte);
  PEL_PROPERTY(list, TorusRadius, ptFloat);
  PEL_PROPERTY(list, TubeRadius, ptFloat);
}

float TImplicitPrimitive::Evaluate(float x, float y, float z) {
  switch (PrimitiveKind) {
    case kSphere:
      return x * x + y * y + z * z - 1.0f;
    case kTorus: {
      // A torus round the z axis: tube radius r at distance R from the axis.
      const float big = TorusRadius * TorusRadius;
      // The field is 0 on the surface. With R = 1 and r = 0.25, the point (1.25, 0, 0) gives t =
      // 1.5625 - 1.0625 = 0.5 and 0.25 - 4 * 0.0625 = 0; the tube's centre (1, 0, 0) gives about
      // -0.246.
      const float small = TubeRadius * TubeRadius;
      const float t = x * x + y * y + z * z - (big + small);
      return t * t - 4.0f * big * (small - z * z);
    }
    case kRoundedCube:
      // The eighth powers flatten the sides: the surface crosses each axis at distance 1, but the
      // corner (1, 1, 1) gives 2 and lies outside. On the diagonal the surface is at about 0.87
      // per coordinate.
      return Power(x, 8) + Power(y, 8) + Power(z, 8) - 1.0f;
    default:
      // An unknown shape is empty space.
      return 1.0f;
  }
}

void TImplicitPrimitive::EvaluateMany(const float* x, const float* y, const float* z, float* out, int n) {
  if (PrimitiveKind == kSphere) {
    for (int i = 0; i < n; ++i) out[i] = x[i] * x[i] + y[i] * y[i] + z[i] * z[i] - 1.0f;
  } else if (PrimitiveKind == kTorus) {
    const float big = TorusRadius * TorusRadius;
    const float small = TubeRadius * TubeRadius;
    for (int i = 0; i < n; ++i) {
      const float t = x[i] * x[i] + y[i] * y[i] + z[i] * z[i] - (big + small);
      out[i] = t * t - 4.0f * big * (small - z[i] * z[i]);
    }
  } else {
    // The rounded cube and unknown kinds go point by point through the base, which calls Evaluate
    // above.
    TImplicitFunction::EvaluateMany(x, y, z, out, n);
  }
}

// ---- Expression ----

void TImplicitExpression::DeclareProperties(TPelPropertyList* list) {
  TImplicitFunction::DeclareProperties(list);
  PEL_PROPERTY(list, Expression, ptExpression);
  PEL_PROPERTY(list, X, ptFloat)->MakeTransient();
  PEL_PROPERTY(list, Y, ptFloat)->MakeTransient();
  PEL_PROPERTY(list, Z, ptFloat)->MakeTransient();
}

float TImplicitExpression::Evaluate(float x, float y, float z) {
  // The point is passed through member fields, so two threads in the same component would
  // overwrite each other's coordinates. This is why RunsScript returns true for this class.
  X = x;
  Y = y;
  Z = z;
  // Code that leaves no value reads as 0 (RunCode's result for an unbalanced or empty run).
  return RunCodeFloat(Expression);
}

// ---- Combine ----

float ImplicitBlend(float d, float k) {
  // The negated test also sends NaN and k = 0 here, so the division below never sees a zero k when
  // d is an absolute difference. For k = 1, d = 0 gives 0.0625 and d = 0.125 gives 0.015625; the
  // amount reaches 0 at d = 0.25, so the blend joins the plain result without a step.
  if (!(d < 0.25f * k)) return 0.0f;
  const float q = d / k;
  // Power (s, 2) written out: the square in double precision, rounded once.
  const double s = static_cast<float>(static_cast<double>(q) - 0.25);
  return k * static_cast<float>(s * s);
}

void TImplicitCombine::DeclareProperties(TPelPropertyList* list) {
  TImplicitFunction::DeclareProperties(list);
  PEL_PROPERTY(list, CombineKind, ptByte);
  PEL_PROPERTY(list, Blending, ptFloat);
  PEL_PROPERTY(list, Children, ptComponentList);
}

void TImplicitCombine::PrepareFunction() {
  TImplicitFunction::PrepareFunction();
  PrepareList(Children, Children ? Children->Count : 0);
}

bool TImplicitCombine::RunsScript() {
  return ListRunsScript(Children);
}

float TImplicitCombine::Evaluate(float x, float y, float z) {
  TImplicitFunction* first = FunctionAt(Children, 0);
  TImplicitFunction* second = FunctionAt(Children, 1);
  // With one function there is nothing to combine it with: it stands alone.
  if (!second) return EvaluateAt(first, x, y, z);
  const float a = EvaluateAt(first, x, y, z);
  const float b = EvaluateAt(second, x, y, z);
  const float k = Blending;
  switch (CombineKind) {
    case kUnion:
      // Blending fills the seam: with a = b = 0.05 and k = 1 the result is 0.05 - 0.0625 =
      // -0.0125, so a point just outside both shapes counts as inside.
      return MinFloat(a, b) - ImplicitBlend(std::fabs(a - b), k);
    case kIntersection:
      return MaxFloat(a, b) + ImplicitBlend(std::fabs(a - b), k);
    case kDifference:
      // Negating b swaps its inside and outside, and the distance between a and -b is |a + b|.
      // With k = 0, a = -0.5 and b = -0.2 give 0.2: a point inside both is cut away.
      return MaxFloat(a, -b) + ImplicitBlend(std::fabs(a + b), k);
    default:
      return 1.0f;
  }
}

void TImplicitCombine::EvaluateMany(const float* x, const float* y, const float* z, float* out, int n) {
  TImplicitFunction* first = FunctionAt(Children, 0);
  TImplicitFunction* second = FunctionAt(Children, 1);
  // The base loop reaches Evaluate, which handles a lone function and unknown kinds, so the code
  // below can count on a second function. `first` may still be null; EvaluateManyAt then fills in
  // 1.
  if (!second || CombineKind > kDifference) {
    TImplicitFunction::EvaluateMany(x, y, z, out, n);
    return;
  }
  float a[kImplicitBatch], b[kImplicitBatch];
  EvaluateManyAt(first, x, y, z, a, n);
  EvaluateManyAt(second, x, y, z, b, n);
  const float k = Blending;
  switch (CombineKind) {
    case kUnion:
      for (int i = 0; i < n; ++i) out[i] = MinFloat(a[i], b[i]) - ImplicitBlend(std::fabs(a[i] - b[i]), k);
      break;
    case kIntersection:
      for (int i = 0; i < n; ++i) out[i] = MaxFloat(a[i], b[i]) + ImplicitBlend(std::fabs(a[i] - b[i]), k);
      break;
    // Only kDifference arrives here, as larger kinds have already returned above.
    default:
      for (int i = 0; i < n; ++i) out[i] = MaxFloat(a[i], -b[i]) + ImplicitBlend(std::fabs(a[i] + b[i]), k);
      break;
  }
}

// ---- Warp ----

void TImplicitWarp::DeclareProperties(TPelPropertyList* list) {
  TImplicitFunction::DeclareProperties(list);
  PEL_PROPERTY(list, WarpKind, ptByte);
  PEL_PROPERTY(list, Children, ptComponentList);
  PEL_PROPERTY(list, Amount, ptFloat);
}

void TImplicitWarp::PrepareFunction() {
  TImplicitFunction::PrepareFunction();
  // Only the first child is prepared, since a warp evaluates no other.
  PrepareList(Children, 1);
}

bool TImplicitWarp::RunsScript() {
  TImplicitFunction* first = FunctionAt(Children, 0);
  return first && first->RunsScript();
}

float TImplicitWarp::Evaluate(float x, float y, float z) {
  TImplicitFunction* warped = FunctionAt(Children, 0);
  switch (WarpKind) {
    case kTwist: {
      // Turns each slice across y by an angle growing with y.
      const double t = static_cast<float>(y * Amount);
      // The child is sampled at the moved point. With Amount = pi / 2, the point (1, 1, 0) has c =
      // 0 and s = 1 and reads the child at (0, 1, 1).
      const double c = std::cos(t), s = std::sin(t);
      return EvaluateAt(warped, static_cast<float>(x * c - z * s), y, static_cast<float>(x * s + z * c));
    }
    case kBend: {
      // Bends the x axis into a circle of radius 1 / k round (0, 1 / k). With no bend at all the circle
      // is a straight line: the point stays where it is instead of dividing by zero.
      if (Amount == 0.0f) return EvaluateAt(warped, x, y, z);
      // With Amount = 1, the point (pi / 2, 0, 0) has t = pi / 2 and r = -1 and reads the child at
      // (1, 1, 0), a quarter of the way round the circle. Points with x = 0 stay in place.
      const float inverse = 1.0f / Amount;
      const double t = static_cast<float>(x * Amount);
      const double r = static_cast<float>(y - inverse);
      return EvaluateAt(warped, static_cast<float>(-r * std::sin(t)),
                        static_cast<float>(r * std::cos(t)) + inverse, z);
    }
    case kTaper:
      // Scaling the sampled x narrows the shape: with Amount = 1 and y = 1 the child is read at
      // 2x, so it appears half as wide. At y = -1 / Amount the factor is 0 and every x reads the
      // child's x = 0 plane.
      return EvaluateAt(warped, (y * Amount + 1.0f) * x, y, z);
    default:
      // An unknown warp leaves space as it is.
      return EvaluateAt(warped, x, y, z);
  }
}

void TImplicitWarp::EvaluateMany(const float* x, const float* y, const float* z, float* out, int n) {
  TImplicitFunction* warped = FunctionAt(Children, 0);
  // Only the taper has a batch form; it changes x alone, so y and z can be passed on as they are.
  if (WarpKind != kTaper) {
    TImplicitFunction::EvaluateMany(x, y, z, out, n);
    return;
  }
  float tx[kImplicitBatch];
  for (int i = 0; i < n; ++i) tx[i] = (y[i] * Amount + 1.0f) * x[i];
  EvaluateManyAt(warped, tx, y, z, out, n);
}

}  // namespace pel
