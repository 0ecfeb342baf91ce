/*
 * Adds the render command classes, together with resource classes such as materials, shaders,
 * fonts and tile sets, to the class registry in one plain run of macro calls.
 */
#include "render/commands/register.h"

#include "framework/registry.h"
#include "render/commands/light.h"
#include "render/commands/material.h"
#include "render/commands/net.h"
#include "render/commands/particles.h"
#include "render/commands/render_commands.h"
#include "render/commands/render_target.h"
#include "render/commands/shader.h"
#include "render/commands/sprites.h"
#include "render/commands/text.h"

namespace pel {

// The list is kept by hand: a new class needs its own entry here and the header that declares it
// among the includes above, since nothing in this function finds classes by itself.
void RegisterRenderCommandClasses() {
  PEL_REGISTER_CLASS(TRenderMesh);
  PEL_REGISTER_CLASS(TRenderTransform);
  PEL_REGISTER_CLASS(TRenderTransformGroup);
  PEL_REGISTER_CLASS(TRenderSetColor);
  PEL_REGISTER_CLASS(TLight);
  PEL_REGISTER_CLASS(TMaterial);
  PEL_REGISTER_CLASS(TMaterialTexture);
  PEL_REGISTER_CLASS(TUseMaterial);
  PEL_REGISTER_CLASS(TShader);
  PEL_REGISTER_CLASS(TShaderVariable);
  PEL_REGISTER_CLASS(TRenderTarget);
  PEL_REGISTER_CLASS(TSetRenderTarget);
  PEL_REGISTER_CLASS(TFont);
  PEL_REGISTER_CLASS(TRenderText);
  PEL_REGISTER_CLASS(TRenderParticles);
  PEL_REGISTER_CLASS(TRenderBeams);
  PEL_REGISTER_CLASS(TSpriteSheet);
  PEL_REGISTER_CLASS(TRenderSprite);
  PEL_REGISTER_CLASS(TTileSet);
  PEL_REGISTER_CLASS(TRenderTile);
  PEL_REGISTER_CLASS(TRenderNet);
}

}  // namespace pel
