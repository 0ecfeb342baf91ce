// Flow-control and utility commands: loops, conditions, keyboard handling, timers, forced content
// regeneration and indirect calls, so projects get these without script code. Conditions run a code list
// and take its result as a float: 0.0 of either sign is false, anything else (NaN too) is true.
// Main thread only.
#pragma once

#include <cstdint>

#include "framework/command.h"

namespace pel {

// Runs OnEachPass while LoopCondition holds, or Count times when LoopCondition has no code.
class TRepeat : public TCommand {
 public:
  static constexpr uint8_t kClassId = 57;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;
  void Update() override;

  int32_t Count = 0;
  TPelComponentList* OnEachPass = nullptr;
  TPelComponentList* LoopCondition = nullptr;
  int32_t PassNumber = 0;
};

class TCondition : public TCommand {
 public:
  static constexpr uint8_t kClassId = 58;
  void DeclareProperties(TPelPropertyList* list) override;
  // An Expression without code yields 0, which is false: ElseList runs.
  void Execute() override;
  void Update() override;

  TPelComponentList* Expression = nullptr;
  TPelComponentList* ThenList = nullptr;
  TPelComponentList* ElseList = nullptr;
};

// Watches keys: WhileHeld while one is down, OnPress in the frame it went down, OnRelease in the frame it
// came up. After a held-key firing it looks at nothing for HoldDelay seconds.
class TKeyPress : public TCommand {
 public:
  static constexpr uint8_t kClassId = 59;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  char* Keys = nullptr;
  uint8_t KeyCode = 0;
  float HoldDelay = 0;
  TPelComponentList* WhileHeld = nullptr;
  TPelComponentList* OnRelease = nullptr;
  TPelComponentList* OnPress = nullptr;
  int32_t KeyPosition = 0;

  float LastFireTime = 0;
  bool HasFired = false;
};

// Marks a content component changed and updates it, so it regenerates (at once when its Update does so).
class TRefreshContent : public TCommand {
 public:
  static constexpr uint8_t kClassId = 60;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TPelComponent* Component = nullptr;
};

// Counts the application's frame time while it is executed every frame and runs OnTick every Interval
// seconds (at most once per execution); TickLimit N >= 0 stops it for good after N + 1 firings.
class TPelTimer : public TCommand {
 public:
  static constexpr uint8_t kClassId = 61;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TPelComponentList* OnTick = nullptr;
  float Interval = 0;
  int32_t TickLimit;
  float ElapsedSince = 0;

  int32_t FireCount = 0;
  uint8_t Finished = 0;
};

// Executes another command; a reference that is not a command does nothing.
class TCallComponent : public TCommand {
 public:
  static constexpr uint8_t kClassId = 66;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TPelComponent* Component = nullptr;
};

}  // namespace pel
