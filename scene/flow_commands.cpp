#include "scene/flow_commands.h"

#include <algorithm>
#include <string>

#include "application/application.h"
#include "framework/fatal.h"
#include "framework/text.h"
#include "platform/input.h"
#include "vm/code_check.h"
#include "vm/exec_env.h"

namespace pel {

namespace {

bool IsTrue(TPelComponentList* code) {
  // NaN compares unequal to zero and so counts as true; -0.0 compares equal and is false.
  return RunCodeFloat(code) != 0.0f;
}

float ApplicationTime(TPelComponent* component) {
  TPelApplication* app = ApplicationOf(component);
  return app ? app->Time : 0.0f;
}

bool Contains(const std::vector<int>& codes, int code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

// ---- TRepeat ----

void TRepeat::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Count, ptInteger);
  PEL_PROPERTY(list, OnEachPass, ptComponentList);
  PEL_PROPERTY(list, LoopCondition, ptExpression);
  PEL_PROPERTY(list, PassNumber, ptInteger)->MakeTransient();
}

void TRepeat::Execute() {
  PassNumber = 0;
  if (LoopCondition->Count > 0) {
    while (IsTrue(LoopCondition)) {
      OnEachPass->RunList();
      ++PassNumber;
    }
    return;
  }
  // The count is read once, before the first pass.
  const int32_t count = Count;
  for (int32_t i = 0; i < count; ++i) {
    OnEachPass->RunList();
    ++PassNumber;
  }
}

void TRepeat::Update() {
  OnEachPass->UpdateList();
}

// ---- TCondition ----

void TCondition::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Expression, ptExpression);
  PEL_PROPERTY(list, ThenList, ptComponentList);
  PEL_PROPERTY(list, ElseList, ptComponentList);
}

void TCondition::Execute() {
  if (IsTrue(Expression)) {
    ThenList->RunList();
  } else {
    ElseList->RunList();
  }
}

void TCondition::Update() {
  ThenList->UpdateList();
  ElseList->UpdateList();
}

// ---- TKeyPress ----

void TKeyPress::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Keys, ptString)->MakeHeapRoot();
  PEL_PROPERTY(list, KeyCode, ptByte);
  PEL_PROPERTY(list, HoldDelay, ptFloat);
  PEL_PROPERTY(list, WhileHeld, ptComponentList);
  PEL_PROPERTY(list, OnRelease, ptComponentList);
  PEL_PROPERTY(list, OnPress, ptComponentList);
  PEL_PROPERTY(list, KeyPosition, ptInteger)->MakeTransient();
}

void TKeyPress::Execute() {
  const char single[2] = {static_cast<char>(KeyCode), 0};
  const char* keys = Keys && Keys[0] ? Keys : single;
  // The delay follows a held-key firing; before the first one keys are watched from the very start.
  if (HasFired && LastFireTime + HoldDelay > ApplicationTime(this)) return;
  // A list that assigns Keys changes the next execution: the old text lives until the frame's collection.
  const int32_t length = StrLen(keys);
  for (int32_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(keys[i]);
    KeyPosition = i;
    if (IsKeyDown(c)) {
      WhileHeld->RunList();
      LastFireTime = ApplicationTime(this);
      HasFired = true;
    }
    const int code = KeyMap[c];
    if (Contains(KeysPressed, code)) OnPress->RunList();
    if (Contains(KeysReleased, code)) OnRelease->RunList();
  }
}

// ---- TRefreshContent ----

void TRefreshContent::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Component, ptComponentRef);
}

void TRefreshContent::Execute() {
  if (!Component) return;
  Change(Component);
  Component->Update();
}

// ---- TPelTimer ----

void TPelTimer::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, OnTick, ptComponentList);
  PEL_PROPERTY(list, Interval, ptFloat);
  PEL_PROPERTY(list, TickLimit, ptInteger)->SetDefaultInt(-1);
  PEL_PROPERTY(list, ElapsedSince, ptFloat)->MakeTransient();
}

void TPelTimer::Execute() {
  if (Interval == 0 || Finished) return;
  TPelApplication* app = ApplicationOf(this);
  ElapsedSince += app ? app->FrameDelta : 0.0f;
  if (ElapsedSince < Interval) return;
  // The remainder carries over; a long frame still fires only once.
  ElapsedSince -= Interval;
  OnTick->RunList();
  if (TickLimit == -1) return;
  ++FireCount;
  Finished = FireCount > TickLimit ? 1 : 0;
}

// ---- TCallComponent ----

void TCallComponent::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Component, ptComponentRef);
}

namespace {
// Calls nested in one another on this thread; a chain that calls back into itself would otherwise run
// until the native stack overflows.
thread_local int gCallDepth = 0;
constexpr int kMaxCallDepth = 4096;
}  // namespace

void TCallComponent::Execute() {
  if (!Component) return;
  TCommand* command = Component->AsCommand();
  if (!command) return;
  if (gCallDepth >= kMaxCallDepth) {
    FatalError((DescribeComponent(this) + " calls " + DescribeComponent(Component) + " nested in " +
                std::to_string(kMaxCallDepth) + " other calls: components that call each other without end")
                   .c_str());
  }
  ++gCallDepth;
  command->Execute();
  --gCallDepth;
}

}  // namespace pel
