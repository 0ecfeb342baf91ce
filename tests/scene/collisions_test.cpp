// Collision checks: every shape test at touching, overlapping and just-apart positions, declarations (an
// undeclared pair never hits, a pair declared twice keeps its first action, (a, b) and (b, a) report
// twice), the order of OnHit runs with LastHitBy, the stop step, and the broad phase against the plain walk
// on random scenes whose collision lists move, remove and spawn models.
#include "scene/collisions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "render/math.h"
#include "scene/collision_shapes.h"
#include "scene/model_commands.h"
#include "scene_fixture.h"

namespace pel::test {
namespace {

TModel* Shaped(TPelApplication* app, uint8_t category, uint8_t shape, TVector3 position, TRectF bounds) {
  TModel* definition = CreateComponent<TModel>(app->OwnedItems);
  definition->Category = category;
  definition->HitShape = shape;
  definition->Position = position;
  definition->HitBounds = bounds;
  TModel* copy = CloneModel(definition);
  Activate(copy, app);
  return copy;
}

struct ShapeCase {
  const char* name;
  uint8_t shapeA;
  TRectF boundsA;
  uint8_t shapeB;
  TRectF boundsB;
  TVector3 offsetB;  // B's position; A sits at the origin
  bool collide;
};

TEST_F(SceneTest, EveryShapeTestAtTouchingOverlappingAndApart) {
  const TRectF box2{2, 2, 0, 0};     // FlatBox 2 x 2; TurnedRect 2 x 2
  const TRectF half1{1, 1, 1, 0};    // SolidBox half-sizes 1
  const TRectF radius1{1, 0, 0, 0};  // Ball, FlatDisc
  const std::vector<ShapeCase> cases = {
      {"rect-rect touching", kFlatBox, box2, kFlatBox, box2, {2, 0, 0}, false},
      {"rect-rect overlapping", kFlatBox, box2, kFlatBox, box2, {1.9f, 1.9f, 0}, true},
      {"rect-rect apart", kFlatBox, box2, kFlatBox, box2, {2.1f, 0, 0}, false},
      {"sphere-sphere touching", kBall, radius1, kBall, radius1, {0, 0, 2}, false},
      {"sphere-sphere overlapping", kBall, radius1, kBall, radius1, {1, 1, 1}, true},
      {"box-box touching", kSolidBox, half1, kSolidBox, half1, {0, 0, 2}, true},
      {"box-box overlapping", kSolidBox, half1, kSolidBox, half1, {1.5f, 1.5f, 1.5f}, true},
      {"box-box apart", kSolidBox, half1, kSolidBox, half1, {2.01f, 0, 0}, false},
      {"box-sphere touching", kSolidBox, half1, kBall, radius1, {2, 0, 0}, true},
      {"box-sphere corner apart", kSolidBox, half1, kBall, radius1, {1.6f, 1.6f, 1.6f}, false},
      {"sphere-box swapped", kBall, radius1, kSolidBox, half1, {0, 2, 0}, true},
      {"sphere-box swapped apart", kBall, radius1, kSolidBox, half1, {0, 2.1f, 0}, false},
      {"ball and flat box never", kBall, radius1, kFlatBox, box2, {0, 0, 0}, false},
      {"flat box and solid box never", kFlatBox, box2, kSolidBox, half1, {0, 0, 0}, false},
      {"oriented touching", kTurnedRect, box2, kTurnedRect, box2, {2, 0, 0}, true},
      {"oriented apart", kTurnedRect, box2, kTurnedRect, box2, {2.1f, 0, 0}, false},
      {"oriented-circle edge touching", kTurnedRect, box2, kFlatDisc, radius1, {2, 0, 0}, true},
      {"oriented-circle edge apart", kTurnedRect, box2, kFlatDisc, radius1, {0, 2.05f, 0}, false},
      {"oriented-circle corner", kTurnedRect, box2, kFlatDisc, radius1, {1.7f, 1.7f, 0}, true},
      {"oriented-circle corner apart", kTurnedRect, box2, kFlatDisc, radius1, {1.72f, 1.72f, 0}, false},
      {"circle-oriented swapped", kFlatDisc, radius1, kTurnedRect, box2, {1.9f, 0, 0}, true},
      {"circle-circle touching", kFlatDisc, radius1, kFlatDisc, radius1, {2, 0, 0}, false},
      {"circle-circle overlapping", kFlatDisc, radius1, kFlatDisc, radius1, {1.4f, 1.4f, 5}, true},
      {"turned and solid never", kTurnedRect, box2, kSolidBox, half1, {0, 0, 0}, false},
      {"no shape", 5, box2, 5, box2, {0, 0, 0}, false},
  };
  app->Time = 1;
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TModel* a = Shaped(app, 0, c.shapeA, {0, 0, 0}, c.boundsA);
    TModel* b = Shaped(app, 1, c.shapeB, c.offsetB, c.boundsB);
    EXPECT_EQ(Collides(a, b, app->Time), c.collide);
    // The bound the broad phase files shapes under holds every collision.
    TShapeBounds ba, bb;
    if (c.collide && ShapeBounds(a->HitShape, a->WorldShape, ba) &&
        ShapeBounds(b->HitShape, b->WorldShape, bb)) {
      EXPECT_TRUE(ba.x0 <= bb.x1 && bb.x0 <= ba.x1 && ba.y0 <= bb.y1 && bb.y0 <= ba.y1);
    }
  }
}

TEST_F(SceneTest, ShapesFollowScaleRotationAndOffsetAndAreCachedPerTime) {
  TModel* rect = Shaped(app, 0, kTurnedRect, {1, 1, 0}, {4, 2, 0, 0});
  rect->Scale = {0.5f, 2, 1};
  rect->Rotation.z = 0.25f;  // a quarter turn: u is +y
  rect->HitOffset = {1, 0, 0};
  app->Time = 1;
  UpdateCollisionShape(rect, app->Time);
  const float* s = rect->WorldShape;
  EXPECT_FLOAT_EQ(s[0], 2);
  EXPECT_FLOAT_EQ(s[1], 1);
  EXPECT_NEAR(s[2], 0, 1e-6);
  EXPECT_FLOAT_EQ(s[3], 1);
  EXPECT_FLOAT_EQ(s[6], 1);  // 4 x 0.5 / 2
  EXPECT_FLOAT_EQ(s[7], 2);  // 2 x 2 / 2
  // Moving the model in the same application time leaves the cached shape.
  rect->Position.x = 50;
  UpdateCollisionShape(rect, app->Time);
  EXPECT_FLOAT_EQ(rect->WorldShape[0], 2);
  UpdateCollisionShape(rect, 2);
  EXPECT_FLOAT_EQ(rect->WorldShape[0], 51);
  TModel* disc = Shaped(app, 0, kFlatDisc, {0, 0, 0}, {3, 0, 0, 0});
  disc->Scale = {2, 7, 7};
  UpdateCollisionShape(disc, 2);
  EXPECT_FLOAT_EQ(disc->WorldShape[2], 6);
}

// Logs which model's OnHit ran and the model it was hit by.
struct HitEntry {
  TPelComponent* model;
  TPelComponent* by;
  bool operator==(const HitEntry&) const = default;
};
std::vector<HitEntry>& HitLog() {
  static std::vector<HitEntry> log;
  return log;
}
// The same runs by model number (RefId), for models that do not outlive the step.
std::vector<std::pair<int, int>>& NumberedHitLog() {
  static std::vector<std::pair<int, int>> log;
  return log;
}
class TLogHit : public TCommand {
 public:
  void Execute() override {
    TModel* m = CurrentTModel();
    HitLog().push_back({m, m ? m->LastHitBy : nullptr});
    NumberedHitLog().push_back({m ? m->RefId : -1, m && m->LastHitBy ? m->LastHitBy->RefId : -1});
  }
};

class CollisionTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    HitLog().clear();
    app->Time = 1;
    checks = CollisionChecksOf(app);
  }
  TModel* Box(uint8_t category, TVector3 position, float size = 2) {
    TModel* m = Shaped(app, category, kFlatBox, position, {size, size, 0, 0});
    CreateComponent<TLogHit>(m->OnHit);
    return m;
  }
  TCollisionChecks* checks = nullptr;
};

TEST_F(CollisionTest, DeclaredPairsOnlyInDeclarationOrderWithLastHitBy) {
  TModel* a = Box(0, {0, 0, 0});
  TModel* b = Box(1, {1, 0, 0});
  TModel* c = Box(2, {0, 1, 0});
  checks->AddCheck(0, 1, 0);
  checks->RunChecks();
  // a's list first (hit by b), then b's (hit by a); c, of an undeclared category, never collides.
  EXPECT_EQ(HitLog(), (std::vector<HitEntry>{{a, b}, {b, a}}));
  EXPECT_EQ(c->LastHitBy, nullptr);

  HitLog().clear();
  checks->AddCheck(0, 1, 1);  // same pair: ignored, its action stays 0
  checks->AddCheck(1, 0, 0);  // the reverse pair is a check of its own: the pair reports twice
  ASSERT_EQ(checks->Checks.size(), 2u);
  EXPECT_EQ(checks->Checks[0].Action, 0);
  checks->RunChecks();
  EXPECT_EQ(HitLog(), (std::vector<HitEntry>{{a, b}, {b, a}, {b, a}, {a, b}}));
  EXPECT_EQ(a->Position.x, 0.0f);
}

TEST_F(CollisionTest, SameCategoryTestsEachUnorderedPairOnceAndNeverItself) {
  TModel* m0 = Box(0, {0, 0, 0});
  TModel* m1 = Box(0, {0.5f, 0, 0});
  TModel* m2 = Box(0, {1, 0, 0});
  TModel* far = Box(0, {10, 0, 0});
  checks->AddCheck(0, 0, 0);
  checks->RunChecks();
  EXPECT_EQ(HitLog(), (std::vector<HitEntry>{{m0, m1}, {m1, m0}, {m0, m2}, {m2, m0}, {m1, m2}, {m2, m1}}));
  EXPECT_EQ(far->LastHitBy, nullptr);
}

TEST_F(CollisionTest, InactiveModelsAreNotTestedAndRemovalsFlushAfterTheStep) {
  TModel* a = Box(0, {0, 0, 0});
  TModel* b = Box(1, {1, 0, 0});
  TModel* gone = Box(1, {0, 1, 0});
  RemoveModel(gone);
  // b's collision list removes b: it stays in its list, inactive, until the flush ending the step.
  CreateComponent<TRemoveModel>(b->OnHit);
  checks->AddCheck(0, 1, 0);
  checks->AddCheck(1, 0, 0);
  checks->RunChecks();
  EXPECT_EQ(HitLog(), (std::vector<HitEntry>{{a, b}, {b, a}}));
  EXPECT_EQ(Category(1)->Count, 0);
  EXPECT_EQ(a->LastHitBy, nullptr);  // b was destroyed by the flush
}

TEST_F(CollisionTest, StopStepKeepsTheMotionAlongAWall) {
  TModel* mover = Box(0, {1.4f, 0, 0}, 1);
  TModel* wall = Shaped(app, 1, kFlatBox, {3, 0, 0}, {2, 20, 0, 0});
  mover->Velocity = {0.4f, 0.4f, 0};
  checks->AddCheck(0, 1, 1);
  app->Models->UpdateModels();  // FrameDelta 0.5: moves by (0.2, 0.2); the right edge enters the wall
  app->Time = 2;
  checks->RunChecks();
  // x is the blocking axis: stepped back by 5 % of the move until the edges only touch.
  EXPECT_NEAR(mover->Position.x, 1.5f, 1e-5);
  EXPECT_FLOAT_EQ(mover->Position.y, 0.2f);
  EXPECT_EQ(mover->Velocity.x, 0.0f);
  EXPECT_FLOAT_EQ(mover->Velocity.y, 0.4f);
  EXPECT_EQ(wall->Position.x, 3.0f);
  EXPECT_EQ(HitLog().size(), 1u);
}

TEST_F(CollisionTest, StopStepWithinOneCategoryRevertsTheWholeMove) {
  TModel* mover = Box(0, {0, 0, 0});
  Box(0, {1, 0, 0});
  mover->Velocity = {1, 1, 0};
  checks->AddCheck(0, 0, 1);
  app->Models->UpdateModels();
  app->Time = 2;
  checks->RunChecks();
  // The re-test meets the model itself, so no single axis frees it.
  EXPECT_EQ(mover->Position.x, 0.0f);
  EXPECT_EQ(mover->Position.y, 0.0f);
  EXPECT_TRUE(IsZeroVector3(mover->Velocity));
}

// ---- The broad phase against the plain walk ----

// A collision list entry that changes the scene: nudges the current model, and every few runs removes
// it, changes its shape kind or spawns a numbered copy of it into its category (appended during the walk).
int gChaosRuns = 0;
int gModelNumber = 0;
class TChaos : public TCommand {
 public:
  void Execute() override {
    TModel* m = CurrentTModel();
    ++gChaosRuns;
    m->Position.x += 0.37f;
    m->Position.y -= 0.11f;
    if (gChaosRuns % 7 == 0) RemoveModel(m);
    if (gChaosRuns % 11 == 0) m->HitShape = static_cast<uint8_t>((m->HitShape + 1) % 5);
    if (gChaosRuns % 13 == 0) {
      TModel* copy = CloneModel(m);
      copy->RefId = ++gModelNumber;
      copy->Position.x += 0.5f;
      Activate(copy, ApplicationOf(m));
    }
  }
};

// Models are told apart by their number in RefId (addresses of destroyed models are reused).
int NumberOf(const TPelComponent* m) {
  return m ? m->RefId : -1;
}

struct SceneRun {
  std::vector<std::pair<int, int>> hits;  // OnHit runs: model number, LastHitBy number
  std::vector<std::string> finals;        // per live model: its fields after the last frame
};

// Builds a random scene in app from the seed and runs frames of update + collision step.
SceneRun RunRandomScene(TPelApplication* app, uint32_t seed, bool indexed, int modelsPerCategory) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0, 1);
  SceneRun run;
  gChaosRuns = 0;
  gModelNumber = 0;
  NumberedHitLog().clear();
  for (int category = 0; category < 3; ++category) {
    for (int i = 0; i < modelsPerCategory; ++i) {
      TModel* d = CreateComponent<TModel>(app->OwnedItems);
      d->Category = static_cast<uint8_t>(category);
      d->HitShape = static_cast<uint8_t>(unit(rng) < 0.9f ? unit(rng) * 5 : 5 + unit(rng) * 3);
      d->Position = {unit(rng) * 12, unit(rng) * 12, unit(rng) * 2 - 1};
      if (unit(rng) < 0.01f) d->Position.x = NAN;
      const float sign = unit(rng) < 0.05f ? -1.0f : 1.0f;
      d->HitBounds = {sign * (0.2f + unit(rng) * 2.5f), 0.2f + unit(rng) * 2.5f, 0.2f + unit(rng) * 2, 0};
      d->HitOffset = {unit(rng) - 0.5f, 0, 0};
      d->Rotation.z = unit(rng);
      d->Scale = {0.5f + unit(rng), 0.5f + unit(rng), 1};
      d->Velocity = {unit(rng) * 4 - 2, unit(rng) * 4 - 2, 0};
      CreateComponent<TLogHit>(d->OnHit);
      if (unit(rng) < 0.3f) CreateComponent<TChaos>(d->OnHit);
      if (unit(rng) < 0.5f) d->OnHit->Clear();  // half of them run nothing when hit
      TModel* copy = CloneModel(d);
      copy->RefId = ++gModelNumber;
      Activate(copy, app);
      if (unit(rng) < 0.1f) copy->Active = 0;
    }
  }
  TCollisionChecks* checks = CollisionChecksOf(app);
  checks->AddCheck(0, 1, 0);
  checks->AddCheck(1, 1, 0);
  checks->AddCheck(2, 0, 1);
  checks->AddCheck(2, 2, 1);
  checks->AddCheck(0, 0, 0);
  for (int frame = 0; frame < 4; ++frame) {
    app->Time = 0.25f * frame;
    app->Models->UpdateModels();
    if (indexed) {
      checks->RunChecks();
    } else {
      checks->RunChecksPlain();
    }
  }
  run.hits = NumberedHitLog();
  for (int32_t c = 0; c < app->Models->CategoryCount(); ++c) {
    TPelArrayList* list = app->Models->CategoryList(c);
    for (int32_t j = 0; j < list->Count; ++j) {
      auto* m = static_cast<TModel*>(list->GetItem(j));
      char line[512];
      std::snprintf(line, sizeof line, "%d %a %a %a %a %a %d %d %a %a %a %a", NumberOf(m), m->Position.x,
                    m->Position.y, m->Velocity.x, m->Velocity.y, m->ShapeTime, NumberOf(m->LastHitBy),
                    m->HitShape, m->WorldShape[0], m->WorldShape[1], m->WorldShape[2], m->WorldShape[3]);
      run.finals.push_back(line);
    }
  }
  return run;
}

TEST_F(SceneTest, BroadPhaseGivesThePlainWalksPairsInItsOrder) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const int perCategory = seed <= 8 ? 40 : 250;
    TPelApplication* plainApp = CreateComponent<TPelApplication>(nullptr);
    plainApp->FrameDelta = 0.05f;
    TPelApplication* indexedApp = CreateComponent<TPelApplication>(nullptr);
    indexedApp->FrameDelta = 0.05f;
    const SceneRun plain = RunRandomScene(plainApp, seed, false, perCategory);
    const SceneRun indexed = RunRandomScene(indexedApp, seed, true, perCategory);
    EXPECT_GT(plain.hits.size(), 20u);
    EXPECT_EQ(indexed.hits, plain.hits);
    EXPECT_EQ(indexed.finals, plain.finals);
    delete plainApp;
    delete indexedApp;
  }
}

}  // namespace
}  // namespace pel::test
