// Animators: a simple animator's values over time against its curve (linear, eased, ping-pong, repeats,
// start delay, begin modes), starting at once and staying stopped, groups stopping by their animators or
// by their own duration, and the two commands.
#include "scene/animators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene_fixture.h"
#include "vm/code_builder.h"

namespace pel::test {
namespace {

class AnimatorTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    target = CreateComponent<TModel>(app->OwnedItems);
  }
  // An animator of target's Position.x, from 0 to 10 over 2 seconds, in the application's tree.
  TAnimatorSimple* Simple() {
    auto* a = CreateComponent<TAnimatorSimple>(app->OwnedItems);
    a->Duration = 2;
    a->EndValue = 10;
    Code(a->Target).Frame(1).PropertyAddress(target, 9).StoreAndReturnValue();
    return a;
  }
  // The target after each of count updates (FrameDelta 0.5); NaN is put there first, so an update that
  // writes nothing shows as NaN.
  std::vector<float> Updates(TAnimatorBase* animator, int count) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
      target->Position.x = NAN;
      animator->Update();
      values.push_back(target->Position.x);
    }
    return values;
  }
  static void ExpectValues(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      if (std::isnan(want[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << got[i];
      } else {
        EXPECT_FLOAT_EQ(got[i], want[i]);
      }
    }
  }
  TModel* target = nullptr;
};

TEST_F(AnimatorTest, LinearRunPingPongAndRepeatsFollowTheCurve) {
  const float none = NAN;
  struct Case {
    const char* name;
    uint8_t pingPong;
    int32_t repeatLimit;
    int updates;
    std::vector<float> values;
  };
  const std::vector<Case> cases = {
      // The stopping update applies the end value once more; then nothing is written.
      {"forward", 0, 0, 7, {2.5f, 5, 7.5f, 10, 10, none, none}},
      {"ping-pong", 255, 0, 11, {2.5f, 5, 7.5f, 10, 10, 7.5f, 5, 2.5f, 0, 0, none}},
      {"ping-pong repeated", 255, 1, 21, {2.5f, 5,    7.5f, 10, 10,   7.5f, 5,    2.5f, 0, 0,   2.5f,
                                          5,    7.5f, 10,   10, 7.5f, 5,    2.5f, 0,    0, none}},
      {"repeated", 0, 2, 16, {2.5f, 5, 7.5f, 10, 0, 2.5f, 5, 7.5f, 10, 0, 2.5f, 5, 7.5f, 10, 10, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAnimatorSimple* a = Simple();
    a->PingPong = c.pingPong;
    a->RepeatLimit = c.repeatLimit;
    target->Position.x = 99;
    a->Start();
    EXPECT_EQ(target->Position.x, 0.0f);  // BeginMode 0 writes BeginValue at the start
    ExpectValues(Updates(a, c.updates), c.values);
    EXPECT_TRUE(a->HasFinished);
    EXPECT_FALSE(a->IsActive);
  }
}

TEST_F(AnimatorTest, EasedDelayedAndBeginModes) {
  TAnimatorSimple* eased = Simple();
  eased->Eased = 255;
  eased->Start();
  ExpectValues(Updates(eased, 4), {1.5625f, 5, 8.4375f, 10});

  TAnimatorSimple* delayed = Simple();
  delayed->StartDelay = 1;
  delayed->Start();
  // Nothing during the first second; the run starts at local time 1.
  ExpectValues(Updates(delayed, 4), {NAN, 0, 2.5f, 5});

  TAnimatorSimple* captured = Simple();
  captured->BeginMode = 1;
  target->Position.x = 4;
  captured->Start();
  EXPECT_EQ(captured->StartValue, 4.0f);
  EXPECT_EQ(target->Position.x, 4.0f);
  ExpectValues(Updates(captured, 2), {5.5f, 7});
  // BeginMode 2 keeps the start value of the previous run.
  captured->BeginMode = 2;
  target->Position.x = -50;
  captured->Start();
  EXPECT_EQ(captured->StartValue, 4.0f);
  ExpectValues(Updates(captured, 1), {5.5f});
}

TEST_F(AnimatorTest, StartAtOnceStartsOnceAndGroupsStop) {
  TAnimatorSimple* once = Simple();
  once->StartAtOnce = 255;
  once->Duration = 0.5f;
  target->Position.x = 3;
  once->Update();  // starts: writes BeginValue, the clock moves from the next update
  EXPECT_EQ(target->Position.x, 0.0f);
  ExpectValues(Updates(once, 3), {10, 10, NAN});
  EXPECT_TRUE(once->HasFinished);

  // A group without a duration stops on the update after all of its animators finished.
  auto* group = CreateComponent<TAnimatorGroup>(app->OwnedItems);
  auto* child = CreateComponent<TAnimatorSimple>(group->Animations);
  child->Duration = 1;
  child->EndValue = 10;
  Code(child->Target).Frame(1).PropertyAddress(target, 9).StoreAndReturnValue();
  Record(group->OnStart, "start");
  Record(group->OnFinish, "finish");
  group->Start();
  ExpectValues(Updates(group, 3), {5, 10, 10});
  EXPECT_TRUE(child->HasFinished);
  EXPECT_EQ(Tags(), (std::vector<std::string>{"start", "finish"}));
  EXPECT_TRUE(group->HasFinished);

  // An empty group never stops by itself; one with a duration stops its animators when it ends.
  auto* empty = CreateComponent<TAnimatorGroup>(app->OwnedItems);
  empty->Start();
  for (int i = 0; i < 10; ++i) empty->Update();
  EXPECT_TRUE(empty->IsActive);
  group->Duration = 1;
  child->Duration = 4;
  RecordLog().clear();
  group->Start();
  ExpectValues(Updates(group, 3), {1.25f, 2.5f, NAN});
  EXPECT_TRUE(child->HasFinished);
  EXPECT_EQ(Tags(), (std::vector<std::string>{"start", "finish"}));
}

TEST_F(AnimatorTest, CommandsStartAnimatorsAndFollowThePointer) {
  TAnimatorSimple* a = Simple();
  auto* start = Command<TStartAnimator>();
  start->Execute();  // no animator: nothing
  start->Animator = a;
  start->Execute();
  EXPECT_TRUE(a->IsActive);

  auto* follow = Command<TMouseModelController>();
  follow->ScaleX = 4;
  follow->ScaleY = 2;
  app->PointerPosition = {0.5f, -1, 0};
  target->Position = {1, 1, 3};
  target->Velocity = {0, 0, 9};
  follow->Execute();  // no current model: nothing
  EXPECT_EQ(target->Velocity.x, 0.0f);
  SetCurrentModel(target);
  follow->Execute();
  EXPECT_FLOAT_EQ(target->Velocity.x, 10);
  EXPECT_FLOAT_EQ(target->Velocity.y, -30);
  EXPECT_EQ(target->Velocity.z, 9.0f);
}

}  // namespace
}  // namespace pel::test
