/*
 * Keeps one image as an OpenGL texture that is built on demand, and moves its pixels to and from
 * system memory. Use goes through Update to BuildTexture, which runs the producers if the bitmap
 * has some and otherwise uploads the pixels left by SetPixels, or a blank image. Reading goes the
 * other way: the texture is bound with Use and copied into a fresh buffer. BeginRenderTo and
 * EndRenderTo must be paired on one bitmap, because the state to restore sits in its fields and on
 * OpenGL's stacks.
 */
#include "content/bitmap.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "framework/fatal.h"
#include "framework/registry.h"
#include "platform/gl_api.h"

namespace pel {

namespace {

[[noreturn]] void BitmapTooLarge(int64_t width, int64_t height) {
  char message[160];
  std::snprintf(message, sizeof message,
                "Bitmap of %lld x %lld pixels is too large (at most %d pixels a side and %lld pixels)",
                static_cast<long long>(width), static_cast<long long>(height), kMaxBitmapSide,
                static_cast<long long>(kMaxBitmapPixels));
  FatalError(message);
}

[[noreturn]] void BitmapOutOfMemory(int64_t count) {
  char message[120];
  std::snprintf(message, sizeof message, "Out of memory for a bitmap buffer of %lld values",
                static_cast<long long>(count));
  FatalError(message);
}

// The nothrow form of new reports failure as null, so it ends in the fatal error instead of an
// exception. A count of 0 still yields a non-null pointer to an empty array.
template <class T>
std::unique_ptr<T[]> NewPixels(int64_t count, bool zeroed) {
  // A negative count cast to size_t would become an enormous request.
  if (count < 0) count = 0;
  const auto n = static_cast<size_t>(count);
  T* data = zeroed ? new (std::nothrow) T[n]() : new (std::nothrow) T[n];
  if (!data) BitmapOutOfMemory(count);
  return std::unique_ptr<T[]>(data);
}

GLint MinificationFilter(uint8_t filter) {
  if (filter == TPelBitmap::kFilterNearest) return GL_NEAREST;
  if (filter == TPelBitmap::kFilterMipmap) return GL_LINEAR_MIPMAP_LINEAR;
  return GL_LINEAR;
}

// OpenGL accepts no mipmap filter for magnification, so kFilterMipmap falls back to linear here.
GLint MagnificationFilter(uint8_t filter) {
  return filter == TPelBitmap::kFilterNearest ? GL_NEAREST : GL_LINEAR;
}

// True when OpenGL would refuse a texture of this size, which then has no image to read back.
bool BeyondTextureLimit(int32_t width, int32_t height) {
  // Starting at 0 means that a query which writes nothing refuses no size.
  GLint limit = 0;
  gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  return limit > 0 && (width > limit || height > limit);
}

// Matrices of the fixed-function stacks, saved around render-to-bitmap; the drivers keep their own
// state there (fixed) or beside it (programmable), and a producer must leave both as it found them.
void PushIdentityMatrices() {
  for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
    gl.MatrixMode(mode);
    gl.PushMatrix();
    gl.LoadIdentity();
  }
}

void PopMatrices() {
  for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
    gl.MatrixMode(mode);
    gl.PopMatrix();
  }
}

}  // namespace

std::unique_ptr<float[]> NewFloatPixels(int64_t count, bool zeroed) {
  return NewPixels<float>(count, zeroed);
}

std::unique_ptr<uint8_t[]> NewBytePixels(int64_t count, bool zeroed) {
  return NewPixels<uint8_t>(count, zeroed);
}

// ---- TPelBitmap ----

TPelBitmap::~TPelBitmap() {
  DeleteTexture();
}

void TPelBitmap::DeclareProperties(TPelPropertyList* list) {
  TContent::DeclareProperties(list);
  PEL_PROPERTY(list, Width, ptInteger)->SetDefaultInt(64);
  PEL_PROPERTY(list, Height, ptInteger)->SetDefaultInt(64);
  PEL_PROPERTY(list, Filter, ptByte);
  PEL_PROPERTY(list, TextureHandle, ptInteger)->MakeTransient();
}

// The product is formed in 64 bits, since two 32-bit sides could overflow. 16384 x 4096 is exactly
// kMaxBitmapPixels and passes; 16384 x 4097 is fatal although both sides are allowed.
int64_t TPelBitmap::PixelCount() const {
  if (Width <= 0 || Height <= 0) return 0;
  const int64_t count = int64_t{Width} * Height;
  if (Width > kMaxBitmapSide || Height > kMaxBitmapSide || count > kMaxBitmapPixels)
    BitmapTooLarge(Width, Height);
  return count;
}

void TPelBitmap::Update() {
  if (!TextureCreated || NeedsRegenerate()) BuildTexture();
}

void TPelBitmap::Use() {
  Update();
  if (gl.BindTexture) gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(TextureHandle));
}

// The next Update builds the texture again. Without producers it comes back blank unless SetPixels
// is called first, since BuildTexture forgets the pixels once it has used them.
void TPelBitmap::ReleaseGraphics() {
  DeleteTexture();
  TContent::ReleaseGraphics();
}

void TPelBitmap::DeleteTexture() {
  if (!TextureCreated) return;
  TextureCreated = 0;
  // A bitmap marked as built can still have name 0, for instance when it was built without a
  // context, hence the test for 0 below.
  const auto name = static_cast<GLuint>(TextureHandle);
  TextureHandle = 0;
  // Without a context (tools, or after the window is gone) there is nothing left to delete.
  if (name != 0 && gl.DeleteTextures) gl.DeleteTextures(1, &name);
}

// The size is not passed: the buffer must match Width and Height as they stand at the upload. A
// bitmap with producers drops the pointer without uploading it.
void TPelBitmap::SetPixels(const void* data, uint32_t format, uint32_t type) {
  PendingPixels = data;
  PendingFormat = format;
  PendingType = type;
  Dirty = 1;
}

void TPelBitmap::BuildTexture() {
  DeleteTexture();
  if (Producers->Count > 0) {
    // A nested call, made while the producers run, skips the work but still reaches the lines that
    // mark the bitmap as built, so the inner Use returns instead of recursing.
    if (!Regenerating) {
      Regenerating = true;
      Regenerate(this);
      Regenerating = false;
    }
  } else if (gl.GenTextures) {
    GLuint name = 0;
    gl.GenTextures(1, &name);
    TextureHandle = static_cast<int32_t>(name);
    gl.BindTexture(GL_TEXTURE_2D, name);
    // Must come before the upload, because it is the arrival of level 0 that makes OpenGL generate
    // the smaller levels.
    if (Filter == kFilterMipmap) gl.TexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    UploadImage();
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, MagnificationFilter(Filter));
    // OpenGL's default minification filter expects mipmaps; a texture with level 0 alone would be
    // incomplete if this were left unset.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinificationFilter(Filter));
  }
  // Runs on each path, after producers too: pixels still pending on an adopted product are dropped
  // here, so a producer has to build its product's texture before handing it over.
  PendingPixels = nullptr;
  Dirty = 0;
  Producers->Dirty = 0;
  TextureCreated = 1;
}

void TPelBitmap::UploadImage() {
  const int64_t count = PixelCount();
  // A size OpenGL cannot take leaves the texture without an image.
  if (count == 0) return;
  GLint savedAlignment = 4;
  gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &savedAlignment);
  // Alignment 4 pads rows to a multiple of 4 bytes: a GL_RGB byte row of width 5 is read as 16
  // bytes, not 15. RGBA and float rows need no padding.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (PendingPixels) {
    gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(PendingFormat), Width, Height, 0, PendingFormat,
                  PendingType, PendingPixels);
  } else {
    // Zeros are uploaded because a null pointer would leave the texture's contents undefined.
    std::unique_ptr<uint8_t[]> blank = NewBytePixels(4 * count, true);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, Width, Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, blank.get());
  }
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, savedAlignment);
}

void TPelBitmap::AdoptProduct(TPelObject* produced) {
  auto* source = dynamic_cast<TPelBitmap*>(produced);
  if (!source) {
    // Another family's product (a producer out of place): nothing replaces the deleted texture.
    delete produced;
    return;
  }
  // The old texture has to go before its name is overwritten, or nothing could delete it later.
  DeleteTexture();
  TextureHandle = source->TextureHandle;
  TextureCreated = source->TextureCreated;
  Width = source->Width;
  Height = source->Height;
  PendingPixels = source->PendingPixels;
  PendingFormat = source->PendingFormat;
  PendingType = source->PendingType;
  Filter = source->Filter;
  // Ownership of the texture has moved here; with these cleared, the source's destructor deletes
  // nothing.
  source->TextureHandle = 0;
  source->TextureCreated = 0;
  delete source;
}

namespace {

// Reads the level-0 image of a bitmap into a new buffer of `components` values a pixel. A bitmap that
// was never built and has nothing to build from is blank: its buffer is zeros without a trip through
// OpenGL.
template <class T>
std::unique_ptr<T[]> ReadImage(TPelBitmap* bitmap, int components, GLenum format, GLenum type) {
  const int64_t count = bitmap->PixelCount() * components;
  const bool blank =
      !bitmap->TextureCreated && bitmap->Producers->Count == 0 && bitmap->PendingPixels == nullptr;
  if (blank || count == 0 || !gl.GetTexImage) return NewPixels<T>(count, true);
  bitmap->Use();
  // Producers may change a bitmap's size; the texture they left must still hold what the size says.
  const int64_t built = bitmap->PixelCount() * components;
  const bool refused = BeyondTextureLimit(bitmap->Width, bitmap->Height);
  // Zeroing is skipped when OpenGL is about to fill the whole buffer. A refused size gets zeros
  // because nothing else would write to it.
  std::unique_ptr<T[]> pixels = NewPixels<T>(built, refused);
  if (!refused && built > 0) gl.GetTexImage(GL_TEXTURE_2D, 0, format, type, pixels.get());
  return pixels;
}

}  // namespace

std::unique_ptr<float[]> TPelBitmap::ReadPixelsFloatRGBA() {
  return ReadImage<float>(this, 4, GL_RGBA, GL_FLOAT);
}

std::unique_ptr<float[]> TPelBitmap::ReadPixelsFloatRGB() {
  return ReadImage<float>(this, 3, GL_RGB, GL_FLOAT);
}

std::unique_ptr<uint8_t[]> TPelBitmap::ReadPixelsBytes() {
  return ReadImage<uint8_t>(this, 4, GL_RGBA, GL_UNSIGNED_BYTE);
}

// ---- Render-to-bitmap ----

void TPelBitmap::BeginRenderTo() {
  // Done before any state is saved, because building can run producers that change OpenGL state
  // themselves.
  if (!TextureCreated) BuildTexture();
  // The attribute stack does not cover matrices, the current program or the framebuffer binding,
  // which is why those are saved separately.
  gl.PushAttrib(0xFFFFF);
  PushIdentityMatrices();
  if (glCaps.HasShaders) {
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &SavedProgram);
    gl.UseProgram(0);
  }
  // A surface of the bitmap's own size when the context has framebuffer objects: the window may be
  // smaller than the bitmap, and what is drawn must not show in the frame being built.
  RenderFramebuffer = 0;
  RenderColorbuffer = 0;
  if (glCaps.HasFramebuffers && Width > 0 && Height > 0) {
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &SavedFramebuffer);
    gl.GenFramebuffers(1, &RenderFramebuffer);
    gl.GenRenderbuffers(1, &RenderColorbuffer);
    gl.BindRenderbuffer(GL_RENDERBUFFER, RenderColorbuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, Width, Height);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, RenderFramebuffer);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, RenderColorbuffer);
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(SavedFramebuffer));
      gl.DeleteFramebuffers(1, &RenderFramebuffer);
      gl.DeleteRenderbuffers(1, &RenderColorbuffer);
      // The zero names tell the code below and EndRenderTo that the drawing goes to the
      // framebuffer that was bound before.
      RenderFramebuffer = 0;
      RenderColorbuffer = 0;
    }
  }
  gl.Disable(GL_LIGHTING);
  gl.Disable(GL_CULL_FACE);
  // Whatever the frame left in these would show through or hide the drawing.
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_ALPHA_TEST);
  gl.Disable(GL_SCISSOR_TEST);
  if (glCaps.HasMultiTexture) {
    // Textures left enabled on higher units would be mixed into the drawing. Unit 0 must be active
    // afterwards, since the texture calls in EndRenderTo act on the active unit.
    for (GLenum unit = 1; unit < 8; ++unit) {
      gl.ActiveTexture(GL_TEXTURE0 + unit);
      gl.Disable(GL_TEXTURE_2D);
    }
    gl.ActiveTexture(GL_TEXTURE0);
  }
  gl.Color4f(1, 1, 1, 1);
  gl.Viewport(0, 0, Width, Height);
  // New renderbuffer storage has undefined contents, so it starts as transparent black. A
  // framebuffer shared with the frame is not cleared.
  if (RenderFramebuffer != 0) {
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT);
  }
}

void TPelBitmap::EndRenderTo() {
  gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(TextureHandle));
  const int64_t count = PixelCount();
  std::unique_ptr<uint8_t[]> pixels = NewBytePixels(4 * count, true);
  if (count > 0) {
    GLint savedAlignment = 4;
    gl.GetIntegerv(GL_PACK_ALIGNMENT, &savedAlignment);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    // Must happen while the drawing surface is still bound. Rows arrive bottom first, the order
    // TexImage2D expects, so no flip is needed.
    gl.ReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.get());
    gl.PixelStorei(GL_PACK_ALIGNMENT, savedAlignment);
  }
  SetPixels(pixels.get(), GL_RGBA, GL_UNSIGNED_BYTE);
  // Uploads at once because the pixel buffer dies with this function. A bitmap with producers
  // would run them here instead of taking the drawn pixels.
  BuildTexture();
  if (RenderFramebuffer != 0) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(SavedFramebuffer));
    gl.DeleteFramebuffers(1, &RenderFramebuffer);
    gl.DeleteRenderbuffers(1, &RenderColorbuffer);
    RenderFramebuffer = 0;
    RenderColorbuffer = 0;
  }
  if (glCaps.HasShaders) gl.UseProgram(static_cast<GLuint>(SavedProgram));
  // PopMatrices changes the matrix mode, so PopAttrib comes after it and puts the saved mode back.
  PopMatrices();
  gl.PopAttrib();
}

// ---- Helpers ----

TPelBitmap* CreateLike(const TPelBitmap* like) {
  auto* bitmap = CreateComponent<TPelBitmap>(nullptr);
  bitmap->Width = like->Width;
  bitmap->Height = like->Height;
  bitmap->Filter = like->Filter;
  return bitmap;
}

TPelBitmap* PeekBitmap(TPelArrayList* stack, int32_t fromTop) {
  if (!stack || fromTop < 0 || fromTop >= stack->Count) return nullptr;
  // Place 0 is the last item: with three items, fromTop 1 reads index 1. The static_cast gives
  // dynamic_cast a polymorphic type to test, and an object of another kind yields null.
  return dynamic_cast<TPelBitmap*>(static_cast<TPelObject*>(stack->GetItem(stack->Count - 1 - fromTop)));
}

TPelBitmap* PopBitmap(TPelArrayList* stack) {
  TPelBitmap* bitmap = PeekBitmap(stack, 0);
  if (bitmap) stack->Pop();
  return bitmap;
}

// PeekBitmap returns null past the bottom and for a null stack, so the loop ends by itself and a
// null stack counts 0.
int32_t BitmapsOnStack(TPelArrayList* stack) {
  int32_t count = 0;
  while (PeekBitmap(stack, count)) ++count;
  return count;
}

void TBitmapProducerWithOptionalArgument::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  PEL_PROPERTY(list, CreateNew, ptBoolean);
}

// With CreateNew the stack is not touched, so a bitmap already there stays for later producers.
// The result is null when a new bitmap is needed but the content is not a bitmap, and callers must
// check for that.
TPelBitmap* TBitmapProducerWithOptionalArgument::TakeTarget(TContent* content, TPelArrayList* stack) const {
  if (!CreateNew) {
    if (TPelBitmap* top = PopBitmap(stack)) return top;
  }
  auto* like = dynamic_cast<TPelBitmap*>(content);
  return like ? CreateLike(like) : nullptr;
}

}  // namespace pel
