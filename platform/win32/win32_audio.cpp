// The sound device on Windows. There is no output device yet on this build: opening fails, and the player
// runs silent as it does on a machine without sound (offline rendering to a WAV works as everywhere).

#include "platform/audio_output.h"

namespace pel {

bool OpenAudioOutput(int, int) {
  return false;
}

void CloseAudioOutput() {}

bool IsAudioOutputOpen() {
  return false;
}

bool QueueAudio(const float*, size_t) {
  return false;
}

size_t QueuedAudioFrames() {
  return 0;
}

}  // namespace pel
