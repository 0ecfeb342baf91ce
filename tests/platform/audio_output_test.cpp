// The sound device with SDL's dummy driver: samples queue up and are counted in frames.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "platform/audio_output.h"

namespace pel {
namespace {

TEST(AudioOutput, QueuesFramesOnADeviceThatPlaysNothing) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_FALSE(QueueAudio(nullptr, 0));
  ASSERT_TRUE(OpenAudioOutput());
  EXPECT_TRUE(IsAudioOutputOpen());
  std::vector<float> samples(2 * 4410, 0.25f);
  ASSERT_TRUE(QueueAudio(samples.data(), 4410));
  EXPECT_LE(QueuedAudioFrames(), 4410u);
  CloseAudioOutput();
  EXPECT_FALSE(IsAudioOutputOpen());
  EXPECT_EQ(QueuedAudioFrames(), 0u);
  EXPECT_FALSE(QueueAudio(samples.data(), 1));
}

}  // namespace
}  // namespace pel
