// TBitmapExpression, the producer that runs a script once per pixel with the arguments X and Y (0..1
// across the bitmap) and Pixel (the pixel's four floats, read and written in place). The rows are split
// into bands that run on the task pool's workers and on the calling thread, each band with its own
// environment and Pixel array over disjoint rows. Produce: main thread only.
#pragma once

#include <cstdint>

#include "content/bitmap.h"

namespace pel {

class TTasks;

class TBitmapExpression : public TBitmapProducerWithOptionalArgument {
 public:
  static constexpr uint8_t kClassId = 4;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  TPelComponentList* Expression = nullptr;
};

// Runs `code` for every pixel of an RGBA float buffer on `tasks`. X steps by 1 / (width - 1) along a row;
// row y has Y = y * (1 / (height - 1)), so every band computes the same values whatever the split.
void RunPixelExpression(float* pixels, int32_t width, int32_t height, TPelComponentList* code, TTasks* tasks);

}  // namespace pel
