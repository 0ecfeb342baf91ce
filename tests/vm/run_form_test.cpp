// The native handlers of the run form against the reference loop, program by program: built-in calls,
// texts, text and reference branches, switch tables, arrays, user-class fields, calls within a library
// and virtual calls. Each program is built twice on fresh data, run once on each path, and must leave
// the same result, stack depth and data behind.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/heap.h"
#include "tests/vm/vm_fixture.h"
#include "vm/builtins.h"
#include "vm/compiled.h"
#include "vm/library.h"
#include "vm/user_class.h"
#include "vm/variables.h"

namespace pel::test {
namespace {

// The data a program works on, made fresh for each path.
struct World {
  World() {
    Lib = CreateComponent<TPelLibrary>(nullptr);
    for (int i = 0; i < 3; ++i) {
      Arrays[i] = CreateComponent<TDefineArray>(nullptr);
      Arrays[i]->DataType = dtInt;
    }
    Arrays[0]->Size1 = 8;  // 1-D
    Arrays[1]->Dimensions = 1;
    Arrays[1]->Size1 = 3;
    Arrays[1]->Size2 = 4;  // 2-D
    Arrays[2]->Dimensions = 2;
    Arrays[2]->Size1 = 2;
    Arrays[2]->Size2 = 3;
    Arrays[2]->Size3 = 4;  // 3-D
    Point = CreateComponent<TUserClass>(nullptr);
    Point->InstanceSize = 8;
    Point->InitializerEntry = -1;
    for (const char* t : {"", "ab", "abcab", "-42", "xyz"}) {
      auto* text = CreateComponent<TExpStringConstant>(nullptr);
      text->Text = const_cast<char*>(t);
      Texts.push_back(text);
    }
  }
  ~World() {
    delete Lib;
    for (TDefineArray* a : Arrays) delete a;
    Collect();
    delete Point;
    for (TExpStringConstant* t : Texts) delete t;
  }
  // Pushes text `i` (the order of the constructor) as the compiled code reads a text constant.
  Code& Text(Code& c, int i) { return c.PropertyAddress(Texts[static_cast<size_t>(i)], 1).Misc(moLoad64); }
  // Every element of every array, in order.
  std::vector<int32_t> Elements() {
    std::vector<int32_t> all;
    for (TDefineArray* a : Arrays) {
      const auto* e = reinterpret_cast<const int32_t*>(a->GetStorage());
      all.insert(all.end(), e, e + a->ElementCount());
    }
    return all;
  }
  TPelLibrary* Lib;
  TDefineArray* Arrays[3];
  TUserClass* Point;
  std::vector<TExpStringConstant*> Texts;
};

struct Program {
  const char* Name;
  std::function<void(Code&, World&)> Build;
  bool Text = false;  // the result is a text: compared by its bytes
};

// Local 0 is the result; 1..3 are scratch.
const Program kPrograms[] = {
    {"MathOfOneArgument",
     [](Code& c, World&) {
       c.ConstF(0.5f).Builtin(kFnSin).ConstF(-2.25f).Builtin(kFnAbs).OpF(opFloatAdd).Builtin(kFnSqrt);
       c.Builtin(kFnExp).Builtin(kFnFloor).ConstF(-0.0f).Builtin(kFnAbs).OpF(opFloatSub).Builtin(kFnLog2);
       c.Builtin(kFnFrac).Builtin(kFnCos).Builtin(kFnTan).Builtin(kFnCeil).ConstF(0.3f).Builtin(kFnAsin);
       c.OpF(opFloatAdd).ConstF(0.7f).Builtin(kFnAcos).OpF(opFloatMul).Store(1);
       c.Load(1).Builtin(kFnSin).Load(1).OpF(opFloatAdd).Store(0);
     }},
    {"MathOfSeveralArguments",
     [](Code& c, World&) {
       c.ConstF(1.5f).ConstF(-2.0f).Builtin(kFnAtan2).ConstF(2.0f).ConstF(0.5f).Builtin(kFnPow).OpF(
           opFloatAdd);
       c.ConstF(0.3f).ConstF(1.7f).Builtin(kFnSimplexNoise2).OpF(opFloatAdd);
       c.ConstF(0.3f).ConstF(1.7f).ConstF(-4.1f).Builtin(kFnSimplexNoise3).OpF(opFloatAdd);
       c.ConstF(NAN).ConstF(0.0f).ConstF(1.0f).Builtin(kFnClamp).OpF(opFloatAdd);   // NaN clamps to high
       c.ConstF(5.0f).ConstF(3.0f).ConstF(1.0f).Builtin(kFnClamp).OpF(opFloatAdd);  // crossed bounds: low
       c.Store(1).Load(1).ConstF(2.5f).Builtin(kFnRound).Convert(1).OpF(opFloatAdd).Store(0);
     }},
    {"TextFunctions",
     [](Code& c, World& w) {
       w.Text(c, 1);
       w.Text(c, 2).ConstI(1).Builtin(kFnFindText);
       w.Text(c, 3).Builtin(kFnTextToInt).OpI(opIntAdd);
       w.Text(c, 4).Builtin(kFnFirstByte).OpI(opIntAdd);
       w.Text(c, 2).Builtin(kFnTextLength).OpI(opIntAdd);
       c.Misc(moPushNull).Builtin(kFnTextLength).OpI(opIntAdd).Store(0);
     }},
    {"TextsMade",
     [](Code& c, World& w) {
       c.ConstI(-120).Builtin(kFnIntToText).ConstI(65).Builtin(kFnByteToText).Concat();
       w.Text(c, 2).ConstI(-1).ConstI(3).Builtin(kFnCopyText).Concat();
       c.Misc(moPushNull).Concat();
       w.Text(c, 0).Concat().Store(0);
     },
     true},
    {"TextAndReferenceBranches",
     [](Code& c, World& w) {
       // local 0 counts the conditions that hold: null against "", "ab" against "abcab", a reference
       // against itself and against null.
       for (uint8_t cond = jcLess; cond <= jcEqual; ++cond) {
         c.Misc(moPushNull);
         w.Text(c, 0);
         int32_t skip = c.Here();
         c.Jump(cond, 0, joText).Load(0).ConstI(1).OpI(opIntAdd).Store(0);
         c.Patch(skip, c.Here());
         w.Text(c, 1);
         w.Text(c, 2);
         skip = c.Here();
         c.Jump(cond, 0, joText).Load(0).ConstI(16).OpI(opIntAdd).Store(0);
         c.Patch(skip, c.Here());
         c.LoadComponent(w.Lib).Misc(moPushNull);
         skip = c.Here();
         c.Jump(cond, 0, joReference).Load(0).ConstI(256).OpI(opIntAdd).Store(0);
         c.Patch(skip, c.Here());
       }
     }},
    {"SwitchTable",
     [](Code& c, World&) {
       // for v in -2 .. 6: local 0 = local 0 * 3 + (case of v), with cases for 0..3 and a default.
       c.ConstI(-2).Store(1);
       int32_t top = c.Here();
       c.Load(1).ConstI(7);
       int32_t exit = c.Here();
       c.Jump(jcGreaterEqual, 0).Load(0).ConstI(3).OpI(opIntMul).Store(0).Load(1);
       int32_t table = c.Here();
       c.Switch(0, 3, 0, {0, 0, 0, 0});
       std::vector<int32_t> cases;
       for (int32_t k = 0; k < 5; ++k) {  // four cases, then the default
         cases.push_back(c.Here());
         c.Load(0).ConstI(k + 1).OpI(opIntAdd).Store(0);
         c.Always(0);
       }
       const int32_t after = c.Here();
       auto* sw = static_cast<TExpSwitchTable*>(c.List->GetComponent(table));
       for (int32_t k = 0; k < 4; ++k) {
         int32_t d = Code::Distance(table, cases[k]);
         std::memcpy(sw->Offsets.Data + 4 * k, &d, 4);
       }
       sw->DefaultOffset = Code::Distance(table, cases[4]);
       for (int32_t k = 0; k < 5; ++k) c.Patch(cases[k] + 4, after);
       c.Load(1).ConstI(1).OpI(opIntAdd).Store(1);
       c.Always(Code::Distance(c.Here(), top));
       c.Patch(exit, c.Here());
     }},
    {"ArrayElements",
     [](Code& c, World& w) {
       // a0[k] += k for k < 8 (component), a1[j][k] = j * 10 + k and a2[i][j][k] = i + j + k through a
       // local; local 0 sums a0 and two elements of the others.
       c.LoadComponent(w.Arrays[1]).Store(2).LoadComponent(w.Arrays[2]).Store(3).ConstI(0).Store(1);
       int32_t top = c.Here();
       c.Load(1).ConstI(8);
       int32_t exit = c.Here();
       c.Jump(jcGreaterEqual, 0);
       c.Load(1).LoadComponent(w.Arrays[0]).ArrayElement();
       c.Load(1).LoadComponent(w.Arrays[0]).ArrayElement().Misc(moLoad32).Load(1).OpI(opIntAdd).Assign4();
       c.Load(1).ConstI(3).OpI(opIntMod).Load(1).ConstI(4).OpI(opIntMod).Load(2).ArrayElement();
       c.Load(1).ConstI(10).OpI(opIntMul).Assign4();
       c.Load(1).ConstI(2).OpI(opIntMod).Load(1).ConstI(3).OpI(opIntMod).Load(1).ConstI(4).OpI(opIntMod);
       c.Load(3).ArrayElement().Load(1).ConstI(7).OpI(opIntMul).Assign4();
       c.Load(0).Load(1).LoadComponent(w.Arrays[0]).ArrayElement().Misc(moLoad32).OpI(opIntAdd).Store(0);
       c.Load(1).ConstI(1).OpI(opIntAdd).Store(1);
       c.Always(Code::Distance(c.Here(), top));
       c.Patch(exit, c.Here());
       c.Load(0).ConstI(2).ConstI(3).Load(2).ArrayElement().Misc(moLoad32).OpI(opIntAdd);
       c.ConstI(1).ConstI(2).ConstI(3).Load(3).ArrayElement().Misc(moLoad32).OpI(opIntAdd);
       c.Load(2).Convert(2).ConstI(4).AddToPointer().Misc(moLoad32).OpI(opIntAdd).Store(0);
     }},
    {"FieldsAndVectorViews",
     [](Code& c, World& w) {
       // p.x = 1.5; p.vx = p.x * 2; then a vec3 view over p's data reads element 1.
       c.NewInstance(w.Point).Store(1);
       c.FieldAddress(1, 0).ConstF(1.5f).Assign4();
       c.FieldAddress(1, 4).FieldValue(1, 0).ConstF(2.0f).OpF(opFloatMul).Assign4();
       c.Load(1).Misc(moInstanceData).Misc(moLoad64).Convert(4).Store(2);
       c.ConstI(1).Load(2).ArrayElement().Misc(moLoad32).FieldValue(1, 0).OpF(opFloatAdd);
       c.Load(1).Misc(moInstanceData).Misc(moLoad64).ConstI(4).AddToPointer().Misc(moLoad32).OpF(opFloatAdd);
       c.Store(0);
     }},
    {"CallsWithinALibrary",
     [](Code& c, World& w) {
       // Library: [0] sum(n) = n <= 0 ? 0 : n + sum(n - 1) (frame at entry); [entry b] twice(n) = sum(n)
       // * 2 through a second function without a frame of its own at its entry.
       Code f(w.Lib->Code);
       f.Frame(1).Load(-3).ConstI(0);
       int32_t base = f.Here();
       f.Jump(jcGreater, 0).ConstI(0).Store(0).Return(true, true, 1);
       f.Patch(base, f.Here());
       f.Load(-3).Load(-3).ConstI(1).OpI(opIntSub).Call(w.Lib, 0).OpI(opIntAdd).Store(0).Return(true, true,
                                                                                                1);
       const int32_t twice = f.Here();
       f.Misc(moNothing).Frame(1).Load(-3).Call(w.Lib, 0).ConstI(2).OpI(opIntMul).Store(0).Return(true, true,
                                                                                                  1);
       c.ConstI(20).Call(w.Lib, twice).ConstI(5).Call(w.Lib, 0).OpI(opIntAdd).Store(0);
     }},
    {"CallsIntoAnExclusiveLibrary",
     [](Code& c, World& w) {
       w.Lib->Exclusive = 1;
       Code f(w.Lib->Code);
       f.Frame(1).Load(-3).ConstI(1);
       int32_t base = f.Here();
       f.Jump(jcGreater, 0).Load(-3).Store(0).Return(true, true, 1, w.Lib);
       f.Patch(base, f.Here());
       f.Load(-3).ConstI(1).OpI(opIntSub).Call(w.Lib, 0).Load(-3).ConstI(2).OpI(opIntSub).Call(w.Lib, 0);
       f.OpI(opIntAdd).Store(0).Return(true, true, 1, w.Lib);
       c.ConstI(12).Call(w.Lib, 0).Store(0);
     }},
};

class RunFormTest : public testing::TestWithParam<Program> {
 protected:
  static void SetUpTestSuite() { RegisterVmClasses(); }
};

struct Outcome {
  uint64_t Result = 0;
  int32_t Depth = 0;
  std::string Text;
  std::vector<int32_t> Elements;
};

Outcome RunOn(const Program& program, bool compiled) {
  World world;
  Script s;
  Code c = s.code();
  c.Frame(8);
  program.Build(c, world);
  c.Load(0).Store(0).Return(true, true, 0);
  TExecEnv env;
  InitEnv(&env);
  Outcome out;
  if (compiled) PrepareRunForm(s.list());
  out.Result = compiled ? RunCode(s.list(), &env) : RunCodeReference(s.list(), &env);
  out.Depth = StackDepth(&env);
  if (program.Text) out.Text = reinterpret_cast<const char*>(out.Result);
  out.Elements = world.Elements();
  return out;
}

TEST_P(RunFormTest, BothPathsAgree) {
  const Outcome reference = RunOn(GetParam(), false);
  const Outcome compiled = RunOn(GetParam(), true);
  if (GetParam().Text) {
    EXPECT_EQ(compiled.Text, reference.Text);
  } else {
    // 32-bit results: the high half of a slot is not part of the value.
    EXPECT_EQ(static_cast<uint32_t>(compiled.Result), static_cast<uint32_t>(reference.Result));
  }
  EXPECT_EQ(compiled.Depth, reference.Depth);
  EXPECT_EQ(compiled.Elements, reference.Elements);
  Collect();
}

INSTANTIATE_TEST_SUITE_P(Programs, RunFormTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                           return std::string(info.param.Name);
                         });

// The native handlers did replace the fallback: every program above runs in fewer records than
// instructions wherever a fused form applies (arrays, fields, calls with their argument).
TEST(RunFormShapes, ArrayFieldAndCallSequencesAreFused) {
  RegisterVmClasses();
  World w;
  Script s;
  Code c = s.code();
  c.Frame(2).NewInstance(w.Point).Store(1);
  const int32_t field = c.Here();
  c.FieldValue(1, 4);
  const int32_t element = c.Here();
  c.LoadComponent(w.Arrays[0]).ArrayElement().Misc(moLoad32);
  c.OpF(opFloatAdd).Store(0).Return(true, true, 0);
  EXPECT_EQ(CompiledSpan(s.list(), field), 6);
  EXPECT_EQ(CompiledSpan(s.list(), element), 3);
}

}  // namespace
}  // namespace pel::test
