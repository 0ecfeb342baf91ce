/*
 * Plays a stream of timed note events through a list of sounds. TMusic::Start copies the stream
 * and takes the instruments' frames on the main thread; once SetCurrentMusic hands the music over,
 * the renderer drives Advance, which alternates ProcessEvent and ReadDelay until the next event
 * lies ahead. Both threads use the same Sequencer fields without a lock, so the main thread
 * detaches the music before touching them. A read past the data sets Overrun, which stops the
 * music. Started notes return through the engine's reports, which Update passes to OnNoteReported.
 */
#include "audio/music.h"

#include "audio/engine.h"
#include "audio/sample.h"
#include "audio/sound.h"

namespace pel {

// ---- The sequencer (renderer side while its music is current) ----

uint8_t TMusicSequencer::ReadByte() {
  if (Position >= Events.size()) {
    Overrun = true;
    return 0;
  }
  return Events[Position++];
}

// Seven bits per byte, highest group first, with the top bit set on all but the last: 0x81 0x48
// gives (1 << 7) | 72 = 200 ticks, or 2 seconds at tempo 1. If the data runs out the value is
// partial, so callers check Overrun.
uint32_t TMusicSequencer::ReadQuantity() {
  uint32_t value = 0;
  for (;;) {
    const uint8_t b = ReadByte();
    if (Overrun) return value;
    value = (value << 7) | (b & 0x7F);
    if (!(b & 0x80)) return value;
  }
}

void TMusicSequencer::Start() {
  Position = 0;
  Overrun = false;
  Time = 0;
  NextEventTime = 0;
  Playing = 1;
  for (int c = 0; c < 16; ++c) {
    Programs[c] = 0;
    ChannelVolumes[c] = 1.0f;
  }
  ReadDelay();
}

void TMusicSequencer::Stop() {
  Playing = 0;
  Position = Events.size();
}

void TMusicSequencer::ReadDelay() {
  if (Position < Events.size()) {
    const uint32_t delay = ReadQuantity();
    // Data that ends inside a quantity stops the music there.
    if (Overrun) {
      Stop();
      return;
    }
    NextEventTime += static_cast<float>(delay) * 0.01f;
    return;
  }
  // Without the empty check, Start and ReadDelay would call each other without end on an empty
  // looping stream.
  if (Music && Music->Loop && !Events.empty()) {
    Start();
  } else {
    Stop();
  }
}

void TMusicSequencer::ProcessEvent() {
  // The high four bits choose the event, the low four the channel: 0x93 is a note on channel 3.
  // Other types take no argument bytes.
  const uint8_t status = ReadByte();
  const int type = status >> 4;
  const int c = status & 15;
  if (type == 12) {
    Programs[c] = ReadByte();
  } else if (type == 11) {
    ChannelVolumes[c] = static_cast<float>(ReadByte()) / 127.0f;
  } else if (type == 9) {
    const uint8_t note = ReadByte();
    float length = static_cast<float>(ReadQuantity()) * 0.01f;
    const uint8_t velocity = ReadByte();
    if (Overrun) return;
    const float gain =
        static_cast<float>(velocity * (1.0 / 127)) * ChannelVolumes[c] * (Music ? Music->Volume : 0);
    TSynth& synth = AudioSynth();
    const size_t program = static_cast<size_t>(Programs[c]);
    // Tested only after the note's arguments are read, so a skipped note still leaves Position at
    // the next delay.
    if (program >= Records.size() || !Records[program] || !synth.Channels[c].Active) return;
    TVoiceData* instrument = Records[program];
    // The note is held for its duration and then gets its release tail.
    length = length + instrument->Envelopes[0].ReleaseTime;
    if (IsAudioSilent()) return;
    TSampleFrames* frames = Frames[program];
    // The note gets its own reference, because ReleaseInstruments may drop the one in Frames while
    // the voice still sounds.
    HoldFrames(frames);
    ReportNote({Music, static_cast<float>(note), c, length});
    synth.StartVoice({instrument, static_cast<float>(note), length, gain, c, 0, frames});
  }
}

void TMusicSequencer::Advance(float seconds) {
  Time += seconds * (Music ? Music->Tempo : 1.0f);
  int restarts = 0;
  while (Playing && Time >= NextEventTime) {
    // Setting the clock back to the event's time lets events with zero delay follow in this call,
    // while one with a delay waits for a later tick.
    Time = NextEventTime;
    ProcessEvent();
    if (Overrun) {
      Stop();
      break;
    }
    const bool atEnd = Position >= Events.size();
    ReadDelay();
    // A looping stream without delays would restart forever within one tick: once per tick is enough.
    if (atEnd && Playing && ++restarts > 1) break;
  }
}

// ---- TMusic (main thread) ----

TTickListener* MusicListener(TMusic* music) {
  return music ? &music->Sequencer : nullptr;
}

TMusic::~TMusic() {
  // The renderer must let go first: it reads the Sequencer inside this object and the frames
  // released next.
  if (CurrentMusic() == this) SetCurrentMusic(nullptr);
  ReleaseInstruments();
}

void TMusic::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, EventData, ptBinary);
  PEL_PROPERTY(list, Instruments, ptComponentList);
  PEL_PROPERTY(list, Loop, ptBoolean);
  PEL_PROPERTY(list, Tempo, ptFloat)->SetDefault(1.0f);
  PEL_PROPERTY(list, Volume, ptScalar)->SetDefault(1.0f);
  PEL_PROPERTY(list, OnNoteReported, ptComponentList);
  PEL_PROPERTY(list, ReportedNote, ptFloat)->MakeTransient();
  PEL_PROPERTY(list, ReportedChannel, ptFloat)->MakeTransient();
  PEL_PROPERTY(list, ReportedLength, ptFloat)->MakeTransient();
}

void TMusic::ReleaseInstruments() {
  for (TSampleFrames* frames : Sequencer.Frames) ReleaseFrames(frames);
  Sequencer.Frames.clear();
  Sequencer.Records.clear();
}

void TMusic::Start() {
  if (CurrentMusic() == this) SetCurrentMusic(nullptr);
  Sequencer.Music = this;
  ReleaseInstruments();
  for (int32_t i = 0; i < Instruments->Count; ++i) {
    auto* sound = dynamic_cast<TSound*>(Instruments->GetComponent(i));
    // Entries that are not sounds still take a slot, so that program numbers keep matching list
    // positions.
    Sequencer.Records.push_back(sound ? &sound->Data : nullptr);
    // Samples regenerate here, on the main thread, as the sequencer may not run scripts.
    Sequencer.Frames.push_back(sound ? HoldSampleFrames(sound->Data.Sample) : nullptr);
  }
  Sequencer.Events.assign(EventData.Data,
                          EventData.Data + (EventData.Data && EventData.Size > 0 ? EventData.Size : 0));
  Sequencer.Start();
}

void TMusic::Stop() {
  if (CurrentMusic() == this) SetCurrentMusic(nullptr);
  Sequencer.Stop();
}

void TMusic::Update() {
  if (CurrentMusic() != this) return;
  TReportedNote reported;
  int count = 0;
  // The ring is emptied even past the limit, so surplus notes do not turn up in the next update:
  // of twelve, the first nine are handled and three dropped.
  while (TakeReportedNote(reported)) {
    // At most nine notes are reported per update; the others are let go.
    if (reported.Music != this || count >= 9) continue;
    ++count;
    if (OnNoteReported->Count == 0) continue;
    ReportedNote = reported.Note;
    ReportedChannel = static_cast<float>(reported.Channel);
    ReportedLength = reported.Length;
    OnNoteReported->RunList();
  }
}

// ---- TMusicControl ----

void TMusicControl::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Kind, ptByte);
  PEL_PROPERTY(list, Music, ptComponentRef);
}

void TMusicControl::Execute() {
  if (Kind == 0) {
    auto* music = dynamic_cast<TMusic*>(Music);
    if (!music) return;
    // Start prepares the sequencer while it is detached; only the next call lets the renderer see
    // it.
    music->Start();
    SetCurrentMusic(music);
  } else if (Kind == 1) {
    // Detached, not stopped or rewound: notes already started play to their end.
    SetCurrentMusic(nullptr);
  }
}

}  // namespace pel
