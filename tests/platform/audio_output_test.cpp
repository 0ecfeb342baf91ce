// The sound device: SDL's dummy driver on Linux, DirectSound on Windows (under Wine, on the null sink that
// scripts/test-windows.sh starts). Both play in real time without sound. Frames queue up and are counted
// as the device plays them; a device that ran dry, even unwatched, counts nothing as queued and takes
// frames again.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/audio_output.h"
#include "tests/support/platform_only.h"

namespace pel {
namespace {

constexpr size_t kRingFrames = 2205;  // DirectSound's 50 ms ring

// Waits (at most two seconds) until the device has played everything queued.
bool WaitUntilPlayed() {
  for (int i = 0; i < 200; ++i) {
    if (QueuedAudioFrames() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(AudioOutput, QueuesFramesAndCountsThemDownAsTheDevicePlays) {
  SetTestEnvironment("SDL_AUDIODRIVER", "dummy");
  EXPECT_FALSE(QueueAudio(nullptr, 0));
  ASSERT_TRUE(OpenAudioOutput());
  EXPECT_TRUE(IsAudioOutputOpen());
  std::vector<float> samples(2 * 4410, 0.25f);
  ASSERT_TRUE(QueueAudio(samples.data(), 4410));
  EXPECT_LE(QueuedAudioFrames(), kLinuxBuild ? 4410u : kRingFrames) << "beyond the ring";

  // Dry for several laps of a 50 ms ring without a look at the cursor: nothing stale counts as queued,
  // and new frames go in where the device will play them next.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(QueuedAudioFrames(), 0u);
  ASSERT_TRUE(QueueAudio(samples.data(), 441));
  EXPECT_LE(QueuedAudioFrames(), kRingFrames);
  EXPECT_TRUE(WaitUntilPlayed());

  CloseAudioOutput();
  EXPECT_FALSE(IsAudioOutputOpen());
  EXPECT_EQ(QueuedAudioFrames(), 0u);
  EXPECT_FALSE(QueueAudio(samples.data(), 1));
}

// Keeps the device full for two seconds and reports how fast it played (frames a second). Not a check of
// time: it shows whether the device plays in real time (44,100) or runs ahead of it.
TEST(AudioOutput, ReportsTheRateTheDevicePlaysAt) {
  SetTestEnvironment("SDL_AUDIODRIVER", "dummy");
  ASSERT_TRUE(OpenAudioOutput());
  std::vector<float> samples(2 * kRingFrames, 0.0f);
  size_t accepted = 0;
  const auto start = std::chrono::steady_clock::now();
  const size_t firstQueued = QueuedAudioFrames();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    const size_t queued = QueuedAudioFrames();
    if (queued < kRingFrames && QueueAudio(samples.data(), kRingFrames - queued)) {
      accepted += kRingFrames - queued;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(6));
  }
  const size_t played = firstQueued + accepted - QueuedAudioFrames();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  CloseAudioOutput();
  const double rate = static_cast<double>(played) / seconds;
  std::printf("the device played %.0f frames a second\n", rate);
  RecordProperty("frames_per_second", static_cast<int>(rate));
  EXPECT_GT(played, 0u);
}

}  // namespace
}  // namespace pel
