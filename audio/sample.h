// Samples: TSample holds frames in the mixer's format (stereo floats at 44,100 Hz) and regenerates them
// from its producers; TSampleExpression computes every frame with a script, TSampleImport decodes raw
// 8- or 16-bit data or an Ogg Vorbis stream stored in the project. Regeneration runs scripts, so it
// happens on the main thread only (the note hand-over resolves a voice's frames before the renderer
// sees the note).
#pragma once

#include <cstdint>

#include "audio/synth.h"
#include "framework/content.h"

namespace pel {

// The longest sample the player makes: ten minutes. A longer one (a damaged length, a script's
// mistake) gets no frames, and a voice playing it uses its oscillators.
constexpr int64_t kMaxSampleFrames = int64_t{kSynthRate} * 600;

class TSample : public TContent {
 public:
  static constexpr uint8_t kClassId = 114;
  ~TSample() override;
  void DeclareProperties(TPelPropertyList* list) override;
  void AdoptProduct(TPelObject* produced) override;

  // The frame block, regenerated first when there is none or the sample or its producers changed;
  // null when the sample has no frames.
  TSampleFrames* GetFrames();
  // Frames (left, right pairs) or null, and their count.
  float* Frames() const { return Block ? Block->Frames.get() : nullptr; }
  int32_t FrameCount() const { return Block ? Block->FrameCount : 0; }
  // Replaces the frames with a new block of `frameCount` silent frames (no block for 0 or a count
  // beyond kMaxSampleFrames).
  void AllocateFrames(int64_t frameCount);

  float Length = 0;

  // Run-time: the frames, one reference held.
  TSampleFrames* Block = nullptr;

 private:
  void RegenerateFrames();
};

class TSampleExpression : public TContentProducer {
 public:
  static constexpr uint8_t kClassId = 115;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  TPelComponentList* Expression = nullptr;
  float SampleValue = 0;
  float Time = 0;
};

class TSampleImport : public TContentProducer {
 public:
  static constexpr uint8_t kClassId = 116;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  TPelBinary SourceData{};
  float SourceRate = 0;
  uint8_t SampleWidth = 0;  // 0 signed 8-bit, 1 signed 16-bit little-endian
  uint8_t DataFormat = 0;   // 0 raw samples, 1 Ogg Vorbis
};

// Main thread: the frames of `sample` (a TSample, or anything else / null for none) with one reference
// added for the caller, regenerating them first when needed.
TSampleFrames* HoldSampleFrames(TPelComponent* sample);

}  // namespace pel
