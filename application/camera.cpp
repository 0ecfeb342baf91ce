/*
 * Builds the projection and model-view matrices, either from a TCamera or from the application's
 * own view properties. Both paths end in ApplyViewTransform, which leaves the model-view matrix
 * selected for whatever is drawn next.
 */
#include "application/camera.h"

#include <GL/gl.h>

#include "application/application.h"
#include "render/gl_driver.h"

namespace pel {

void TCamera::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, Kind, ptByte);
  PEL_PROPERTY(list, Position, ptVector3);
  PEL_PROPERTY(list, Rotation, ptVector3);
  PEL_PROPERTY(list, NearPlane, ptFloat)->SetDefault(0.1f);
  PEL_PROPERTY(list, FarPlane, ptFloat)->SetDefault(100.0f);
  PEL_PROPERTY(list, OrthoHalfHeight, ptFloat)->SetDefault(1.0f);
  PEL_PROPERTY(list, FieldOfView, ptFloat)->SetDefault(45.0f);
}

void TCamera::Apply(TGLDriverBase* driver, float ratio) {
  driver->MatrixMode(GL_PROJECTION);
  driver->LoadIdentity();
  if (Kind == 0) {
    driver->Perspective(FieldOfView, ratio, NearPlane, FarPlane);
  } else {
    // The height is fixed and the width follows the ratio: half height 1 at ratio 1.5 spans -1.5
    // to 1.5 across.
    driver->Ortho(-ratio * OrthoHalfHeight, ratio * OrthoHalfHeight, -OrthoHalfHeight, OrthoHalfHeight,
                  NearPlane, FarPlane);
  }
  ApplyViewTransform(driver, Rotation, Position);
}

void ApplyViewTransform(TGLDriverBase* driver, const TVector3& rotation, const TVector3& position) {
  driver->MatrixMode(GL_MODELVIEW);
  driver->LoadIdentity();
  // Angles are stored in turns, so 0.25 becomes 90 degrees.
  driver->Rotate(rotation.x * 360.0f, 1, 0, 0);
  driver->Rotate(rotation.y * 360.0f, 0, 1, 0);
  driver->Rotate(rotation.z * 360.0f, 0, 0, 1);
  // The world moves opposite to the camera: with no rotation, position (0, 0, 10) puts the origin
  // at z = -10.
  driver->Translate(-position.x, -position.y, -position.z);
}

void TPelApplication::ApplyCamera() {
  // Setters can get here before the window has created a driver.
  if (!Driver) return;
  if (TCamera* camera = GetActiveCamera()) {
    camera->Apply(Driver, ActualAspect);
    return;
  }
  Driver->MatrixMode(GL_PROJECTION);
  Driver->LoadIdentity();
  Driver->Perspective(FieldOfView, ActualAspect, NearPlane, FarPlane);
  ApplyViewTransform(Driver, ViewRotation, ViewPosition);
}

}  // namespace pel
