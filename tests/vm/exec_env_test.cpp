// The run loop, host-pushed arguments, frames, locals, user calls and returns, on both run paths.
#include "vm/exec_env.h"

#include <thread>

#include "tests/vm/vm_fixture.h"
#include "vm/library.h"

namespace pel::test {
namespace {

class RunLoopTest : public VmTest {};
PEL_BOTH_PATHS(RunLoopTest);

TEST_P(RunLoopTest, EmptyListRunsNothingAndLeavesTheEnvironment) {
  Script s;
  TExecEnv env;
  InitEnv(&env);
  PushInt32(&env, 7);
  env.CodePos = reinterpret_cast<TPelComponent**>(&env);
  EXPECT_EQ(Run(s.list(), &env), 0u);
  EXPECT_EQ(StackDepth(&env), 1);
  EXPECT_EQ(env.FramePointer, 0);
  EXPECT_EQ(env.CodePos, reinterpret_cast<TPelComponent**>(&env));
}

TEST_P(RunLoopTest, FrameValueReturnYieldsLocalZeroAndEmptiesTheStack) {
  Script s;
  s.code().Frame(1).ConstI(5).Store(0).Misc(moNothing).Return(true, true, 0);
  TExecEnv env;
  InitEnv(&env);
  EXPECT_EQ(Run(s.list(), &env) & 0xFFFFFFFFu, 5u);
  EXPECT_EQ(StackDepth(&env), 0);
  EXPECT_EQ(env.FramePointer, 0);
}

TEST(RunCodeTest, FloatAndPointerResults) {
  RegisterVmClasses();
  Script f;
  f.code().Frame(1).ConstF(0.25f).ConstF(4.0f).OpF(opFloatMul).StoreAndReturnValue();
  EXPECT_EQ(RunCodeFloat(f.list()), 1.0f);
  auto* body = CreateComponent<TTestBody>(nullptr);
  Script p;
  p.code().Frame(1).PropertyAddress(body, 2).StoreAndReturnValue();
  EXPECT_EQ(RunCodePointer(p.list()), &body->VX);
  Script empty;
  EXPECT_EQ(RunCodeFloat(empty.list()), 0.0f);
  EXPECT_EQ(RunCodePointer(empty.list()), nullptr);
  delete body;
}

TEST_P(RunLoopTest, StatementListEndsWithEmptyStack) {
  Script s;
  auto* body = CreateComponent<TTestBody>(nullptr);
  s.code().PropertyAddress(body, 1).ConstF(2.5f).Assign4().End();
  TExecEnv env;
  InitEnv(&env);
  Run(s.list(), &env);
  EXPECT_EQ(StackDepth(&env), 0);
  EXPECT_EQ(body->X, 2.5f);
  delete body;
}

TEST_P(RunLoopTest, ExpressionCommandRunsItsCodeFromARunList) {
  auto* body = CreateComponent<TTestBody>(nullptr);
  auto* expression = CreateComponent<TPelExpression>(body->Items);
  Code(expression->Expression)
      .PropertyAddress(body, 3)
      .PropertyValue(body, 3)
      .ConstI(5)
      .OpI(opIntAdd)
      .Assign4()
      .End();
  body->Items->RunList();
  body->Items->RunList();
  EXPECT_EQ(body->Count, 10);
  delete body;
}

TEST_P(RunLoopTest, HostArgumentsStayInPlaceBetweenRuns) {
  // One argument slot: the run ends with one slot in use, which is popped as the result.
  Script one;
  one.code().Load(0).ConstI(1).OpI(opIntAdd).Store(0).End();
  TExecEnv env;
  InitEnv(&env);
  PushInt32(&env, 41);
  EXPECT_EQ(Run(one.list(), &env) & 0xFFFFFFFFu, 42u);
  EXPECT_EQ(StackDepth(&env), 0);

  // Two argument slots: nothing is popped and the host may run again with changed arguments.
  Script two;
  two.code().Load(0).Load(1).OpF(opFloatMul).Store(1).End();
  InitEnv(&env);
  PushFloat(&env, 3.0f);
  PushFloat(&env, 0.0f);
  for (float x : {1.0f, 2.0f, 4.0f}) {
    env.Stack[1].Float = x;
    EXPECT_EQ(Run(two.list(), &env), 0u);
    ASSERT_EQ(StackDepth(&env), 2);
    EXPECT_EQ(env.Stack[1].Float, 3.0f * x);
  }
}

TEST_P(RunLoopTest, JumpOffsetZeroContinuesAndMinusOneRepeatsItself) {
  Script s;
  // Pairs are compared from the top: 1 < 2, 3 < 4 and 5 < 6 branch back onto the jump, 8 < 7 does not.
  s.code().Frame(1).ConstI(8).ConstI(7).ConstI(5).ConstI(6).ConstI(3).ConstI(4).ConstI(1).ConstI(2);
  int32_t jump = s.code().Here();
  s.code().Jump(jcLess, -1).Always(0).ConstI(99).Store(0).Return(true, true, 0);
  ASSERT_EQ(jump, 9);
  if (GetParam().Run == kCompiledPath.Run) {
    // Each pass back onto the jump leaves two values fewer: the checker refuses the list before it runs.
    EXPECT_EXIT(Run(s.list()), testing::ExitedWithCode(1),
                "instruction 9 is reached with 10 values on the stack on one path and 8 on another");
    return;
  }
  EXPECT_EQ(RunInt(s.list()), 99);
}

TEST_P(RunLoopTest, ReturnsValueDropsArgumentsAndResultLandsOnTop) {
  TPelLibrary* lib = CreateComponent<TPelLibrary>(nullptr);
  // f(a, b, c) = a * 100 + b * 10 + c: argument k of 3 is at local slot k - 5.
  Code(lib->Code)
      .Frame(1)
      .Load(-5)
      .ConstI(100)
      .OpI(opIntMul)
      .Load(-4)
      .ConstI(10)
      .OpI(opIntMul)
      .OpI(opIntAdd)
      .Load(-3)
      .OpI(opIntAdd)
      .Store(0)
      .Return(true, true, 3);
  // g(address, value) returns nothing: it stores value through the address; it has a frame with no locals.
  int32_t g = lib->Code->Count;
  Code(lib->Code).Frame(0).Load(-4).Load(-3).AssignPointer().Return(true, false, 2);
  Script s;
  s.code().Frame(2).ConstI(1).ConstI(2).ConstI(3).Call(lib, 0).Store(0);
  s.code().LocalAddress(1).ConstI(77).Call(lib, g);
  s.code().Load(1).Load(0).OpI(opIntAdd).StoreAndReturnValue();
  TExecEnv env;
  InitEnv(&env);
  EXPECT_EQ(Run(s.list(), &env) & 0xFFFFFFFFu, 200u);
  EXPECT_EQ(StackDepth(&env), 0);
  delete lib;
}

TEST_P(RunLoopTest, RunawayRecursionIsAFatalError) {
  TPelLibrary* lib = CreateComponent<TPelLibrary>(nullptr);
  Code(lib->Code).Frame(1).Call(lib, 0).Return(true, false, 0);
  Script s;
  s.code().Call(lib, 0).End();
  EXPECT_EXIT(Run(s.list()), testing::ExitedWithCode(1), "overflows the value stack");
  // A call without a frame is caught as well.
  TPelLibrary* bare = CreateComponent<TPelLibrary>(nullptr);
  Code(bare->Code).ConstI(1).Call(bare, 0).Misc(moDrop).End();
  Script t;
  t.code().Call(bare, 0).End();
  EXPECT_EXIT(Run(t.list()), testing::ExitedWithCode(1), "overflows the value stack");
  delete lib;
  delete bare;
}

TEST_P(RunLoopTest, RecursiveUserFunction) {
  TPelLibrary* lib = CreateComponent<TPelLibrary>(nullptr);
  // fib(n): n < 2 ? n : fib(n - 1) + fib(n - 2)
  Code c(lib->Code);
  c.Frame(1).Load(-3).ConstI(2);
  int32_t test = c.Here();
  c.Jump(jcGreaterEqual, 0).Load(-3).Store(0);
  int32_t skip = c.Here();
  c.Always(0);
  c.Patch(test, c.Here());
  c.Load(-3).ConstI(1).OpI(opIntSub).Call(lib, 0).Load(-3).ConstI(2).OpI(opIntSub).Call(lib, 0);
  c.OpI(opIntAdd).Store(0);
  c.Patch(skip, c.Here());
  c.Return(true, true, 1);
  Script s;
  s.code().Frame(1).ConstI(20).Call(lib, 0).StoreAndReturnValue();
  EXPECT_EQ(RunInt(s.list()), 6765);
  delete lib;
}

}  // namespace
}  // namespace pel::test
