// Steering: seek reaches its target, flee moves away, the force budget caps the acceleration and ends the
// behaviour loop, MaxSpeed 0 holds still, separation pushes away from neighbours (one on top counts but
// pushes nothing), wander at rest, wall avoidance by the front feeler, and AlignToMotion's angle.
#include "scene/steering.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/math.h"
#include "render/noise.h"
#include "scene/collision_shapes.h"
#include "scene_fixture.h"
#include "vm/code_builder.h"

namespace pel::test {
namespace {

class SteeringTest : public SceneTest {
 protected:
  TModel* Live(uint8_t category, TVector3 position) {
    TModel* d = CreateComponent<TModel>(app->OwnedItems);
    d->Category = category;
    d->Position = position;
    return SpawnCopy(d);
  }
  TSteeringController* Controller(float maxSpeed, float maxForce) {
    auto* c = Command<TSteeringController>();
    c->MaxSpeed = maxSpeed;
    c->MaxForce = maxForce;
    return c;
  }
  TSteeringBehaviour* Behaviour(TSteeringController* c, uint8_t kind) {
    auto* b = CreateComponent<TSteeringBehaviour>(c->Behaviours);
    b->BehaviourKind = kind;
    return b;
  }
  void Step(TSteeringController* c, TModel* m) {
    SetCurrentModel(m);
    c->Execute();
    SetCurrentModel(nullptr);
  }
};

TEST_F(SteeringTest, DefaultsHoldTheModelStill) {
  auto* c = Command<TSteeringController>();
  EXPECT_EQ(c->Mass, 1.0f);
  EXPECT_EQ(c->MaxForce, 1.0f);
  EXPECT_EQ(c->MaxSpeed, 0.0f);
  TModel* m = Live(0, {0, 0, 0});
  TModel* target = Live(0, {5, 0, 0});
  m->Velocity = {3, 0, 0};
  Behaviour(c, kSeek)->TargetModel = target;
  EXPECT_EQ(Behaviour(c, kSeek)->Weight, 1.0f);
  Step(c, m);
  EXPECT_TRUE(IsZeroVector3(m->Velocity));
  c->Execute();  // no current model: nothing
}

TEST_F(SteeringTest, SeekAndFleeUnderTheForceBudget) {
  TModel* m = Live(0, {0, 0, 0});
  TModel* target = Live(0, {10, 0, 0});
  struct Case {
    const char* name;
    uint8_t kind;
    float distance;
    float maxForce;
    float velocityX;  // after one step of 0.5 s from rest
  };
  const Case cases[] = {
      {"seek far: desired speed capped at MaxSpeed 2", kSeek, 10, 100, 1.0f},
      {"seek near: desired velocity is the offset", kSeek, 1, 100, 0.5f},
      {"flee", kFlee, 10, 100, -1.0f},
      {"budget 1 caps the force", kSeek, 10, 1, 0.5f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto* c = Controller(2, k.maxForce);
    Behaviour(c, k.kind)->TargetModel = target;
    m->Position = {0, 0, 0};
    m->Velocity = {0, 0, 0};
    target->Position = {k.distance, 0, 0};
    Step(c, m);
    EXPECT_FLOAT_EQ(m->Velocity.x, k.velocityX);
    EXPECT_EQ(m->Velocity.y, 0.0f);
  }
  // Seek reaches the target: the model's own update moves it there.
  auto* c = Controller(2, 4);
  Behaviour(c, kSeek)->TargetModel = target;
  target->Position = {3, 4, 0};
  m->Position = {0, 0, 0};
  m->Velocity = {0, 0, 0};
  app->FrameDelta = 0.05f;
  float closest = 5;
  for (int frame = 0; frame < 200; ++frame) {
    Step(c, m);
    m->UpdateModel();
    closest = std::min(closest, LengthVector3(SubtractVector3(target->Position, m->Position)));
  }
  EXPECT_LT(closest, 0.05f);
}

TEST_F(SteeringTest, AFullBudgetEndsTheLoop) {
  TModel* m = Live(0, {0, 0, 0});
  TModel* target = Live(0, {10, 0, 0});
  auto* c = Controller(100, 1);
  TSteeringBehaviour* first = Behaviour(c, kSeek);
  first->TargetModel = target;
  first->Weight = 0.2f;  // a force of length 2 (10 x 0.2) is scaled down to the budget of 1
  // The second behaviour's code writes 7 into target.Position.z when it runs.
  TSteeringBehaviour* second = Behaviour(c, kExpressionForce);
  Code(second->ForceExpression).PropertyAddress(target, 9).ConstI(8).AddToPointer().ConstF(7).Assign4().End();
  Step(c, m);
  EXPECT_FLOAT_EQ(m->Velocity.x, 0.5f);
  EXPECT_EQ(target->Position.z, 0.0f);
  // With budget left, the script runs and its OutputForce counts.
  first->Weight = 0.05f;
  m->Velocity = {0, 0, 0};
  second->OutputForce = {0, 0.2f, 0};
  Step(c, m);
  EXPECT_EQ(target->Position.z, 7.0f);
  EXPECT_FLOAT_EQ(m->Velocity.x, 0.25f);
  EXPECT_FLOAT_EQ(m->Velocity.y, 0.1f);
}

TEST_F(SteeringTest, SeparationPushesAwayFromNeighbours) {
  TModel* m = Live(1, {0, 0, 0});
  Live(1, {1, 0, 0});
  Live(1, {0, 0, 0});      // on top: counts, pushes nothing
  Live(1, {0, 10, 0});     // too far
  Live(1, {-3.5f, 0, 0});  // within 4 radii but behind a model heading +x
  auto* c = Controller(100, 100);
  c->BoundingRadius = 1;
  Behaviour(c, kSeparation)->TargetCategory = 1;
  m->Velocity = {0.001f, 0, 0};
  Step(c, m);
  // A unit force straight away from the neighbour on the right, over 0.5 s.
  EXPECT_NEAR(m->Velocity.x, 0.001f - 0.5f, 1e-6);
  EXPECT_NEAR(m->Velocity.y, 0, 1e-6);
  // Over frames, two models that separate from each other move apart.
  auto* c2 = Controller(2, 4);
  c2->BoundingRadius = 1;
  Behaviour(c2, kSeparation)->TargetCategory = 2;
  TModel* p = Live(2, {0, 0, 0});
  TModel* q = Live(2, {0.5f, 0.2f, 0});
  app->FrameDelta = 0.05f;
  for (int frame = 0; frame < 100; ++frame) {
    Step(c2, p);
    Step(c2, q);
    p->UpdateModel();
    q->UpdateModel();
  }
  EXPECT_GT(LengthVector3(SubtractVector3(p->Position, q->Position)), 3.0f);
}

TEST_F(SteeringTest, WanderAtRestAvoidWallsAndAlignment) {
  app->Time = 3;
  TModel* m = Live(0, {0.3f, 0.7f, 0});
  auto* c = Controller(100, 100);
  Behaviour(c, kWander);
  Step(c, m);
  // At rest the heading angle is 0: the wander angle is the noise alone, around +x.
  const float turn = static_cast<float>(double(SimplexNoise3(0.3f, 0.7f, 3)) * 6.28318530717958647692);
  EXPECT_FLOAT_EQ(m->Velocity.x, std::cos(turn * 0.25f) * 0.5f);
  EXPECT_FLOAT_EQ(m->Velocity.y, std::sin(turn * 0.25f) * 0.5f);

  // A wall x 2..3 ahead of a model moving +x at 4: the front feeler (3 units) crosses its left edge at
  // x = 2 and is pushed back by the part past the edge.
  TModel* wall = Live(3, {2.5f, 0, 0});
  wall->HitBounds = {1, 10, 0, 0};
  auto* avoid = Controller(100, 100);
  Behaviour(avoid, kAvoidWalls)->TargetCategory = 3;
  TModel* mover = Live(0, {0, 0, 0});
  mover->Velocity = {4, 0, 0};
  Step(avoid, mover);
  EXPECT_FLOAT_EQ(mover->Velocity.x, 4 - 0.5f);
  EXPECT_EQ(mover->Velocity.y, 0.0f);
  // A feeler that ends exactly on the edge does not cross it.
  mover->Position = {0, 0, 0};
  app->Time = 4;
  mover->Velocity = {2, 0, 0};
  wall->Position.x = 2.0f;  // left edge at 1.5 = 0.75 x 2
  Step(avoid, mover);
  EXPECT_EQ(mover->Velocity.x, 2.0f);

  auto* align = Controller(100, 1);
  align->AlignToMotion = 255;
  m->Velocity = {0, 1, 0};
  Step(align, m);
  EXPECT_FLOAT_EQ(m->Rotation.z, static_cast<float>((double(ArcTan2(1, 0)) - 1.57) * 0.1592356687898089));
  EXPECT_GT(m->Rotation.z, 0.0f);
}

}  // namespace
}  // namespace pel::test
