// The music sequencer against the process-wide synthesizer, with no output open: note times, lengths
// and gains from the stream, tempo, looping, skipped notes, damaged streams and note reports.
#include "audio/music.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/engine.h"
#include "audio/register.h"
#include "audio/sound.h"
#include "framework/register.h"
#include "framework/registry.h"

namespace pel {
namespace {

// Counts how often the list holding it runs.
class TCountingCommand : public TCommand {
 public:
  void Execute() override { ++Runs; }
  int Runs = 0;
};

class MusicTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool registered = false;
    if (!registered) {
      RegisterFrameworkClasses();
      RegisterAudioClasses();
      registered = true;
    }
  }
  void SetUp() override {
    AudioSynth().StopAllVoices();
    music_ = CreateComponent<TMusic>(nullptr);
    sound_ = CreateComponent<TSound>(music_->Instruments);
    sound_->Data.Envelopes[0].ReleaseTime = 0.25f;
  }
  void TearDown() override {
    SetCurrentMusic(nullptr);
    music_->EventData = {0, nullptr};
    delete music_;
    AudioSynth().StopAllVoices();
  }
  void Play(std::vector<uint8_t> events) {
    events_ = std::move(events);
    music_->EventData = {static_cast<int32_t>(events_.size()), events_.data()};
    music_->Start();
  }
  // The newest voice of channel 0, or null.
  static TVoiceData* Newest(int channel = 0) { return AudioSynth().Channels[channel].Voices; }

  TMusic* music_ = nullptr;
  TSound* sound_ = nullptr;
  std::vector<uint8_t> events_;
};

TEST_F(MusicTest, ANoteStartsAtTheFirstAdvanceWithItsLengthAndGain) {
  music_->Volume = 0.5f;
  Play({0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x7F});
  music_->Sequencer.Advance(0.01f);
  TVoiceData* v = Newest();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Note, 60.0f);
  EXPECT_FLOAT_EQ(v->Length, 1.0f + 0.25f);
  EXPECT_FLOAT_EQ(v->Volume, 0.25f * 1.0f * 0.5f);
  EXPECT_FALSE(music_->Sequencer.Playing);  // the stream ended after its one note
}

TEST_F(MusicTest, DelaysFollowTheTempo) {
  for (float tempo : {1.0f, 2.0f}) {
    AudioSynth().StopAllVoices();
    music_->Tempo = tempo;
    // Delay 0, then a note after a delay of 200 ticks (81 48).
    Play({0x00, 0xC0, 0x00, 0x81, 0x48, 0x90, 0x40, 0x0A, 0x7F});
    int ticks = 0;
    while (!Newest() && ticks < 1000) {
      music_->Sequencer.Advance(0.01f);
      ++ticks;
    }
    // The first advance plays the program change; the clock then sums 0.01 s steps in single precision.
    EXPECT_NEAR(ticks, 1 + 200 / tempo, 1) << "tempo " << tempo;
  }
}

TEST_F(MusicTest, LoopingRestoresProgramsAndVolumes) {
  music_->Loop = 255;
  // A note, then channel volume 64, then the end: at every restart the channel volume is 1 again, so
  // every note has the instrument's full volume.
  Play({0x00, 0x90, 0x3C, 0x01, 0x7F, 0x00, 0xB0, 0x40});
  for (int i = 0; i < 3; ++i) music_->Sequencer.Advance(0.01f);
  EXPECT_TRUE(music_->Sequencer.Playing);
  EXPECT_GE(AudioSynth().ActiveVoiceCount(), 3);
  for (TVoiceData* v = Newest(); v; v = v->Next) EXPECT_FLOAT_EQ(v->Volume, 0.25f);
}

TEST_F(MusicTest, NotesForMissingInstrumentsOrInactiveChannelsAreSkipped) {
  // Program 3 (no such instrument) on channel 0, then a note on channel 7 (inactive).
  Play({0x00, 0xC0, 0x03, 0x00, 0x90, 0x3C, 0x01, 0x7F, 0x00, 0x97, 0x3C, 0x01, 0x7F});
  music_->Sequencer.Advance(0.01f);
  EXPECT_EQ(AudioSynth().ActiveVoiceCount(), 0);
}

TEST_F(MusicTest, StreamsThatEndInsideAnEventStopTheMusic) {
  for (std::vector<uint8_t> events : {std::vector<uint8_t>{0x00, 0x90, 0x3C},        // note cut short
                                      std::vector<uint8_t>{0x00, 0x90, 0x3C, 0xFF},  // quantity never ends
                                      std::vector<uint8_t>{0x80}}) {                 // delay never ends
    music_->Loop = 255;
    Play(events);
    for (int i = 0; i < 5; ++i) music_->Sequencer.Advance(0.01f);
    EXPECT_FALSE(music_->Sequencer.Playing);
    EXPECT_EQ(AudioSynth().ActiveVoiceCount(), 0);
  }
  // A looping stream without delays plays once per tick instead of forever.
  music_->Loop = 255;
  Play({0x00, 0xC0, 0x00});
  music_->Sequencer.Advance(0.01f);
  EXPECT_TRUE(music_->Sequencer.Playing);
}

TEST_F(MusicTest, AtMostNineNotesAreReportedPerUpdate) {
  auto* counter = CreateComponent<TCountingCommand>(music_->OnNoteReported);
  std::vector<uint8_t> events;
  for (int i = 0; i < 12; ++i) {
    events.insert(events.end(), {0x00, 0x90, static_cast<uint8_t>(60 + i), 0x01, 0x7F});
  }
  Play(events);
  SetCurrentMusic(music_);
  music_->Sequencer.Advance(0.01f);
  music_->Update();
  EXPECT_EQ(counter->Runs, 9);
  EXPECT_FLOAT_EQ(music_->ReportedNote, 68.0f);
  EXPECT_FLOAT_EQ(music_->ReportedLength, 0.01f + 0.25f);
  music_->Update();
  EXPECT_EQ(counter->Runs, 9);
}

}  // namespace
}  // namespace pel
