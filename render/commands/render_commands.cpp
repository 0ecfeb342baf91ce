/*
 * Carries out the basic drawing commands: draw a mesh, change the current matrix, set the colour.
 * Each Execute looks the driver up afresh through DriverOf and has no effect when that gives null.
 * The two transform commands share the order translate, rotate, scale; the group adds a push and a
 * pop around it and runs its children in between, so a plain transform inside a group ends with
 * that group.
 */
#include "render/commands/render_commands.h"

#include "application/application.h"
#include "platform/gl_api.h"
#include "render/gl_driver.h"
#include "render/math.h"

namespace pel {

TGLDriverBase* DriverOf(TPelComponent* component) {
  TPelApplication* app = ApplicationOf(component);
  return app ? app->Driver : nullptr;
}

void ApplyRotation(TGLDriverBase* driver, const TVector3& rotation) {
  // Angles are stored in turns while OpenGL rotates in degrees, so 0.25 becomes 90.
  if (rotation.z != 0) driver->Rotate(rotation.z * 360, 0, 0, 1);
  if (rotation.y != 0) driver->Rotate(rotation.y * 360, 0, 1, 0);
  if (rotation.x != 0) driver->Rotate(rotation.x * 360, 1, 0, 0);
}

void RenderUnitQuad(TGLDriverBase* driver) {
  // Corners run counter-clockwise from the lower left, and the texture coordinates follow the same
  // order; reordering one table alone would twist the picture.
  static const float kCorners[8] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
  static const float kTexCoords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  gl.Normal3f(0, 0, 1);
  driver->DrawVertexArrays(GL_TRIANGLE_FAN, 4, 2, kCorners, kTexCoords, nullptr);
}

// ---- TRenderMesh ----

void TRenderMesh::DeclareProperties(TPelPropertyList* list) {
  TRenderCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Mesh, ptComponentRef);
}

void TRenderMesh::Execute() {
  // Any drawable component will do; a reference to something else draws nothing.
  auto* mesh = dynamic_cast<TDrawableMesh*>(Mesh);
  TGLDriverBase* driver = DriverOf(this);
  if (mesh && driver) driver->RenderMesh(mesh);
}

// ---- TRenderTransform ----

void TRenderTransform::DeclareProperties(TPelPropertyList* list) {
  TRenderCommand::DeclareProperties(list);
  // A scale of 0 would flatten whatever is drawn after it, so the default is 1 on each axis,
  // unlike Position and Rotation.
  PEL_PROPERTY(list, Scale, ptVector3)->SetDefaultVector(1, 1, 1);
  PEL_PROPERTY(list, Position, ptVector3);
  PEL_PROPERTY(list, Rotation, ptVector3);
}

void TRenderTransform::Execute() {
  TGLDriverBase* driver = DriverOf(this);
  if (!driver) return;
  driver->Translate(Position.x, Position.y, Position.z);
  ApplyRotation(driver, Rotation);
  if (!IsUnitScale(Scale)) driver->Scale(Scale.x, Scale.y, Scale.z);
}

// ---- TRenderTransformGroup ----

void TRenderTransformGroup::DeclareProperties(TPelPropertyList* list) {
  TRenderCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Scale, ptVector3)->SetDefaultVector(1, 1, 1);
  PEL_PROPERTY(list, Position, ptVector3);
  PEL_PROPERTY(list, Rotation, ptVector3);
  PEL_PROPERTY(list, Children, ptComponentList);
}

void TRenderTransformGroup::Update() {
  TRenderCommand::Update();
  Children->UpdateList();
}

void TRenderTransformGroup::Execute() {
  TGLDriverBase* driver = DriverOf(this);
  if (!driver) return;
  // The return above comes before the push, so each push meets its pop.
  driver->PushMatrix();
  driver->Translate(Position.x, Position.y, Position.z);
  ApplyRotation(driver, Rotation);
  // Taken before the scale: normals must not be stretched by it.
  driver->CaptureNormalMatrix();
  if (!IsUnitScale(Scale)) driver->Scale(Scale.x, Scale.y, Scale.z);
  Children->RunList();
  driver->PopMatrix();
}

// ---- TRenderSetColor ----

void TRenderSetColor::DeclareProperties(TPelPropertyList* list) {
  TRenderCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Color, ptColor);
}

void TRenderSetColor::Execute() {
  if (TGLDriverBase* driver = DriverOf(this)) driver->SetColor(Color);
}

}  // namespace pel
