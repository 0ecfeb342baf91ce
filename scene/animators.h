// Animators: components that change values over time without script code. Each has a local clock that
// runs while it is active, an optional start delay and duration; a simple animator moves one float (found
// through a code list) from a start to an end value, linearly or eased, optionally back again and
// repeated; a group starts, advances and stops a list of animators together. Also the two commands that go
// with them: start an animator, and steer the current model towards the pointer. Animators advance in
// their Update, wherever a list that is run or updated holds them. Main thread only.
#pragma once

#include <cstdint>

#include "framework/command.h"

namespace pel {

class TAnimatorBase : public TPelComponent {
 public:
  void DeclareProperties(TPelPropertyList* list) override;
  // Advances by the application's frame delta.
  void Update() override;

  // Applies the animation at AnimTime; nothing in the base.
  virtual void Animate() {}
  // Whether the animation runs now; sets AnimTime, and stops the animator once Duration has passed.
  virtual bool CheckTime();
  // Moves the local clock and animates while active; an idle animator with StartAtOnce starts instead
  // (its clock moves from the next call on).
  virtual void Advance(float frameDelta);
  virtual void Start();
  virtual void Stop();

  float Duration = 0;
  float StartDelay = 0;
  uint8_t StartAtOnce = 0;

  float LocalTime = 0;
  float AnimTime = 0;
  uint8_t IsActive = 0;
  uint8_t HasFinished = 0;
};

// The animator, when the component is one; null otherwise.
TAnimatorBase* AsAnimator(TPelComponent* component);

class TAnimatorGroup : public TAnimatorBase {
 public:
  static constexpr uint8_t kClassId = 38;
  void DeclareProperties(TPelPropertyList* list) override;
  // Runs OnStart, then starts every animator of Animations.
  void Start() override;
  // Stops every animator of Animations, then runs OnFinish.
  void Stop() override;
  // Advances the animators with the group; with no Duration of its own, the group stops once all of
  // them have finished (never when Animations is empty).
  void Advance(float frameDelta) override;

  TPelComponentList* Animations = nullptr;
  TPelComponentList* OnStart = nullptr;
  TPelComponentList* OnFinish = nullptr;
};

// An animator with a target float, run forwards (and backwards with PingPong) RepeatLimit + 1 times.
class TAnimatorWithTargetBase : public TAnimatorBase {
 public:
  void DeclareProperties(TPelPropertyList* list) override;
  void Start() override;
  // Turns round or starts the next run at the end of a run (time beyond the end is not carried over);
  // the update that ends the last run applies its end once more.
  bool CheckTime() override;
  // The target's address, afresh from the code at every use; null when Target has no code or yields none.
  float* TargetFloat();

  TPelComponentList* Target = nullptr;
  uint8_t PingPong = 0;
  int32_t RepeatLimit = 0;

  uint8_t IsForward = 0;
  int32_t RepeatCounter = 0;
  float IterationStartTime = 0;
};

class TAnimatorSimple : public TAnimatorWithTargetBase {
 public:
  static constexpr uint8_t kClassId = 39;
  void DeclareProperties(TPelPropertyList* list) override;
  // BeginMode 0 writes BeginValue and starts from it, 1 starts from the target's value, any other mode
  // keeps the previous run's start.
  void Start() override;
  // Writes StartValue + (EndValue - StartValue) * t, t = AnimTime / Duration (eased, reversed backwards).
  // A Duration of 0 has no time to spread over: the target gets EndValue at once.
  void Animate() override;

  float BeginValue = 0;
  uint8_t BeginMode = 0;
  float EndValue = 0;
  uint8_t Eased = 0;

  float StartValue = 0;
};

// Sets the current model's velocity in x and y towards the pointer (scaled by ScaleX, ScaleY), ten times
// the distance per second. Nothing without a current model.
class TMouseModelController : public TCommand {
 public:
  static constexpr uint8_t kClassId = 40;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  float ScaleX = 0;
  float ScaleY = 0;
};

// Starts (or restarts) Animator; nothing when it is unset or not an animator.
class TStartAnimator : public TCommand {
 public:
  static constexpr uint8_t kClassId = 41;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TPelComponent* Animator = nullptr;
};

}  // namespace pel
