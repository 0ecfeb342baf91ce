// The audio subsystem's class table (sounds, play command, mixer, music, samples). Start-up, main thread.
#pragma once

namespace pel {

void RegisterAudioClasses();

}  // namespace pel
