// Sections: sample frames; control (envelopes, LFOs, modulations, voice parameters); starting and ending
// voices; rendering (voices, channels, ticks).
#include "audio/synth.h"

#include <cmath>
#include <cstring>

#include "render/math.h"

namespace pel {

// ---- Sample frames ----

TSampleFrames* NewSampleFrames(int32_t frameCount) {
  auto* frames = new TSampleFrames();
  frames->FrameCount = frameCount > 0 ? frameCount : 0;
  // Cleared, so that frames no producer writes are silence rather than whatever the heap held.
  frames->Frames.reset(new float[2 * static_cast<size_t>(frames->FrameCount) + 2]());
  return frames;
}

void HoldFrames(TSampleFrames* frames) {
  if (frames) frames->Holders.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseFrames(TSampleFrames* frames) {
  if (frames && frames->Holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete frames;
}

// ---- Control ----

int32_t PhaseIncrement(float frequency) {
  const float step = frequency / 44100.0f * 2.0f * 2147483648.0f;
  // Out of the 64-bit range (or NaN) the conversion yields the integer indefinite, whose low half is 0.
  if (!(std::fabs(step) < 9.2e18f)) return 0;
  const int64_t rounded = std::llrint(step);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(rounded)));
}

void AdvanceEnvelope(TEnvelope& e, const TVoiceData& v, float dt) {
  for (;;) {
    switch (e.State) {
      case 0:
        if (!(v.Length <= e.ReleaseTime)) {
          e.State = 1;
          if (e.AttackTime > 0) {
            e.Rate = 1.0f / e.AttackTime;
            e.Level = 0;
          } else {
            e.Level = 1;
          }
        } else {
          // Too short for an attack: the whole note is its release.
          e.State = 4;
          e.Level = 1;
          e.Rate = 1.0f / v.Length;
        }
        continue;
      case 1:
        e.Level += e.Rate * dt;
        if (e.Level >= 1) {
          e.Level = 1;
          e.State = 2;
          if (e.DecayTime > 0) {
            e.Rate = (e.SustainLevel - 1.0f) / e.DecayTime;
          } else {
            e.Level = e.SustainLevel;
          }
          continue;
        }
        return;
      case 2:
        if (!(e.Level <= e.SustainLevel)) {
          e.Level += e.Rate * dt;
          return;
        }
        e.State = 3;
        e.Level = e.SustainLevel;
        continue;
      case 3:
        if (!(v.Length - e.AttackTime - e.DecayTime - e.ReleaseTime <= v.Elapsed)) return;
        e.State = 4;
        if (e.ReleaseTime > 0) {
          e.Rate = 1.0f / (v.Length - v.Elapsed);
        } else {
          e.Level = 0;
        }
        continue;
      case 4:
        if (!(e.Level <= 0)) {
          e.Level -= e.Rate * dt;
        } else {
          e.Level = 0;
          e.State = 5;
        }
        return;
      default:
        return;
    }
  }
}

static float FractionalPart(float x) {
  return x - std::trunc(x);
}

void AdvanceLfo(TLfo& lfo, float dt, TSynth& synth) {
  switch (lfo.Style) {
    case 0: {
      lfo.Phase += dt;
      const float turns = lfo.Phase * lfo.Speed * 20.0f * 2.0f;
      const double y = std::sin(3.141592653589793 * static_cast<double>(turns));
      lfo.Value = lfo.Bipolar ? static_cast<float>(y) : static_cast<float>(y * 0.5 + 0.5);
      break;
    }
    case 1:
      lfo.Phase += lfo.Speed * 40.0f * dt;
      if (lfo.Phase > 1) {
        lfo.Phase = FractionalPart(lfo.Phase);
        const float r = synth.NextRandom();
        lfo.Value = lfo.Bipolar ? 1.0f - 2.0f * r : r;
      }
      break;
    case 2: {
      lfo.Phase += dt;
      const float f = FractionalPart(lfo.Phase * lfo.Speed * 20.0f * 2.0f);
      const float b = f > 0.5f ? 1.0f : 0.0f;
      lfo.Value = lfo.Bipolar ? 1.0f - 2.0f * b : b;
      break;
    }
    default:
      break;
  }
}

void UpdateVoiceParameters(TVoiceData& v) {
  v.PanLeft = std::sqrt(1.0f - v.Pan);
  v.PanRight = std::sqrt(v.Pan);
  const float n = v.Note - 69.0f + v.NoteOffset;
  v.Frequency = v.NativeRate ? 44100.0f : 440.0f * Power(2.0f, (n + v.Osc1NoteOffset) / 12.0f);
  if (v.SampleData) v.SampleStep = v.Frequency / 44100.0f;
  v.PhaseStep = PhaseIncrement(v.Frequency);
  if (v.Waveform == 0) {
    const float threshold = v.PulseWidth * 2147483648.0f;
    v.PulseThreshold = std::fabs(threshold) < 9.2e18f
                           ? static_cast<int32_t>(static_cast<uint32_t>(std::llrint(threshold)))
                           : 0;
  }
  if (v.Osc2Active) {
    v.Osc2Frequency = 440.0f * Power(2.0f, (n + v.Osc2NoteOffset) / 12.0f);
    v.Osc2PhaseStep = PhaseIncrement(v.Osc2Frequency);
  }
}

namespace {

// The voice field a modulation destination drives, or null.
float* DestinationField(TVoiceData& v, uint8_t destination) {
  switch (destination) {
    case 0:
      return &v.FilterCutoff;
    case 1:
      return &v.FilterResonance;
    case 2:
      return &v.Note;
    case 3:
      return &v.Lfos[0].Speed;
    case 4:
      return &v.Lfos[1].Speed;
    case 5:
    case 6:
    case 7:
    case 8:
      return &v.Modulations[destination - 5].Amount;
    case 9:
      return &v.Osc1NoteOffset;
    case 10:
      return &v.Osc2NoteOffset;
    case 11:
      return &v.Volume;
    case 12:
      return &v.Pan;
    case 13:
      return &v.Osc2Volume;
    case 14:
      return &v.PulseWidth;
    default:
      return nullptr;
  }
}

float DestinationValue(uint8_t destination, float base, float v) {
  switch (destination) {
    case 0:
    case 1:
      return Clamp(base + v, 0.0f, 0.99f);
    case 2:
      return base + 24.0f * v;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 12:
      return Clamp(base + v, 0.0f, 1.0f);
    case 9:
    case 10:
      return base + v;
    case 11:
    case 13:
      return Clamp(base * v, 0.0f, 1.0f);
    case 14:
      return Clamp(base + v, -1.0f, 1.0f);
    default:
      return 0;
  }
}

float SourceValue(const TVoiceData& v, const TEnvelope* envelopes, const TSynth& synth, uint8_t source) {
  switch (source) {
    case 0:
      return envelopes[0].Level;
    case 1:
      return envelopes[1].Level;
    case 2:
      return v.Lfos[0].Value;
    case 3:
      return v.Lfos[1].Value;
    case 4:
      return synth.GlobalLfos[0].Value;
    case 5:
      return synth.GlobalLfos[1].Value;
    default:
      return 0;
  }
}

// Sets every modulated field to its value now and its per-frame step towards its value at the next tick.
void EvaluateModulations(TVoiceData& v, const TSynth& synth) {
  for (TModulation& m : v.Modulations) {
    if (!m.Active || !m.Target) continue;
    const float now =
        DestinationValue(m.Destination, m.BaseValue, SourceValue(v, v.Envelopes, synth, m.Source) * m.Amount);
    *m.Target = now;
    const float ahead = DestinationValue(m.Destination, m.BaseValue,
                                         SourceValue(v, v.EnvelopesAhead, synth, m.Source) * m.Amount);
    m.Step = (ahead - now) / 441.0f;
  }
}

void AdvanceVoiceControls(TVoiceData& v, TSynth& synth, float dt) {
  for (int i = 0; i < 2; ++i) {
    if (v.Envelopes[i].Active) AdvanceEnvelope(v.Envelopes[i], v, dt);
    if (v.EnvelopesAhead[i].Active) AdvanceEnvelope(v.EnvelopesAhead[i], v, dt);
  }
  for (TLfo& lfo : v.Lfos) {
    if (lfo.Active) AdvanceLfo(lfo, dt, synth);
  }
  EvaluateModulations(v, synth);
  UpdateVoiceParameters(v);
}

}  // namespace

// ---- The synthesizer ----

TSynth::TSynth() {
  std::memset(Voices, 0, sizeof Voices);
  std::memset(GlobalLfos, 0, sizeof GlobalLfos);
  std::memset(ChannelBuffer, 0, sizeof ChannelBuffer);
  std::memset(VoiceBuffers, 0, sizeof VoiceBuffers);
  for (int32_t i = 0; i < kChannelCount; ++i) {
    TMixerChannel& c = Channels[i];
    c.Active = i < 2 ? 255 : 0;
    c.Volume = i < 2 ? 0.5f : 0.0f;
    c.EchoTime = i < 2 ? 0.1f : 0.0f;
    c.Voices = nullptr;
    c.EchoOn = 0;
    c.EchoWrite = 0;
    c.EchoRead = 0;
    c.EchoBuffer.reset(new float[2 * kEchoFrames]());
  }
}

TSynth::~TSynth() {
  StopAllVoices();
}

float TSynth::NextRandom() {
  // xorshift32: cheap enough for noise at audio rate, and the same sequence on every run.
  uint32_t x = RandomState;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  RandomState = x;
  return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

void TSynth::LetGo(TSampleFrames* frames) {
  if (!frames) return;
  if (RetireFrames) {
    RetireFrames(frames);
  } else {
    ReleaseFrames(frames);
  }
}

TVoiceData* TSynth::StartVoice(const TNoteEmitEntry& entry) {
  TSampleFrames* frames = entry.Frames;
  if (entry.Channel < 0 || entry.Channel >= kChannelCount || !entry.SoundData) {
    LetGo(frames);
    return nullptr;
  }
  TMixerChannel& channel = Channels[entry.Channel];
  if (!channel.Active) {
    LetGo(frames);
    return nullptr;
  }
  TVoiceData* v = nullptr;
  if (entry.PlayInPlace) {
    v = entry.SoundData;
    if (v->Active || v->Next) {
      LetGo(frames);
      return nullptr;
    }
  } else {
    for (TVoiceData& candidate : Voices) {
      if (!candidate.Active) {
        v = &candidate;
        break;
      }
    }
    if (!v) {
      LetGo(frames);
      return nullptr;
    }
    std::memcpy(static_cast<void*>(v), entry.SoundData, sizeof(TVoiceData));
    v->Next = nullptr;
  }
  v->Elapsed = 0;
  v->Active = 1;
  v->Note = entry.Note;
  if (entry.Length != 0) v->Length = entry.Length;
  v->Volume = v->Volume * entry.Volume;

  for (int i = 0; i < 2; ++i) {
    v->EnvelopesAhead[i] = v->Envelopes[i];
    v->Envelopes[i].State = 0;
    v->EnvelopesAhead[i].State = 0;
  }
  for (TEnvelope& ahead : v->EnvelopesAhead) AdvanceEnvelope(ahead, *v, kTickSeconds);

  // The frames belong to this start only: a copied record carries no reference of its own.
  v->SampleData = nullptr;
  v->SampleFrameCount = 0;
  if (frames && frames->FrameCount > 0) {
    v->SampleData = frames;
    v->SampleFrameCount = frames->FrameCount;
    v->SamplePosition = 0;
  } else {
    LetGo(frames);
  }

  for (TModulation& m : v->Modulations) {
    m.Target = nullptr;
    m.Step = 0;
    if (!m.Active) continue;
    m.Target = DestinationField(*v, m.Destination);
    if (m.Target) m.BaseValue = *m.Target;
  }
  AdvanceVoiceControls(*v, *this, 0.0f);

  v->Next = channel.Voices;
  channel.Voices = v;
  return v;
}

void TSynth::EndVoice(TVoiceData* v) {
  v->Active = 0;
  for (TModulation& m : v->Modulations) {
    if (m.Active && m.Target) *m.Target = m.BaseValue;
  }
  for (TLfo& lfo : v->Lfos) {
    lfo.Value = 0;
    lfo.Phase = 0;
  }
  v->Next = nullptr;
  LetGo(v->SampleData);
  v->SampleData = nullptr;
  v->SampleFrameCount = 0;
}

void TSynth::DetachRecord(TVoiceData* record) {
  for (TMixerChannel& channel : Channels) {
    for (TVoiceData** link = &channel.Voices; *link; link = &(*link)->Next) {
      if (*link == record) {
        *link = record->Next;
        EndVoice(record);
        return;
      }
    }
  }
}

void TSynth::StopAllVoices() {
  for (TMixerChannel& channel : Channels) {
    while (TVoiceData* v = channel.Voices) {
      channel.Voices = v->Next;
      EndVoice(v);
    }
  }
}

int32_t TSynth::ActiveVoiceCount() const {
  int32_t count = 0;
  for (const TMixerChannel& channel : Channels) {
    for (const TVoiceData* v = channel.Voices; v; v = v->Next) ++count;
  }
  return count;
}

void TSynth::Tick() {
  bool globalsAdvanced = false;
  for (TMixerChannel& channel : Channels) {
    if (!channel.Active || !channel.Voices) continue;
    if (channel.EchoOn) {
      channel.EchoRead = channel.EchoWrite - static_cast<int32_t>(std::trunc(channel.EchoTime * 88200.0f));
      // A delay beyond the buffer (a damaged or scripted time) wraps like any other.
      channel.EchoRead %= kEchoFrames;
      while (channel.EchoRead < 0) channel.EchoRead += kEchoFrames;
    }
    if (!globalsAdvanced) {
      globalsAdvanced = true;
      for (TLfo& lfo : GlobalLfos) {
        if (lfo.Active) AdvanceLfo(lfo, kTickSeconds, *this);
      }
    }
    TVoiceData** link = &channel.Voices;
    while (TVoiceData* v = *link) {
      if (v->Elapsed >= v->Length) {
        *link = v->Next;
        EndVoice(v);
        continue;
      }
      float dt = kTickSeconds;
      if (v->Elapsed + kTickSeconds > v->Length) dt = v->Length - v->Elapsed;
      v->Elapsed += dt;
      AdvanceVoiceControls(*v, *this, dt);
      link = &v->Next;
    }
  }
  if (Listener) Listener->Advance(kTickSeconds);
}

namespace {

// Oscillator 1 at one phase (waveforms without state: square, saw, sine).
template <int Wave>
inline float Osc1Value(int32_t phase, int32_t threshold) {
  if constexpr (Wave == 0) return phase < threshold ? -1.0f : 1.0f;
  if constexpr (Wave == 1) return static_cast<float>(phase / 65536) / 65536.0f - 1.0f;
  return static_cast<float>(std::sin(phase * 3.141592653589793 / 1073741824.0));
}

// Oscillator 2 at one phase: 0 square, 1 saw, 2 silent.
template <int Wave>
inline float Osc2Value(int32_t phase) {
  if constexpr (Wave == 0) return phase < 0 ? -1.0f : 1.0f;
  if constexpr (Wave == 1) return static_cast<float>(phase / 65536) / 65536.0f - 1.0f;
  return 0.0f;
}

// Clang multiversions only plain functions (the fuzz build compiles with it): its templates get one version.
// Under ThreadSanitizer the clones' resolvers would run, instrumented, before the sanitizer starts, so
// that build has one version of everything, as has every target without the ELF loader's indirect
// functions (the Windows build).
#if defined(__SANITIZE_THREAD__) || !defined(__ELF__)
#define PEL_CLONES
#define PEL_TEMPLATE_CLONES
#elif defined(__clang__)
#define PEL_CLONES __attribute__((target_clones("avx2", "default")))
#define PEL_TEMPLATE_CLONES
#else
#define PEL_CLONES __attribute__((target_clones("avx2", "default")))
#define PEL_TEMPLATE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// The oscillator pass of a voice whose first oscillator keeps no state between frames and that has no
// hard sync: every frame is a function of its index, so the loop has no dependency from frame to frame.
// Osc2 is -1 when oscillator 2 is off. The AVX2 version is taken where the processor has it.
template <int Wave, int Osc2>
PEL_TEMPLATE_CLONES void OscillatorBlock(float* out, int32_t n, uint32_t p, uint32_t step, int32_t threshold,
                                         uint32_t q, uint32_t step2, const float* volume,
                                         const float* osc2Volume) {
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t offset = static_cast<uint32_t>(k);
    float y = Osc1Value<Wave>(static_cast<int32_t>(p + offset * step), threshold);
    if constexpr (Osc2 >= 0)
      y = y + Osc2Value<Osc2>(static_cast<int32_t>(q + offset * step2)) * osc2Volume[k];
    out[k] = y * volume[k];
  }
}

template <int Wave>
void OscillatorBlockFor(int osc2, float* out, int32_t n, uint32_t p, uint32_t step, int32_t threshold,
                        uint32_t q, uint32_t step2, const float* volume, const float* osc2Volume) {
  switch (osc2) {
    case -1:
      OscillatorBlock<Wave, -1>(out, n, p, step, threshold, q, step2, volume, osc2Volume);
      break;
    case 0:
      OscillatorBlock<Wave, 0>(out, n, p, step, threshold, q, step2, volume, osc2Volume);
      break;
    case 1:
      OscillatorBlock<Wave, 1>(out, n, p, step, threshold, q, step2, volume, osc2Volume);
      break;
    default:
      OscillatorBlock<Wave, 2>(out, n, p, step, threshold, q, step2, volume, osc2Volume);
      break;
  }
}

// The two-stage resonant low-pass over n values at `stride`:
//   s0 := s0 + c((x - s0) + fb(s0 - s1)),  s1 := s1 + c(s0 - s1),  output s1,
// with the first update gathered as s0 (1 - c + c fb) - s1 c fb + c x, which shortens the chain of
// operations that each frame waits for.
void LowPass(float* x, int32_t n, int32_t stride, float c, float fb, float& s0, float& s1) {
  const float a = 1.0f - c + c * fb;
  const float b = c * fb;
  const float keep = 1.0f - c;
  float f0 = s0, f1 = s1;
  for (int32_t k = 0; k < n; ++k) {
    f0 = a * f0 - b * f1 + c * x[k * stride];
    f1 = keep * f1 + c * f0;
    x[k * stride] = f1;
  }
  s0 = f0;
  s1 = f1;
}

}  // namespace

bool TSynth::RenderVoiceSource(TVoiceData& v, float* frames, int32_t n) {
  // The modulated fields move by their steps every frame. The ramps of the two that the frames use (the
  // volumes) are laid out per frame first; every target ends the pass at its value after n steps.
  float* targets[4];
  float values[4];
  int32_t modSlot[4];
  float modStep[4];
  int32_t slots = 0, mods = 0;
  for (TModulation& m : v.Modulations) {
    if (!m.Active || !m.Target) continue;
    int32_t s = 0;
    while (s < slots && targets[s] != m.Target) ++s;
    if (s == slots) {
      targets[s] = m.Target;
      values[s] = *m.Target;
      ++slots;
    }
    modSlot[mods] = s;
    modStep[mods] = m.Step;
    ++mods;
  }
  int32_t volumeSlot = -1, osc2Slot = -1;
  for (int32_t s = 0; s < slots; ++s) {
    if (targets[s] == &v.Volume) volumeSlot = s;
    if (targets[s] == &v.Osc2Volume) osc2Slot = s;
  }
  float* volumes = VolumeRamp;
  float* osc2Volumes = Osc2Ramp;
  for (int32_t k = 0; k < n; ++k) {
    volumes[k] = volumeSlot >= 0 ? values[volumeSlot] : v.Volume;
    osc2Volumes[k] = osc2Slot >= 0 ? values[osc2Slot] : v.Osc2Volume;
    for (int32_t m = 0; m < mods; ++m) values[modSlot[m]] += modStep[m];
  }
  for (int32_t s = 0; s < slots; ++s) *targets[s] = values[s];

  bool mono = true;
  if (v.SampleData) {
    mono = false;
    const float* data = v.SampleData->Frames.get();
    const int32_t count = v.SampleFrameCount;
    float position = v.SamplePosition;
    for (int32_t k = 0; k < n; ++k) {
      float left = 0, right = 0;
      if (position >= 0 && position < static_cast<float>(count)) {
        int32_t i = static_cast<int32_t>(position);
        if (i >= count) i = count - 1;
        const float f = position - static_cast<float>(i);
        const int32_t j = i + 1 < count ? i + 1 : 0;
        left = data[2 * i] * (1 - f) + data[2 * j] * f;
        right = data[2 * i + 1] * (1 - f) + data[2 * j + 1] * f;
      }
      position += v.SampleStep;
      if (!(position < static_cast<float>(count)) && v.RepeatFrame >= 0) {
        position = static_cast<float>(v.RepeatFrame);
      }
      frames[2 * k] = left * volumes[k];
      frames[2 * k + 1] = right * volumes[k];
    }
    v.SamplePosition = position;
  } else {
    const uint32_t p0 = static_cast<uint32_t>(v.Phase);
    const uint32_t q0 = static_cast<uint32_t>(v.Osc2Phase);
    const uint32_t step = static_cast<uint32_t>(v.PhaseStep);
    const uint32_t step2 = static_cast<uint32_t>(v.Osc2PhaseStep);
    const int32_t threshold = v.PulseThreshold;
    const bool osc2 = v.Osc2Active != 0;
    const int osc2Wave = !osc2 ? -1 : (v.Osc2Waveform <= 1 ? v.Osc2Waveform : 2);
    const bool stateless = v.Waveform == 0 || v.Waveform == 1 || v.Waveform == 3;
    if (stateless && !v.HardSync) {
      if (v.Waveform == 0) {
        OscillatorBlockFor<0>(osc2Wave, frames, n, p0, step, threshold, q0, step2, volumes, osc2Volumes);
      } else if (v.Waveform == 1) {
        OscillatorBlockFor<1>(osc2Wave, frames, n, p0, step, threshold, q0, step2, volumes, osc2Volumes);
      } else {
        OscillatorBlockFor<3>(osc2Wave, frames, n, p0, step, threshold, q0, step2, volumes, osc2Volumes);
      }
      v.Phase = static_cast<int32_t>(p0 + static_cast<uint32_t>(n) * step);
      if (osc2) v.Osc2Phase = static_cast<int32_t>(q0 + static_cast<uint32_t>(n) * step2);
    } else {
      // Noise holds its value between draws (and keeps being scaled), hard sync restarts oscillator 2,
      // and other waveform numbers leave the running value as it is: frame by frame.
      uint32_t p = p0, q = q0;
      int32_t previous = static_cast<int32_t>(p);
      float y = 0;
      for (int32_t k = 0; k < n; ++k) {
        int32_t phase = static_cast<int32_t>(p);
        switch (v.Waveform) {
          case 0:
            y = Osc1Value<0>(phase, threshold);
            break;
          case 1:
            y = Osc1Value<1>(phase, threshold);
            break;
          case 2:
            if (phase >= 0) {
              y = 2.0f * NextRandom() - 1.0f;
              p -= 1073741823u;
              phase = static_cast<int32_t>(p);
            }
            break;
          case 3:
            y = Osc1Value<3>(phase, threshold);
            break;
          default:
            break;
        }
        if (v.HardSync && previous > 0 && phase < 0) q = p;
        previous = phase;
        p += step;
        if (osc2) {
          const int32_t q32 = static_cast<int32_t>(q);
          const float z = osc2Wave == 0 ? Osc2Value<0>(q32) : osc2Wave == 1 ? Osc2Value<1>(q32) : 0.0f;
          q += step2;
          y = y + z * osc2Volumes[k];
        }
        y = y * volumes[k];
        frames[k] = y;
      }
      v.Phase = static_cast<int32_t>(p);
      v.Osc2Phase = static_cast<int32_t>(q);
    }
  }
  return mono;
}

namespace {

// A voice whose frames are mono and whose filter memories agree runs one filter for both halves.
bool FiltersMono(const TVoiceData& v, bool mono) {
  const float* state = v.FilterState;
  return mono && state[0] == state[1] && state[2] == state[3];
}

void FilterVoice(TVoiceData& v, float* frames, int32_t n, bool& mono) {
  const float c = v.FilterCutoff;
  const float r = v.FilterResonance;
  const float fb = r + r / (1.0f - c);
  float* state = v.FilterState;
  if (FiltersMono(v, mono)) {
    LowPass(frames, n, 1, c, fb, state[0], state[2]);
    state[1] = state[0];
    state[3] = state[2];
    return;
  }
  if (mono) {
    // Spread to stereo once the memories differ (a record played in place after a sample).
    for (int32_t k = n - 1; k >= 0; --k) frames[2 * k] = frames[2 * k + 1] = frames[k];
    mono = false;
  }
  LowPass(frames, n, 2, c, fb, state[0], state[2]);
  LowPass(frames + 1, n, 2, c, fb, state[1], state[3]);
}

// The filters of up to four mono voices side by side: each chain waits on its own previous frame only, so
// running four at once keeps the processor busy while one chain waits (in AVX2 where there is).
PEL_CLONES void FilterMonoGroup(TVoiceData** voices, float** frames, int32_t count, int32_t n) {
  float a[4] = {}, b[4] = {}, c[4] = {}, keep[4] = {}, f0[4] = {}, f1[4] = {};
  float scratch[kTickFrames];
  float* x[4];
  for (int32_t j = 0; j < 4; ++j) {
    if (j < count) {
      const TVoiceData& v = *voices[j];
      const float r = v.FilterResonance;
      c[j] = v.FilterCutoff;
      const float fb = r + r / (1.0f - c[j]);
      a[j] = 1.0f - c[j] + c[j] * fb;
      b[j] = c[j] * fb;
      keep[j] = 1.0f - c[j];
      f0[j] = v.FilterState[0];
      f1[j] = v.FilterState[2];
      x[j] = frames[j];
    } else {
      x[j] = scratch;
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    for (int32_t j = 0; j < 4; ++j) {
      f0[j] = a[j] * f0[j] - b[j] * f1[j] + c[j] * x[j][k];
      f1[j] = keep[j] * f1[j] + c[j] * f0[j];
    }
    for (int32_t j = 0; j < count; ++j) x[j][k] = f1[j];
  }
  for (int32_t j = 0; j < count; ++j) {
    float* state = voices[j]->FilterState;
    state[0] = state[1] = f0[j];
    state[2] = state[3] = f1[j];
  }
}

void MixVoice(const TVoiceData& v, const float* frames, int32_t n, bool mono, float* mix) {
  const float panLeft = v.PanLeft;
  const float panRight = v.PanRight;
  if (mono) {
    for (int32_t k = 0; k < n; ++k) {
      mix[2 * k] += frames[k] * panLeft;
      mix[2 * k + 1] += frames[k] * panRight;
    }
  } else {
    for (int32_t k = 0; k < n; ++k) {
      mix[2 * k] += frames[2 * k] * panLeft;
      mix[2 * k + 1] += frames[2 * k + 1] * panRight;
    }
  }
}

}  // namespace

void TSynth::RenderVoiceGroup(TVoiceData** voices, int32_t count, float* mix, int32_t n) {
  bool mono[4];
  TVoiceData* grouped[4];
  float* groupedFrames[4];
  int32_t together = 0;
  for (int32_t j = 0; j < count; ++j) {
    TVoiceData& v = *voices[j];
    mono[j] = RenderVoiceSource(v, VoiceBuffers[j], n);
    if (!v.UseFilter) continue;
    if (FiltersMono(v, mono[j])) {
      grouped[together] = &v;
      groupedFrames[together] = VoiceBuffers[j];
      ++together;
    } else {
      FilterVoice(v, VoiceBuffers[j], n, mono[j]);
    }
  }
  if (together == 1) {
    bool single = true;
    FilterVoice(*grouped[0], groupedFrames[0], n, single);
  } else if (together > 1) {
    FilterMonoGroup(grouped, groupedFrames, together, n);
  }
  // Voices are added in list order, as one after the other would be.
  for (int32_t j = 0; j < count; ++j) MixVoice(*voices[j], VoiceBuffers[j], n, mono[j], mix);
}

void TSynth::RenderChannel(TMixerChannel& channel, int32_t n) {
  float* buffer = ChannelBuffer;
  std::memset(buffer, 0, sizeof(float) * 2 * static_cast<size_t>(n));
  if (channel.Volume < 0.00001f) return;
  TVoiceData* group[4];
  int32_t count = 0;
  for (TVoiceData* v = channel.Voices; v; v = v->Next) {
    group[count++] = v;
    if (count == 4) {
      RenderVoiceGroup(group, count, buffer, n);
      count = 0;
    }
  }
  if (count > 0) RenderVoiceGroup(group, count, buffer, n);
  if (channel.EchoOn) {
    float* echo = channel.EchoBuffer.get();
    int32_t read = channel.EchoRead;
    int32_t write = channel.EchoWrite;
    for (int32_t k = 0; k < n; ++k) {
      const float left = echo[2 * read] * 0.25f + buffer[2 * k];
      const float right = echo[2 * read + 1] * 0.25f + buffer[2 * k + 1];
      buffer[2 * k] = left;
      buffer[2 * k + 1] = right;
      echo[2 * write] = left;
      echo[2 * write + 1] = right;
      if (++read == kEchoFrames) read = 0;
      if (++write == kEchoFrames) write = 0;
    }
    channel.EchoRead = read;
    channel.EchoWrite = write;
  }
  const float volume = channel.Volume;
  for (int32_t k = 0; k < 2 * n; ++k) buffer[k] *= volume;
}

void TSynth::RenderFrames(float* out, int32_t n) {
  if (n <= 0) return;
  int32_t ticks = (FramesSinceTick + n) / kTickFrames;
  int32_t chunk = ticks > 0 ? kTickFrames - FramesSinceTick : n;
  const bool ticked = ticks > 0;
  for (;;) {
    // A chunk never exceeds one tick's buffer: a long call without a tick is split too.
    for (int32_t done = 0; done < chunk;) {
      const int32_t part = chunk - done < kTickFrames ? chunk - done : kTickFrames;
      float* dest = out + 2 * done;
      for (TMixerChannel& channel : Channels) {
        if (!channel.Active || (!channel.Voices && !channel.EchoOn)) continue;
        RenderChannel(channel, part);
        for (int32_t k = 0; k < 2 * part; ++k) dest[k] += ChannelBuffer[k];
      }
      if (MasterVolume < 1.0f) {
        for (int32_t k = 0; k < 2 * part; ++k) dest[k] *= MasterVolume;
      }
      done += part;
    }
    if (ticks <= 0) break;
    Tick();
    --ticks;
    out += 2 * chunk;
    n -= chunk;
    chunk = n < kTickFrames ? n : kTickFrames;
    if (chunk == 0) break;
  }
  FramesSinceTick = ticked ? chunk : FramesSinceTick + n;
}

}  // namespace pel
