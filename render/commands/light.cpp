/*
 * Loads a light's properties into one of OpenGL's numbered light slots and afterwards puts that
 * slot back to a neutral state; both functions find the slot by adding the index to GL_LIGHT0.
 */
#include "render/commands/light.h"

#include "platform/gl_api.h"

namespace pel {

void TLight::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, Position, ptVector3);
  PEL_PROPERTY(list, Color, ptColor);
  PEL_PROPERTY(list, Enabled, ptBoolean)->SetDefaultBool(true);
  PEL_PROPERTY(list, LightKind, ptByte);
  PEL_PROPERTY(list, SpotDirection, ptVector3)->SetDefaultVector(0, 0, -1);
  PEL_PROPERTY(list, SpotExponent, ptFloat);
  PEL_PROPERTY(list, SpotCutoff, ptFloat)->SetDefault(45.0f);
}

void ApplyLight(TLight* light, int32_t index) {
  const GLenum id = static_cast<GLenum>(GL_LIGHT0 + index);
  if (light->Enabled) {
    gl.Enable(id);
  } else {
    gl.Disable(id);
  }
  if (light->LightKind == TLight::kDirectional) {
    // With w at 0 OpenGL takes Position as the direction towards the light, so translations in the
    // model-view matrix do not affect it.
    light->PositionW = 0;
  } else {
    light->PositionW = 1;
    if (light->LightKind == TLight::kPoint) {
      // 180 is OpenGL's value for no cone; it also undoes a narrower cutoff that an earlier spot
      // light left in this slot.
      gl.Lightf(id, GL_SPOT_CUTOFF, 180);
    } else {
      gl.Lightfv(id, GL_SPOT_DIRECTION, &light->SpotDirection.x);
      gl.Lightf(id, GL_SPOT_EXPONENT, light->SpotExponent);
      gl.Lightf(id, GL_SPOT_CUTOFF, light->SpotCutoff);
    }
  }
  const float position[4] = {light->Position.x, light->Position.y, light->Position.z, light->PositionW};
  gl.Lightfv(id, GL_POSITION, position);
  gl.Lightfv(id, GL_DIFFUSE, &light->Color.r);
  gl.Lightfv(id, GL_SPECULAR, &light->Color.r);
}

void ResetLight(int32_t index) {
  const GLenum id = static_cast<GLenum>(GL_LIGHT0 + index);
  if (index > 0) {
    gl.Disable(id);
    return;
  }
  static const float kWhite[4] = {1, 1, 1, 1};
  gl.Enable(id);
  gl.Lightfv(id, GL_DIFFUSE, kWhite);
}

}  // namespace pel
