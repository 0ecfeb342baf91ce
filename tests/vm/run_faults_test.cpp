// Faults of running code that the checker cannot see before the run: each broken list of the table ends
// the process with status 1 and a message naming the component whose code faulted and the instruction,
// never with a signal (the same table runs under the sanitizers).
#include <functional>

#include "framework/labels.h"
#include "tests/vm/vm_fixture.h"
#include "vm/user_class.h"
#include "vm/variables.h"
#include "tests/support/platform_only.h"

namespace pel::test {
namespace {

// Runs its own code list again from inside it: runs nested without end.
class TExpRunAgain : public TExpBase {
 public:
  // pushes nothing; runs the list it belongs to once more
  void Execute(TExecEnv*) override { RunCode(ParentList); }
};

struct World {
  World() {
    body = CreateComponent<TTestBody>(nullptr);
    variable = CreateComponent<TDefineVariable>(nullptr);
    variable->ModelValue = body;
    array = CreateComponent<TDefineArray>(nullptr);
    array->DataType = dtInt;
    array->Size1 = 4;
    huge = CreateComponent<TDefineArray>(nullptr);
    huge->DataType = dtInt;
    huge->Dimensions = 1;
    huge->Size1 = 65536;
    huge->Size2 = 32768;
    library = CreateComponent<TPelLibrary>(nullptr);
    // f() = f(): no end.
    Code(library->Code).Frame(1).Call(library, 0).Return(true, false, 0);
  }
  ~World() {
    delete body;
    delete variable;
    delete array;
    delete huge;
    delete library;
  }
  // Pushes the component held by `variable` (its ModelValue, property 5).
  static void HeldComponent(Code& c, TDefineVariable* v) { c.PropertyAddress(v, 5).Misc(moLoad64); }
  TTestBody* body;
  TDefineVariable* variable;
  TDefineArray* array;
  TDefineArray* huge;
  TPelLibrary* library;
};

struct FaultCase {
  const char* Name;
  std::function<void(Code&, World&)> Build;
  const char* Message;  // after "PELPAK Error: Script code of TPelExpression "fault" (Expression), "
};

class RunFaultTest : public testing::TestWithParam<FaultCase> {
 protected:
  static void SetUpTestSuite() {
    RegisterVmClasses();
    ClassInfoOf<TTestBody>("TTestBody");
  }
};

TEST_P(RunFaultTest, EndsWithAFatalErrorNamingTheComponent) {
  World world;
  Script s;
  SetComponentLabel(s.Holder, "fault");
  Code c = s.code();
  GetParam().Build(c, world);
  const std::string expected =
      std::string("PELPAK Error: Script code of TPelExpression \"fault\" \\(Expression\\).* ") +
      GetParam().Message;
  EXPECT_EXIT(RunCode(s.list()), testing::ExitedWithCode(1), expected);
}

const FaultCase kFaults[] = {
    {"PopOfAnEmptyStack", [](Code& c, World&) { c.Misc(moDrop).End(); },
     "instruction 0 takes 1 value from a stack holding 0"},
    {"PropertyOfANullComponent", [](Code& c, World&) { c.PropertyValue(nullptr, 1).Misc(moDrop).End(); },
     "instruction 1 reads property number 1 of no component"},
    {"PropertyNumberTheClassLacks", [](Code& c, World& w) { c.PropertyValue(w.body, 42).Misc(moDrop).End(); },
     "instruction 1 reads property number 42 of a TTestBody, which has no such property"},
    {"PropertyNumberThatNamesNoPropertyOfAComponentOnTheStack",
     [](Code& c, World& w) {
       World::HeldComponent(c, w.variable);
       c.PropOffset(42).AddToPointer().Misc(moLoad32).Misc(moDrop).End();
     },
     "instruction 4 reads property number 42 of a TTestBody, which has no such property"},
    {"SetterOfANullComponent",
     [](Code& c, World&) { c.ConstI(1).LoadComponent(nullptr).ConstI(3).Misc(moCallSetter).End(); },
     "instruction 3 uses property number 3 of no component"},
    {"ArrayElementPastTheEnd",
     [](Code& c, World& w) {
       c.ConstI(4).LoadComponent(w.array).ArrayElement().Misc(moLoad32).Misc(moDrop).End();
     },
     "instruction 2 reaches element 4 of a TDefineArray of 4 elements"},
    {"ArrayElementBeforeTheStart",
     [](Code& c, World& w) {
       c.ConstI(-1).LoadComponent(w.array).ArrayElement().Misc(moLoad32).Misc(moDrop).End();
     },
     "instruction 2 reaches element -1 of a TDefineArray of 4 elements"},
    {"ElementOfNoArray",
     [](Code& c, World&) { c.ConstI(0).Misc(moPushNull).ArrayElement().Misc(moDrop).End(); },
     "instruction 2 uses no array"},
    {"VectorElementPastTheEnd",
     [](Code& c, World& w) { c.ConstI(3).PropertyAddress(w.body, 1).RawElement(dtVec3).Misc(moDrop).End(); },
     "instruction 4 reaches element 3 of a vector of 3"},
    {"MethodOfNoInstance", [](Code& c, World&) { c.Misc(moPushNull).VirtualCall(0).End(); },
     "instruction 1 calls method 0 of no instance"},
    {"RunsNestedWithoutEnd",
     [](Code& c, World&) {
       c.Add<TExpRunAgain>();
       c.End();
     },
     "runs nested in 200 other runs: components that run each other's code without end"},
};

INSTANTIATE_TEST_SUITE_P(Table, RunFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) { return info.param.Name; });

// Runaway recursion overflows the value stack inside the library, and a shape too large for any array
// stops at its first access: both name the component whose code or data it is.
TEST_F(RunFaultTest, StackOverflowAndOversizedShapeNameTheirComponents) {
  PEL_LINUX_ONLY("the expected messages are POSIX regular expressions");
  World world;
  Script s;
  s.code().Call(world.library, 0).End();
  EXPECT_EXIT(
      RunCode(s.list()), testing::ExitedWithCode(1),
      "PELPAK Error: Script code of TPelLibrary \\(Code\\), instruction [0-9]+ overflows the value stack");
  SetComponentLabel(world.huge, "grid");
  Script t;
  t.code().ConstI(0).ConstI(0).LoadComponent(world.huge).ArrayElement().Misc(moLoad32).Misc(moDrop).End();
  EXPECT_EXIT(
      RunCode(t.list()), testing::ExitedWithCode(1),
      "PELPAK Error: Script array TDefineArray \"grid\" has a shape of 65536 x 32768 x 0 elements of 4 "
      "bytes, more than the 2147483647 bytes an array can hold");
}

// The same property read met with a component of another class, whose property of that number lies
// elsewhere (TTestBody's Flag byte, TDefineVariable's StringValue): the cached offset would read the wrong
// memory.
TEST_F(RunFaultTest, ComponentOfAnotherClassThanTheFirstMet) {
  World world;
  Script s;
  SetComponentLabel(s.Holder, "fault");
  Code c = s.code();
  World::HeldComponent(c, world.variable);
  c.PropOffset(4).AddToPointer().Misc(moLoadByte).Misc(moDrop).End();
  RunCode(s.list());
  world.variable->ModelValue = world.variable;
  EXPECT_EXIT(
      RunCode(s.list()), testing::ExitedWithCode(1),
      "PELPAK Error: Script code of TPelExpression \"fault\" \\(Expression\\), instruction 4 reads property "
      "StringValue of a TDefineVariable where its code met a component of another class");
}

}  // namespace
}  // namespace pel::test
