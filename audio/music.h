// Music: TMusic sequences a compact note-event stream (delays in 10 ms ticks, then note, volume and
// program events per channel) through a list of TSound instruments, one tick at a time on the renderer;
// TMusicControl starts and stops it. The sequencer state belongs to the renderer while the music is
// current; the main thread prepares it before handing it over and takes the played notes back through
// the engine's report ring for OnNoteReported.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/synth.h"
#include "framework/command.h"

namespace pel {

class TMusic;

// The sequencer that the synthesizer's tick advances.
class TMusicSequencer final : public TTickListener {
 public:
  void Advance(float seconds) override;
  // Renderer side (and main side before the hand-over): rewinds to the start of the stream.
  void Start();
  void Stop();

  TMusic* Music = nullptr;
  std::vector<uint8_t> Events;  // a copy of EventData made when the music starts
  size_t Position = 0;
  bool Overrun = false;  // a read went past the end of the data
  uint8_t Playing = 0;
  float NextEventTime = 0;
  float Time = 0;
  int32_t Programs[16] = {};
  float ChannelVolumes[16] = {};
  // Each instrument's record and sample frames (one reference each), taken when the music starts.
  std::vector<TVoiceData*> Records;
  std::vector<TSampleFrames*> Frames;

 private:
  uint8_t ReadByte();
  uint32_t ReadQuantity();
  void ReadDelay();
  void ProcessEvent();
};

class TMusic : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 112;
  ~TMusic() override;
  void DeclareProperties(TPelPropertyList* list) override;
  // Reports the notes played since the last update (at most nine) through OnNoteReported.
  void Update() override;

  // Main thread: stops the sequencer, takes the instruments and the event data, and rewinds.
  void Start();
  void Stop();

  TPelBinary EventData{};
  TPelComponentList* Instruments = nullptr;
  uint8_t Loop = 0;
  float Tempo = 0;
  float Volume = 0;
  TPelComponentList* OnNoteReported = nullptr;
  float ReportedNote = 0;
  float ReportedChannel = 0;
  float ReportedLength = 0;

  TMusicSequencer Sequencer;

 private:
  void ReleaseInstruments();
};

class TMusicControl : public TCommand {
 public:
  static constexpr uint8_t kClassId = 113;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  uint8_t Kind = 0;  // 0 start, 1 stop
  TPelComponent* Music = nullptr;
};

TTickListener* MusicListener(TMusic* music);

}  // namespace pel
