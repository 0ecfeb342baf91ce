/*
 * Connects the frame loop's audio table to the engine. Four entries point straight at engine
 * functions, while the local Open and UpdateMusic adapt the call first.
 */
#include "app/audio_seam.h"

#include "audio/engine.h"
#include "audio/music.h"

namespace pel {

namespace {

void Open(const TAudioStart& start) {
  TAudioOptions options;
  options.Silent = start.Silent;
  if (start.OfflinePath) options.OfflinePath = start.OfflinePath;
  OpenAudio(options);
}

void UpdateMusic(float appTime) {
  // The engine gets the new time first, and gets it even when no music is current.
  SetAudioTime(appTime);
  if (TMusic* music = CurrentMusic()) music->Update();
}

}  // namespace

TAudioSeam AudioSeam() {
  TAudioSeam seam;
  seam.Provider = "audio (synthesizer over the platform's sound device, offline WAV rendering)";
  seam.Open = &Open;
  seam.Close = &CloseAudio;
  seam.UpdateMusic = &UpdateMusic;
  seam.ProcessNoteQueue = &ProcessNoteQueue;
  seam.RenderFrame = &RenderOfflineFrame;
  seam.Underruns = &AudioUnderruns;
  return seam;
}

}  // namespace pel
