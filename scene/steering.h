// Steering: a command in a model's OnUpdate that sums the weighted forces of its behaviours (seek, flee,
// separation, wander, a script's force, wall avoidance), highest priority first, under a force budget, and
// turns the sum into a change of the current model's velocity (the model's own update then moves it).
// Main thread only.
#pragma once

#include <cstdint>

#include "framework/command.h"
#include "framework/types.h"

namespace pel {

class TModel;

class TSteeringBehaviour : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 118;
  void DeclareProperties(TPelPropertyList* list) override;

  uint8_t BehaviourKind = 0;
  TPelComponent* TargetModel = nullptr;
  int32_t TargetCategory = 0;
  float Weight = 0;
  TPelComponentList* ForceExpression = nullptr;
  // Written by ForceExpression, read as the force of an expression behaviour.
  TVector3 OutputForce{};
};

// BehaviourKind values.
enum : uint8_t { kSeek = 0, kSeparation = 1, kWander = 2, kFlee = 3, kExpressionForce = 4, kAvoidWalls = 5 };

class TSteeringController : public TCommand {
 public:
  static constexpr uint8_t kClassId = 117;
  void DeclareProperties(TPelPropertyList* list) override;
  // One steering step for the current model; nothing without one.
  void Execute() override;

  TPelComponentList* Behaviours = nullptr;
  float Mass = 0;
  float MaxSpeed = 0;
  float MaxForce = 0;
  uint8_t AlignToMotion = 0;
  float BoundingRadius = 0;

 private:
  // Adds f to total within what is left of MaxForce; false once nothing is left (f is then not added).
  bool AccumulateForce(TVector3& total, TVector3 f) const;
  void ApplySteering(const TVector3& total, float frameDelta) const;
  TVector3 Force(TSteeringBehaviour* behaviour, float time);
  TVector3 Seek(const TModel* target, bool away) const;
  TVector3 Separation(int32_t category) const;
  TVector3 Wander(float time) const;
  TVector3 AvoidWalls(int32_t category, float time) const;

  // Refreshed at the start of every run.
  TModel* model_ = nullptr;
  TVector3 heading_{};
  float headingAngle_ = 0;
};

}  // namespace pel
