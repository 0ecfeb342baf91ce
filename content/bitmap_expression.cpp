#include "content/bitmap_expression.h"

#include <vector>

#include "content/bitmap_kernels.h"
#include "framework/tasks.h"
#include "platform/gl_api.h"
#include "vm/exec_env.h"
#include "vm/variables.h"

namespace pel {

namespace {

struct TPixelJob {
  float* Pixels;
  int32_t Width;
  TPelComponentList* Code;
  float XStep;
  float YStep;
  // One Pixel array per band, made on the calling thread (creating components is not thread-safe); the
  // managed heap frees them.
  std::vector<TDefineArray*> PixelArrays;
};

void RunBand(TPixelJob& job, int32_t band, int32_t firstRow, int32_t rowCount) {
  TDefineArray* pixel = job.PixelArrays[static_cast<size_t>(band)];
  TExecEnv env;
  for (int32_t y = firstRow; y < firstRow + rowCount; ++y) {
    const float yValue = static_cast<float>(y) * job.YStep;
    float* p = job.Pixels + 4 * static_cast<size_t>(y) * job.Width;
    float x = 0;
    for (int32_t column = 0; column < job.Width; ++column, p += 4) {
      pixel->SetExternalStorage(p);
      // Pushed afresh for every pixel, so that code which disturbs its arguments cannot shift the next run.
      InitEnv(&env);
      PushFloat(&env, x);
      PushFloat(&env, yValue);
      PushPointer(&env, pixel);
      RunCode(job.Code, &env);
      x += job.XStep;
    }
  }
}

struct TBandRange {
  TPixelJob* Job;
  int32_t Band;
  int32_t First;
  int32_t Count;
};

}  // namespace

void RunPixelExpression(float* pixels, int32_t width, int32_t height, TPelComponentList* code, TTasks* tasks) {
  if (!code || code->Count == 0 || width <= 0 || height <= 0) return;
  TPixelJob job;
  job.Pixels = pixels;
  job.Width = width;
  job.Code = code;
  // Computed in double precision and stored as single; a side of 1 divides by zero as floats do.
  job.XStep = static_cast<float>(1.0 / (width - 1));
  job.YStep = static_cast<float>(1.0 / (height - 1));

  // A few bands per processor, so that a slow band does not hold up the rest.
  const int32_t bandCount = height < tasks->ProcessorCount * 4 ? height : tasks->ProcessorCount * 4;
  std::vector<TBandRange> bands(static_cast<size_t>(bandCount));
  const int32_t perBand = height / bandCount;
  const int32_t extra = height % bandCount;
  int32_t first = 0;
  for (int32_t i = 0; i < bandCount; ++i) {
    const int32_t count = perBand + (i < extra ? 1 : 0);
    bands[static_cast<size_t>(i)] = {&job, i, first, count};
    first += count;
    job.PixelArrays.push_back(NewArrayValue(dtVec4));
  }
  auto run = [](TBandRange& band) { RunBand(*band.Job, band.Band, band.First, band.Count); };
  tasks->RunItems(bands.data(), bandCount, run);
}

void TBitmapExpression::DeclareProperties(TPelPropertyList* list) {
  TBitmapProducerWithOptionalArgument::DeclareProperties(list);
  PEL_PROPERTY(list, Expression, ptExpression);
}

void TBitmapExpression::Produce(TContent* content, TPelArrayList* stack) {
  TPelBitmap* output = nullptr;
  std::unique_ptr<float[]> pixels;
  TPelBitmap* input = CreateNew ? nullptr : PopBitmap(stack);
  if (input) {
    output = CreateLike(input);
    pixels = input->ReadPixelsFloatRGBA();
    delete input;
  } else {
    auto* like = dynamic_cast<TPelBitmap*>(content);
    if (!like) return;
    output = CreateLike(like);
    pixels = NewFloatPixels(4 * output->PixelCount(), true);
  }
  output->SetPixels(pixels.get(), GL_RGBA, GL_FLOAT);
  RunPixelExpression(pixels.get(), output->Width, output->Height, Expression, GetTasks());
  output->Use();
  stack->Push(output);
}

}  // namespace pel
