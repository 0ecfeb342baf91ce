/*
 * Builds projection matrices and keeps the driver's matrix stacks in memory. Edits act on the top
 * of the selected stack and mark that stack dirty, and the combined model-view-projection matrix
 * is rebuilt from those marks only when asked for. In a product the first operand acts on a vertex
 * first, so a new transform takes effect before those already on the stack.
 */
#include "render/driver_state.h"

#include <cmath>

#include "render/math.h"

namespace pel {

namespace {

constexpr double kPi = 3.141592653589793;

bool ValidStack(int32_t stack) {
  return stack >= 0 && stack < TDriverMatrices::kStackCount;
}

}  // namespace

// Maps the box to -1..1 on each axis, so opposite planes must differ. With left 0 and right 800, x
// is scaled by 0.0025 and shifted by -1, which takes 800 to 1.
TMatrix4 OrthoMatrix(float left, float right, float bottom, float top, float nearPlane, float farPlane) {
  TMatrix4 m{};
  m.m[0] = 2 / (right - left);
  m.m[5] = 2 / (top - bottom);
  m.m[10] = -2 / (farPlane - nearPlane);
  m.m[12] = -(right + left) / (right - left);
  m.m[13] = -(top + bottom) / (top - bottom);
  m.m[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  m.m[15] = 1;
  return m;
}

TMatrix4 PerspectiveMatrix(float fieldOfView, float aspect, float nearPlane, float farPlane) {
  // Dividing by 360 halves the angle and converts degrees to radians in one step: 90 degrees gives
  // tan(45°) = 1, and so f = 1.
  float halfTangent = static_cast<float>(std::tan(fieldOfView * kPi / 360.0));
  // Written as the glFrustum term 2n / (top - bottom) so both drivers round alike; it is 1 / tan(fov / 2).
  float f = 2 * nearPlane / (halfTangent * nearPlane * 2);
  TMatrix4 m{};
  m.m[0] = f / aspect;
  m.m[5] = f;
  m.m[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  m.m[11] = -1;
  m.m[14] = -2 * farPlane * nearPlane / (farPlane - nearPlane);
  return m;
}

TDriverMatrices::TDriverMatrices() {
  for (std::vector<TMatrix4>& stack : stacks_) {
    stack.reserve(kInitialDepth);
    stack.push_back(TMatrix4{});  // all zeros until the camera or the render code loads it
  }
}

void TDriverMatrices::Select(int32_t stack) {
  // An invalid index keeps the previous selection, so selected_ can index the arrays unchecked.
  if (ValidStack(stack)) selected_ = stack;
}

void TDriverMatrices::Multiply(const TMatrix4& m) {
  MutableTop() = MultiplyMatrix(m, MutableTop());
  dirty_[selected_] = 1;
}

void TDriverMatrices::Translate(float x, float y, float z) {
  Multiply(ScaleTranslateMatrix({1, 1, 1}, {x, y, z}));
}

void TDriverMatrices::Rotate(float angle, float x, float y, float z) {
  if (angle == 0) return;
  float radians = static_cast<float>(angle * kPi / 180.0);
  TMatrix4& top = MutableTop();
  // Each nonzero component adds a turn by the full angle about its own axis. As later products act
  // first, a vertex is turned about z, then y, then x.
  if (x != 0) top = MultiplyMatrix(RotationXMatrix(radians), top);
  if (y != 0) top = MultiplyMatrix(RotationYMatrix(radians), top);
  if (z != 0) top = MultiplyMatrix(RotationZMatrix(radians), top);
  dirty_[selected_] = 1;
}

void TDriverMatrices::Scale(float x, float y, float z) {
  Multiply(ScaleTranslateMatrix({x, y, z}, {0, 0, 0}));
}

void TDriverMatrices::Load(const TMatrix4& m) {
  MutableTop() = m;
  dirty_[selected_] = 1;
}

void TDriverMatrices::LoadIdentity() {
  Load(IdentityMatrix);
}

void TDriverMatrices::Push() {
  std::vector<TMatrix4>& stack = stacks_[selected_];
  if (static_cast<int32_t>(stack.size()) < kMaxDepth) {
    TMatrix4 copy = stack.back();
    stack.push_back(copy);
  } else {
    // At full depth the push is only counted, so the matching Pop takes back the count and not a
    // matrix saved earlier.
    ++overflow_[selected_];
  }
  dirty_[selected_] = 1;
}

void TDriverMatrices::Pop() {
  std::vector<TMatrix4>& stack = stacks_[selected_];
  if (overflow_[selected_] > 0) {
    --overflow_[selected_];
  } else if (stack.size() > 1) {
    stack.pop_back();
  }
  dirty_[selected_] = 1;
}

void TDriverMatrices::SetTop(int32_t stack, const TMatrix4& m) {
  if (!ValidStack(stack)) return;
  stacks_[stack].back() = m;
  dirty_[stack] = 1;
}

// Counts pushes beyond kMaxDepth too; the index must be valid, as it is not checked here.
int32_t TDriverMatrices::Depth(int32_t stack) const {
  return static_cast<int32_t>(stacks_[stack].size()) + overflow_[stack];
}

// Returns a reference to the cached product, which a later call may overwrite.
const TMatrix4& TDriverMatrices::ModelViewProjection() {
  if (dirty_[kModelView] || dirty_[kProjection]) {
    modelViewProjection_ = MultiplyMatrix(Top(kModelView), Top(kProjection));
    dirty_[kModelView] = 0;
    dirty_[kProjection] = 0;
  }
  return modelViewProjection_;
}

// Takes a snapshot of the upper-left 3x3 part, leaving out the translation; later model-view edits
// do not reach it until the next call.
void TDriverMatrices::CaptureNormalMatrix() {
  const TMatrix4& mv = Top(kModelView);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) normal_[3 * i + j] = mv.m[4 * i + j];
}

}  // namespace pel
