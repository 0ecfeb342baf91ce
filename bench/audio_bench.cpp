// The synthesizer: 32 voices, each with two oscillators (saw and square), the resonant low-pass filter,
// two envelopes (volume and cutoff) and an LFO on the pan, over two channels with echo, rendered offline
// in the mixing thread's 50 ms blocks. Reports frames per second and the multiple of real time.
// bench/compare_csound.sh runs the equivalent Csound orchestra in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio/synth.h"

namespace pel {
namespace {

TVoiceData BenchVoice(int index) {
  TVoiceData d;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.Length = 61.0f;
  d.Volume = 0.05f;
  d.Waveform = 1;
  d.Osc2Active = 1;
  d.Osc2Waveform = 0;
  d.Osc2NoteOffset = 7.02f;
  d.Osc2Volume = 0.5f;
  d.UseFilter = 1;
  d.FilterCutoff = 0.2f;
  d.FilterResonance = 0.3f;
  d.Pan = 0.5f;
  d.Envelopes[0] = {1, 0.01f, 0.2f, 0.7f, 0.5f, 0, 0, 0};
  d.Envelopes[1] = {1, 0.5f, 1.0f, 0.3f, 0.5f, 0, 0, 0};
  d.Lfos[0] = {1, 1, 0, 0.01f + 0.001f * index, 0, 0};
  d.Modulations[0] = {1, 0, 11, 1.0f, 0, nullptr, 0};  // envelope 0 -> volume
  d.Modulations[1] = {1, 1, 0, 0.4f, 0, nullptr, 0};   // envelope 1 -> cutoff
  d.Modulations[2] = {1, 2, 12, 0.3f, 0, nullptr, 0};  // LFO 0 -> pan
  return d;
}

void BM_Synth32Voices(benchmark::State& state) {
  const int32_t seconds = static_cast<int32_t>(state.range(0));
  const int32_t block = 2205;
  std::vector<float> out(2 * block);
  std::vector<TVoiceData> sounds;
  for (int i = 0; i < kVoiceCount; ++i) sounds.push_back(BenchVoice(i));
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto synth = std::make_unique<TSynth>();
    for (int c = 0; c < 2; ++c) synth->Channels[c].EchoOn = 1;
    for (int i = 0; i < kVoiceCount; ++i) {
      synth->StartVoice({&sounds[i], 36.0f + static_cast<float>(i), 0.0f, 1.0f, i % 2, 0, nullptr});
    }
    state.ResumeTiming();
    for (int64_t done = 0; done < int64_t{seconds} * kSynthRate; done += block) {
      std::memset(out.data(), 0, out.size() * sizeof(float));
      synth->RenderFrames(out.data(), block);
      benchmark::DoNotOptimize(out.data());
    }
    frames += int64_t{seconds} * kSynthRate;
    benchmark::DoNotOptimize(synth->ActiveVoiceCount());
  }
  state.SetItemsProcessed(frames);
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(frames) / kSynthRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Synth32Voices)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pel
