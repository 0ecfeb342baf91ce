// Samples: frames from a length, raw 8- and 16-bit imports, Ogg Vorbis imports of real streams, and
// damaged or absurd input that must end in a sample without frames rather than a crash.
#include "audio/sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/register.h"
#include "framework/register.h"
#include "framework/registry.h"
#include "tests/audio/ogg_maker.h"

namespace pel {
namespace {

class SampleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool registered = false;
    if (!registered) {
      RegisterFrameworkClasses();
      RegisterAudioClasses();
      registered = true;
    }
  }
  TSample* NewSample(float length = 0) {
    TSample* sample = CreateComponent<TSample>(nullptr);
    sample->Length = length;
    samples_.push_back(sample);
    return sample;
  }
  TSampleImport* AddImport(TSample* sample, std::vector<uint8_t>& bytes, uint8_t format, uint8_t width = 0,
                           float rate = 44100) {
    TSampleImport* import = CreateComponent<TSampleImport>(sample->Producers);
    import->SourceData = {static_cast<int32_t>(bytes.size()), bytes.data()};
    import->DataFormat = format;
    import->SampleWidth = width;
    import->SourceRate = rate;
    return import;
  }
  void DetachSources() {
    // The test owns the bytes: the imports must not free them.
    for (TSample* sample : samples_) {
      for (int32_t i = 0; i < sample->Producers->Count; ++i) {
        static_cast<TSampleImport*>(sample->Producers->GetComponent(i))->SourceData = {0, nullptr};
      }
      delete sample;
    }
    samples_.clear();
  }
  ~SampleTest() override { DetachSources(); }

  std::vector<TSample*> samples_;
};

TEST_F(SampleTest, ALengthWithoutProducersGivesSilentFrames) {
  TSample* sample = NewSample(0.5f);
  ASSERT_NE(sample->GetFrames(), nullptr);
  EXPECT_EQ(sample->FrameCount(), 22050);
  EXPECT_EQ(sample->Frames()[0], 0.0f);
  // Absurd, negative or undefined lengths give no frames instead of an allocation that cannot succeed.
  for (float length : {1e9f, -1.0f, std::nanf(""), 0.0f}) {
    TSample* other = NewSample(length);
    EXPECT_EQ(other->GetFrames(), nullptr) << length;
  }
}

TEST_F(SampleTest, RawImportsConvertEachWidth) {
  std::vector<uint8_t> pcm16 = {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40, 0x01, 0x00};  // -32768 32767 16384 1
  TSample* s16 = NewSample();
  AddImport(s16, pcm16, 0, 1);
  ASSERT_NE(s16->GetFrames(), nullptr);
  EXPECT_EQ(s16->FrameCount(), 4);
  EXPECT_FLOAT_EQ(s16->Length, 4.0f / 44100.0f);
  const float* f = s16->Frames();
  EXPECT_FLOAT_EQ(f[0], -1.0000305f);
  EXPECT_FLOAT_EQ(f[1], -1.0000305f);
  EXPECT_FLOAT_EQ(f[2], 1.0f);
  EXPECT_FLOAT_EQ(f[4], static_cast<float>(16384 / 32767.0));
  EXPECT_EQ(f[6], 0.0f);  // the loop stops before the last sample

  std::vector<uint8_t> pcm8 = {0x80, 0x7F, 0x00};
  TSample* s8 = NewSample();
  AddImport(s8, pcm8, 0, 0, 22050);
  ASSERT_NE(s8->GetFrames(), nullptr);
  EXPECT_EQ(s8->FrameCount(), 3);
  // At half the rate each source sample fills two frames, and the last is never reached.
  EXPECT_FLOAT_EQ(s8->Frames()[0], -1.0078740f);
  EXPECT_FLOAT_EQ(s8->Frames()[2], -1.0078740f);
  EXPECT_FLOAT_EQ(s8->Frames()[4], 1.0f);

  // Unknown widths and formats give a sample without frames.
  TSample* wide = NewSample();
  AddImport(wide, pcm16, 0, 3);
  EXPECT_EQ(wide->GetFrames(), nullptr);
  TSample* unknown = NewSample();
  AddImport(unknown, pcm16, 7);
  EXPECT_EQ(unknown->GetFrames(), nullptr);
}

TEST_F(SampleTest, OggStreamAtHalfRateDoublesEveryFrame) {
  std::vector<uint8_t> ogg = MakeOggTone(22050, 1, 44100, 441.0);
  TSample* sample = NewSample();
  AddImport(sample, ogg, 1);
  ASSERT_NE(sample->GetFrames(), nullptr);
  EXPECT_FLOAT_EQ(sample->Length, 2.0f);
  ASSERT_EQ(sample->FrameCount(), 88200);
  const float* f = sample->Frames();
  float peak = 0;
  for (int32_t i = 0; i + 1 < 88198; i += 2) {
    ASSERT_EQ(f[2 * i], f[2 * i + 2]) << "frame " << i;
    ASSERT_EQ(f[2 * i], f[2 * i + 1]);  // mono: both halves alike
    peak = std::max(peak, std::fabs(f[2 * i]));
  }
  EXPECT_NEAR(peak, 0.5f, 0.05f);

  std::vector<uint8_t> stereo = MakeOggTone(44100, 2, 4410, 441.0);
  TSample* two = NewSample();
  AddImport(two, stereo, 1);
  ASSERT_NE(two->GetFrames(), nullptr);
  EXPECT_EQ(two->FrameCount(), 4410);
  EXPECT_NEAR(two->Frames()[2 * 1000], -two->Frames()[2 * 1000 + 1], 0.02f);
}

TEST_F(SampleTest, DamagedOggDataGivesNoFramesOrWhatDecodes) {
  const std::vector<uint8_t> good = MakeOggTone(44100, 1, 22050, 441.0);
  std::vector<std::vector<uint8_t>> damaged;
  damaged.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 40));  // cut inside the headers
  damaged.push_back(std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));  // cut in the audio
  damaged.push_back(std::vector<uint8_t>(500, 0x4F));  // not a stream at all
  std::vector<uint8_t> flipped = good;
  for (size_t i = 100; i < flipped.size(); i += 37) flipped[i] ^= 0x5A;
  damaged.push_back(flipped);
  for (std::vector<uint8_t>& bytes : damaged) {
    TSample* sample = NewSample();
    AddImport(sample, bytes, 1);
    TSampleFrames* frames = sample->GetFrames();
    if (frames) {
      EXPECT_LE(frames->FrameCount, 22050 * 2);
    }
  }
  std::vector<uint8_t> empty;
  TSample* none = NewSample();
  AddImport(none, empty, 1);
  EXPECT_EQ(none->GetFrames(), nullptr);
}

}  // namespace
}  // namespace pel
