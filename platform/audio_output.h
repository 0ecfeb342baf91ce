// The sound device: 32-bit float interleaved samples queued by the mixing thread and played in order.
// Open and Close run on the main thread; Queue and QueuedFrames may be called from the mixing thread while
// the device is open.
#pragma once

#include <cstddef>

namespace pel {

constexpr int kAudioSampleRate = 44100;

// Opens the default output device at `sampleRate` with `channels` channels. Where there is none, Linux
// returns false (the player then runs silent; SDL_AUDIODRIVER=dummy gives a device that plays nothing);
// Windows ends the program with the DirectSound step that failed ("dsound failed" when there is no
// device), as a player that is not silent must have its device there.
bool OpenAudioOutput(int sampleRate = kAudioSampleRate, int channels = 2);
void CloseAudioOutput();
bool IsAudioOutputOpen();
// Appends `frameCount` frames (frameCount * channels floats). False when the device is closed or refused.
// DirectSound's device is a 50 ms ring: it takes at most the part not queued, and drops the rest.
bool QueueAudio(const float* samples, size_t frameCount);
// Frames queued and not yet played.
size_t QueuedAudioFrames();

}  // namespace pel
