// The code-list checker: a table of broken lists with the instruction and the problem each must report,
// sound lists (compiled shapes, library functions, branches that merge) that must pass, and the player's
// run path refusing a broken list with a message that names its component.
#include "vm/code_check.h"

#include <functional>

#include "framework/labels.h"
#include "tests/vm/vm_fixture.h"
#include "vm/variables.h"

namespace pel::test {
namespace {

class CodeCheckTest : public testing::Test {
 protected:
  // Runs once, before the suite's first test. TTestBody gets its class information here under the
  // name that the missing-property case expects to find in its message.
  static void SetUpTestSuite() {
    RegisterVmClasses();
    ClassInfoOf<TTestBody>("TTestBody");
  }
};

// One list to refuse: Build fills an empty code list, and the first problem found must have this
// Index, counted from 0, and contain Message. Message is a fragment, so it can stop before the
// numbers, as "is reached with" does.
struct BrokenCase {
  const char* Name;
  std::function<void(Code&, TTestBody*, TPelLibrary*)> Build;
  int32_t Index;
  const char* Message;
};

TEST_F(CodeCheckTest, BrokenListsReportTheirInstructionAndProblem) {
  // A branch offset counts from the following instruction: Always(5) at 0 aims at 0 + 1 + 5 = 6,
  // and Always(-3) at 1 aims at 1 + 1 - 3 = -1. In the merge case the jump at 2 reaches 2 + 1 + 1
  // = 4 with nothing on the stack, while the path through ConstI(7) gets there with one value. The
  // array case asks for 65536 * 32768 = 2147483648 elements, one more than INT32_MAX.
  const BrokenCase cases[] = {
      {"pop of an empty stack", [](Code& c, TTestBody*, TPelLibrary*) { c.Misc(moDrop).End(); }, 0,
       "takes 1 value from a stack holding 0"},
      {"operator short of an operand",
       [](Code& c, TTestBody*, TPelLibrary*) { c.ConstI(1).OpI(opIntAdd).Misc(moDrop).End(); }, 1,
       "takes 2 values from a stack holding 1"},
      {"branch past the end", [](Code& c, TTestBody*, TPelLibrary*) { c.Always(5).End(); }, 0,
       "branches to instruction 6, outside the code list of 2 instructions"},
      {"branch before the start", [](Code& c, TTestBody*, TPelLibrary*) { c.Always(0).Always(-3); }, 1,
       "branches to instruction -1"},
      {"no final return", [](Code& c, TTestBody*, TPelLibrary*) { c.ConstI(1).Misc(moDrop); }, 1,
       "runs past the last instruction"},
      {"value left under the return", [](Code& c, TTestBody*, TPelLibrary*) { c.ConstI(1).End(); }, 1,
       "returns with 1 value left above its return position"},
      {"frame dropped that was never built",
       [](Code& c, TTestBody*, TPelLibrary*) { c.ConstI(1).Misc(moDrop).Return(true, false, 0); }, 2,
       "drops a frame that was never built"},
      {"paths that disagree on the depth",
       [](Code& c, TTestBody*, TPelLibrary*) {
         // if (1 < 2) push 7; then the merge point sees one path with a value and one without.
         c.ConstI(1).ConstI(2).Jump(jcLess, 1).ConstI(7).Always(0).End();
       },
       4, "is reached with"},
      {"property number the class lacks",
       [](Code& c, TTestBody* body, TPelLibrary*) { c.PropertyValue(body, 42).Misc(moDrop).End(); }, 1,
       "reads property number 42 of a TTestBody, which has no such property"},
      {"local above the stack top",
       [](Code& c, TTestBody*, TPelLibrary*) { c.Frame(1).Load(3).Store(0).Return(true, true, 0); }, 1,
       "uses local slot 3 above the top of the stack"},
      {"local beneath the stack without a frame",
       [](Code& c, TTestBody*, TPelLibrary*) { c.Load(-1).Misc(moDrop).End(); }, 0,
       "uses local slot -1 beneath the bottom of the stack"},
      {"call past the library's code", [](Code& c, TTestBody*, TPelLibrary* lib) { c.Call(lib, 99).End(); },
       0, "calls entry 99 of a library code list of"},
      {"call with too few arguments on the stack",
       [](Code& c, TTestBody*, TPelLibrary* lib) { c.ConstI(1).Call(lib, 0).Misc(moDrop).End(); }, 1,
       "takes 2 values from a stack holding 1"},
      {"global past the library's block",
       [](Code& c, TTestBody*, TPelLibrary* lib) { c.Global(amLoad, 64, lib).Misc(moDrop).End(); }, 0,
       "uses global byte 64 of a block of 16 bytes"},
      {"array shape beyond any array",
       [](Code& c, TTestBody*, TPelLibrary*) { c.InitArray(1, dtFloat, 65536, 32768).Misc(moDrop).End(); }, 0,
       "creates an array of 2147483648 elements, which no array can hold"},
      {"a component that is not an instruction",
       [](Code& c, TTestBody*, TPelLibrary*) {
         c.Add<TDefineVariable>();
         c.End();
       },
       0, "is a TDefineVariable, which is not an instruction"},
  };
  TTestBody* body = CreateComponent<TTestBody>(nullptr);
  // f(a, b) = a + b: two arguments, one result.
  TPelLibrary* lib = CreateComponent<TPelLibrary>(nullptr);
  // The global case addresses byte 64, well past these 16, and its message quotes this size.
  lib->GlobalsSize = 16;
  // Arguments lie below the frame with the last one at -3, so a is at -4 and b at -3. The 2 in
  // Return is the argument count, which is why a call to entry 0 needs two values on the stack.
  Code(lib->Code).Frame(1).Load(-4).Load(-3).OpI(opIntAdd).Store(0).Return(true, true, 2);
  for (const BrokenCase& test : cases) {
    SCOPED_TRACE(test.Name);
    Script s;
    Code c = s.code();
    test.Build(c, body, lib);
    const std::vector<TCodeProblem> problems = CheckCodeList(s.list());
    // Ends the test on an empty result, because problems[0] below would read past the vector.
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems[0].Index, test.Index);
    EXPECT_NE(problems[0].Message.find(test.Message), std::string::npos) << problems[0].Message;
  }
  delete lib;
  delete body;
}

TEST_F(CodeCheckTest, SoundListsPass) {
  TTestBody* body = CreateComponent<TTestBody>(nullptr);
  TPelLibrary* lib = CreateComponent<TPelLibrary>(nullptr);
  // Two functions in one library: f(a, b) = a + b, and g(n) = n < 2 ? n : f(n, 1) with a branch that merges.
  Code lib0(lib->Code);
  lib0.Frame(1).Load(-4).Load(-3).OpI(opIntAdd).Store(0).Return(true, true, 2);
  // f takes up instructions 0 to 5, so g is 6, the entry number that Call needs.
  const int32_t g = lib0.Here();
  // The jump at 9 skips to 9 + 1 + 3 = 13, the call of f, when n >= 2. Otherwise n is stored and
  // Always(4) at 12 goes to 17, the shared Return. Both paths store into local 0 first, so they
  // merge at the same depth.
  lib0.Frame(1).Load(-3).ConstI(2).Jump(jcGreaterEqual, 3).Load(-3).Store(0).Always(4);
  lib0.Load(-3).ConstI(1).Call(lib, 0).Store(0).Return(true, true, 1);
  EXPECT_TRUE(CheckCodeList(lib->Code).empty());

  Script s;
  s.code().Frame(1).ConstI(5).Call(lib, g).Store(0);
  s.code().PropertyAddress(body, 1).ConstF(2).Assign4();
  s.code()
      .ConstI(0)
      .ConstI(1)
      .ConstI(2)
      .InitArray(2, dtInt, 2, 2, 2)
      .ArrayElement()
      .Misc(moLoad32)
      .Misc(moDrop);
  // The switch offsets are all 0, so its ways out meet at the Return that follows.
  s.code().ConstI(1).Switch(0, 1, 0, {0, 0}).Return(true, true, 0);
  for (const TCodeProblem& p : CheckCodeList(s.list())) ADD_FAILURE() << p.Index << ": " << p.Message;
  // The accepted list must also run: g(5) takes the branch to f(5, 1), which gives 5 + 1 = 6.
  EXPECT_EQ(RunCode(s.list()), 6u);
  EXPECT_EQ(body->X, 2.0f);
  delete lib;
  delete body;
}

TEST_F(CodeCheckTest, ArgumentsTheHostMustPassAreFoundAndCheckedWhenTheListRuns) {
  Script s;
  // Reads the host's one argument (local -3 under a frame) and returns it doubled.
  s.code().Frame(1).Load(-3).ConstI(2).OpI(opIntMul).Store(0).Return(true, true, 0);
  TCodeFacts facts;
  EXPECT_TRUE(CheckCodeList(s.list(), &facts).empty());
  // The checker infers the count from Load(-3), which reaches beneath the frame to a slot that the
  // list itself never pushes.
  EXPECT_EQ(facts.HostArguments, 1);
  TExecEnv env;
  InitEnv(&env);
  PushInt32(&env, 21);
  RunCode(s.list(), &env);
  // The argument and the result: two slots in use, so nothing is popped as the run's result.
  EXPECT_EQ(StackDepth(&env), 2);
  // Return was given 0 arguments to remove, so the host's 21 stays in slot 0 and the result 21 * 2
  // = 42 lies above it.
  EXPECT_EQ(env.Stack[0].Int, 21);
  EXPECT_EQ(env.Stack[1].Int, 42);
  // With no environment passed, the host supplies no argument. The exit happens in a child
  // process, and the text is a regular expression, hence the escaped parentheses.
  EXPECT_EXIT(RunCode(s.list()), testing::ExitedWithCode(1),
              "PELPAK Error: Script code of TPelExpression \\(Expression\\) reads 1 arguments from its host, "
              "which passed 0");
}

TEST_F(CodeCheckTest, TheRunRefusesABrokenListNamingItsComponentAndLabel) {
  Script s;
  // The label appears in quotes after the class name; the unlabelled holder in the previous test
  // is reported without one.
  SetComponentLabel(s.Holder, "tick");
  // The two constants and the add leave one value, 3, on the stack, so the End at instruction 3 is
  // the one reported.
  s.code().ConstI(1).ConstI(2).OpI(opIntAdd).End();
  EXPECT_EXIT(
      RunCode(s.list()), testing::ExitedWithCode(1),
      "PELPAK Error: Script code of TPelExpression \"tick\" \\(Expression\\), instruction 3 returns with 1 "
      "value left above its return position");
}

}  // namespace
}  // namespace pel::test
