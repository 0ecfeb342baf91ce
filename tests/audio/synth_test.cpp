// The synthesizer on its own: pitch and phase steps, waveforms, envelopes, the tick schedule, voice
// ends, the voice limit, channel volume and echo.
#include "audio/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace pel {
namespace {

// A sound record as a TSound starts: volume 0.25 unless given, sustain 1, pan centred, Osc2 volume 1.
TVoiceData MakeSound(uint8_t waveform, float length, float volume = 1.0f) {
  TVoiceData d;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.Waveform = waveform;
  d.Length = length;
  d.Volume = volume;
  d.Pan = 0;  // all on the left: left output = oscillator * volume * channel volume
  d.Osc2Volume = 1;
  d.Envelopes[0].SustainLevel = 1;
  d.Envelopes[1].SustainLevel = 1;
  return d;
}

TNoteEmitEntry Note(TVoiceData* sound, float note, int32_t channel = 0) {
  return {sound, note, 0.0f, 1.0f, channel, 0, nullptr};
}

// A synthesizer whose channel 0 passes its voices through unchanged (volume 1, no echo).
std::unique_ptr<TSynth> PlainSynth() {
  auto synth = std::make_unique<TSynth>();
  synth->Channels[0].Volume = 1.0f;
  return synth;
}

std::vector<float> Render(TSynth& synth, int32_t frames) {
  std::vector<float> out(2 * static_cast<size_t>(frames), 0.0f);
  synth.RenderFrames(out.data(), frames);
  return out;
}

struct TTickCounter : TTickListener {
  int Ticks = 0;
  void Advance(float) override { ++Ticks; }
};

TEST(Synth, NoteSixtyNineIsFourHundredFortyHertzWithTheSinglePrecisionStep) {
  EXPECT_EQ(PhaseIncrement(440.0f), 42852280);
  auto synth = PlainSynth();
  TVoiceData sound = MakeSound(0, 1.0f);
  TVoiceData* v = synth->StartVoice(Note(&sound, 69));
  ASSERT_NE(v, nullptr);
  EXPECT_FLOAT_EQ(v->Frequency, 440.0f);
  EXPECT_EQ(v->PhaseStep, 42852280);
  // An octave up doubles the step (within the rounding of the single-precision product).
  TVoiceData* high = synth->StartVoice(Note(&sound, 81));
  EXPECT_NEAR(high->PhaseStep, 2 * 42852280, 2);
}

TEST(Synth, WaveformsHaveTheirShapes) {
  struct Case {
    uint8_t Waveform;
    float PulseWidth;
    float NegativeShare;  // of frames below -0.5 (square) or the expected range (saw)
  };
  for (const Case& c : {Case{0, 0.0f, 0.5f}, Case{0, 0.5f, 0.75f}}) {
    auto synth = PlainSynth();
    TVoiceData sound = MakeSound(c.Waveform, 2.0f);
    sound.PulseWidth = c.PulseWidth;
    synth->StartVoice(Note(&sound, 69));
    const std::vector<float> out = Render(*synth, 44100);
    int negative = 0;
    for (size_t k = 0; k < out.size(); k += 2) {
      EXPECT_TRUE(out[k] == 1.0f || out[k] == -1.0f);
      if (out[k] < 0) ++negative;
    }
    EXPECT_NEAR(negative / 44100.0, c.NegativeShare, 0.01) << "pulse width " << c.PulseWidth;
  }
  {
    auto synth = PlainSynth();
    TVoiceData sound = MakeSound(1, 2.0f);
    synth->StartVoice(Note(&sound, 69));
    const std::vector<float> out = Render(*synth, 4410);
    for (size_t k = 0; k < out.size(); k += 2) {
      EXPECT_GE(out[k], -1.5f);
      EXPECT_LT(out[k], -0.5f);
    }
  }
  {
    // The sine runs two cycles per phase wrap: at note 69 it crosses zero upwards 880 times a second.
    auto synth = PlainSynth();
    TVoiceData sound = MakeSound(3, 2.0f);
    synth->StartVoice(Note(&sound, 69));
    const std::vector<float> out = Render(*synth, 44100);
    int rising = 0;
    for (size_t k = 2; k < out.size(); k += 2) {
      if (out[k - 2] < 0 && out[k] >= 0) ++rising;
    }
    EXPECT_NEAR(rising, 880, 1);
  }
}

TEST(Synth, EnvelopeEdgeCases) {
  TVoiceData voice = MakeSound(0, 1.0f);
  // No attack and no decay: straight to 1, then to the sustain level, within the first step.
  TEnvelope e{};
  e.Active = 1;
  e.SustainLevel = 0.5f;
  AdvanceEnvelope(e, voice, 0.0f);
  EXPECT_EQ(e.State, 3);
  EXPECT_FLOAT_EQ(e.Level, 0.5f);

  // A release as long as the note: the envelope starts in release at 1 and falls over the length.
  TEnvelope r{};
  r.Active = 1;
  r.ReleaseTime = 1.0f;
  AdvanceEnvelope(r, voice, 0.0f);
  EXPECT_EQ(r.State, 4);
  EXPECT_FLOAT_EQ(r.Level, 1.0f);
  for (int i = 0; i < 50; ++i) AdvanceEnvelope(r, voice, 0.01f);
  EXPECT_NEAR(r.Level, 0.5f, 1e-4);

  // Attack 0.1 s: a tenth of the way per 10 ms, then decay towards the sustain level.
  TEnvelope a{};
  a.Active = 1;
  a.AttackTime = 0.1f;
  a.DecayTime = 0.1f;
  a.SustainLevel = 0.5f;
  AdvanceEnvelope(a, voice, 0.0f);
  AdvanceEnvelope(a, voice, 0.05f);
  EXPECT_EQ(a.State, 1);
  EXPECT_NEAR(a.Level, 0.5f, 1e-6);
  // The step that ends the attack goes on decaying with the same time step.
  AdvanceEnvelope(a, voice, 0.05f);
  EXPECT_EQ(a.State, 2);
  EXPECT_NEAR(a.Level, 0.75f, 1e-5);
  AdvanceEnvelope(a, voice, 0.05f);
  AdvanceEnvelope(a, voice, 0.05f);
  EXPECT_EQ(a.State, 3);
  EXPECT_FLOAT_EQ(a.Level, 0.5f);
}

TEST(Synth, RenderingRunsATickEvery441Frames) {
  auto synth = PlainSynth();
  TTickCounter counter;
  synth->Listener = &counter;
  Render(*synth, 1000);
  EXPECT_EQ(counter.Ticks, 2);
  EXPECT_EQ(synth->FramesSinceTick, 118);
  Render(*synth, 322);
  EXPECT_EQ(counter.Ticks, 2);
  EXPECT_EQ(synth->FramesSinceTick, 440);
  Render(*synth, 1);
  EXPECT_EQ(counter.Ticks, 3);
  EXPECT_EQ(synth->FramesSinceTick, 0);
}

TEST(Synth, AOneSecondVoiceReachesItsLengthExactlyAndEndsAtTheNextTick) {
  auto synth = PlainSynth();
  TVoiceData sound = MakeSound(0, 1.0f);
  TVoiceData* v = synth->StartVoice(Note(&sound, 69));
  Render(*synth, 100 * 441);
  EXPECT_FLOAT_EQ(v->Elapsed, 0.99999934f);
  Render(*synth, 441);
  EXPECT_EQ(v->Elapsed, 1.0f);
  EXPECT_TRUE(v->Active);
  Render(*synth, 441);
  EXPECT_FALSE(v->Active);
  EXPECT_EQ(synth->ActiveVoiceCount(), 0);
}

TEST(Synth, ThirtyThirdNoteIsDroppedAndInactiveChannelsPlayNothing) {
  auto synth = PlainSynth();
  TVoiceData sound = MakeSound(0, 1.0f);
  for (int i = 0; i < kVoiceCount; ++i) EXPECT_NE(synth->StartVoice(Note(&sound, 60)), nullptr);
  EXPECT_EQ(synth->StartVoice(Note(&sound, 60)), nullptr);
  EXPECT_EQ(synth->ActiveVoiceCount(), kVoiceCount);
  EXPECT_EQ(synth->StartVoice(Note(&sound, 60, 5)), nullptr);  // channel 5 starts inactive
}

TEST(Synth, InPlaceRecordCannotOverlapItselfAndGetsItsFieldsBack) {
  auto synth = PlainSynth();
  TVoiceData sound = MakeSound(0, 0.1f);
  sound.Modulations[0] = {1, 4, 11, 1.0f, 0, nullptr, 0};  // global LFO 0 (inactive: 0) drives the volume
  TNoteEmitEntry entry = Note(&sound, 69);
  entry.PlayInPlace = 1;
  EXPECT_EQ(synth->StartVoice(entry), &sound);
  EXPECT_EQ(synth->StartVoice(entry), nullptr);
  EXPECT_FLOAT_EQ(sound.Volume, 0.0f);  // 1 * 0, modulated
  Render(*synth, 441 * 13);
  EXPECT_FALSE(sound.Active);
  EXPECT_FLOAT_EQ(sound.Volume, 1.0f);
  EXPECT_EQ(synth->StartVoice(entry), &sound);
}

TEST(Synth, ChannelVolumeZeroSilencesWithoutAdvancingButVoicesStillEnd) {
  auto synth = PlainSynth();
  synth->Channels[0].Volume = 0;
  TVoiceData sound = MakeSound(0, 0.05f);
  TVoiceData* v = synth->StartVoice(Note(&sound, 69));
  const std::vector<float> out = Render(*synth, 441 * 3);
  for (float x : out) EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(v->Phase, 0);
  Render(*synth, 441 * 4);
  EXPECT_FALSE(v->Active);
}

TEST(Synth, EchoRepeatsAClickAtAQuarterOfItsLevel) {
  auto synth = PlainSynth();
  synth->Channels[0].EchoOn = 255;
  synth->Channels[0].EchoTime = 0.1f;
  // A one-frame sample played at its own rate is a click at frame 0.
  TSampleFrames* click = NewSampleFrames(1);
  click->Frames[0] = click->Frames[1] = 1.0f;
  TVoiceData sound = MakeSound(0, 0.01f);
  sound.NativeRate = 255;
  sound.RepeatFrame = -1;
  sound.Pan = 0.5f;
  TNoteEmitEntry entry = Note(&sound, 69);
  entry.Frames = click;
  synth->StartVoice(entry);
  const std::vector<float> out = Render(*synth, 30000);
  const float gain = std::sqrt(0.5f);
  EXPECT_FLOAT_EQ(out[0], gain);
  EXPECT_FLOAT_EQ(out[2 * 8820], gain * 0.25f);
  EXPECT_FLOAT_EQ(out[2 * 8820 + 1], gain * 0.25f);
  EXPECT_FLOAT_EQ(out[2 * 17640], gain * 0.0625f);
  for (int32_t k = 1; k < 30000; ++k) {
    if (k == 8820 || k == 17640 || k == 26460) continue;
    EXPECT_EQ(out[2 * k], 0.0f) << "frame " << k;
  }
}

TEST(Synth, FilterLowersHighPartials) {
  // A square wave through a nearly closed filter loses its corners: far less second difference.
  auto roughness = [](bool filtered) {
    auto synth = PlainSynth();
    TVoiceData sound = MakeSound(0, 1.0f);
    sound.UseFilter = filtered ? 255 : 0;
    sound.FilterCutoff = 0.05f;
    synth->StartVoice(Note(&sound, 69));
    const std::vector<float> out = Render(*synth, 4410);
    double sum = 0;
    for (size_t k = 4; k < out.size(); k += 2) sum += std::fabs(out[k] - 2 * out[k - 2] + out[k - 4]);
    return sum;
  };
  EXPECT_LT(roughness(true), roughness(false) * 0.05);
}

}  // namespace
}  // namespace pel
