// Sections: shared steps; rectangle; zoom and rotate; picture from data; blur; load; combine; cells;
// distort; pixels; convolution; noise.
#include "content/bitmap_producers.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "content/bitmap_kernels.h"
#include "framework/fatal.h"
#include "framework/tasks.h"
#include "platform/gl_api.h"
#include "platform/jpeg.h"
#include "render/math.h"
#include "vm/variables.h"

namespace pel {

// ---- Shared steps ----

namespace {

// A new bitmap like the content being refreshed, or null when that content is not a bitmap (a bitmap
// producer in another family's list does nothing).
TPelBitmap* NewOutput(TContent* content) {
  // The cast also gives null for null content, so callers need just one check before they touch
  // the stack.
  auto* like = dynamic_cast<TPelBitmap*>(content);
  return like ? CreateLike(like) : nullptr;
}

// The last steps every producer shares: the buffer is handed to the bitmap, uploaded by Use, and the
// bitmap goes on the stack; the caller frees the buffer afterwards.
void Finish(TPelBitmap* output, const void* pixels, uint32_t format, uint32_t type, TPelArrayList* stack) {
  // Use is the step that uploads, so size and pixels must be in place before it, and the buffer
  // has to stay alive until it returns.
  output->SetPixels(pixels, format, type);
  output->Use();
  stack->Push(output);
}

// The size a producer's output takes when it copies an input: that input's own, so that a buffer of the
// input's pixels always matches the output it is uploaded into.
void TakeSize(TPelBitmap* output, const TPelBitmap* from) {
  // Call this before PixelCount or SetPixels on the output: buffers are sized from these two
  // fields, and a later change would leave buffer and bitmap disagreeing.
  output->Width = from->Width;
  output->Height = from->Height;
}

}  // namespace

// ---- TBitmapRect ----

void TBitmapRect::DeclareProperties(TPelPropertyList* list) {
  TBitmapProducerWithOptionalArgument::DeclareProperties(list);
  PEL_PROPERTY(list, Color, ptColor)->SetDefaultColor(0.5f, 0.5f, 0.5f, 1);
  // With RectSpan's mapping (a + 1) / 2, the default area runs from 0.4 to 0.6 of each side: on a
  // 256 pixel wide bitmap it starts at column 102, cut from 102.4.
  PEL_PROPERTY(list, Area, ptRect)->SetDefaultRect(-0.2f, -0.2f, 0.2f, 0.2f);
}

// Draws on the processor: the target's present pixels are read back, the span is overwritten in
// memory and the whole bitmap is uploaded again, so everything outside Area keeps its colour.
void TBitmapRect::Produce(TContent* content, TPelArrayList* stack) {
  TPelBitmap* target = TakeTarget(content, stack);
  if (!target) return;
  std::unique_ptr<uint8_t[]> pixels = target->ReadPixelsBytes();
  // The buffer is registered before it is filled, which works because the upload waits for Use;
  // FillSpan must therefore stay between the two calls.
  target->SetPixels(pixels.get(), GL_RGBA, GL_UNSIGNED_BYTE);
  FillSpan(pixels.get(), target->Width, RectSpan(Area, target->Width, target->Height), PackColor(Color));
  target->Use();
  stack->Push(target);
}

// ---- TBitmapZoomRotate ----

void TBitmapZoomRotate::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  PEL_PROPERTY(list, Zoom, ptFloat);
  PEL_PROPERTY(list, Rotation, ptFloat);
  // The scales need a default of 1, since a scale of 0 would collapse the quad and nothing would
  // be drawn.
  PEL_PROPERTY(list, ScaleX, ptFloat)->SetDefault(1);
  PEL_PROPERTY(list, ScaleY, ptFloat)->SetDefault(1);
}

// Renders the top bitmap as a texture into a new one. The source is only peeked at until the
// output exists, so a failed NewOutput leaves the stack as it was; after the pop this method owns
// the source and must delete it.
void TBitmapZoomRotate::Produce(TContent* content, TPelArrayList* stack) {
  TPelBitmap* source = PeekBitmap(stack, 0);
  TPelBitmap* output = source ? NewOutput(content) : nullptr;
  if (!output) return;
  PopBitmap(stack);
  output->BeginRenderTo();
  source->Use();
  // Rotation counts full turns: 0.25 becomes 90 degrees. Because OpenGL multiplies each new matrix
  // on the right, the later Scalef acts on the vertices first and the rotation second, so unequal
  // scales stretch along the picture's own axes.
  if (Rotation != 0) gl.Rotatef(Rotation * 360, 0, 0, 1);
  gl.Enable(GL_TEXTURE_2D);
  // Texture coordinate generation left on by earlier drawing would replace the S and T values of
  // the array below.
  gl.Disable(GL_TEXTURE_GEN_S);
  gl.Disable(GL_TEXTURE_GEN_T);
  gl.Scalef(ScaleX, ScaleY, 1);

  // The texture spans 9 - 2z units over a quad 18 units wide, centred on 4.5. With Zoom 0, two
  // units of the quad show exactly one texture width; with Zoom 1 the span is 7, so they show
  // about 0.78 of it, enlarged. At 4.5 all corners meet in one texel position, and beyond that the
  // picture is mirrored.
  const float z = Zoom;
  const float positions[8] = {-9, -9, -9, 9, 9, 9, 9, -9};
  const float texCoords[8] = {z, z, z, 9 - z, 9 - z, 9 - z, 9 - z, z};
  // Memory arrays: a buffer object left bound would turn the pointers into offsets.
  if (glCaps.HasBufferObjects) gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.VertexPointer(2, GL_FLOAT, 0, positions);
  gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.TexCoordPointer(2, GL_FLOAT, 0, texCoords);
  gl.DrawArrays(GL_TRIANGLE_FAN, 0, 4);
  gl.DisableClientState(GL_VERTEX_ARRAY);
  gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);

  // The draw call reads the source's texture, so the source can go only after it.
  delete source;
  output->EndRenderTo();
  stack->Push(output);
}

// ---- TBitmapFromFile ----

void TBitmapFromFile::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  PEL_PROPERTY(list, Data, ptBinary);
  PEL_PROPERTY(list, Transparency, ptByte);
  PEL_PROPERTY(list, HasAlphaChannel, ptBoolean);
  PEL_PROPERTY(list, DataFormat, ptByte);
  PEL_PROPERTY(list, SourceWidth, ptInteger);
  PEL_PROPERTY(list, SourceHeight, ptInteger);
}

// Copies the overlap of both sizes, aligned at the last row and the first column. In OpenGL row
// order the last row is the top, so a smaller picture sits in the top left corner: with 2 source
// rows and a height of 4, source rows 1 and 0 land in rows 3 and 2, while rows 0 and 1 stay
// untouched. A larger picture loses its first rows and its rightmost columns.
void CopySourcePixels(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t bytesPerPixel,
                      uint8_t transparency, uint8_t* buffer, int32_t width, int32_t height) {
  const int32_t rows = MinInt(sourceHeight, height);
  const int32_t columns = MinInt(sourceWidth, width);
  for (int32_t i = 0; i < rows; ++i) {
    const uint8_t* from =
        source + static_cast<size_t>(sourceHeight - 1 - i) * sourceWidth * static_cast<size_t>(bytesPerPixel);
    uint8_t* to = buffer + static_cast<size_t>(height - 1 - i) * width * 4;
    for (int32_t x = 0; x < columns; ++x, from += bytesPerPixel, to += 4) {
      // With 3 bytes per pixel the alpha byte is not written here, so unless the mode is kOpaque
      // it relies on the caller having zeroed the buffer.
      std::memcpy(to, from, static_cast<size_t>(bytesPerPixel));
      if (transparency == TBitmapFromFile::kOpaque) {
        to[3] = 255;
      } else if (transparency == TBitmapFromFile::kBlackIsTransparent) {
        // The alpha byte takes part in the test: a stored pixel 0, 0, 0, 10 becomes opaque, and
        // only four zero bytes give alpha 0. For 3 byte pixels the zeroed buffer makes this a test
        // of the colour alone.
        to[3] = (to[0] | to[1] | to[2] | to[3]) != 0 ? 255 : 0;
      }
    }
  }
}

namespace {

// Callers carry on as if the data were valid after their check, so this must not return.
[[noreturn]] void DamagedPicture(const char* what) {
  std::string message = std::string("TBitmapFromFile: ") + what;
  FatalError(message.c_str());
}

}  // namespace

// Chooses a source pointer and its layout by DataFormat, then either uploads the data directly or
// copies it into a zeroed RGBA buffer of the output's size. Nothing is taken from the stack.
void TBitmapFromFile::Produce(TContent* content, TPelArrayList* stack) {
  TPelBitmap* output = NewOutput(content);
  if (!output) return;
  const int32_t width = output->Width;
  const int32_t height = output->Height;
  const int64_t pixelCount = output->PixelCount();

  const uint8_t* source = nullptr;
  // A SourceWidth of 0 means the output's size for both sides; SourceHeight is then ignored,
  // whatever it holds.
  int32_t sourceWidth = SourceWidth != 0 ? SourceWidth : width;
  int32_t sourceHeight = SourceWidth != 0 ? SourceHeight : height;
  int32_t bytesPerPixel = HasAlphaChannel ? 4 : 3;
  // Declared outside the JPEG branch because source points into its pixels until the end of the
  // method.
  TDecodedImage decoded;
  if (DataFormat == kRawPixels) {
    if (sourceWidth < 0 || sourceHeight < 0) DamagedPicture("the stored picture has a negative size");
    const int64_t needed = int64_t{sourceWidth} * sourceHeight * bytesPerPixel;
    if (needed > Data.Size) {
      char message[200];
      std::snprintf(message, sizeof message,
                    "the stored picture of %d x %d pixels needs %lld bytes but the data holds %d", sourceWidth,
                    sourceHeight, static_cast<long long>(needed), Data.Size);
      DamagedPicture(message);
    }
    source = Data.Data;
  } else if (DataFormat == kJpeg) {
    std::string error;
    // A negative size is passed as 0, since the cast to size_t would turn it into a huge length.
    if (!DecodeJpeg(Data.Data, Data.Size > 0 ? static_cast<size_t>(Data.Size) : 0, kMaxBitmapPixels, decoded,
                    error)) {
      DamagedPicture(("the JPEG data cannot be decoded: " + error).c_str());
    }
    // The decoded picture's own size: a stored size that disagrees must not read past the pixels.
    source = decoded.Rgb.data();
    sourceWidth = decoded.Width;
    sourceHeight = decoded.Height;
    bytesPerPixel = 3;
  }
  // Another data format leaves the bitmap blank.

  if (source && bytesPerPixel == 4 && sourceWidth == width && sourceHeight == height &&
      Transparency == kAlphaFromData) {
    // The stored bytes already have the layout and size of the output and keep their own alpha, so
    // they are uploaded without an intermediate copy.
    Finish(output, source, GL_RGBA, GL_UNSIGNED_BYTE, stack);
    return;
  }
  // Zeroing matters twice: areas the picture does not reach stay transparent black, and
  // CopySourcePixels leaves or tests the alpha byte of 3 byte pixels.
  std::unique_ptr<uint8_t[]> buffer = NewBytePixels(4 * pixelCount, true);
  if (source) {
    CopySourcePixels(source, sourceWidth, sourceHeight, bytesPerPixel, Transparency, buffer.get(), width,
                     height);
  }
  Finish(output, buffer.get(), GL_RGBA, GL_UNSIGNED_BYTE, stack);
}

// ---- TBitmapBlur ----

void TBitmapBlur::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  PEL_PROPERTY(list, Radius, ptInteger);
  // Weights are divided by their sum / Amount, so 1 keeps the overall brightness and 2 doubles it.
  PEL_PROPERTY(list, Amount, ptFloat)->SetDefault(1);
  PEL_PROPERTY(list, KernelShape, ptByte);
  PEL_PROPERTY(list, Direction, ptByte);
}

// The output is modelled on the popped input, not on the content, so the input may be deleted only
// after CreateLike, the pixel read and TakeSize. Pixels travel as RGB, which means the input's
// alpha is not carried over.
void TBitmapBlur::Produce(TContent*, TPelArrayList* stack) {
  TPelBitmap* input = PopBitmap(stack);
  if (!input) return;
  TPelBitmap* output = CreateLike(input);
  std::unique_ptr<float[]> src = input->ReadPixelsFloatRGB();
  TakeSize(output, input);
  delete input;
  std::unique_ptr<float[]> dst = NewFloatPixels(3 * output->PixelCount(), false);
  output->SetPixels(dst.get(), GL_RGB, GL_FLOAT);
  // A radius beyond the largest side only wraps around again; the kernel must stay a size memory holds.
  const int32_t radius = MinInt(Radius, kMaxBitmapSide);
  // Direction 0 uses src as scratch space, which is harmless because it is this method's own copy
  // of the pixels.
  Blur(src.get(), dst.get(), output->Width, output->Height, radius, Amount, KernelShape, Direction, GetTasks());
  output->Use();
  stack->Push(output);
}

// ---- TBitmapLoad ----

void TBitmapLoad::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  PEL_PROPERTY(list, Bitmap, ptComponentRef);
}

// Pushes a copy of the referenced bitmap, which is neither popped nor deleted here and can be
// loaded again. A null reference or one to another kind of component pushes nothing.
void TBitmapLoad::Produce(TContent* content, TPelArrayList* stack) {
  auto* bitmap = dynamic_cast<TPelBitmap*>(Bitmap);
  TPelBitmap* output = bitmap ? NewOutput(content) : nullptr;
  if (!output) return;
  std::unique_ptr<float[]> pixels = bitmap->ReadPixelsFloatRGBA();
  TakeSize(output, bitmap);
  Finish(output, pixels.get(), GL_RGBA, GL_FLOAT, stack);
}

// ---- TBitmapCombine ----

void TBitmapCombine::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  PEL_PROPERTY(list, CombineMode, ptByte);
  PEL_PROPERTY(list, SkipAlpha, ptBoolean);
}

// Both checks come before the first pop, so when either fails the inputs stay on the stack.
void TBitmapCombine::Produce(TContent* content, TPelArrayList* stack) {
  if (BitmapsOnStack(stack) < 2) return;
  TPelBitmap* output = NewOutput(content);
  if (!output) return;
  // The order of the pops decides the operands: a is the top bitmap, b the one below it, and
  // subtraction gives a - b. With 0.7 on top and 0.2 below the result is 0.5; swapped, it would
  // clamp to 0.
  TPelBitmap* a = PopBitmap(stack);
  TPelBitmap* b = PopBitmap(stack);
  std::unique_ptr<float[]> pixelsA = a->ReadPixelsFloatRGBA();
  std::unique_ptr<float[]> pixelsB = b->ReadPixelsFloatRGBA();
  // The result is the earlier bitmap changed in place; with other sizes only the pixels both have count.
  TakeSize(output, b);
  // Pixels are paired by index, not by row and column: a 2 x 2 bitmap on top of a 4 x 4 one
  // changes just the first row of the latter.
  const int64_t pixels = std::min(a->PixelCount(), b->PixelCount());
  CombinePixels(pixelsA.get(), pixelsB.get(), pixels, CombineMode, SkipAlpha != 0, GetTasks());
  delete a;
  delete b;
  Finish(output, pixelsB.get(), GL_RGBA, GL_FLOAT, stack);
}

// ---- TBitmapCells ----

void TBitmapCells::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  PEL_PROPERTY(list, PatternStyle, ptByte);
  PEL_PROPERTY(list, PointPlacement, ptByte);
  PEL_PROPERTY(list, DistanceMetric, ptByte);
  PEL_PROPERTY(list, ContentSeed, ptInteger)->SetDefaultInt(42);
  PEL_PROPERTY(list, BorderWidth, ptInteger)->SetDefaultInt(2);
  PEL_PROPERTY(list, PointCount, ptInteger)->SetDefaultInt(10);
}

void TBitmapCells::Produce(TContent* content, TPelArrayList* stack) {
  TPelBitmap* output = NewOutput(content);
  if (!output) return;
  std::unique_ptr<float[]> pixels = NewFloatPixels(4 * output->PixelCount(), true);
  // Registered while still blank; CellPixels fills the same memory and Use uploads it, so the
  // buffer must neither move nor be freed in between.
  output->SetPixels(pixels.get(), GL_RGBA, GL_FLOAT);
  TCellSettings settings;
  settings.PatternStyle = PatternStyle;
  settings.PointPlacement = PointPlacement;
  settings.DistanceMetric = DistanceMetric;
  settings.Seed = ContentSeed;
  settings.BorderWidth = BorderWidth;
  settings.PointCount = PointCount;
  CellPixels(pixels.get(), output->Width, output->Height, settings, GetTasks());
  output->Use();
  stack->Push(output);
}

// ---- TBitmapDistort ----

void TBitmapDistort::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  // Amount is a share of the image's side: at 0.2, a map blue of 0.5 on a 256 pixel wide image
  // shifts the lookup by round(25.6) = 26 columns.
  PEL_PROPERTY(list, Amount, ptScalar)->SetDefault(0.2f);
}

// Takes the image from the top of the stack and the map from below it, and leaves both there when
// the checks fail.
void TBitmapDistort::Produce(TContent* content, TPelArrayList* stack) {
  if (BitmapsOnStack(stack) < 2) return;
  TPelBitmap* output = NewOutput(content);
  if (!output) return;
  TPelBitmap* image = PopBitmap(stack);
  TPelBitmap* map = PopBitmap(stack);
  std::unique_ptr<float[]> imagePixels = image->ReadPixelsFloatRGBA();
  std::unique_ptr<float[]> mapPixels = map->ReadPixelsFloatRGBA();
  // The result has the image's size; a map of another size is read as far as it goes, zero beyond.
  TakeSize(output, image);
  const int64_t count = output->PixelCount();
  // DistortPixels reads one map pixel for each image pixel, so a shorter map has to be lengthened
  // first. The zeros mean no shift, and those pixels show the image unchanged. Map pixels are
  // matched by index, so a map of another width does not line up by column.
  if (map->PixelCount() < count) {
    std::unique_ptr<float[]> padded = NewFloatPixels(4 * count, true);
    // 16 is the size of one RGBA pixel, four floats of 4 bytes.
    std::memcpy(padded.get(), mapPixels.get(), 16 * static_cast<size_t>(map->PixelCount()));
    mapPixels = std::move(padded);
  }
  // The result needs its own buffer, since a pixel may fetch from anywhere in the image, including
  // places already written.
  std::unique_ptr<float[]> out = NewFloatPixels(4 * count, false);
  output->SetPixels(out.get(), GL_RGBA, GL_FLOAT);
  DistortPixels(imagePixels.get(), mapPixels.get(), out.get(), output->Width, output->Height, Amount, GetTasks());
  delete image;
  delete map;
  output->Use();
  stack->Push(output);
}

// ---- TBitmapPixels ----

void TBitmapPixels::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  // Density counts pixels per 4096: the default 10 scatters 160 pixels over a 256 x 256 bitmap.
  PEL_PROPERTY(list, Density, ptInteger)->SetDefaultInt(10);
  PEL_PROPERTY(list, Channel, ptByte);
  PEL_PROPERTY(list, ContentSeed, ptInteger)->SetDefaultInt(42);
}

void TBitmapPixels::Produce(TContent* content, TPelArrayList* stack) {
  TPelBitmap* output = NewOutput(content);
  if (!output) return;
  // ScatterPixels sets only the pixels it draws and expects zeros in the rest, which stay
  // transparent black.
  std::unique_ptr<float[]> pixels = NewFloatPixels(4 * output->PixelCount(), true);
  ScatterPixels(pixels.get(), output->Width, output->Height, Density, Channel, ContentSeed);
  Finish(output, pixels.get(), GL_RGBA, GL_FLOAT, stack);
}

// ---- TBitmapConvolution ----

void TBitmapConvolution::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  PEL_PROPERTY(list, Transpose, ptBoolean);
  PEL_PROPERTY(list, KernelArray, ptComponentRef);
  // Each weighted sum is divided by this, so the default must not be 0.
  PEL_PROPERTY(list, Divisor, ptFloat)->SetDefault(1);
  PEL_PROPERTY(list, Bias, ptFloat);
}

void TBitmapConvolution::Produce(TContent*, TPelArrayList* stack) {
  // Without a float array there is no kernel: the input stays where it is.
  auto* array = dynamic_cast<TDefineArray*>(KernelArray);
  if (!array || array->DataType != dtFloat || array->ElementCount() == 0) return;
  TPelBitmap* input = PopBitmap(stack);
  if (!input) return;
  TPelBitmap* output = CreateLike(input);
  std::unique_ptr<float[]> src = input->ReadPixelsFloatRGB();
  TakeSize(output, input);
  delete input;
  std::unique_ptr<float[]> dst = NewFloatPixels(3 * output->PixelCount(), false);
  output->SetPixels(dst.get(), GL_RGB, GL_FLOAT);

  const int32_t d1 = array->Size1;
  // A Size2 of 0 marks an array with one dimension, treated here as a single line of Size1
  // elements.
  const int32_t d2 = array->Size2 > 0 ? array->Size2 : 1;
  // The cast is valid only because the check at the top let nothing but dtFloat arrays through.
  const auto* elements = reinterpret_cast<const float*>(array->GetStorage());
  // The first index varies fastest in storage. For a 3 x 3 array the plain setting therefore takes
  // elements 0, 3, 6, 1, 4, 7, 2, 5, 8, and Transpose takes them in storage order 0 to 8. An array
  // of 3 elements with one dimension gives a kernel 3 wide and 1 high, or 1 wide and 3 high with
  // Transpose.
  const int32_t n = Transpose ? d2 : d1;
  const int32_t m = Transpose ? d1 : d2;
  std::vector<float> kernel;
  kernel.reserve(static_cast<size_t>(n) * m);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j)
      kernel.push_back(elements[Transpose ? int64_t{d1} * i + j : int64_t{d1} * j + i]);
  }
  Convolve(src.get(), dst.get(), output->Width, output->Height, kernel.data(), n, m, Divisor, Bias, GetTasks());
  output->Use();
  stack->Push(output);
}

// ---- TBitmapNoise ----

void TBitmapNoise::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  PEL_PROPERTY(list, StartOctave, ptInteger)->SetDefaultInt(1);
  PEL_PROPERTY(list, Octaves, ptInteger)->SetDefaultInt(3);
  PEL_PROPERTY(list, NoiseOffset, ptScalar)->SetDefault(0.5f);
  PEL_PROPERTY(list, Persistence, ptScalar)->SetDefault(0.7f);
  PEL_PROPERTY(list, NoiseZ, ptFloat)->SetDefault(42);
  PEL_PROPERTY(list, Channel, ptByte);
  PEL_PROPERTY(list, Tileable, ptBoolean);
}

void TBitmapNoise::Produce(TContent* content, TPelArrayList* stack) {
  TPelBitmap* output = NewOutput(content);
  if (!output) return;
  // Zeroing is required: NoisePixels writes only the selected colour channels, so alpha and the
  // unselected channels keep the 0 set here.
  std::unique_ptr<float[]> pixels = NewFloatPixels(4 * output->PixelCount(), true);
  output->SetPixels(pixels.get(), GL_RGBA, GL_FLOAT);
  TNoiseSettings settings;
  settings.StartOctave = StartOctave;
  settings.Octaves = Octaves;
  settings.Offset = NoiseOffset;
  settings.Persistence = Persistence;
  settings.Z = NoiseZ;
  settings.Channel = Channel;
  settings.Tileable = Tileable != 0;
  // Must finish before Use, which uploads the buffer registered above.
  NoisePixels(pixels.get(), output->Width, output->Height, settings, GetTasks());
  output->Use();
  stack->Push(output);
}

}  // namespace pel
