// The bitmap producers that stand in a TPelBitmap's Producers list (TBitmapExpression has its own
// module): each generates a bitmap, changes the one on top of the producer stack or combines the two on
// top, and pushes its output. The pixel work itself is in bitmap_kernels.h. Produce: main thread only
// (producers read and upload textures, and TBitmapZoomRotate draws).
#pragma once

#include <cstdint>

#include "content/bitmap.h"
#include "framework/types.h"

namespace pel {

// Fills an area (corners in -1..1 across the bitmap) with a colour, replacing the pixels.
class TBitmapRect : public TBitmapProducerWithOptionalArgument {
 public:
  static constexpr uint8_t kClassId = 2;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  TColorRGBA Color;
  TRectF Area;
};

// Draws the bitmap on top of the stack zoomed, scaled and turned (turns) into a new one.
class TBitmapZoomRotate : public TContentProducer {
 public:
  static constexpr uint8_t kClassId = 3;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  float Zoom = 0;
  float Rotation = 0;
  float ScaleX;
  float ScaleY;
};

// A picture stored in the project: raw RGB or RGBA bytes, or JPEG data, aligned at the top-left corner.
class TBitmapFromFile : public TContentProducer {
 public:
  static constexpr uint8_t kClassId = 5;
  static constexpr uint8_t kOpaque = 0;
  static constexpr uint8_t kBlackIsTransparent = 1;
  static constexpr uint8_t kAlphaFromData = 2;
  static constexpr uint8_t kRawPixels = 0;
  static constexpr uint8_t kJpeg = 1;

  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  TPelBinary Data = {0, nullptr};
  uint8_t Transparency = 0;
  uint8_t HasAlphaChannel = 0;
  uint8_t DataFormat = 0;
  int32_t SourceWidth = 0;
  int32_t SourceHeight = 0;
};

// Converts source rows (bottom row first, `bytesPerPixel` 3 or 4) into a W x H RGBA byte buffer, aligned at
// the top-left corner, with alpha set by the transparency mode. Exposed for tests.
void CopySourcePixels(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t bytesPerPixel,
                      uint8_t transparency, uint8_t* buffer, int32_t width, int32_t height);

class TBitmapBlur : public TContentProducer {
 public:
  static constexpr uint8_t kClassId = 6;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  int32_t Radius = 0;
  float Amount;
  uint8_t KernelShape = 0;
  uint8_t Direction = 0;
};

// A copy of another bitmap (built first when needed).
class TBitmapLoad : public TContentProducer {
 public:
  static constexpr uint8_t kClassId = 7;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  TPelComponent* Bitmap = nullptr;
};

class TBitmapCombine : public TContentProducer {
 public:
  static constexpr uint8_t kClassId = 8;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  uint8_t CombineMode = 0;
  uint8_t SkipAlpha = 0;
};

class TBitmapCells : public TContentProducer {
 public:
  static constexpr uint8_t kClassId = 9;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  uint8_t PatternStyle = 0;
  uint8_t PointPlacement = 0;
  uint8_t DistanceMetric = 0;
  int32_t ContentSeed;
  int32_t BorderWidth;
  int32_t PointCount;
};

// Moves the pixels of the later bitmap by the blue and green of the earlier one.
class TBitmapDistort : public TContentProducer {
 public:
  static constexpr uint8_t kClassId = 10;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  float Amount;
};

class TBitmapPixels : public TContentProducer {
 public:
  static constexpr uint8_t kClassId = 11;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  int32_t Density;
  uint8_t Channel = 0;
  int32_t ContentSeed;
};

// Convolves the bitmap on top of the stack with the float array KernelArray.
class TBitmapConvolution : public TContentProducer {
 public:
  static constexpr uint8_t kClassId = 12;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  uint8_t Transpose = 0;
  TPelComponent* KernelArray = nullptr;
  float Divisor;
  float Bias = 0;
};

class TBitmapNoise : public TContentProducer {
 public:
  static constexpr uint8_t kClassId = 13;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  int32_t StartOctave;
  int32_t Octaves;
  float NoiseOffset;
  float Persistence;
  float NoiseZ;
  uint8_t Channel = 0;
  uint8_t Tileable = 0;
};

}  // namespace pel
