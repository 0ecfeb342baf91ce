// TCamera: a perspective or orthographic camera that replaces the application's built-in one when it is
// the application's ActiveCamera. Apply sets the projection and model-view matrices through the driver
// (only virtual calls on the driver, so the class needs no renderer library). Main thread only.
#pragma once

#include <cstdint>

#include "framework/component.h"
#include "framework/types.h"

namespace pel {

class TGLDriverBase;

class TCamera : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 67;
  void DeclareProperties(TPelPropertyList* list) override;
  // Projection (perspective for Kind 0, else orthographic of half height OrthoHalfHeight) for the ratio
  // width / height, then the view: rotations about x, y, z by Rotation in turns, translation by -Position.
  void Apply(TGLDriverBase* driver, float ratio);

  uint8_t Kind = 0;
  TVector3 Position{};
  TVector3 Rotation{};
  float NearPlane;
  float FarPlane;
  float OrthoHalfHeight;
  float FieldOfView;
};

// The view part of every camera: model-view := identity, rotations about x, y and z by `rotation` in turns,
// then a translation by -position.
void ApplyViewTransform(TGLDriverBase* driver, const TVector3& rotation, const TVector3& position);

}  // namespace pel
