/*
 * Redirects drawing into textures and back to the window. Both the command and other code go
 * through SelectRenderTarget, which finishes the target being left and then either activates the
 * new one or binds the window again. Activation derives the size from the window's viewport,
 * creates the OpenGL objects the first time and fits the viewport to the target. The shared
 * gCurrentTarget records what is bound, so selecting the same target twice in a row does nothing.
 */
#include "render/commands/render_target.h"

#include "application/application.h"
#include "application/viewport.h"
#include "platform/gl_api.h"

namespace pel {

namespace {

// Null stands for the window. The pointer does not own the target, so ReleaseGraphics, which the
// destructor also calls, has to clear it.
TRenderTarget* gCurrentTarget = nullptr;

// A non-zero fixed side wins over the mode. Modes 0 to 2 halve the viewport side that many times,
// so mode 2 turns 800 into 200. From mode 3 on the viewport no longer matters: 3 gives 128 and 4
// gives 256.
int32_t SideFromMode(uint8_t mode, int32_t fixed, int32_t view) {
  if (fixed != 0) return fixed;
  if (mode <= 2) return view >> mode;
  // 128 * 2^(mode - 3); modes beyond any texture size stop growing instead of overflowing.
  const int shift = mode - 3 < 20 ? mode - 3 : 20;
  return 128 << shift;
}

// 300 gives 512, 512 stays 512, and sizes of 1 or less give 1. The bound of 2^30 keeps the shift
// from overflowing.
int32_t RoundUpToPowerOfTwo(int32_t size) {
  int32_t p = 1;
  while (p < size && p < (1 << 30)) p <<= 1;
  return p;
}

// The application's viewport rule over an area of width x height: the window's client area, or a target.
void ApplyViewport(TPelApplication* app, int32_t width, int32_t height) {
  // The old ActualAspect is an input here and the new one is needed by ComputeViewport, so this
  // must run first.
  app->ActualAspect = ViewportAspect(app->AspectMode, app->CustomAspect, app->ActualAspect, width, height);
  const TViewportRect view = ComputeViewport(app->AspectMode, app->ActualAspect, width, height);
  app->ViewLeft = view.Left;
  app->ViewBottom = view.Bottom;
  app->ViewWidth = view.Width;
  app->ViewHeight = view.Height;
  gl.Viewport(view.Left, view.Bottom, view.Width, view.Height);
}

GLint TargetMinFilter(uint8_t filter) {
  if (filter == 1) return GL_NEAREST;
  if (filter == 2) return GL_LINEAR_MIPMAP_LINEAR;
  return GL_LINEAR;
}

GLint TargetInternalFormat(uint8_t format) {
  if (format == 1) return GL_RGBA16;
  if (format == 2) return GL_R32F;
  return GL_RGBA;
}

void CreateTargetObjects(TRenderTarget* target, int32_t width, int32_t height) {
  gl.GenTextures(1, &target->Texture);
  gl.BindTexture(GL_TEXTURE_2D, target->Texture);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, target->Filter == 1 ? GL_NEAREST : GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, TargetMinFilter(target->Filter));
  // This legacy switch reacts to texture uploads, not to drawing through a framebuffer, which is
  // why SelectRenderTarget also generates the levels itself.
  gl.TexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  // The null pointer reserves storage without filling it; the contents are undefined until the
  // first clear.
  gl.TexImage2D(GL_TEXTURE_2D, 0, TargetInternalFormat(target->PixelFormat), width, height, 0, GL_RGBA,
                GL_UNSIGNED_BYTE, nullptr);
  gl.BindTexture(GL_TEXTURE_2D, 0);

  gl.GenRenderbuffers(1, &target->DepthBuffer);
  gl.BindRenderbuffer(GL_RENDERBUFFER, target->DepthBuffer);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, width, height);
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);

  gl.GenFramebuffers(1, &target->Framebuffer);
  // Stays bound on return, matching the branch of ActivateRenderTarget that binds an existing
  // framebuffer.
  gl.BindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->Texture, 0);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target->DepthBuffer);
}

void ActivateRenderTarget(TPelApplication* app, TRenderTarget* target) {
  // Sets the view size back to the window's, because the view may still be that of another target;
  // otherwise a half-size target selected after another one would be half of that one.
  ApplyViewport(app, app->ClientWidth, app->ClientHeight);
  const TTargetSize size = RenderTargetSize(target, app->ViewWidth, app->ViewHeight);
  const bool created = target->Framebuffer == 0;
  if (created) {
    CreateTargetObjects(target, size.Width, size.Height);
  } else {
    gl.BindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer);
  }
  ApplyViewport(app, size.Width, size.Height);
  // A new target is cleared even with ClearOnBind off, since its texture holds undefined data.
  if (created || target->ClearOnBind) {
    const TColorRGBA& c = target->BackgroundColor;
    gl.ClearColor(c.r, c.g, c.b, c.a);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
}

}  // namespace

// ---- TRenderTarget ----

TRenderTarget::~TRenderTarget() {
  ReleaseGraphics();
}

void TRenderTarget::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, WidthMode, ptByte)->SetDefaultByte(4);
  PEL_PROPERTY(list, HeightMode, ptByte)->SetDefaultByte(4);
  PEL_PROPERTY(list, FixedWidth, ptInteger);
  PEL_PROPERTY(list, FixedHeight, ptInteger);
  PEL_PROPERTY(list, ClearOnBind, ptBoolean)->SetDefaultBool(true);
  PEL_PROPERTY(list, RoundToPowerOfTwo, ptBoolean);
  PEL_PROPERTY(list, BackgroundColor, ptColor);
  PEL_PROPERTY(list, Filter, ptByte);
  PEL_PROPERTY(list, PixelFormat, ptByte);
}

void TRenderTarget::ReleaseGraphics() {
  // The context goes away with the framebuffer bound; the window is what a new context draws to.
  if (gCurrentTarget == this) gCurrentTarget = nullptr;
  if (glCaps.HasFramebuffers && gl.DeleteFramebuffers) {
    if (Texture != 0) gl.DeleteTextures(1, &Texture);
    if (Framebuffer != 0) gl.DeleteFramebuffers(1, &Framebuffer);
    if (DepthBuffer != 0) gl.DeleteRenderbuffers(1, &DepthBuffer);
  }
  // The names are zeroed even when nothing could be deleted, so a second call deletes nothing and
  // the next activation creates new objects.
  Texture = 0;
  Framebuffer = 0;
  DepthBuffer = 0;
  TPelComponent::ReleaseGraphics();
}

TTargetSize RenderTargetSize(const TRenderTarget* target, int32_t viewWidth, int32_t viewHeight) {
  TTargetSize size{SideFromMode(target->WidthMode, target->FixedWidth, viewWidth),
                   SideFromMode(target->HeightMode, target->FixedHeight, viewHeight)};
  // Rounding comes last and also applies to fixed sides: a FixedWidth of 300 becomes 512.
  if (target->RoundToPowerOfTwo) {
    size.Width = RoundUpToPowerOfTwo(size.Width);
    size.Height = RoundUpToPowerOfTwo(size.Height);
  }
  return size;
}

void BindRenderTargetTexture(const TRenderTarget* target) {
  gl.BindTexture(GL_TEXTURE_2D, glCaps.HasFramebuffers ? target->Texture : 0);
}

// ---- TSetRenderTarget ----

void TSetRenderTarget::DeclareProperties(TPelPropertyList* list) {
  TRenderCommand::DeclareProperties(list);
  PEL_PROPERTY(list, RenderTarget, ptComponentRef);
}

void TSetRenderTarget::Execute() {
  TPelApplication* app = ApplicationOf(this);
  // An empty reference, or one to another kind of component, casts to null and so selects the
  // window.
  if (app) SelectRenderTarget(app, dynamic_cast<TRenderTarget*>(RenderTarget));
}

void SelectRenderTarget(TPelApplication* app, TRenderTarget* target) {
  if (!glCaps.HasFramebuffers || target == gCurrentTarget) return;
  // Drawing into the target ends here, so this is the moment to build the smaller levels that
  // filter 2 samples from.
  if (gCurrentTarget && gCurrentTarget->Filter == 2 && gCurrentTarget->Texture != 0) {
    GLint bound = 0;
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    gl.BindTexture(GL_TEXTURE_2D, gCurrentTarget->Texture);
    gl.GenerateMipmap(GL_TEXTURE_2D);
    if (bound != 0) gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  }
  if (target) {
    gCurrentTarget = target;
    ActivateRenderTarget(app, target);
  } else {
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gCurrentTarget = nullptr;
    ApplyViewport(app, app->ClientWidth, app->ClientHeight);
  }
}

TRenderTarget* CurrentRenderTarget() {
  return gCurrentTarget;
}

bool IsRenderTargetActive() {
  return gCurrentTarget != nullptr;
}

}  // namespace pel
