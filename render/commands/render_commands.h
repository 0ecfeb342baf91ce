// The geometry render commands that project render lists hold: draw a mesh, change the transform (in place
// or around a child list) and set the current colour; and the helpers other render code shares:
// ApplyRotation for rotations stored in turns and RenderUnitQuad for sprites, text and nets. Every command
// reaches the graphics driver through the application that owns it and does nothing without one.
// Main thread only.
#pragma once

#include "framework/command.h"
#include "framework/types.h"

namespace pel {

class TGLDriverBase;

// The base of every render command; adds nothing but the family.
class TRenderCommand : public TCommand {};

// The driver of the application that `component` belongs to, or null (no application, no window yet).
TGLDriverBase* DriverOf(TPelComponent* component);

// Rotation in turns: about z, then y, then x, skipping zero angles. The driver post-multiplies, so points
// turn about x first, then y, then z, as ComposeTransform does.
void ApplyRotation(TGLDriverBase* driver, const TVector3& rotation);

// The square from -0.5 to 0.5 in the z = 0 plane as a four-vertex fan with texture coordinates 0..1 and
// the normal (0, 0, 1).
void RenderUnitQuad(TGLDriverBase* driver);

class TRenderMesh : public TRenderCommand {
 public:
  static constexpr uint8_t kClassId = 43;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TPelComponent* Mesh = nullptr;
};

// Translate, rotate and scale in place: the change lasts until the push/pop that encloses the list.
class TRenderTransform : public TRenderCommand {
 public:
  static constexpr uint8_t kClassId = 44;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TVector3 Scale;
  TVector3 Position = {0, 0, 0};
  TVector3 Rotation = {0, 0, 0};
};

// The same transform around a child render list, restored afterwards.
class TRenderTransformGroup : public TRenderCommand {
 public:
  static constexpr uint8_t kClassId = 47;
  void DeclareProperties(TPelPropertyList* list) override;
  // Keeps updating children (particle systems and the like) inside the group.
  void Update() override;
  void Execute() override;

  TVector3 Scale;
  TVector3 Position = {0, 0, 0};
  TVector3 Rotation = {0, 0, 0};
  TPelComponentList* Children = nullptr;
};

class TRenderSetColor : public TRenderCommand {
 public:
  static constexpr uint8_t kClassId = 49;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TColorRGBA Color = {0, 0, 0, 0};
};

}  // namespace pel
