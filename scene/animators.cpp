/*
 * Runs timed changes of values. Update hands the frame delta to Advance, which moves LocalTime,
 * asks CheckTime whether the animation is running and, if so, calls Animate. Start and Stop are
 * virtual, so a clock that runs out also ends whatever a subclass controls. A group forwards
 * Start, Stop and Advance to its list, while an animator with a target replaces CheckTime to add
 * turning and repeating.
 */
#include "scene/animators.h"

#include "application/application.h"
#include "render/math.h"
#include "scene/model.h"
#include "vm/exec_env.h"

namespace pel {

// ---- TAnimatorBase ----

void TAnimatorBase::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, Duration, ptFloat);
  PEL_PROPERTY(list, StartDelay, ptFloat);
  PEL_PROPERTY(list, StartAtOnce, ptBoolean);
}

void TAnimatorBase::Update() {
  TPelApplication* app = ApplicationOf(this);
  Advance(app ? app->FrameDelta : 0.0f);
}

// StartDelay 2 and Duration 3 animate while LocalTime is 2 to 5. The step that passes 5 stops the
// animator and returns false, so no Animate follows it. Duration 0 sets no end.
bool TAnimatorBase::CheckTime() {
  const float d = LocalTime - StartDelay;
  if (d < 0) return false;
  if (Duration == 0 || d <= Duration) {
    AnimTime = d;
    return true;
  }
  Stop();
  return false;
}

void TAnimatorBase::Advance(float frameDelta) {
  if (IsActive) {
    LocalTime += frameDelta;
    if (CheckTime()) Animate();
  } else if (StartAtOnce && !HasFinished) {
    Start();
  }
}

void TAnimatorBase::Start() {
  LocalTime = 0;
  HasFinished = 0;
  IsActive = 1;
}

// HasFinished also keeps StartAtOnce from starting the animator again in Advance; Start clears it.
void TAnimatorBase::Stop() {
  IsActive = 0;
  HasFinished = 1;
}

TAnimatorBase* AsAnimator(TPelComponent* component) {
  return dynamic_cast<TAnimatorBase*>(component);
}

// ---- TAnimatorGroup ----

void TAnimatorGroup::DeclareProperties(TPelPropertyList* list) {
  TAnimatorBase::DeclareProperties(list);
  PEL_PROPERTY(list, Animations, ptComponentList);
  PEL_PROPERTY(list, OnStart, ptComponentList);
  PEL_PROPERTY(list, OnFinish, ptComponentList);
}

void TAnimatorGroup::Start() {
  TAnimatorBase::Start();
  OnStart->RunList();
  for (int32_t i = 0; i < Animations->Count; ++i) {
    if (TAnimatorBase* animator = AsAnimator(Animations->GetComponent(i))) animator->Start();
  }
}

// OnFinish runs last, after the flags have changed, so a command in it may start the group again
// without being undone here.
void TAnimatorGroup::Stop() {
  TAnimatorBase::Stop();
  for (int32_t i = 0; i < Animations->Count; ++i) {
    if (TAnimatorBase* animator = AsAnimator(Animations->GetComponent(i))) animator->Stop();
  }
  OnFinish->RunList();
}

void TAnimatorGroup::Advance(float frameDelta) {
  TAnimatorBase::Advance(frameDelta);
  if (!IsActive) return;
  bool allFinished = true;
  for (int32_t i = 0; i < Animations->Count; ++i) {
    TAnimatorBase* animator = AsAnimator(Animations->GetComponent(i));
    if (!animator) continue;
    animator->Advance(frameDelta);
    if (!animator->HasFinished) allFinished = false;
  }
  // A group with its own Duration waits for its clock even when its animators are done. Entries
  // that are not animators do not hold it back.
  if (Animations->Count > 0 && allFinished && Duration == 0) Stop();
}

// ---- TAnimatorWithTargetBase ----

void TAnimatorWithTargetBase::DeclareProperties(TPelPropertyList* list) {
  TAnimatorBase::DeclareProperties(list);
  PEL_PROPERTY(list, Target, ptExpression);
  PEL_PROPERTY(list, PingPong, ptBoolean);
  PEL_PROPERTY(list, RepeatLimit, ptInteger);
}

void TAnimatorWithTargetBase::Start() {
  TAnimatorBase::Start();
  IsForward = 1;
  IterationStartTime = StartDelay;
  RepeatCounter = 0;
}

// With RepeatLimit 1, the first completed run makes RepeatCounter 1 and another begins; the second
// makes it 2 and the animator stops. With PingPong a run counts only after its backward half. A
// limit of -1 repeats without end.
bool TAnimatorWithTargetBase::CheckTime() {
  float e = LocalTime - IterationStartTime;
  if (e < 0) return false;
  if (Duration != 0 && e > Duration) {
    if (IsForward && PingPong) {
      IsForward = 0;
      IterationStartTime = LocalTime;
      e = 0;
    } else {
      ++RepeatCounter;
      if (RepeatLimit == -1 || RepeatLimit >= RepeatCounter) {
        IsForward = 1;
        IterationStartTime = LocalTime;
        e = 0;
      } else {
        // Unlike in the base, the last step returns true with the time held at Duration, so
        // Animate still applies the end of the run.
        e = Duration;
        Stop();
      }
    }
  }
  AnimTime = e;
  return true;
}

float* TAnimatorWithTargetBase::TargetFloat() {
  if (Target->Count == 0) return nullptr;
  return static_cast<float*>(RunCodePointer(Target));
}

// ---- TAnimatorSimple ----

void TAnimatorSimple::DeclareProperties(TPelPropertyList* list) {
  TAnimatorWithTargetBase::DeclareProperties(list);
  PEL_PROPERTY(list, BeginValue, ptFloat);
  PEL_PROPERTY(list, BeginMode, ptByte);
  PEL_PROPERTY(list, EndValue, ptFloat);
  PEL_PROPERTY(list, Eased, ptBoolean);
}

void TAnimatorSimple::Start() {
  TAnimatorWithTargetBase::Start();
  if (Target->Count == 0) return;
  if (BeginMode == 0) {
    StartValue = BeginValue;
    if (float* target = TargetFloat()) *target = BeginValue;
  } else if (BeginMode == 1) {
    if (float* target = TargetFloat()) StartValue = *target;
  }
}

void TAnimatorSimple::Animate() {
  float t = Duration == 0 ? 1.0f : AnimTime / Duration;
  // The upper half mirrors the lower one: t = 0.75 gives 1 - Smoothstep(0, 1, 0.25) = 1 - 0.15625
  // = 0.84375.
  if (Eased) t = t >= 0.5f ? 1 - Smoothstep(0, 1, 1 - t) : Smoothstep(0, 1, t);
  if (!IsForward) t = 1 - t;
  if (float* target = TargetFloat()) *target = StartValue + (EndValue - StartValue) * t;
}

// ---- TMouseModelController ----

void TMouseModelController::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, ScaleX, ptFloat);
  PEL_PROPERTY(list, ScaleY, ptFloat);
}

void TMouseModelController::Execute() {
  TModel* model = CurrentTModel();
  TPelApplication* app = ApplicationOf(this);
  if (!model || !app) return;
  // Replaces the velocity, so it shrinks with the distance: pointer 0.5, ScaleX 10 and a model at
  // 3 give (5 - 3) * 10 = 20.
  model->Velocity.x = (app->PointerPosition.x * ScaleX - model->Position.x) * 10;
  model->Velocity.y = (app->PointerPosition.y * ScaleY - model->Position.y) * 10;
}

// ---- TStartAnimator ----

void TStartAnimator::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Animator, ptComponentRef);
}

void TStartAnimator::Execute() {
  if (TAnimatorBase* animator = AsAnimator(Animator)) animator->Start();
}

}  // namespace pel
