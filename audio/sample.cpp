/*
 * Makes and owns the frame blocks that voices play. GetFrames rebuilds a sample on demand: without
 * producers it becomes silence of the given Length, otherwise the producers pass loose samples
 * along a stack and AdoptProduct moves a finished one's block into the sample. Blocks are
 * reference counted, so replacing one only drops the sample's own reference and a voice holding
 * the old block can play on. Bad or oversized input gives a sample without frames instead of an
 * error.
 */
#include "audio/sample.h"

#include <cmath>
#include <cstring>

#include "framework/registry.h"
#include "platform/ogg_vorbis.h"
#include "vm/exec_env.h"

namespace pel {

// ---- TSample ----

TSample::~TSample() {
  ReleaseFrames(Block);
}

void TSample::DeclareProperties(TPelPropertyList* list) {
  TContent::DeclareProperties(list);
  PEL_PROPERTY(list, Length, ptFloat);
}

void TSample::AllocateFrames(int64_t frameCount) {
  ReleaseFrames(Block);
  Block = nullptr;
  // The 64-bit count is checked before it is narrowed; the limit of 44,100 * 600 = 26,460,000
  // frames fits in 32 bits.
  if (frameCount > 0 && frameCount <= kMaxSampleFrames) {
    Block = NewSampleFrames(static_cast<int32_t>(frameCount));
  }
}

// Takes ownership of `produced` in every case: an object of another type is deleted and this
// sample's fields stay as they were.
void TSample::AdoptProduct(TPelObject* produced) {
  auto* product = dynamic_cast<TSample*>(produced);
  if (!product) {
    delete produced;
    return;
  }
  ReleaseFrames(Block);
  Length = product->Length;
  Block = product->Block;
  // The reference has moved to this sample; left in place, the product's destructor would release
  // it as well.
  product->Block = nullptr;
  delete product;
}

void TSample::RegenerateFrames() {
  ReleaseFrames(Block);
  Block = nullptr;
  if (Producers->Count == 0) {
    // Half a second gives 22,050 frames; a length that rounds to 0 gives none.
    const double frames = std::nearbyint(static_cast<double>(Length) * kSynthRate);
    // A NaN, negative or absurd length gives no frames.
    if (frames > 0 && frames <= static_cast<double>(kMaxSampleFrames)) {
      AllocateFrames(static_cast<int64_t>(frames));
    }
  } else {
    Regenerate(this);
  }
  // Cleared after the producers have run, so that changes flagged during the run do not ask for
  // another one.
  Dirty = 0;
  Producers->Dirty = 0;
}

TSampleFrames* TSample::GetFrames() {
  // A sample that ends up without frames is tried again on each call, since a null Block also
  // means "not made yet".
  if (!Block || NeedsRegenerate()) RegenerateFrames();
  return Block;
}

TSampleFrames* HoldSampleFrames(TPelComponent* sample) {
  auto* s = dynamic_cast<TSample*>(sample);
  if (!s) return nullptr;
  TSampleFrames* frames = s->GetFrames();
  // Taken after GetFrames, which may have replaced the block. The caller owes a ReleaseFrames.
  HoldFrames(frames);
  return frames;
}

namespace {

// A sample that belongs to no tree, as producers make them.
TSample* NewLooseSample(float length) {
  TSample* sample = CreateComponent<TSample>(nullptr);
  sample->Length = length;
  return sample;
}

// The caller owns the sample it gets. Any other object on top is deleted, as nothing else would
// own it once popped.
TSample* PopSample(TPelArrayList* stack) {
  if (!stack || stack->Count == 0) return nullptr;
  auto* object = static_cast<TPelObject*>(stack->Pop());
  auto* sample = dynamic_cast<TSample*>(object);
  if (!sample) delete object;
  return sample;
}

}  // namespace

// ---- TSampleExpression ----

void TSampleExpression::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  PEL_PROPERTY(list, Expression, ptExpression);
  PEL_PROPERTY(list, SampleValue, ptFloat)->MakeTransient();
  PEL_PROPERTY(list, Time, ptFloat)->MakeTransient();
}

static float ContentLength(TContent* content) {
  const auto* sample = dynamic_cast<TSample*>(content);
  return sample ? sample->Length : 0;
}

void TSampleExpression::Produce(TContent* content, TPelArrayList* stack) {
  // Works in place on the sample on top of the stack; with none there, it starts from silence as
  // long as the content.
  TSample* sample = PopSample(stack);
  if (!sample) sample = NewLooseSample(ContentLength(content));
  TSampleFrames* frames = sample->GetFrames();
  const int32_t count = frames ? frames->FrameCount : 0;
  if (count >= 1) {
    float* data = frames->Frames.get();
    Time = 0;
    const float step = sample->Length / static_cast<float>(count);
    for (int32_t i = 0; i < count; ++i) {
      // The script reads and writes these fields as properties. Only the left value goes in and
      // the result goes to both sides, so a stereo sample comes out mono.
      SampleValue = data[2 * i];
      RunCode(Expression, nullptr);
      data[2 * i] = SampleValue;
      data[2 * i + 1] = SampleValue;
      Time += step;
    }
  }
  stack->Push(sample);
}

// ---- TSampleImport ----

void TSampleImport::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  PEL_PROPERTY(list, SourceData, ptBinary);
  PEL_PROPERTY(list, SourceRate, ptFloat);
  PEL_PROPERTY(list, SampleWidth, ptByte);
  PEL_PROPERTY(list, DataFormat, ptByte);
}

namespace {

// Fills `sample` by picking, for each output frame, the source frame at or before its position.
template <class ReadFrame>
void Resample(TSample* sample, int64_t sourceFrames, double step, ReadFrame read) {
  TSampleFrames* frames = sample->Block;
  if (!frames) return;
  float* out = frames->Frames.get();
  double position = 0;
  int64_t p = 0;
  // A step of 0.5 reads source frames 0, 0, 1, 1 and a step of 2 reads 0, 2, 4. The loop stops
  // before the last source frame, and output frames it does not reach stay silent.
  for (int32_t i = 0; i < frames->FrameCount && p < sourceFrames - 1; ++i) {
    read(p, out[2 * i], out[2 * i + 1]);
    position += step;
    // A rate that is not a number or runs past the data ends the copy.
    if (!(position < static_cast<double>(sourceFrames))) break;
    p = static_cast<int64_t>(position);
  }
}

void ImportRaw(TSample* sample, const TPelBinary& data, uint8_t width, float sourceRate) {
  if (width > 1 || !data.Data || data.Size <= 0) return;
  // One byte per frame for width 0, two for width 1; an odd last byte is dropped, so 5 bytes give
  // 2 frames.
  const int64_t n = static_cast<int64_t>(data.Size) >> width;
  sample->Length = static_cast<float>(static_cast<double>(n) / kSynthRate);
  sample->AllocateFrames(n);
  const uint8_t* bytes = data.Data;
  Resample(sample, n, static_cast<double>(sourceRate) / kSynthRate, [&](int64_t p, float& l, float& r) {
    float v;
    if (width == 1) {
      // Built byte by byte, so neither alignment nor the host's byte order matters. 0x00 0x40
      // gives 16384, about 0.5; the lowest value, -32768, lands just below -1.
      const int16_t s = static_cast<int16_t>(bytes[2 * p] | (bytes[2 * p + 1] << 8));
      v = static_cast<float>(s / 32767.0);
    } else {
      v = static_cast<float>(static_cast<int8_t>(bytes[p]) / 127.0);
    }
    l = r = v;
  });
}

void ImportOgg(TSample* sample, const TPelBinary& data) {
  if (!data.Data || data.Size <= 0) return;
  TDecodedSound sound;
  // The decoded stream may be at most as long as the longest sample after resampling to 44,100 Hz
  // from its own rate (which the decoder only knows once open): a generous bound in frames first.
  if (!DecodeOggVorbis(data.Data, static_cast<size_t>(data.Size), kMaxSampleFrames * 8, sound)) return;
  if (sound.ValuesRead <= 0) return;
  const double length = static_cast<double>(sound.TotalFrames) / sound.Rate;
  // The exact limit, in output frames: ten minutes at 48,000 Hz are 28,800,000 source frames but
  // 26,460,000 here, which still fits.
  if (length * kSynthRate > static_cast<double>(kMaxSampleFrames)) return;
  sample->Length = static_cast<float>(length);
  // With no producers, this allocates silent frames from the Length just set; Resample needs that
  // block to write into.
  sample->GetFrames();
  const int32_t channels = sound.Channels;
  const int16_t* values = sound.Samples.data();
  const float step = static_cast<float>(sound.Rate) / 44100.0f;
  Resample(sample, sound.TotalFrames, step, [&](int64_t p, float& l, float& r) {
    // Streams of more than two channels give their first two.
    const int16_t left = values[p * channels];
    const int16_t right = channels > 1 ? values[p * channels + 1] : left;
    l = static_cast<float>(left / 32767.0);
    r = static_cast<float>(right / 32767.0);
  });
}

}  // namespace

void TSampleImport::Produce(TContent* content, TPelArrayList* stack) {
  TSample* sample = NewLooseSample(ContentLength(content));
  if (DataFormat == 0) {
    ImportRaw(sample, SourceData, SampleWidth, SourceRate);
  } else if (DataFormat == 1) {
    ImportOgg(sample, SourceData);
  }
  // Pushed even when the import failed or the format is unknown; the sample then has no frames.
  stack->Push(sample);
}

}  // namespace pel
