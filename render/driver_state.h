// The programmable driver's bookkeeping without any OpenGL call: the model-view, projection and texture
// matrix stacks with their dirty flags, the cached model-view-projection product, the normal matrix and the
// global colour. Kept apart from the driver so the matrix work can be checked without a context.
// Main thread only, like the driver that owns it.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/types.h"

namespace pel {

// glOrtho's matrix of the six values.
TMatrix4 OrthoMatrix(float left, float right, float bottom, float top, float nearPlane, float farPlane);
// The symmetric perspective matrix with the vertical field of view in degrees (glFrustum of
// -w..w, -h..h with h = tan(fov / 2) * near and w = h * aspect).
TMatrix4 PerspectiveMatrix(float fieldOfView, float aspect, float nearPlane, float farPlane);

class TDriverMatrices {
 public:
  // Stack indices, in the order of the OpenGL matrix modes.
  static constexpr int kModelView = 0;
  static constexpr int kProjection = 1;
  static constexpr int kTexture = 2;
  static constexpr int kStackCount = 3;
  // Entries reserved up front; a deeper nesting grows the stack up to kMaxDepth entries.
  static constexpr int kInitialDepth = 16;
  // Pushes beyond this are counted but not stored, so that their pops stay paired and a runaway push in
  // a project cannot eat memory; transforms inside such a push act on the deepest stored entry.
  static constexpr int kMaxDepth = 1024;

  TDriverMatrices();

  // Selects the stack later operations act on; an index outside 0..2 is ignored.
  void Select(int32_t stack);
  int32_t Selected() const { return selected_; }

  // top := top * m in the column-vector sense: m acts on points first, as with glMultMatrix.
  void Multiply(const TMatrix4& m);
  void Translate(float x, float y, float z);
  // Angle in degrees. Exactly 0 changes nothing, not even the dirty flag. Every axis component that is
  // non-zero applies the full angle about that axis, in the order X, Y, Z.
  void Rotate(float angle, float x, float y, float z);
  void Scale(float x, float y, float z);
  void Load(const TMatrix4& m);
  void LoadIdentity();
  // The new top is a copy of the old one.
  void Push();
  // Popping the first entry leaves it in place.
  void Pop();

  const TMatrix4& Top(int32_t stack) const { return stacks_[stack].back(); }
  const TMatrix4& Top() const { return Top(selected_); }
  // Replaces the top of any stack without changing the selection.
  void SetTop(int32_t stack, const TMatrix4& m);
  int32_t Depth(int32_t stack) const;
  bool Dirty(int32_t stack) const { return dirty_[stack] != 0; }

  // The cached projection * model-view product, recomputed (and both flags cleared) only when either
  // stack changed since the last call.
  const TMatrix4& ModelViewProjection();
  // Upper-left 3x3 of the model-view top: normal[3i + j] = MV[4i + j].
  void CaptureNormalMatrix();
  const float* NormalMatrix() const { return normal_; }

  TColorRGBA GlobalColor = {0, 0, 0, 0};

 private:
  TMatrix4& MutableTop() { return stacks_[selected_].back(); }

  std::vector<TMatrix4> stacks_[kStackCount];
  int32_t overflow_[kStackCount] = {0, 0, 0};
  uint8_t dirty_[kStackCount] = {0, 0, 0};
  int32_t selected_ = kModelView;
  TMatrix4 modelViewProjection_{};
  float normal_[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

}  // namespace pel
