/*
 * Fills the two tables of function pointers through which the application reaches lights, the
 * default material and the render target state.
 */
#include "render/commands/seam.h"

#include "render/commands/light.h"
#include "render/commands/material.h"
#include "render/commands/render_target.h"

namespace pel {

namespace {

// Entries of LightList that are not lights are skipped.
void EnableLight(TPelComponent* component, int32_t index) {
  if (auto* light = dynamic_cast<TLight*>(component)) ApplyLight(light, index);
}

// The index alone is enough, so a slot whose entry EnableLight skipped is reset as well.
void DisableLight(TPelComponent*, int32_t index) {
  ResetLight(index);
}

}  // namespace

TLightsSeam LightsSeam() {
  TLightsSeam seam;
  seam.Provider = "render command lights";
  seam.Enable = &EnableLight;
  seam.Disable = &DisableLight;
  return seam;
}

TMaterialsSeam MaterialsSeam() {
  TMaterialsSeam seam;
  seam.Provider = "render command materials";
  seam.ApplyDefault = &ApplyDefaultMaterial;
  seam.IsRenderTargetActive = &IsRenderTargetActive;
  return seam;
}

}  // namespace pel
