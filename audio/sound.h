// The sound components: TSound, one stored record of synthesis parameters; TPlaySound, the command that
// plays one on a mixer channel; TAudioMixer, whose properties are the process-wide mixer settings
// (master volume, the 16 channels, the two global LFOs) of the one synthesizer. Main thread (a play
// command may also run on a thread component: it only queues a note).
#pragma once

#include <cstdint>

#include "audio/synth.h"
#include "framework/command.h"

namespace pel {

class TSound : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 109;
  ~TSound() override;
  void DeclareProperties(TPelPropertyList* list) override;

  // The parameter block; starts zeroed, the properties' defaults fill it.
  TVoiceData Data;
  // Run-time: set once the record has played in place, so that its destruction waits for the renderer.
  uint8_t PlayedInPlace = 0;
};

class TPlaySound : public TCommand {
 public:
  static constexpr uint8_t kClassId = 110;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TPelComponent* Sound = nullptr;
  float Note = 0;
  int32_t Channel = 0;
  float RetriggerDelay = 0;
  uint8_t PlayInPlace = 0;

  // Run-time: the application time of the last play.
  float LastPlayTime = 0;
};

class TAudioMixer : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 111;
  void DeclareProperties(TPelPropertyList* list) override;
};

}  // namespace pel
