/*
 * Connects sounds, the play command and the mixer to the synthesizer through their properties. A
 * TSound's properties are bound straight to its voice record, and TPlaySound queues that record's
 * address, so no separate parameter set has to be kept in step. TAudioMixer owns none of its
 * settings: its properties point into the one process-wide synthesizer. Because notes refer to a
 * sound's record, destroying a sound goes through ForgetRecord, which also waits for the renderer
 * if the record ever played in place.
 */
#include "audio/sound.h"

#include <cstring>
#include <string>

#include "audio/engine.h"

namespace pel {

namespace {

// Property names of the numbered parts, kept for the life of the process: "Modulation0Active", ...
const char* PartName(const char* part, int index, const char* field) {
  // A fixed array, because the returned pointers must stay valid: a growing vector would move its
  // strings and could leave earlier pointers dangling. Distinct names must fit the 512 slots;
  // sounds use 34 and the mixer adds four per channel. There is no lock, so properties are
  // declared on one thread at a time.
  static std::string* names = new std::string[512];
  static int used = 0;
  std::string name = std::string(part) + std::to_string(index) + field;
  for (int i = 0; i < used; ++i) {
    // Each further sound finds its names here, so the table grows with the number of distinct
    // names and not with the number of objects.
    if (names[i] == name) return names[i].c_str();
  }
  names[used] = name;
  return names[used++].c_str();
}

}  // namespace

// ---- TSound ----

TSound::~TSound() {
  // Copies are the renderer's own; a record that played in place may still be linked in a channel.
  ForgetRecord(&Data, PlayedInPlace != 0);
}

void TSound::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  // The properties write into the record that notes are made from, so a change reaches later notes
  // without any copying step here.
  TVoiceData& d = Data;
  AddProperty(list, &d.Length, ptFloat, "Length")->SetDefault(1.0f);
  AddProperty(list, &d.Volume, ptScalar, "Volume")->SetDefault(0.25f);
  AddProperty(list, &d.NoteOffset, ptFloat, "NoteOffset");
  AddProperty(list, &d.Waveform, ptByte, "Waveform");
  AddProperty(list, &d.Osc1NoteOffset, ptFloat, "Osc1NoteOffset");
  AddProperty(list, &d.PulseWidth, ptFloat, "PulseWidth");
  AddProperty(list, &d.Osc2Active, ptBoolean, "Osc2Active");
  AddProperty(list, &d.Osc2Waveform, ptByte, "Osc2Waveform");
  AddProperty(list, &d.Osc2NoteOffset, ptFloat, "Osc2NoteOffset");
  AddProperty(list, &d.Osc2Volume, ptFloat, "Osc2Volume")->SetDefault(1.0f);
  AddProperty(list, &d.HardSync, ptBoolean, "HardSync");
  AddProperty(list, &d.UseFilter, ptBoolean, "UseFilter");
  AddProperty(list, &d.FilterCutoff, ptFloat, "FilterCutoff");
  AddProperty(list, &d.FilterResonance, ptFloat, "FilterResonance");
  AddProperty(list, &d.Pan, ptScalar, "Pan")->SetDefault(0.5f);
  // The index becomes part of the name, so these run from "Modulation0Active" to
  // "Modulation3Amount"; envelopes and LFOs below follow the same pattern.
  for (int k = 0; k < 4; ++k) {
    TModulation& m = d.Modulations[k];
    AddProperty(list, &m.Active, ptBoolean, PartName("Modulation", k, "Active"));
    AddProperty(list, &m.Source, ptByte, PartName("Modulation", k, "Source"));
    AddProperty(list, &m.Destination, ptByte, PartName("Modulation", k, "Destination"));
    AddProperty(list, &m.Amount, ptFloat, PartName("Modulation", k, "Amount"));
  }
  for (int k = 0; k < 2; ++k) {
    TEnvelope& e = d.Envelopes[k];
    AddProperty(list, &e.Active, ptBoolean, PartName("Envelope", k, "Active"));
    AddProperty(list, &e.AttackTime, ptFloat, PartName("Envelope", k, "AttackTime"));
    AddProperty(list, &e.DecayTime, ptFloat, PartName("Envelope", k, "DecayTime"));
    AddProperty(list, &e.SustainLevel, ptFloat, PartName("Envelope", k, "SustainLevel"))->SetDefault(1.0f);
    AddProperty(list, &e.ReleaseTime, ptFloat, PartName("Envelope", k, "ReleaseTime"));
  }
  for (int k = 0; k < 2; ++k) {
    TLfo& l = d.Lfos[k];
    AddProperty(list, &l.Active, ptBoolean, PartName("Lfo", k, "Active"));
    AddProperty(list, &l.Bipolar, ptBoolean, PartName("Lfo", k, "Bipolar"));
    AddProperty(list, &l.Style, ptByte, PartName("Lfo", k, "Style"));
    AddProperty(list, &l.Speed, ptFloat, PartName("Lfo", k, "Speed"));
  }
  AddProperty(list, &d.Sample, ptComponentRef, "Sample");
  AddProperty(list, &d.RepeatFrame, ptInteger, "RepeatFrame");
  AddProperty(list, &d.NativeRate, ptBoolean, "NativeRate");
}

// ---- TPlaySound ----

void TPlaySound::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Sound, ptComponentRef);
  PEL_PROPERTY(list, Note, ptFloat);
  PEL_PROPERTY(list, Channel, ptInteger);
  PEL_PROPERTY(list, RetriggerDelay, ptFloat);
  PEL_PROPERTY(list, PlayInPlace, ptBoolean);
}

void TPlaySound::Execute() {
  if (IsAudioSilent()) return;
  auto* sound = dynamic_cast<TSound*>(Sound);
  // Nothing to play, or a channel no mixer has: the command does nothing.
  if (!sound || Channel < 0 || Channel >= kChannelCount) return;
  if (RetriggerDelay > 0) {
    const float now = AudioTime();
    // With a delay of 0.2 and a last play at 1.0, a call at 1.1 is refused and one at 1.3 plays.
    // Refused calls leave LastPlayTime alone, so steady calling cannot hold the sound off for
    // good. Calls within one frame see the same time, so the second is refused. A LastPlayTime of
    // 0 blocks nothing.
    if (LastPlayTime > 0 && LastPlayTime + RetriggerDelay > now) return;
    LastPlayTime = now;
  }
  // Set before the note is queued and not cleared here: from now on the sound's destructor has to
  // wait for the renderer.
  if (PlayInPlace) sound->PlayedInPlace = 1;
  // Only the address is queued. The record is copied in ProcessNoteQueue, so property changes made
  // before then still shape the note.
  QueueNote(&sound->Data, Note, 0.0f, 1.0f, Channel, PlayInPlace != 0);
}

// ---- TAudioMixer ----

void TAudioMixer::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  // The addresses bound below lie in the shared synthesizer, so two mixer components would set the
  // same values.
  TSynth& synth = AudioSynth();
  AddGlobalProperty(list, &synth.MasterVolume, ptScalar, "MasterVolume")->SetDefault(1.0f);
  for (int k = 0; k < kChannelCount; ++k) {
    TMixerChannel& c = synth.Channels[k];
    // An inactive channel also silences music: the sequencer skips notes for it.
    AddGlobalProperty(list, &c.Active, ptBoolean, PartName("Channel", k, "Active"));
    AddGlobalProperty(list, &c.Volume, ptScalar, PartName("Channel", k, "Volume"));
    AddGlobalProperty(list, &c.EchoOn, ptBoolean, PartName("Channel", k, "EchoOn"));
    AddGlobalProperty(list, &c.EchoTime, ptScalar, PartName("Channel", k, "EchoTime"));
  }
  // These reuse the property names of a sound's own LFOs, but act on the synthesizer's global
  // pair.
  for (int j = 0; j < 2; ++j) {
    TLfo& l = synth.GlobalLfos[j];
    AddGlobalProperty(list, &l.Active, ptBoolean, PartName("Lfo", j, "Active"));
    AddGlobalProperty(list, &l.Bipolar, ptBoolean, PartName("Lfo", j, "Bipolar"));
    AddGlobalProperty(list, &l.Style, ptByte, PartName("Lfo", j, "Style"));
    AddGlobalProperty(list, &l.Speed, ptFloat, PartName("Lfo", j, "Speed"));
  }
}

}  // namespace pel
