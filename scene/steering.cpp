#include "scene/steering.h"

#include <algorithm>
#include <cmath>

#include "application/application.h"
#include "render/math.h"
#include "render/noise.h"
#include "scene/collision_shapes.h"
#include "scene/model.h"
#include "vm/exec_env.h"

namespace pel {

namespace {

constexpr float kQuarterTurn = 0.78539816339744830962f;

struct TPoint2 {
  float x, y;
};

// Where segment a->b crosses segment c->d strictly inside both, as the fraction r along a->b.
bool SegmentsCross(TPoint2 a, TPoint2 b, TPoint2 c, TPoint2 d, float& r) {
  const float den = (d.y - c.y) * (b.x - a.x) - (d.x - c.x) * (b.y - a.y);
  if (den == 0) return false;
  r = ((d.x - c.x) * (a.y - c.y) - (d.y - c.y) * (a.x - c.x)) / den;
  const float s = ((b.x - a.x) * (a.y - c.y) - (b.y - a.y) * (a.x - c.x)) / den;
  return r > 0 && r < 1 && s > 0 && s < 1;
}

TModel* ModelIn(const TPelArrayList* list, int32_t index) {
  return static_cast<TModel*>(list->GetItem(index));
}

TPelArrayList* CategoryOf(TModel* model, int32_t category) {
  TModels* models = ModelsOf(model);
  return models ? models->CategoryList(category) : nullptr;
}

}  // namespace

// ---- TSteeringBehaviour ----

void TSteeringBehaviour::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, BehaviourKind, ptByte);
  PEL_PROPERTY(list, TargetModel, ptComponentRef);
  PEL_PROPERTY(list, TargetCategory, ptInteger);
  PEL_PROPERTY(list, Weight, ptFloat)->SetDefault(1.0f);
  PEL_PROPERTY(list, ForceExpression, ptExpression);
  PEL_PROPERTY(list, OutputForce, ptVector3)->MakeTransient();
}

// ---- TSteeringController ----

void TSteeringController::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Behaviours, ptComponentList);
  PEL_PROPERTY(list, Mass, ptFloat)->SetDefault(1.0f);
  PEL_PROPERTY(list, MaxSpeed, ptFloat);
  PEL_PROPERTY(list, MaxForce, ptFloat)->SetDefault(1.0f);
  PEL_PROPERTY(list, AlignToMotion, ptBoolean);
  PEL_PROPERTY(list, BoundingRadius, ptFloat);
}

void TSteeringController::Execute() {
  model_ = CurrentTModel();
  if (!model_) return;
  TPelApplication* app = ApplicationOf(model_);
  const float time = app ? app->Time : 0.0f;
  heading_ = model_->Velocity;
  NormalizeVector3(heading_);
  headingAngle_ = ArcTan2(heading_.y, heading_.x);
  TVector3 total{0, 0, 0};
  for (int32_t i = 0; i < Behaviours->Count; ++i) {
    auto* behaviour = dynamic_cast<TSteeringBehaviour*>(Behaviours->GetComponent(i));
    if (!behaviour) continue;
    // Once the budget is spent nothing more is added, so the remaining behaviours are not evaluated
    // either (an expression behaviour's script does not run for a force that would be thrown away).
    if (MaxForce - LengthVector3(total) <= 0) break;
    const TVector3 f = ScaleVector3(Force(behaviour, time), behaviour->Weight);
    if (!AccumulateForce(total, f)) break;
  }
  ApplySteering(total, app ? app->FrameDelta : 0.0f);
}

bool TSteeringController::AccumulateForce(TVector3& total, TVector3 f) const {
  const float remaining = MaxForce - LengthVector3(total);
  if (remaining <= 0) return false;
  if (LengthVector3(f) >= remaining) {
    NormalizeVector3(f);
    f = ScaleVector3(f, remaining);
  }
  total = AddVector3(total, f);
  return true;
}

void TSteeringController::ApplySteering(const TVector3& total, float frameDelta) const {
  const TVector3 acceleration = ScaleVector3(total, 1 / Mass);
  TVector3 v = AddVector3(model_->Velocity, ScaleVector3(acceleration, frameDelta));
  v = TruncateVector3(v, MaxSpeed);
  model_->Velocity = v;
  // 1.57 and 1/6.28 as the format has always had them: a model whose rotation is 0 faces +y.
  if (AlignToMotion) {
    model_->Rotation.z = static_cast<float>((double(ArcTan2(v.y, v.x)) - 1.57) * 0.1592356687898089);
  }
}

TVector3 TSteeringController::Force(TSteeringBehaviour* behaviour, float time) {
  switch (behaviour->BehaviourKind) {
    case kSeek:
    case kFlee: {
      const TModel* target = AsModel(behaviour->TargetModel);
      return target ? Seek(target, behaviour->BehaviourKind == kFlee) : TVector3{0, 0, 0};
    }
    case kSeparation:
      return Separation(behaviour->TargetCategory);
    case kWander:
      return Wander(time);
    case kExpressionForce:
      RunCode(behaviour->ForceExpression);
      return behaviour->OutputForce;
    case kAvoidWalls:
      return AvoidWalls(behaviour->TargetCategory, time);
    default:
      return {0, 0, 0};
  }
}

// Towards the target (away from it) at up to MaxSpeed, less the velocity the model has.
TVector3 TSteeringController::Seek(const TModel* target, bool away) const {
  const TVector3 offset = away ? SubtractVector3(model_->Position, target->Position)
                               : SubtractVector3(target->Position, model_->Position);
  return SubtractVector3(TruncateVector3(offset, MaxSpeed), model_->Velocity);
}

// A unit push away from the models within three radii, or four when they are not behind the model.
TVector3 TSteeringController::Separation(int32_t category) const {
  TVector3 f{0, 0, 0};
  const TPelArrayList* list = CategoryOf(model_, category);
  if (!list) return f;
  const float r = BoundingRadius;
  const float near = (3 * r) * (3 * r);
  const float far = (4 * r) * (4 * r);
  int32_t neighbours = 0;
  for (int32_t i = 0; i < list->Count; ++i) {
    const TModel* other = ModelIn(list, i);
    if (other == model_) continue;
    const TVector3 d = SubtractVector3(other->Position, model_->Position);
    float q = LengthSquaredVector3(d);
    const bool neighbour =
        q < near || (q <= far && DotVector3(heading_, DivideVector3(d, std::sqrt(q))) > -0.707f);
    if (!neighbour) continue;
    // A neighbour on top of the model pushes with its zero offset, yet counts in the average.
    q = std::max(q, 1E-40f);
    f = AddVector3(f, DivideVector3(d, -q));
    ++neighbours;
  }
  if (neighbours > 0) {
    f = DivideVector3(f, static_cast<float>(neighbours));
    NormalizeVector3(f);
  }
  return f;
}

TVector3 TSteeringController::Wander(float time) const {
  const float n = SimplexNoise3(model_->Position.x, model_->Position.y, time);
  const auto turn = static_cast<float>(double(n) * 6.28318530717958647692);
  const float angle = turn * 0.25f + headingAngle_;
  return {std::cos(angle), std::sin(angle), 0};
}

// Three feelers, the front one as long as three quarters of the speed; the nearest edge crossing of all
// obstacles pushes out along that edge's normal by how far the feeler reaches past it.
TVector3 TSteeringController::AvoidWalls(int32_t category, float time) const {
  TVector3 f{0, 0, 0};
  const TPelArrayList* list = CategoryOf(model_, category);
  if (!list) return f;
  const TPoint2 p{model_->Position.x, model_->Position.y};
  const float speed =
      std::sqrt(model_->Velocity.x * model_->Velocity.x + model_->Velocity.y * model_->Velocity.y);
  const float left = headingAngle_ + kQuarterTurn;
  const float right = headingAngle_ - kQuarterTurn;
  const TPoint2 feelers[3] = {
      {p.x + heading_.x * 0.75f * speed, p.y + heading_.y * 0.75f * speed},
      {p.x + 0.75f * std::cos(left), p.y + 0.75f * std::sin(left)},
      {p.x + 0.75f * std::cos(right), p.y + 0.75f * std::sin(right)},
  };
  float closest = 100000;
  for (int32_t i = 0; i < list->Count; ++i) {
    TModel* obstacle = ModelIn(list, i);
    UpdateCollisionShape(obstacle, time);
    const float* s = obstacle->WorldShape;
    const float x1 = s[0], y1 = s[1], x2 = s[2], y2 = s[3];
    const TPoint2 edges[4][2] = {
        {{x2, y1}, {x1, y1}}, {{x1, y2}, {x2, y2}}, {{x1, y1}, {x1, y2}}, {{x2, y2}, {x2, y1}}};
    for (const TPoint2& feeler : feelers) {
      int best = -1;
      TPoint2 point{0, 0};
      for (int e = 0; e < 4; ++e) {
        float r = 0;
        if (!SegmentsCross(p, feeler, edges[e][0], edges[e][1], r)) continue;
        const float dx = feeler.x - p.x;
        const float dy = feeler.y - p.y;
        const float t = std::sqrt(dx * dx + dy * dy) * r;
        if (t < closest) {
          closest = t;
          best = e;
          point = {p.x + dx * r, p.y + dy * r};
        }
      }
      if (best < 0) continue;
      TVector3 u{edges[best][1].x - edges[best][0].x, edges[best][1].y - edges[best][0].y, 0};
      NormalizeVector3(u);
      const float reach = std::sqrt((feeler.x - point.x) * (feeler.x - point.x) +
                                    (feeler.y - point.y) * (feeler.y - point.y));
      f = {-u.y * reach, u.x * reach, 0};
    }
  }
  return f;
}

}  // namespace pel
