// The software synthesizer: the voice record, the 32-voice pool, the 16 mixer channels with their echo,
// the two global LFOs and the master volume, and the rendering of frames with a control tick every 441
// frames (10 ms). A TSynth is plain state: the player's one instance is used by the mixing thread (or by
// the main thread when rendering offline); tests and benchmarks make their own. Not locked: one thread
// renders at a time, and other threads reach it only through the note channel of audio/engine.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace pel {

class TPelComponent;

constexpr int32_t kSynthRate = 44100;
constexpr int32_t kTickFrames = 441;
constexpr float kTickSeconds = 0.01f;
constexpr int32_t kVoiceCount = 32;
constexpr int32_t kChannelCount = 16;
constexpr int32_t kEchoFrames = 88200;

// The frames of a sample, shared by the sample that made them and every voice playing them: a voice
// holds a reference, so regenerating the sample while a voice plays does not pull its frames away.
// The count of holders changes on any thread; the block is freed where the last one lets go.
struct TSampleFrames {
  int32_t FrameCount = 0;
  std::unique_ptr<float[]> Frames;  // FrameCount stereo frames, left then right
  std::atomic<int32_t> Holders{1};  // changed only through HoldFrames / ReleaseFrames
};
TSampleFrames* NewSampleFrames(int32_t frameCount);
void HoldFrames(TSampleFrames* frames);
void ReleaseFrames(TSampleFrames* frames);

struct TEnvelope {
  uint8_t Active;
  float AttackTime;
  float DecayTime;
  float SustainLevel;
  float ReleaseTime;
  uint8_t State;  // 0 start, 1 attack, 2 decay, 3 sustain, 4 release, 5 finished
  float Rate;
  float Level;
};

struct TLfo {
  uint8_t Active;
  uint8_t Bipolar;
  uint8_t Style;  // 0 sine, 1 random, 2 square
  float Speed;
  float Value;
  float Phase;
};

struct TModulation {
  uint8_t Active;
  uint8_t Source;       // 0, 1 envelopes; 2, 3 voice LFOs; 4, 5 global LFOs
  uint8_t Destination;  // see DestinationField in synth.cpp
  float Amount;
  float BaseValue;
  float* Target;  // the voice field driven, or null when the destination names none
  float Step;     // per-frame increment of the target within the current tick
};

struct TVoiceData {
  uint8_t Active;
  float Note;
  float Elapsed;
  float Volume;
  float Length;
  float NoteOffset;
  uint8_t Waveform;  // 0 square, 1 saw, 2 noise, 3 sine
  float Osc1NoteOffset;
  float Frequency;
  float PulseWidth;
  int32_t Phase;
  int32_t PhaseStep;
  int32_t PulseThreshold;
  uint8_t Osc2Waveform;  // 0 square, 1 saw, other values silent
  float Osc2NoteOffset;
  float Osc2Frequency;
  int32_t Osc2Phase;
  int32_t Osc2PhaseStep;
  TEnvelope Envelopes[2];
  TEnvelope EnvelopesAhead[2];
  uint8_t Osc2Active;
  uint8_t HardSync;
  uint8_t UseFilter;
  float FilterCutoff;
  float FilterResonance;
  TModulation Modulations[4];
  TLfo Lfos[2];
  float Pan;
  float Osc2Volume;
  float PanLeft, PanRight;
  float FilterState[4];   // first stage left, right; second stage left, right
  TPelComponent* Sample;  // the TSample to play instead of the oscillators (resolved by the engine)
  TSampleFrames* SampleData;
  int32_t RepeatFrame;
  float SamplePosition;
  float SampleStep;
  int32_t SampleFrameCount;
  uint8_t NativeRate;
  TVoiceData* Next;
};

struct TMixerChannel {
  uint8_t Active;
  float Volume;
  TVoiceData* Voices;  // newest first
  uint8_t EchoOn;
  float EchoTime;  // delay as a fraction of the two-second echo buffer
  std::unique_ptr<float[]> EchoBuffer;
  int32_t EchoWrite;
  int32_t EchoRead;
};

// A request to start a note. `SoundData` is the record to copy (or to play itself with PlayInPlace);
// `Frames` holds one reference to the sample frames the voice will play, or is null.
struct TNoteEmitEntry {
  TVoiceData* SoundData;
  float Note;
  float Length;  // 0 keeps the sound's own length
  float Volume;
  int32_t Channel;
  uint8_t PlayInPlace;
  TSampleFrames* Frames;
};

// Whatever advances once per tick after the voices (the music sequencer).
class TTickListener {
 public:
  virtual ~TTickListener() = default;
  virtual void Advance(float seconds) = 0;
};

class TSynth {
 public:
  // Channels 0 and 1 active at volume 0.5 with an echo time of 0.1; the others off; master volume 1.
  TSynth();
  ~TSynth();
  TSynth(const TSynth&) = delete;
  TSynth& operator=(const TSynth&) = delete;

  // Starts a voice for the entry, or drops the note (inactive channel, in-place record already playing,
  // no free voice). Takes over the entry's frame reference either way. Returns the voice or null.
  TVoiceData* StartVoice(const TNoteEmitEntry& entry);
  // Adds `frameCount` stereo frames of the mix to `out`, running the ticks that fall due.
  void RenderFrames(float* out, int32_t frameCount);
  // Stops a record that plays in place (its sound goes away): unlinks it and restores its fields.
  void DetachRecord(TVoiceData* record);
  // Ends every voice at once (the output closes).
  void StopAllVoices();
  int32_t ActiveVoiceCount() const;

  TMixerChannel Channels[kChannelCount];
  TVoiceData Voices[kVoiceCount];
  TLfo GlobalLfos[2];
  float MasterVolume = 1.0f;
  int32_t FramesSinceTick = 0;
  TTickListener* Listener = nullptr;
  // Frame blocks let go by ended voices, for the owner to release off the rendering path; when null they
  // are released at once.
  void (*RetireFrames)(TSampleFrames* frames) = nullptr;

  // The noise and random-LFO generator, the synthesizer's own so that audio never contends with scripts.
  float NextRandom();
  uint32_t RandomState = 0x9E3779B9u;

 private:
  void Tick();
  void EndVoice(TVoiceData* voice);
  void RenderChannel(TMixerChannel& channel, int32_t frameCount);
  // Renders up to four voices of a channel: their oscillators or samples, their filters side by side,
  // then adds them to the mix in order.
  void RenderVoiceGroup(TVoiceData** voices, int32_t count, float* mix, int32_t frameCount);
  // The oscillator (or sample) pass of one voice into `frames`; true when the frames are mono (one value
  // per frame) rather than stereo pairs.
  bool RenderVoiceSource(TVoiceData& voice, float* frames, int32_t frameCount);
  void LetGo(TSampleFrames* frames);

  float ChannelBuffer[2 * kTickFrames];
  float VoiceBuffers[4][2 * kTickFrames];
  float VolumeRamp[kTickFrames];
  float Osc2Ramp[kTickFrames];
};

// The control operations of a voice, exposed for tests.
void AdvanceEnvelope(TEnvelope& envelope, const TVoiceData& voice, float dt);
void AdvanceLfo(TLfo& lfo, float dt, TSynth& synth);
void UpdateVoiceParameters(TVoiceData& voice);
// The phase increment of a frequency: f / 44100 * 2 * 2^31 in single precision, rounded to the nearest
// integer and kept as its low 32 bits.
int32_t PhaseIncrement(float frequency);

}  // namespace pel
