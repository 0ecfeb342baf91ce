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
  std::memset(VoiceBuffer, 0, sizeof VoiceBuffer);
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

void TSynth::RenderVoice(TVoiceData& v, float* mix, int32_t n) {
  float* frames = VoiceBuffer;
  // The modulated fields move by their steps every frame; they are kept in locals for the pass (two
  // routings to one field share one local) and stored back after it.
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
  float* volume = &v.Volume;
  float* osc2Volume = &v.Osc2Volume;
  for (int32_t s = 0; s < slots; ++s) {
    if (targets[s] == &v.Volume) volume = &values[s];
    if (targets[s] == &v.Osc2Volume) osc2Volume = &values[s];
  }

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
      frames[2 * k] = left * *volume;
      frames[2 * k + 1] = right * *volume;
      for (int32_t m = 0; m < mods; ++m) values[modSlot[m]] += modStep[m];
    }
    v.SamplePosition = position;
  } else {
    uint32_t p = static_cast<uint32_t>(v.Phase);
    uint32_t q = static_cast<uint32_t>(v.Osc2Phase);
    const uint32_t step = static_cast<uint32_t>(v.PhaseStep);
    const uint32_t step2 = static_cast<uint32_t>(v.Osc2PhaseStep);
    const int32_t threshold = v.PulseThreshold;
    int32_t previous = static_cast<int32_t>(p);
    const bool sync = v.HardSync != 0;
    const bool osc2 = v.Osc2Active != 0;
    const uint8_t wave2 = v.Osc2Waveform;
    float y = 0;
    for (int32_t k = 0; k < n; ++k) {
      int32_t phase = static_cast<int32_t>(p);
      switch (v.Waveform) {
        case 0:
          y = phase < threshold ? -1.0f : 1.0f;
          break;
        case 1:
          y = static_cast<float>(phase / 65536) / 65536.0f - 1.0f;
          break;
        case 2:
          if (phase >= 0) {
            y = 2.0f * NextRandom() - 1.0f;
            p -= 1073741823u;
            phase = static_cast<int32_t>(p);
          }
          break;
        case 3:
          y = static_cast<float>(std::sin(phase * 3.141592653589793 / 1073741824.0));
          break;
        default:
          break;
      }
      if (sync && previous > 0 && phase < 0) q = p;
      previous = phase;
      p += step;
      if (osc2) {
        const int32_t q32 = static_cast<int32_t>(q);
        float z = 0;
        if (wave2 == 0) {
          z = q32 < 0 ? -1.0f : 1.0f;
        } else if (wave2 == 1) {
          z = static_cast<float>(q32 / 65536) / 65536.0f - 1.0f;
        }
        q += step2;
        y = y + z * *osc2Volume;
      }
      y = y * *volume;
      frames[k] = y;
      for (int32_t m = 0; m < mods; ++m) values[modSlot[m]] += modStep[m];
    }
    v.Phase = static_cast<int32_t>(p);
    v.Osc2Phase = static_cast<int32_t>(q);
  }
  for (int32_t s = 0; s < slots; ++s) *targets[s] = values[s];

  if (v.UseFilter) {
    const float c = v.FilterCutoff;
    const float r = v.FilterResonance;
    const float fb = r + r / (1.0f - c);
    float* state = v.FilterState;
    if (mono && state[0] == state[1] && state[2] == state[3]) {
      // Both halves of an oscillator frame are equal, so with equal memories one filter serves both.
      float s0 = state[0], s1 = state[2];
      for (int32_t k = 0; k < n; ++k) {
        s0 = s0 + c * ((frames[k] - s0) + fb * (s0 - s1));
        s1 = s1 + c * (s0 - s1);
        frames[k] = s1;
      }
      state[0] = state[1] = s0;
      state[2] = state[3] = s1;
    } else {
      if (mono) {
        // Spread to stereo once the memories differ (a record played in place after a sample).
        for (int32_t k = n - 1; k >= 0; --k) frames[2 * k] = frames[2 * k + 1] = frames[k];
        mono = false;
      }
      for (int half = 0; half < 2; ++half) {
        float s0 = state[half], s1 = state[2 + half];
        for (int32_t k = 0; k < n; ++k) {
          float& x = frames[2 * k + half];
          s0 = s0 + c * ((x - s0) + fb * (s0 - s1));
          s1 = s1 + c * (s0 - s1);
          x = s1;
        }
        state[half] = s0;
        state[2 + half] = s1;
      }
    }
  }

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

void TSynth::RenderChannel(TMixerChannel& channel, int32_t n) {
  float* buffer = ChannelBuffer;
  std::memset(buffer, 0, sizeof(float) * 2 * static_cast<size_t>(n));
  if (channel.Volume < 0.00001f) return;
  for (TVoiceData* v = channel.Voices; v; v = v->Next) RenderVoice(*v, buffer, n);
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
