/*
 * Turns a material into OpenGL state by comparing it with the one the driver has on record as
 * current. ApplyMaterial is the centre: TUseMaterial and ApplyDefaultMaterial both lead to it, and
 * it hands shading, blending, texture units and the shader to the helpers above it. The comparison
 * trusts the driver's record, so code that changes the same state directly has to put it back.
 * Missing texture units are filled from a shared default unit, which switches texturing off.
 */
#include "render/commands/material.h"

#include "content/bitmap.h"
#include "framework/registry.h"
#include "platform/gl_api.h"
#include "render/commands/render_target.h"
#include "render/commands/shader.h"
#include "render/gl_driver.h"

namespace pel {

// ---- Properties ----

void TMaterialTexture::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, Texture, ptComponentRef);
  PEL_PROPERTY(list, RenderTarget, ptComponentRef);
  PEL_PROPERTY(list, CoordScale, ptVector3)->SetDefaultVector(1, 1, 1);
  PEL_PROPERTY(list, CoordOffsetX, ptFloat);
  PEL_PROPERTY(list, CoordOffsetY, ptFloat);
  PEL_PROPERTY(list, CoordRotation, ptFloat);
  PEL_PROPERTY(list, WrapMode, ptByte);
  PEL_PROPERTY(list, TexCoords, ptByte);
  PEL_PROPERTY(list, Origin, ptVector3)->SetDefaultVector(0.5f, 0.5f, 0);
}

// Color, LineWidth, Lighting and DepthBuffer have no initialiser in the class; their starting
// values stand only here.
void TMaterial::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, TextureUnits, ptComponentList);
  PEL_PROPERTY(list, LineWidth, ptFloat)->SetDefault(1);
  PEL_PROPERTY(list, Shading, ptByte);
  PEL_PROPERTY(list, Color, ptColor)->SetDefaultColor(1, 1, 1, 1);
  PEL_PROPERTY(list, Lighting, ptBoolean)->SetDefaultBool(true);
  PEL_PROPERTY(list, SpecularColor, ptColor);
  PEL_PROPERTY(list, EmissionColor, ptColor);
  PEL_PROPERTY(list, Shininess, ptFloat);
  PEL_PROPERTY(list, BlendMode, ptByte);
  PEL_PROPERTY(list, DepthBuffer, ptBoolean)->SetDefaultBool(true);
  PEL_PROPERTY(list, TwoSided, ptBoolean);
  PEL_PROPERTY(list, Font, ptComponentRef);
  PEL_PROPERTY(list, Shader, ptComponentRef);
}

void TUseMaterial::DeclareProperties(TPelPropertyList* list) {
  TRenderCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Material, ptComponentRef);
}

void TUseMaterial::Execute() {
  // A reference that is unset or not a TMaterial casts to null, which clears the driver's current
  // material.
  if (TGLDriverBase* driver = DriverOf(this)) ApplyMaterial(driver, dynamic_cast<TMaterial*>(Material));
}

// ---- Defaults ----

namespace {

TMaterialTexture* DefaultMaterialTexture() {
  static TMaterialTexture* texture = CreateComponent<TMaterialTexture>(nullptr);
  return texture;
}

}  // namespace

TMaterial* DefaultMaterial() {
  static TMaterial* material = CreateComponent<TMaterial>(nullptr);
  return material;
}

void ApplyDefaultMaterial(TGLDriverBase* driver) {
  if (driver) ApplyMaterial(driver, DefaultMaterial());
}

// ---- ApplyMaterial ----

namespace {

void SetEnabled(GLenum capability, bool enabled) {
  if (enabled) {
    gl.Enable(capability);
  } else {
    gl.Disable(capability);
  }
}

void ApplyShading(uint8_t shading, const TMaterial* previous) {
  // Wireframe and points change the polygon mode, which smooth and flat do not touch. Filling is
  // therefore restored first, before the switch below may choose lines or points again.
  if (previous && (previous->Shading == TMaterial::kWireframe || previous->Shading == TMaterial::kPoints)) {
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl.LineWidth(1.0f);
  }
  switch (shading) {
    case TMaterial::kSmooth:
      gl.ShadeModel(GL_SMOOTH);
      break;
    case TMaterial::kFlat:
      gl.ShadeModel(GL_FLAT);
      break;
    case TMaterial::kWireframe:
      gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
      break;
    case TMaterial::kPoints:
      gl.PolygonMode(GL_FRONT_AND_BACK, GL_POINT);
      break;
    default:
      break;
  }
}

void ApplyBlendMode(uint8_t mode) {
  // Indexed by blend mode, source factor first. Mode 2, for example, adds the source times its
  // alpha to what is already in the frame. Row 0 only keeps the numbering, since mode 0 returns
  // before the lookup.
  static const GLenum kFactors[7][2] = {
      {GL_ONE, GL_ZERO},
      {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
      {GL_SRC_ALPHA, GL_ONE},
      {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
      {GL_SRC_ALPHA_SATURATE, GL_ONE},
      {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
  };
  if (mode == 0) {
    gl.Disable(GL_BLEND);
    return;
  }
  gl.Enable(GL_BLEND);
  // Other values enable blending with whatever function is set.
  if (mode < 7) gl.BlendFunc(kFactors[mode][0], kFactors[mode][1]);
}

GLint WrapParameter(uint8_t mode) {
  if (mode == TMaterialTexture::kWrapRepeat) return GL_REPEAT;
  if (mode == TMaterialTexture::kWrapClamp) return GL_CLAMP_TO_EDGE;
  return GL_MIRRORED_REPEAT;
}

// The texture of unit u: the bitmap (built first when needed) or the render target's texture, with the
// unit's coordinate transform on the texture matrix.
void ApplyTextureUnit(TGLDriverBase* driver, const TMaterialTexture* unit) {
  // A bitmap wins over a render target when both are set; with neither, the unit is switched off.
  if (auto* bitmap = dynamic_cast<TPelBitmap*>(unit->Texture)) {
    gl.Enable(GL_TEXTURE_2D);
    bitmap->Use();
  } else if (auto* target = dynamic_cast<TRenderTarget*>(unit->RenderTarget)) {
    gl.Enable(GL_TEXTURE_2D);
    BindRenderTargetTexture(target);
  } else {
    gl.Disable(GL_TEXTURE_2D);
  }
  // c' = Origin + offset + S R (c - Origin).
  driver->MatrixMode(GL_TEXTURE);
  driver->LoadIdentity();
  // Each call multiplies from the right, so the last one acts on the coordinate first. With scale
  // 2, Origin 0.5 and no offset or rotation, coordinate 1 becomes 0.5, then 1, then 1.5, and 0
  // becomes -0.5: the texture repeats twice around its centre.
  driver->Translate(unit->CoordOffsetX + unit->Origin.x, unit->CoordOffsetY + unit->Origin.y, 0);
  driver->Scale(unit->CoordScale.x, unit->CoordScale.y, 1);
  // CoordRotation counts whole turns: 0.25 gives 90 degrees.
  driver->Rotate(unit->CoordRotation * 360, 0, 0, 1);
  driver->Translate(-unit->Origin.x, -unit->Origin.y, 0);
  driver->MatrixMode(GL_MODELVIEW);
  if (driver->Kind == TGLDriverBase::kFixed) {
    const bool generated = unit->TexCoords == TMaterialTexture::kCoordsGenerated;
    if (generated) {
      // Object-linear generation computes S and T from the vertex position, so the geometry's own
      // coordinates are ignored.
      gl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
      gl.TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    }
    SetEnabled(GL_TEXTURE_GEN_S, generated);
    SetEnabled(GL_TEXTURE_GEN_T, generated);
  }
  // OpenGL keeps the wrap mode in the bound texture, not in the unit, so this must follow the
  // binding above. Setting it each time lets two materials wrap the same bitmap differently.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapParameter(unit->WrapMode));
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapParameter(unit->WrapMode));
}

// Never returns null: a unit past the end of the list, or an entry of another type, gets the
// default unit.
const TMaterialTexture* TextureOfUnit(const TMaterial* material, int32_t unit) {
  if (unit < material->TextureUnits->Count) {
    if (auto* texture = dynamic_cast<TMaterialTexture*>(material->TextureUnits->GetComponent(unit)))
      return texture;
  }
  return DefaultMaterialTexture();
}

void ApplyTextureUnits(TGLDriverBase* driver, const TMaterial* material, const TMaterial* previous) {
  int32_t units = material->TextureCount();
  // Units the previous material used are switched off again.
  if (previous && previous->TextureCount() > units) units = previous->TextureCount();
  // After no material nothing says what unit 0 holds: a texture left there by the last textured
  // material must not show on an untextured one.
  if (!previous && units == 0) units = 1;
  // If the previous material had 3 units and this one has 1, units 2 and 1 receive the default
  // unit and are switched off, then unit 0 gets its texture. Counting down leaves unit 0 active
  // for the code that follows.
  for (int32_t u = units - 1; u >= 0; --u) {
    if (glCaps.HasMultiTexture) {
      gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
    } else if (u >= 1) {
      continue;
    }
    ApplyTextureUnit(driver, TextureOfUnit(material, u));
  }
}

void ApplyShader(TGLDriverBase* driver, const TMaterial* material, const TMaterial* previous) {
  if (!glCaps.HasShaders) return;
  auto* shader = dynamic_cast<TShader*>(material->Shader);
  // Materials sharing a shader, or both without one, keep the program as it is.
  if (previous && previous->Shader == material->Shader) return;
  if (previous) {
    // The old shader is ended before the new one starts or program 0 is set.
    if (auto* previousShader = dynamic_cast<TShader*>(previous->Shader)) EndShader(previousShader);
  }
  if (shader) {
    UseShader(driver, shader);
  } else {
    gl.UseProgram(0);
  }
}

}  // namespace

void ApplyMaterial(TGLDriverBase* driver, TMaterial* material) {
  // Read before the next line replaces the record; the comparisons below need the old material.
  TMaterial* previous = driver->CurrentMaterial();
  driver->SetCurrentMaterial(material, material ? material->TextureCount() : 0);
  if (!material) return;
  // Even for the material already current: it restores its colour after a TRenderSetColor.
  if (!material->KeepColor) driver->SetColor(material->Color);
  // Apart from the colour, properties edited on the material while it is current are not sent by
  // applying it again.
  if (material == previous) return;

  const bool first = previous == nullptr;
  if (driver->Kind == TGLDriverBase::kFixed) {
    gl.Materialfv(GL_FRONT, GL_SPECULAR, &material->SpecularColor.r);
    gl.Materialfv(GL_FRONT, GL_EMISSION, &material->EmissionColor.r);
    gl.Materialf(GL_FRONT, GL_SHININESS, material->Shininess);
    // Flags are bytes, so they are compared as zero or non-zero: 1 and 2 count as equal.
    if (first || (material->Lighting != 0) != (previous->Lighting != 0))
      SetEnabled(GL_LIGHTING, material->Lighting != 0);
  }
  if (first || material->Shading != previous->Shading) ApplyShading(material->Shading, previous);
  if (first || material->LineWidth != previous->LineWidth) gl.LineWidth(material->LineWidth);
  if (first || (material->DepthBuffer != 0) != (previous->DepthBuffer != 0)) {
    const bool depth = material->DepthBuffer != 0;
    // Without the depth buffer the test is not disabled; it passes everything and writes nothing.
    // With it, LEQUAL lets geometry drawn again at the same depth show.
    gl.DepthFunc(depth ? GL_LEQUAL : GL_ALWAYS);
    gl.DepthMask(depth ? GL_TRUE : GL_FALSE);
  }
  if (first || (material->TwoSided != 0) != (previous->TwoSided != 0))
    SetEnabled(GL_CULL_FACE, material->TwoSided == 0);
  if (first || material->BlendMode != previous->BlendMode) ApplyBlendMode(material->BlendMode);
  // Not compared first: any change of material sets up its units again, even when both use the
  // same textures.
  ApplyTextureUnits(driver, material, previous);
  ApplyShader(driver, material, previous);
}

}  // namespace pel
