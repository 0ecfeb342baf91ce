#include "render/commands/register.h"

#include "app/hooks.h"
#include "framework/registry.h"
#include "render/commands/light.h"
#include "render/commands/render_commands.h"

namespace pel {

void RegisterRenderCommandClasses() {
  // id  class
  PEL_REGISTER_CLASS(43, TRenderMesh);
  PEL_REGISTER_CLASS(44, TRenderTransform);
  PEL_REGISTER_CLASS(47, TRenderTransformGroup);
  PEL_REGISTER_CLASS(49, TRenderSetColor);
  PEL_REGISTER_CLASS(56, TLight);

  // The application applies its LightList around the frame; entries that are not lights are skipped.
  EnableLightHook = [](TPelComponent* component, int32_t index) {
    if (auto* light = dynamic_cast<TLight*>(component)) ApplyLight(light, index);
  };
  DisableLightHook = [](TPelComponent*, int32_t index) { ResetLight(index); };
}

}  // namespace pel
