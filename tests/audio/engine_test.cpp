// The engine rendering offline on the main thread: notes handed over in queue order, a sound that plays
// in place going away while it plays, a sample regenerated under a voice that plays it, silent runs, and
// the WAV file written at the end.
#include "audio/engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/register.h"
#include "audio/sample.h"
#include "audio/sound.h"
#include "framework/register.h"
#include "framework/registry.h"

namespace pel {
namespace {

class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool registered = false;
    if (!registered) {
      RegisterFrameworkClasses();
      RegisterAudioClasses();
      registered = true;
    }
  }
  void Open(bool silent = false) {
    TAudioOptions options;
    options.Silent = silent;
    options.OfflinePath = path_;
    OpenAudio(options);
    ASSERT_TRUE(IsRenderingOffline());
    clock_ = 0;
  }
  void RenderFor(double seconds) {
    clock_ += seconds;
    RenderOfflineFrame(clock_);
  }
  void TearDown() override {
    CloseAudio();
    std::remove(path_.c_str());
  }
  static TVoiceData* Playing(int channel = 0) { return AudioSynth().Channels[channel].Voices; }

  // One file per test: ctest runs the tests of this file side by side, each in a process of its own.
  std::string path_ = ::testing::TempDir() + "pel_engine_test_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
  double clock_ = 0;
};

TEST_F(EngineTest, ASoundPlayingInPlaceMayGoAwayWhileItPlays) {
  Open();
  TSound* sound = CreateComponent<TSound>(nullptr);
  QueueNote(&sound->Data, 69, 0, 1, 0, true);
  sound->PlayedInPlace = 1;
  ProcessNoteQueue();
  RenderFor(0.05);
  ASSERT_EQ(Playing(), &sound->Data);
  delete sound;
  EXPECT_EQ(Playing(), nullptr);
  RenderFor(0.05);

  // Notes still queued for a sound that goes away are dropped with it.
  TSound* other = CreateComponent<TSound>(nullptr);
  QueueNote(&other->Data, 60, 0, 1, 0, false);
  delete other;
  ProcessNoteQueue();
  RenderFor(0.05);
  EXPECT_EQ(Playing(), nullptr);
}

TEST_F(EngineTest, AVoiceKeepsItsFramesWhenTheSampleRegenerates) {
  Open();
  TSample* sample = CreateComponent<TSample>(nullptr);
  sample->Length = 0.5f;
  TSound* sound = CreateComponent<TSound>(nullptr);
  sound->Data.Sample = sample;
  sound->Data.NativeRate = 255;
  QueueNote(&sound->Data, 69, 0, 1, 0, false);
  ProcessNoteQueue();
  RenderFor(0.1);
  TVoiceData* voice = Playing();
  ASSERT_NE(voice, nullptr);
  TSampleFrames* played = voice->SampleData;
  ASSERT_EQ(played, sample->Block);
  EXPECT_EQ(played->FrameCount, 22050);

  sample->Length = 1.0f;
  sample->Dirty = 1;
  ASSERT_NE(sample->GetFrames(), played);
  EXPECT_EQ(played->Holders.load(), 1);  // the voice's own reference
  RenderFor(0.5);                        // plays on through the old frames
  delete sample;
  RenderFor(0.6);
  EXPECT_EQ(Playing(), nullptr);
  delete sound;
}

TEST_F(EngineTest, NotesStartInQueueOrderAndSilentRunsPlayNothing) {
  Open();
  TSound* sound = CreateComponent<TSound>(nullptr);
  for (float note : {60.0f, 64.0f, 67.0f}) QueueNote(&sound->Data, note, 0, 1, 0, false);
  ProcessNoteQueue();
  RenderFor(0.02);
  std::vector<float> notes;
  for (TVoiceData* v = Playing(); v; v = v->Next) notes.push_back(v->Note);
  // Newest first in the channel's list.
  EXPECT_EQ(notes, (std::vector<float>{67.0f, 64.0f, 60.0f}));
  CloseAudio();

  Open(true);
  QueueNote(&sound->Data, 60, 0, 1, 0, false);
  ProcessNoteQueue();
  RenderFor(0.02);
  EXPECT_EQ(Playing(), nullptr);
  delete sound;
}

TEST_F(EngineTest, TheWavFileHoldsEveryRenderedFrame) {
  Open();
  for (int frame = 0; frame < 3; ++frame) RenderFor(1.0 / 60);
  CloseAudio();
  std::FILE* file = std::fopen(path_.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  // 58 bytes of header, then three frames' worth of 735 stereo float frames.
  EXPECT_EQ(size, 58 + 3 * 735 * 8);
}

}  // namespace
}  // namespace pel
