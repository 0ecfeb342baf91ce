// The process-wide audio engine around the one synthesizer: the note queue filled by commands on any
// thread, the hand-over of notes to the renderer through lock-free rings, the output (a mixing thread
// that keeps the sound device 50 ms ahead, or offline rendering into a WAV file in step with the frames),
// the music being sequenced and the underrun count. The renderer (the mixing thread, or the main thread
// when rendering offline) owns the synthesizer; the main thread talks to it only through messages.
#pragma once

#include <cstdint>
#include <string>

#include "audio/synth.h"

namespace pel {

class TMusic;

struct TAudioOptions {
  // No output at all: commands play nothing and the synthesizer never runs.
  bool Silent = false;
  // Render offline into this WAV file instead of opening the sound device.
  std::string OfflinePath;
};

// The synthesizer state (the mixer component's properties are bound to its fields).
TSynth& AudioSynth();

// Opens the output (main thread, once at start-up). Without a sound device Linux runs silent and Windows
// ends with DirectSound's message (platform/audio_output.h); an offline file that cannot be created is a
// fatal error naming it. Silent and offline runs open no device.
void OpenAudio(const TAudioOptions& options);
// Stops the output, ends every voice and writes the WAV file when rendering offline (a file that cannot
// be written is a fatal error naming it).
void CloseAudio();
bool IsAudioSilent();
bool IsRenderingOffline();

// The application's time, read by commands that limit how often they play (main thread, every frame).
void SetAudioTime(float seconds);
float AudioTime();

// Any thread: asks for a note of `record` (a sound's parameter block). It starts at the next
// ProcessNoteQueue.
void QueueNote(TVoiceData* record, float note, float length, float volume, int32_t channel, bool inPlace);
// Main thread, once per update step: copies the queued notes' records, regenerates their samples when
// needed and hands the notes to the renderer in queue order.
void ProcessNoteQueue();
// Main thread, offline only: renders the audio up to `clockSeconds` of the frame clock.
void RenderOfflineFrame(double clockSeconds);

// Main thread: the music the renderer sequences (null: none). Returns once the renderer has let go of
// the previous one, so the caller may change it.
void SetCurrentMusic(TMusic* music);
TMusic* CurrentMusic();
// Main thread: a sound's record is going away. Its queued notes are dropped; when it may play in place,
// returns once the renderer has let go of it.
void ForgetRecord(TVoiceData* record, bool mayPlayInPlace);
// Main thread: returns once the renderer has applied every message sent before the call.
void SyncWithRenderer();

// Renderer side, for the music sequencer: a note it started, reported to the main thread.
struct TReportedNote {
  TMusic* Music;
  float Note;
  int32_t Channel;
  float Length;
};
void ReportNote(const TReportedNote& note);
// Main thread: takes the next reported note; false when there is none.
bool TakeReportedNote(TReportedNote& note);

// Device passes in which the device had run out of data before the mixer refilled it.
int64_t AudioUnderruns();
// The mixing thread's passes so far (tests).
int64_t MixerPasses();

}  // namespace pel
