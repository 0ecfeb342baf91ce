// Flow-control and utility commands: loops with a count and with a condition, conditions on the float
// truthiness rule, key handling with key positions and the hold delay, timers with their tick limits,
// content refresh and indirect calls.
#include "scene/flow_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/input.h"
#include "scene_fixture.h"
#include "vm/code_builder.h"

namespace pel::test {
namespace {

// A condition instruction for tests: pushes 1.0 while its countdown lasts, then 0.0.
int gCountdown = 0;
// The countdown drops on each evaluation, also on the one that yields 0.0. Set to 2 it gives 1.0,
// 1.0, 0.0 and stands at -1, so a test must set it again before the next run.
class TExpCountdown : public TExpBase {
 public:
  // pushes 1.0 and counts down while the countdown is positive, else pushes 0.0
  void Execute(TExecEnv* env) override { PushFloat(env, gCountdown-- > 0 ? 1.0f : 0.0f); }
};

// Code that yields the float value.
void YieldFloat(TPelComponentList* code, float value) {
  Code(code).Frame(1).ConstF(value).StoreAndReturnValue();
}

// The key functions are called without any object, so key state outlives a single test. It is
// cleared before and after each test; otherwise a key left down here would show up as held in the
// next one.
class FlowTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    BuildKeyMap();
    ClearKeyState();
    ClearFrameKeys();
  }
  void TearDown() override {
    ClearKeyState();
    ClearFrameKeys();
    SceneTest::TearDown();
  }
};

TEST_F(FlowTest, RepeatWithACount) {
  auto* repeat = Command<TRepeat>();
  auto* probe = Record(repeat->OnEachPass, "pass");
  (void)probe;
  // One command serves the three cases, so the zero rows also show that PassNumber starts over:
  // after the run of 3 it must read 0 again, and a negative Count gives 0, not -2.
  struct Case {
    int32_t count;
    int passes;
  };
  for (const Case& c : {Case{3, 3}, Case{0, 0}, Case{-2, 0}}) {
    SCOPED_TRACE(c.count);
    RecordLog().clear();
    repeat->Count = c.count;
    repeat->Execute();
    EXPECT_EQ(static_cast<int>(RecordLog().size()), c.passes);
    EXPECT_EQ(repeat->PassNumber, c.passes);
  }
}

TEST_F(FlowTest, RepeatWithAConditionRunsWhileItHoldsAndIgnoresTheCount) {
  auto* repeat = Command<TRepeat>();
  repeat->Count = 10;
  Record(repeat->OnEachPass, "pass");
  Code code(repeat->LoopCondition);
  code.Frame(1);
  code.Add<TExpCountdown>();
  code.StoreAndReturnValue();
  // With the countdown at 4 the condition yields 1.0 four times and 0.0 on the fifth evaluation,
  // which gives four passes although Count is 10. The 0 case shows that the condition is evaluated
  // before the first pass.
  for (int passes : {4, 0}) {
    SCOPED_TRACE(passes);
    RecordLog().clear();
    gCountdown = passes;
    repeat->Execute();
    EXPECT_EQ(static_cast<int>(RecordLog().size()), passes);
    EXPECT_EQ(repeat->PassNumber, passes);
  }
}

TEST_F(FlowTest, ConditionTakesZeroOfEitherSignAsFalse) {
  struct Case {
    const char* name;
    bool hasCode;
    float value;
    const char* ran;
  };
  // The rows follow a float comparison with zero: -0.0f equals 0.0f and takes the else list, while
  // NaN is unequal to everything and takes the then list. In the last row the value is unused,
  // since no code is built.
  const Case cases[] = {
      {"zero", true, 0.0f, "else"},
      {"negative zero", true, -0.0f, "else"},
      {"NaN", true, std::numeric_limits<float>::quiet_NaN(), "then"},
      {"one half", true, 0.5f, "then"},
      {"negative", true, -3.0f, "then"},
      {"no code", false, 0.0f, "else"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* condition = Command<TCondition>();
    Record(condition->ThenList, "then");
    Record(condition->ElseList, "else");
    if (c.hasCode) YieldFloat(condition->Expression, c.value);
    RecordLog().clear();
    condition->Execute();
    EXPECT_EQ(Tags(), std::vector<std::string>{c.ran});
  }
}

// Records the KeyPosition of the command whenever one of its lists runs.
class TPositionProbe : public TCommand {
 public:
  // The position is read at the moment the list runs, so a command that watches "AB" logs "press1"
  // for B. Reading it after Execute would show only what the last key left there.
  void Execute() override { Positions.push_back(Tag + std::to_string(Owner->KeyPosition)); }
  // Must be set before the first run, because Execute dereferences it without a check;
  // KeyPressWithProbes does so.
  TKeyPress* Owner = nullptr;
  std::string Tag;
  // Shared by the probes of one command, which is what makes the order between its three lists
  // visible. It also survives from test to test, so it is cleared before each measured step.
  static std::vector<std::string> Positions;
};
std::vector<std::string> TPositionProbe::Positions;

TKeyPress* KeyPressWithProbes(TPelComponentList* owner) {
  auto* key = CreateComponent<TKeyPress>(owner);
  const std::pair<TPelComponentList*, const char*> lists[] = {
      {key->WhileHeld, "held"}, {key->OnPress, "press"}, {key->OnRelease, "release"}};
  for (const auto& [list, tag] : lists) {
    auto* probe = CreateComponent<TPositionProbe>(list);
    probe->Owner = key;
    probe->Tag = tag;
  }
  return key;
}

// Keys is a plain char pointer, hence the cast. The texts passed here are string literals, so
// nothing may write through the result.
char* Text(const char* s) {
  return const_cast<char*>(s);
}

TEST_F(FlowTest, KeyPressRunsEachListPerWatchedKeyWithItsPosition) {
  TKeyPress* key = KeyPressWithProbes(app->OwnedItems2);
  key->Keys = Text("AB");
  TPositionProbe::Positions.clear();
  RecordKeyDown('A', false);
  RecordKeyDown('B', false);
  // The walk goes key by key, not list by list: both lists run for A at position 0 before B at
  // position 1 is looked at.
  key->Execute();
  EXPECT_EQ(TPositionProbe::Positions, (std::vector<std::string>{"held0", "press0", "held1", "press1"}));
  ClearFrameKeys();

  // Held on: only WhileHeld; then B comes up.
  TPositionProbe::Positions.clear();
  // A was not released, so it still counts as held after ClearFrameKeys, which dropped only its
  // press. B is up by the time of Execute and therefore reports its release without a held run.
  RecordKeyUp('B');
  key->Execute();
  EXPECT_EQ(TPositionProbe::Positions, (std::vector<std::string>{"held0", "release1"}));
}

TEST_F(FlowTest, KeyPressNamesTheArrowsByCharacterAndFallsBackToKeyCode) {
  struct Case {
    const char* keys;
    uint8_t keyCode;
    int virtualKey;
  };
  // The last row sets both fields: only the down arrow is pressed, never Z, so the expected runs
  // prove that Keys takes precedence over KeyCode.
  const Case cases[] = {{"^", 0, kVkUp}, {"", 'Q', 'Q'}, {"_", 'Z', kVkDown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TKeyPress* key = KeyPressWithProbes(app->OwnedItems2);
    key->Keys = Text(c.keys);
    key->KeyCode = c.keyCode;
    TPositionProbe::Positions.clear();
    RecordKeyDown(c.virtualKey, false);
    key->Execute();
    // Drops the press before the release is recorded, so the second Execute sees a release alone
    // and logs just "release0".
    ClearFrameKeys();
    RecordKeyUp(c.virtualKey);
    key->Execute();
    ClearFrameKeys();
    EXPECT_EQ(TPositionProbe::Positions, (std::vector<std::string>{"held0", "press0", "release0"}));
  }
  // Neither keys nor a code: nothing is watched.
  TKeyPress* none = KeyPressWithProbes(app->OwnedItems2);
  TPositionProbe::Positions.clear();
  // Key number 0 goes down on purpose: an unset KeyCode is also 0 and must not be taken for a
  // watched key.
  RecordKeyDown(0, false);
  none->Execute();
  EXPECT_TRUE(TPositionProbe::Positions.empty());
}

TEST_F(FlowTest, KeyPressHoldDelaySilencesEverythingAfterAHeldFiring) {
  TKeyPress* key = KeyPressWithProbes(app->OwnedItems2);
  key->Keys = Text("AB");
  // Timeline with this delay: a firing at 0.1, silence at 0.4 (0.3 later), and firing again at 0.7
  // (0.6 later).
  key->HoldDelay = 0.5f;
  // No firing yet: a key pressed at the very start of the program is seen at once.
  app->Time = 0.1f;
  RecordKeyDown('A', false);
  TPositionProbe::Positions.clear();
  key->Execute();
  EXPECT_EQ(TPositionProbe::Positions, (std::vector<std::string>{"held0", "press0"}));
  EXPECT_EQ(key->LastFireTime, 0.1f);
  ClearFrameKeys();

  // Within the delay: B going down and A coming up are not seen.
  app->Time = 0.4f;
  RecordKeyDown('B', false);
  RecordKeyUp('A');
  TPositionProbe::Positions.clear();
  key->Execute();
  EXPECT_TRUE(TPositionProbe::Positions.empty());
  // The press of B and the release of A are dropped here without having been seen. That is why the
  // run at 0.7 gives "held1" only, with no "press1" and no "release0".
  ClearFrameKeys();

  // After it, B (still held) fires again.
  app->Time = 0.7f;
  key->Execute();
  EXPECT_EQ(TPositionProbe::Positions, std::vector<std::string>{"held1"});
}

TEST_F(FlowTest, TimerTickLimits) {
  // A limit of n gives n + 1 firings: 0 fires once and 2 fires three times. A negative limit never
  // finishes, so the ten seconds hold ten firings.
  struct Case {
    int32_t tickLimit;
    int firings;
  };
  // Ten seconds of 0.25 s frames on a one-second timer.
  for (const Case& c : {Case{0, 1}, Case{2, 3}, Case{-1, 10}}) {
    SCOPED_TRACE(c.tickLimit);
    auto* timer = Command<TPelTimer>();
    timer->Interval = 1.0f;
    timer->TickLimit = c.tickLimit;
    Record(timer->OnTick, "tick");
    // 0.25 is exact in binary, so four frames add up to exactly one second and the firing frames
    // can be compared without a tolerance.
    app->FrameDelta = 0.25f;
    RecordLog().clear();
    std::vector<int> firedAt;
    for (int frame = 1; frame <= 40; ++frame) {
      const size_t before = RecordLog().size();
      timer->Execute();
      if (RecordLog().size() > before) firedAt.push_back(frame);
    }
    ASSERT_EQ(static_cast<int>(firedAt.size()), c.firings);
    // The first firing comes after one second of accumulated time, the next ones every second.
    for (int k = 0; k < c.firings; ++k) EXPECT_EQ(firedAt[k], 4 * (k + 1));
    EXPECT_EQ(timer->Finished != 0, c.tickLimit >= 0);
  }
}

TEST_F(FlowTest, TimerFiresAtMostOncePerExecutionAndNotWithoutAnInterval) {
  auto* timer = Command<TPelTimer>();
  timer->Interval = 0.1f;
  Record(timer->OnTick, "tick");
  // Each frame spans three whole intervals, yet one execution fires once and takes off one
  // interval: after three executions 1.05 - 0.3 = 0.75 is left.
  app->FrameDelta = 0.35f;
  for (int i = 0; i < 3; ++i) timer->Execute();
  EXPECT_EQ(RecordLog().size(), 3u);
  // The remainder carries over.
  EXPECT_NEAR(timer->ElapsedSince, 3 * 0.35f - 3 * 0.1f, 1e-5f);

  auto* off = Command<TPelTimer>();
  Record(off->OnTick, "off");
  RecordLog().clear();
  for (int i = 0; i < 3; ++i) off->Execute();
  EXPECT_TRUE(RecordLog().empty());
  // Without an interval the time is not even accumulated.
  EXPECT_EQ(off->ElapsedSince, 0.0f);
}

// Counts its updates and shows whether it was marked changed first.
class TRefreshProbe : public TPelComponent {
 public:
  void Update() override {
    ++Updates;
    // Dirty is sampled inside Update, so the test can tell that the marking came before the update
    // and not after it.
    SawDirty = Dirty != 0;
  }
  int Updates = 0;
  bool SawDirty = false;
};

TEST_F(FlowTest, RefreshContentMarksTheComponentAndItsOwnersChangedAndUpdatesIt) {
  auto* content = CreateComponent<TRefreshProbe>(app->Assets);
  // Both flags are reset after the content was created, so the values of 1 checked below can come
  // only from the refresh.
  app->Dirty = 0;
  app->Assets->Dirty = 0;
  auto* refresh = Command<TRefreshContent>();
  refresh->Execute();  // no component: nothing
  refresh->Component = content;
  refresh->Execute();
  EXPECT_EQ(content->Updates, 1);
  EXPECT_TRUE(content->SawDirty);
  EXPECT_EQ(app->Assets->Dirty, 1);
  EXPECT_EQ(app->Dirty, 1);
}

TEST_F(FlowTest, CallComponentExecutesACommandAndIgnoresAnythingElse) {
  auto* target = Command<TRecord>();
  target->Tag = InternTag("called");
  auto* call = Command<TCallComponent>();
  call->Execute();
  call->Component = target;
  call->Execute();
  // The probe is a component but not a command, and its zero update count shows that the call does
  // not fall back to updating it.
  auto* notACommand = CreateComponent<TRefreshProbe>(app->OwnedItems);
  call->Component = notACommand;
  call->Execute();
  EXPECT_EQ(Tags(), std::vector<std::string>{"called"});
  EXPECT_EQ(notACommand->Updates, 0);
}

TEST_F(FlowTest, CallsThatCallEachOtherWithoutEndAreAFatalErrorNotAStackOverflow) {
  auto* first = Command<TCallComponent>();
  auto* second = Command<TCallComponent>();
  first->Component = second;
  second->Component = first;
  // The statement runs in a child process, so its exit with code 1 does not end the test program.
  // The expected text is matched as a pattern against the error output.
  EXPECT_EXIT(
      first->Execute(), testing::ExitedWithCode(1),
      "PELPAK Error: TCallComponent calls TCallComponent nested in 4096 other calls: components that call "
      "each other without end");
}

TEST_F(FlowTest, RepeatAndConditionUpdateTheirLists) {
  auto* repeat = Command<TRepeat>();
  auto* inRepeat = CreateComponent<TRefreshProbe>(repeat->OnEachPass);
  auto* condition = Command<TCondition>();
  auto* inThen = CreateComponent<TRefreshProbe>(condition->ThenList);
  auto* inElse = CreateComponent<TRefreshProbe>(condition->ElseList);
  // Neither loop count nor expression is set: updating reaches the list contents whatever the
  // commands would run, including both branches of the condition.
  repeat->Update();
  condition->Update();
  EXPECT_EQ(inRepeat->Updates, 1);
  EXPECT_EQ(inThen->Updates, 1);
  EXPECT_EQ(inElse->Updates, 1);
}

}  // namespace
}  // namespace pel::test
