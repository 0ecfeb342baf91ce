// Sections: state and messages; the note queue; the renderer's side; the mixing thread; offline output;
// opening and closing.
#include "audio/engine.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/music.h"
#include "audio/ring.h"
#include "audio/sample.h"
#include "audio/wav.h"
#include "framework/fatal.h"
#include "platform/audio_output.h"
#include "platform/platform.h"
#include "platform/threads.h"

namespace pel {

namespace {

enum class TOutputMode { Closed, Device, Offline };

enum TMessageKind : uint8_t { kNoteMessage, kDetachMessage, kListenerMessage };

struct TAudioMessage {
  uint8_t Kind;
  TNoteEmitEntry Entry;
  TVoiceData Copy;  // the copied record of a note that does not play in place
  TTickListener* Listener;
};

// A note waiting in the queue: what QueueNote was given.
struct TQueuedNote {
  TVoiceData* Record;
  float Note;
  float Length;
  float Volume;
  int32_t Channel;
  bool InPlace;
};

constexpr int32_t kDeviceBufferFrames = 2205;  // 50 ms
constexpr int32_t kMinimumRefill = 44;

TSynth& Synth() {
  static TSynth synth;
  return synth;
}

TOutputMode gMode = TOutputMode::Closed;
bool gSilent = false;
float gTime = 0;
TMusic* gCurrentMusic = nullptr;

PlainLock gQueueLock;  // taken by the threads that queue notes, never by the renderer
std::vector<TQueuedNote> gQueue;
std::vector<TQueuedNote> gTaking;

TSpscRing<TAudioMessage, 256> gMessages;   // main -> renderer
TSpscRing<TSampleFrames*, 1024> gRetired;  // renderer -> main
TSpscRing<TReportedNote, 256> gReports;    // renderer -> main
TAudioMessage gIncoming;                   // the renderer's copy of the message being applied

std::atomic<bool> gStopMixing{false};
std::atomic<int64_t> gPasses{0};
std::atomic<int64_t> gUnderruns{0};
std::thread gMixingThread;

TWavWriter gWav;
int64_t gOfflineRendered = 0;
std::vector<float> gOfflineBuffer;

void RetireOnRenderer(TSampleFrames* frames) {
  if (!gRetired.Push(frames)) ReleaseFrames(frames);
}

void ReleaseRetiredFrames() {
  TSampleFrames* frames = nullptr;
  while (gRetired.Pop(frames)) ReleaseFrames(frames);
}

// ---- The renderer's side ----

void ApplyMessages() {
  TSynth& synth = Synth();
  while (gMessages.Pop(gIncoming)) {
    switch (gIncoming.Kind) {
      case kNoteMessage: {
        TNoteEmitEntry entry = gIncoming.Entry;
        if (!entry.PlayInPlace) entry.SoundData = &gIncoming.Copy;
        synth.StartVoice(entry);
        break;
      }
      case kDetachMessage:
        synth.DetachRecord(gIncoming.Entry.SoundData);
        break;
      case kListenerMessage:
        synth.Listener = gIncoming.Listener;
        break;
      default:
        break;
    }
  }
}

void DropMessages() {
  while (gMessages.Pop(gIncoming)) {
    if (gIncoming.Kind == kNoteMessage) ReleaseFrames(gIncoming.Entry.Frames);
  }
}

bool Send(const TAudioMessage& message) {
  if (gMode == TOutputMode::Closed) return false;
  return gMessages.Push(message);
}

// ---- The mixing thread ----

void MixingLoop() {
  // The mixer sleeps most of the time and renders briefly; running it ahead of the task pool's workers
  // keeps the device fed while every processor is busy.
  RaiseCurrentThreadPriority();
  TSynth& synth = Synth();
  std::vector<float> mix(2 * kDeviceBufferFrames);
  bool queuedBefore = false;
  while (!gStopMixing.load(std::memory_order_acquire)) {
    SleepMs(6);
    ApplyMessages();
    const size_t queued = QueuedAudioFrames();
    if (queuedBefore && queued == 0) gUnderruns.fetch_add(1, std::memory_order_relaxed);
    const int32_t free = queued >= static_cast<size_t>(kDeviceBufferFrames)
                             ? 0
                             : kDeviceBufferFrames - static_cast<int32_t>(queued);
    if (free >= kMinimumRefill) {
      std::fill(mix.begin(), mix.begin() + 2 * free, 0.0f);
      synth.RenderFrames(mix.data(), free);
      if (QueueAudio(mix.data(), static_cast<size_t>(free))) queuedBefore = true;
    }
    gPasses.fetch_add(1, std::memory_order_release);
  }
}

}  // namespace

TSynth& AudioSynth() {
  return Synth();
}

bool IsAudioSilent() {
  return gSilent;
}
bool IsRenderingOffline() {
  return gMode == TOutputMode::Offline;
}
void SetAudioTime(float seconds) {
  gTime = seconds;
}
float AudioTime() {
  return gTime;
}
int64_t AudioUnderruns() {
  return gUnderruns.load(std::memory_order_relaxed);
}
int64_t MixerPasses() {
  return gPasses.load(std::memory_order_acquire);
}

// ---- The note queue ----

void QueueNote(TVoiceData* record, float note, float length, float volume, int32_t channel, bool inPlace) {
  if (!record || gSilent) return;
  std::lock_guard<PlainLock> hold(gQueueLock);
  gQueue.push_back({record, note, length, volume, channel, inPlace});
}

void ProcessNoteQueue() {
  ReleaseRetiredFrames();
  {
    std::lock_guard<PlainLock> hold(gQueueLock);
    if (gQueue.empty()) return;
    gTaking.swap(gQueue);
  }
  static TAudioMessage message;
  for (const TQueuedNote& note : gTaking) {
    message.Kind = kNoteMessage;
    message.Entry = {note.Record, note.Note,    note.Length,
                     note.Volume, note.Channel, static_cast<uint8_t>(note.InPlace ? 1 : 0),
                     nullptr};
    // The sample regenerates here, on the main thread, so that no script ever runs on the renderer.
    message.Entry.Frames = HoldSampleFrames(note.Record->Sample);
    if (!note.InPlace) std::memcpy(static_cast<void*>(&message.Copy), note.Record, sizeof(TVoiceData));
    // A full ring (hundreds of notes in one frame) drops the note, as a busy voice pool would.
    if (!Send(message)) ReleaseFrames(message.Entry.Frames);
  }
  gTaking.clear();
}

void SyncWithRenderer() {
  switch (gMode) {
    case TOutputMode::Offline:
      ApplyMessages();
      break;
    case TOutputMode::Device: {
      const int64_t start = MixerPasses();
      // Two passes: the one under way may have looked at the messages before the caller's arrived.
      for (int waited = 0; MixerPasses() < start + 2 && waited < 2000; ++waited) SleepMs(1);
      break;
    }
    case TOutputMode::Closed:
      DropMessages();
      break;
  }
}

void SetCurrentMusic(TMusic* music) {
  static TAudioMessage message;
  message.Kind = kListenerMessage;
  message.Listener = nullptr;
  if (gCurrentMusic) {
    // The ring holds a few hundred messages and the renderer empties it every pass; wait for room.
    while (!Send(message) && gMode != TOutputMode::Closed) SyncWithRenderer();
    SyncWithRenderer();
  }
  // Notes of an earlier music are not reported by the next one.
  TReportedNote stale;
  while (TakeReportedNote(stale)) {
  }
  gCurrentMusic = music;
  if (!music) return;
  message.Listener = MusicListener(music);
  while (!Send(message) && gMode != TOutputMode::Closed) SyncWithRenderer();
}

TMusic* CurrentMusic() {
  return gCurrentMusic;
}

void ForgetRecord(TVoiceData* record, bool mayPlayInPlace) {
  {
    std::lock_guard<PlainLock> hold(gQueueLock);
    std::erase_if(gQueue, [record](const TQueuedNote& note) { return note.Record == record; });
  }
  if (!mayPlayInPlace) return;
  if (gMode == TOutputMode::Closed) {
    Synth().DetachRecord(record);
    return;
  }
  static TAudioMessage message;
  message.Kind = kDetachMessage;
  message.Entry = {};
  message.Entry.SoundData = record;
  while (!Send(message)) SyncWithRenderer();
  SyncWithRenderer();
}

void ReportNote(const TReportedNote& note) {
  gReports.Push(note);
}

bool TakeReportedNote(TReportedNote& note) {
  return gReports.Pop(note);
}

// ---- Offline output ----

void RenderOfflineFrame(double clockSeconds) {
  if (gMode != TOutputMode::Offline) return;
  ApplyMessages();
  // The clock's own seconds, not a sum of frame steps: the audio stays in step with the frames exactly.
  const double target = clockSeconds * kSynthRate;
  if (!(target < 1e15)) return;
  const int64_t due = std::llround(target) - gOfflineRendered;
  if (due <= 0) return;
  gOfflineBuffer.assign(2 * static_cast<size_t>(due), 0.0f);
  // Rendered in slices, so that a long frame step does not need one enormous call.
  for (int64_t done = 0; done < due;) {
    const int32_t slice = static_cast<int32_t>(std::min<int64_t>(due - done, 1 << 16));
    Synth().RenderFrames(gOfflineBuffer.data() + 2 * done, slice);
    done += slice;
  }
  gWav.Append(gOfflineBuffer.data(), static_cast<size_t>(due));
  gOfflineRendered += due;
  ReleaseRetiredFrames();
}

// ---- Opening and closing ----

void OpenAudio(const TAudioOptions& options) {
  if (gMode != TOutputMode::Closed) return;
  gSilent = options.Silent;
  TSynth& synth = Synth();
  synth.RetireFrames = &RetireOnRenderer;
  if (!options.OfflinePath.empty()) {
    if (!gWav.Begin(options.OfflinePath)) {
      FatalError(("Cannot write the audio file " + options.OfflinePath).c_str());
    }
    gOfflineRendered = 0;
    gMode = TOutputMode::Offline;
    return;
  }
  if (gSilent) return;
  if (!OpenAudioOutput(kSynthRate, 2)) return;
  gStopMixing = false;
  gMode = TOutputMode::Device;
  gMixingThread = std::thread(&MixingLoop);
}

void CloseAudio() {
  const TOutputMode mode = gMode;
  if (mode == TOutputMode::Device) {
    gStopMixing = true;
    if (gMixingThread.joinable()) gMixingThread.join();
    CloseAudioOutput();
  }
  gCurrentMusic = nullptr;
  gMode = TOutputMode::Closed;
  DropMessages();
  TSynth& synth = Synth();
  synth.Listener = nullptr;
  synth.StopAllVoices();
  ReleaseRetiredFrames();
  TReportedNote stale;
  while (TakeReportedNote(stale)) {
  }
  if (mode == TOutputMode::Offline && gWav.TooLong()) {
    FatalError(("The audio of this run is longer than the WAV file " + gWav.Path() + " can hold").c_str());
  }
  if (mode == TOutputMode::Offline && !gWav.Finish()) {
    FatalError(("Cannot write the audio file " + gWav.Path()).c_str());
  }
}

}  // namespace pel
