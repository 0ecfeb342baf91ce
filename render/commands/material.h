// Materials: TMaterial bundles the OpenGL state geometry is drawn with (colour, lighting, shading, blending,
// depth, culling, line width, one TMaterialTexture per texture unit with its coordinate transform, a
// shader, a font), and TUseMaterial makes one current. ApplyMaterial applies only what differs from the
// material applied before; the process-wide default material is made current around every render pass.
// Main thread only.
#pragma once

#include <cstdint>

#include "framework/component.h"
#include "framework/types.h"
#include "render/commands/render_commands.h"

namespace pel {

class TGLDriverBase;

class TMaterialTexture : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 17;
  static constexpr uint8_t kWrapMirroredRepeat = 0;
  static constexpr uint8_t kWrapRepeat = 1;
  static constexpr uint8_t kWrapClamp = 2;
  static constexpr uint8_t kCoordsGenerated = 0;
  static constexpr uint8_t kCoordsFromGeometry = 1;

  void DeclareProperties(TPelPropertyList* list) override;

  TPelComponent* Texture = nullptr;
  TPelComponent* RenderTarget = nullptr;
  TVector3 CoordScale;
  float CoordOffsetX = 0;
  float CoordOffsetY = 0;
  float CoordRotation = 0;
  uint8_t WrapMode = 0;
  uint8_t TexCoords = 0;
  TVector3 Origin;
};

class TMaterial : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 16;
  static constexpr uint8_t kSmooth = 0;
  static constexpr uint8_t kFlat = 1;
  static constexpr uint8_t kWireframe = 2;
  static constexpr uint8_t kPoints = 3;

  void DeclareProperties(TPelPropertyList* list) override;
  int32_t TextureCount() const { return TextureUnits->Count; }

  TPelComponentList* TextureUnits = nullptr;
  float LineWidth;
  uint8_t Shading = 0;
  TColorRGBA Color;
  uint8_t Lighting;
  TColorRGBA SpecularColor = {0, 0, 0, 0};
  TColorRGBA EmissionColor = {0, 0, 0, 0};
  float Shininess = 0;
  uint8_t BlendMode = 0;
  uint8_t DepthBuffer;
  uint8_t TwoSided = 0;
  TPelComponent* Font = nullptr;
  TPelComponent* Shader = nullptr;

  // Not stored: when set, applying the material leaves the current colour alone (sprite sheets and tile
  // sets colour their own quads).
  uint8_t KeepColor = 0;
};

class TUseMaterial : public TRenderCommand {
 public:
  static constexpr uint8_t kClassId = 42;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TPelComponent* Material = nullptr;
};

// Makes `material` current on the driver (none clears the current material, so that the next one sets
// every setting). The colour is handed over every time, even for the material already current.
void ApplyMaterial(TGLDriverBase* driver, TMaterial* material);
// The process-wide material with every setting at its default, created on first use.
TMaterial* DefaultMaterial();
void ApplyDefaultMaterial(TGLDriverBase* driver);

}  // namespace pel
