// Render targets: TRenderTarget is a texture with a depth buffer and a framebuffer object that drawing can
// be redirected into, sized from the viewport or fixed, created on first activation; TSetRenderTarget
// selects one (or the window again). Materials sample a target's texture. The current target is one
// process-wide reference. Main thread only; without framebuffer objects targets do nothing.
#pragma once

#include <cstdint>

#include "framework/component.h"
#include "framework/types.h"
#include "render/commands/render_commands.h"

namespace pel {

class TPelApplication;

class TRenderTarget : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 54;
  ~TRenderTarget() override;
  void DeclareProperties(TPelPropertyList* list) override;
  // Deletes the texture, framebuffer and depth renderbuffer; the next activation makes them again.
  void ReleaseGraphics() override;

  uint8_t WidthMode;
  uint8_t HeightMode;
  int32_t FixedWidth = 0;
  int32_t FixedHeight = 0;
  uint8_t ClearOnBind;
  uint8_t RoundToPowerOfTwo = 0;
  TColorRGBA BackgroundColor = {0, 0, 0, 0};
  uint8_t Filter = 0;
  uint8_t PixelFormat = 0;

  // Not stored: OpenGL names (0 while not created).
  uint32_t Texture = 0;
  uint32_t DepthBuffer = 0;
  uint32_t Framebuffer = 0;
};

class TSetRenderTarget : public TRenderCommand {
 public:
  static constexpr uint8_t kClassId = 55;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TPelComponent* RenderTarget = nullptr;
};

// The size a target gets in a viewport of viewWidth x viewHeight pixels.
struct TTargetSize {
  int32_t Width;
  int32_t Height;
};
TTargetSize RenderTargetSize(const TRenderTarget* target, int32_t viewWidth, int32_t viewHeight);

// Binds the target's texture to GL_TEXTURE_2D of the active unit (0 while it has none).
void BindRenderTargetTexture(const TRenderTarget* target);
// Selects `target` (null: the window) as TSetRenderTarget does, for the application `app`.
void SelectRenderTarget(TPelApplication* app, TRenderTarget* target);
TRenderTarget* CurrentRenderTarget();
bool IsRenderTargetActive();

}  // namespace pel
