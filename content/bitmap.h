// TPelBitmap, the content component for one RGBA image kept in an OpenGL texture, and the helpers its
// producers share: making a bitmap like another, reading its pixels into memory, handing pixels back for
// upload, and drawing into it (render-to-bitmap). System memory holds pixels only while a producer works.
// Main thread only (it is the thread that owns the OpenGL context); the pixel kernels in bitmap_kernels.h
// run on the task pool.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/content.h"

namespace pel {

// Sides beyond this, or more pixels than kMaxBitmapPixels, end in the fatal error: the producers' float
// buffers (16 bytes a pixel) would not fit in memory.
constexpr int32_t kMaxBitmapSide = 16384;
constexpr int64_t kMaxBitmapPixels = int64_t{8192} * 8192;

class TPelBitmap : public TContent {
 public:
  static constexpr uint8_t kClassId = 1;
  static constexpr uint8_t kFilterLinear = 0;
  static constexpr uint8_t kFilterNearest = 1;
  static constexpr uint8_t kFilterMipmap = 2;

  ~TPelBitmap() override;
  void DeclareProperties(TPelPropertyList* list) override;
  // Builds the texture when there is none yet, or when the bitmap or its producers changed.
  void Update() override;
  void ReleaseGraphics() override;
  // Takes over a produced bitmap's texture, size, pending pixels and filter, and destroys it.
  void AdoptProduct(TPelObject* produced) override;

  // Update, then binds the texture to GL_TEXTURE_2D of the active unit. Every reader calls this first.
  void Use();
  void BuildTexture();
  void DeleteTexture();
  // Records pixels (GL_RGBA or GL_RGB, GL_UNSIGNED_BYTE or GL_FLOAT) for the next Update to upload; the
  // caller keeps them alive until then. Marks only this bitmap changed.
  void SetPixels(const void* data, uint32_t format, uint32_t type);

  // The whole image after Use: Width x Height pixels of 4 (RGBA) or 3 (RGB) floats, or 4 bytes.
  std::unique_ptr<float[]> ReadPixelsFloatRGBA();
  std::unique_ptr<float[]> ReadPixelsFloatRGB();
  std::unique_ptr<uint8_t[]> ReadPixelsBytes();

  // Drawing into the bitmap: Begin saves the OpenGL state and sets up identity matrices and a viewport of
  // the bitmap's size over a drawing surface of its own; End copies what was drawn into a new texture and
  // restores everything.
  void BeginRenderTo();
  void EndRenderTo();

  // Width x Height, 0 for an empty size; a size no buffer could hold is fatal, naming it.
  int64_t PixelCount() const;

  int32_t Width;
  int32_t Height;
  uint8_t Filter = 0;
  int32_t TextureHandle = 0;

  uint8_t TextureCreated = 0;
  const void* PendingPixels = nullptr;
  uint32_t PendingFormat = 0;
  uint32_t PendingType = 0;

 private:
  void UploadImage();
  // Set while this bitmap's producers run, so that a producer list that loads the bitmap itself finds
  // its (empty) texture instead of regenerating it again without end.
  bool Regenerating = false;
  // Render-to-bitmap state kept between Begin and End.
  uint32_t RenderFramebuffer = 0;
  uint32_t RenderColorbuffer = 0;
  int32_t SavedFramebuffer = 0;
  int32_t SavedProgram = 0;
};

// A new bitmap owned by nobody, with Width, Height and Filter copied from `like`.
TPelBitmap* CreateLike(const TPelBitmap* like);

// The producer stack holds TPelObjects: PeekBitmap returns the bitmap `fromTop` places below the top and
// PopBitmap pops the top one; both return null and leave the stack alone when there is no bitmap there.
TPelBitmap* PeekBitmap(TPelArrayList* stack, int32_t fromTop);
TPelBitmap* PopBitmap(TPelArrayList* stack);
// Bitmaps on top of the stack, counting down from the top until something else is found.
int32_t BitmapsOnStack(TPelArrayList* stack);

// The base of producers that draw onto the bitmap on top of the stack or, with CreateNew, on a blank one.
class TBitmapProducerWithOptionalArgument : public TContentProducer {
 public:
  void DeclareProperties(TPelPropertyList* list) override;
  // The bitmap to work on: popped from the stack, or (CreateNew or an empty stack) a new one like the
  // content being refreshed.
  TPelBitmap* TakeTarget(TContent* content, TPelArrayList* stack) const;

  uint8_t CreateNew = 0;
};

// Buffers of `count` elements for a bitmap's pixels, zeroed when asked; memory that cannot be had is
// fatal, naming the bitmap size.
std::unique_ptr<float[]> NewFloatPixels(int64_t count, bool zeroed);
std::unique_ptr<uint8_t[]> NewBytePixels(int64_t count, bool zeroed);

}  // namespace pel
