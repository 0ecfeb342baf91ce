#include "render/commands/register.h"

#include "framework/registry.h"
#include "render/commands/light.h"
#include "render/commands/render_commands.h"

namespace pel {

void RegisterRenderCommandClasses() {
  PEL_REGISTER_CLASS(TRenderMesh);
  PEL_REGISTER_CLASS(TRenderTransform);
  PEL_REGISTER_CLASS(TRenderTransformGroup);
  PEL_REGISTER_CLASS(TRenderSetColor);
  PEL_REGISTER_CLASS(TLight);
}

}  // namespace pel
