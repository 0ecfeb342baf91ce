#include "render/gl_driver.h"

#include "platform/gl_api.h"
#include "render/gl_driver_fixed.h"
#include "render/gl_driver_programmable.h"

namespace pel {

std::unique_ptr<TGLDriverBase> CreateGLDriver(uint8_t kind) {
  if (kind == TGLDriverBase::kProgrammable) return std::make_unique<TGLDriverProgrammable>();
  return std::make_unique<TGLDriverFixed>();
}

namespace {

// Lighting with light 0 on, and the current colour feeding ambient and diffuse of both faces, so that
// meshes lit by the fixed pipeline take the material's colour.
void EnableFixedLighting() {
  gl.Enable(GL_LIGHTING);
  gl.Enable(GL_LIGHT0);
  gl.Enable(GL_COLOR_MATERIAL);
  gl.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
}

}  // namespace

void InitRenderState(std::unique_ptr<TGLDriverBase>& driver) {
  LoadGLCore();
  gl.Enable(GL_DEPTH_TEST);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (driver->Kind != TGLDriverBase::kProgrammable) EnableFixedLighting();
  gl.Enable(GL_NORMALIZE);
  LoadGLExtensions();
  // The programmable driver calls shader and attribute entry points unconditionally; on a context that
  // has none it would call through null pointers, while the fixed driver still draws there.
  if (driver->Kind == TGLDriverBase::kProgrammable && !glCaps.HasShaders) {
    driver = CreateGLDriver(TGLDriverBase::kFixed);
    EnableFixedLighting();
  }
  driver->SetCurrentMaterial(nullptr, 0);
}

}  // namespace pel
