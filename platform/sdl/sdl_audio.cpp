// The sound device over SDL's queued audio: the mixer pushes what it renders, SDL's thread plays it.

#include <SDL.h>

#include <atomic>

#include "platform/audio_output.h"

namespace pel {
namespace {

std::atomic<SDL_AudioDeviceID> gDevice{0};
int gChannels = 2;

}  // namespace

bool OpenAudioOutput(int sampleRate, int channels) {
  if (gDevice) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = sampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(channels);
  // Small device periods: the mixer keeps 2,205 frames queued, so a period must be well below that.
  want.samples = 512;
  want.callback = nullptr;  // queued: the mixing thread pushes samples
  SDL_AudioSpec have{};
  // SDL converts if the hardware wants something else; the mixer always speaks this format.
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  gChannels = channels;
  gDevice = device;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void CloseAudioOutput() {
  SDL_AudioDeviceID device = gDevice.exchange(0);
  if (!device) return;
  SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool IsAudioOutputOpen() {
  return gDevice != 0;
}

bool QueueAudio(const float* samples, size_t frameCount) {
  SDL_AudioDeviceID device = gDevice;
  if (!device || !samples) return false;
  size_t bytes = frameCount * static_cast<size_t>(gChannels) * sizeof(float);
  return SDL_QueueAudio(device, samples, static_cast<Uint32>(bytes)) == 0;
}

size_t QueuedAudioFrames() {
  SDL_AudioDeviceID device = gDevice;
  if (!device) return 0;
  return SDL_GetQueuedAudioSize(device) / (static_cast<size_t>(gChannels) * sizeof(float));
}

}  // namespace pel
