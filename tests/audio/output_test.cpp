// The mixing thread on a device that plays in real time without sound (SDL's dummy driver on Linux,
// DirectSound on the null sink of scripts/test-windows.sh on Windows): ten seconds of 32 filtered voices
// while the task pool keeps every other processor busy, with no underrun.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/engine.h"
#include "framework/tasks.h"
#include "tests/support/platform_only.h"

namespace pel {
namespace {

TEST(AudioOutput, TheMixerKeepsUpForTenSecondsWhileThePoolIsBusy) {
  SetTestEnvironment("SDL_AUDIODRIVER", "dummy");
  AudioSynth().Channels[0].EchoOn = 255;
  TAudioOptions options;
  OpenAudio(options);
  ASSERT_FALSE(IsRenderingOffline());

  TVoiceData sound;
  std::memset(static_cast<void*>(&sound), 0, sizeof sound);
  sound.Length = 11.0f;
  sound.Volume = 0.02f;
  sound.Waveform = 1;
  sound.Osc2Active = 1;
  sound.Osc2Volume = 0.5f;
  sound.UseFilter = 1;
  sound.FilterCutoff = 0.3f;
  sound.Pan = 0.5f;
  for (int i = 0; i < kVoiceCount; ++i) QueueNote(&sound, 40.0f + i, 0.0f, 1.0f, i % 2, false);
  ProcessNoteQueue();

  const int64_t passesBefore = MixerPasses();
  std::vector<double> items(4096);
  std::atomic<int64_t> batches{0};
  auto work = [](double& x) {
    for (int k = 0; k < 2000; ++k) x = std::sin(x + k);
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    GetTasks()->RunItems(items.data(), static_cast<int32_t>(items.size()), work);
    ++batches;
  }
  const int64_t passes = MixerPasses() - passesBefore;
  CloseAudio();
  AudioSynth().Channels[0].EchoOn = 0;

  std::printf("%lld mixer passes in 10 s, %lld underruns\n", static_cast<long long>(passes),
              static_cast<long long>(AudioUnderruns()));
  EXPECT_GT(batches.load(), 0);
  // A pass every 6 ms or so: well over a thousand in ten seconds where the system runs the mixer ahead
  // of the pool. Wine leaves it at the pool's priority, so under load its passes come later (yet each
  // still refills all the device has played).
  EXPECT_GT(passes, kLinuxBuild ? 1000 : 500);
  EXPECT_EQ(AudioUnderruns(), 0);
}

}  // namespace
}  // namespace pel
