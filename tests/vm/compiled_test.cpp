// The pre-decoded run form against the reference loop: random programs built from the fusable
// instruction shapes, the benchmark kernels, rebuilding after a change, and first runs on many threads.
#include "vm/compiled.h"

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/vm_kernels.h"
#include "framework/component.h"
#include "framework/heap.h"
#include "tests/vm/vm_fixture.h"

namespace pel::test {
namespace {

// RunCode on the list's run form, built now (a list's first run would take the per-instruction loop).
uint64_t RunForm(TPelComponentList* code, TExecEnv* env = nullptr) {
  PrepareRunForm(code);
  return RunCode(code, env);
}

class CompiledTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterVmClasses(); }
};

// Slots 0-3 are the program's variables, 4 holds a loop bound and 5 the loop counter; the host pushes
// all six, so the program runs without a frame and its variables survive the run.
constexpr int kSlots = 6;

struct ProgramGenerator {
  explicit ProgramGenerator(uint32_t seed, bool floats) : Rng(seed), Floats(floats) {}

  int Pick(int n) { return static_cast<int>(Rng() % static_cast<uint32_t>(n)); }
  bool Chance(int percent) { return Pick(100) < percent; }

  TStackSlot Value() {
    TStackSlot s{};
    if (Floats) {
      static const float kEdge[] = {0.0f, -0.0f, 1.0f, -2.5f, INFINITY, -INFINITY, NAN, 1e30f, 3.0f};
      s.Float = Chance(40) ? kEdge[Pick(9)] : static_cast<float>(Pick(2001) - 1000) / 8.0f;
    } else {
      static const int32_t kEdge[] = {0, 1, -1, 2, 31, 33, INT32_MIN, INT32_MAX, -7, 7};
      s.Int = Chance(40) ? kEdge[Pick(10)] : Pick(2001) - 1000;
    }
    return s;
  }
  void Noise(Code& c) {
    if (Chance(15)) c.Misc(moNothing);  // splits sequences so that every operand form gets its turn
  }
  void Operand(Code& c) {
    if (Chance(50)) {
      c.Load(Pick(kSlots));
    } else if (Floats) {
      c.ConstF(Value().Float);
    } else {
      c.ConstI(Value().Int);
    }
    Noise(c);
  }
  void Expression(Code& c, int depth) {
    if (depth == 0 || Chance(30)) {
      Operand(c);
      if (!Floats && Chance(10)) c.Misc(moDup32).OpI(opIntMul);
      return;
    }
    Expression(c, depth - 1);
    Expression(c, depth - 1);
    if (Floats) {
      c.OpF(static_cast<uint8_t>(Pick(4)));
    } else {
      c.OpI(static_cast<uint8_t>(Pick(10)));
    }
    Noise(c);
  }
  void Assignment(Code& c) {
    Expression(c, 3);
    c.Store(Pick(4));
    Noise(c);
  }
  void Condition(Code& c) {
    Operand(c);
    Operand(c);
    c.Jump(static_cast<uint8_t>(1 + Pick(6)), 0, Floats ? joFloat : joInt);
  }
  void Statement(Code& c, bool inLoop) {
    int kind = Pick(10);
    if (kind < 6) {
      Assignment(c);
    } else if (kind < 8) {
      Condition(c);
      int jump = c.Here() - 1;
      Statement(c, inLoop);
      if (Chance(50)) Statement(c, inLoop);
      c.Patch(jump, c.Here());
    } else if (!inLoop) {
      // while counter < bound (bound a constant or slot 4), stepping up or down.
      bool localBound = Chance(50);
      bool down = Chance(30);
      c.ConstI(down ? 4 : 0).Store(5);
      if (localBound) c.ConstI(down ? -1 : 1 + Pick(4)).Store(4);
      int top = c.Here();
      c.Load(5);
      if (localBound) {
        c.Load(4);
      } else {
        c.ConstI(down ? 0 : 1 + Pick(4));
      }
      int exit = c.Here();
      c.Jump(down ? (localBound ? jcLessEqual : jcLess) : jcGreaterEqual, 0, joInt);
      Statement(c, true);
      Statement(c, true);
      c.Load(5).ConstI(1).OpI(down ? opIntSub : opIntAdd).Store(5);
      c.Always(Code::Distance(c.Here(), top));
      c.Patch(exit, c.Here());
    }
  }

  std::mt19937 Rng;
  bool Floats;
};

void ExpectSameSlots(const TExecEnv& ref, const TExecEnv& fast, bool floats, uint32_t seed) {
  ASSERT_EQ(StackDepth(&ref), StackDepth(&fast)) << "seed " << seed;
  for (int i = 0; i < kSlots; ++i) {
    if (floats && std::isnan(ref.Stack[i].Float)) {
      EXPECT_TRUE(std::isnan(fast.Stack[i].Float)) << "seed " << seed << " slot " << i;
    } else {
      EXPECT_EQ(ref.Stack[i].Half[0], fast.Stack[i].Half[0]) << "seed " << seed << " slot " << i;
    }
  }
}

TEST_F(CompiledTest, RandomProgramsAgreeWithTheReference) {
  int fused = 0;
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    const bool floats = seed % 2 == 0;
    ProgramGenerator gen(seed, floats);
    Script s;
    Code c = s.code();
    int statements = 3 + gen.Pick(8);
    for (int i = 0; i < statements; ++i) gen.Statement(c, false);
    c.End();

    TExecEnv ref;
    TExecEnv fast;
    InitEnv(&ref);
    InitEnv(&fast);
    for (int i = 0; i < kSlots; ++i) {
      TStackSlot v = gen.Value();
      PushInt64(&ref, v.Word);
      PushInt64(&fast, v.Word);
    }
    RunCodeReference(s.list(), &ref);
    RunForm(s.list(), &fast);
    ExpectSameSlots(ref, fast, floats, seed);
    for (int32_t i = 0; i < s.list()->Count; ++i) fused += CompiledSpan(s.list(), i) > 1;
  }
  EXPECT_GT(fused, 1000);  // the programs did exercise the fused forms
}

TEST_F(CompiledTest, BenchmarkKernelsAgreeWithTheReference) {
  for (auto run : {&RunCodeReference, +[](TPelComponentList*c, TExecEnv*e) { return RunForm(c, e); }}) {
    Script floatLoop;
    bench::BuildFloatLoop(floatLoop.list(), 1000);
    TStackSlot a;
    a.Word = run(floatLoop.list(), nullptr);
    float expect = 1.0f;
    for (int i = 0; i < 1000; ++i) expect = expect * 0.999f + 0.5f;
    EXPECT_EQ(a.Float, expect);

    Script intLoop;
    bench::BuildIntLoop(intLoop.list(), 1001);
    int32_t sum = 0;
    for (int32_t i = 0; i < 1001; ++i) sum = (i & 1) == 0 ? sum + i : sum ^ i;
    EXPECT_EQ(static_cast<int32_t>(run(intLoop.list(), nullptr)), sum);

    Script propertyLoop;
    auto* body = CreateComponent<bench::TBenchBody>(nullptr);
    body->VX = 0.25f;
    bench::BuildPropertyLoop(propertyLoop.list(), body, 100);
    TExecEnv env;
    InitEnv(&env);
    run(propertyLoop.list(), &env);
    EXPECT_EQ(body->X, 25.0f);
    EXPECT_EQ(StackDepth(&env), 0);
    delete body;

    Script fib;
    auto* lib = CreateComponent<TPelLibrary>(nullptr);
    bench::BuildFib(lib, fib.list(), 15);
    EXPECT_EQ(static_cast<int32_t>(run(fib.list(), nullptr)), 610);
    delete lib;

    Script arrayLoop;
    TDefineArray* array = bench::NewIntArray64();
    bench::BuildArrayLoop(arrayLoop.list(), array, 1000);
    int32_t counts[64] = {};
    int32_t mixed = 0;
    for (int32_t i = 0; i < 1000; ++i) {
      ++counts[i & 63];
      mixed ^= counts[(i + 1) & 63];
    }
    EXPECT_EQ(static_cast<int32_t>(run(arrayLoop.list(), nullptr)), mixed);
    delete array;

    Script objectLoop;
    TUserClass* point = bench::NewPointClass();
    bench::BuildObjectLoop(objectLoop.list(), point, 100);
    a.Word = run(objectLoop.list(), nullptr);
    EXPECT_EQ(a.Float, 50.0f);

    Script textLoop;
    bench::BuildTextLoop(textLoop.list(), 1000);
    std::string text;
    for (int32_t i = 0; i < 1000; ++i) {
      text += std::to_string(i);
      if (text.size() > 100) text.clear();
    }
    EXPECT_EQ(static_cast<int32_t>(run(textLoop.list(), nullptr)), static_cast<int32_t>(text.size()));
    Collect();
    delete point;
  }
}

TEST_F(CompiledTest, ChangedInstructionIsPickedUpOnTheNextRun) {
  Script s;
  s.code().Frame(1).ConstI(2).ConstI(3).OpI(opIntMul).StoreAndReturnValue();
  EXPECT_EQ(RunForm(s.list()), 6u);
  auto* constant = static_cast<TExpConstantInt*>(s.list()->GetComponent(2));
  TPropValue v{};
  v.Integer = 5;
  SetProperty(constant, FindPropertyById(constant->Properties(), 1), v);
  EXPECT_EQ(RunForm(s.list()), 10u);
  // A list that grows is marked changed by its owner's edit and rebuilt as well.
  delete s.list()->GetComponent(s.list()->Count - 1);
  Code(s.list()).ConstI(1).OpI(opIntAdd).StoreAndReturnValue();
  Change(s.list()->GetComponent(0));
  EXPECT_EQ(RunForm(s.list()), 11u);
}

TEST_F(CompiledTest, ListEditedWithoutChangeIsRebuiltAsWell) {
  Script s;
  s.code().Frame(1).ConstI(4).Store(0);
  Code(s.list()).Return(true, true, 0);
  EXPECT_EQ(RunForm(s.list()), 4u);
  // Direct edits of the list do not mark it changed; its count and item array still tell.
  delete s.list()->GetComponent(s.list()->Count - 1);
  Code(s.list()).Load(0).Misc(moDup32).OpI(opIntMul).Store(0);
  for (int i = 0; i < 40; ++i) Code(s.list()).Misc(moNothing);  // grows the item array
  Code(s.list()).Return(true, true, 0);
  EXPECT_EQ(RunForm(s.list()), 16u);
}

TEST_F(CompiledTest, FallbackBranchesAreFollowed) {
  // A jump class the run form does not know executes through its own Execute and may branch.
  class TOddJump : public TExpJump {};
  Script s;
  s.code().Frame(1).ConstI(1).Store(0);
  auto* j = s.code().Add<TOddJump>();
  j->Condition = jcAlways;
  j->Offset = 2;
  s.code().ConstI(2).Store(0).Load(0).ConstI(10).OpI(opIntAdd).StoreAndReturnValue();
  EXPECT_EQ(RunForm(s.list()), 11u);
  EXPECT_EQ(static_cast<uint32_t>(RunCodeReference(s.list())), 11u);  // the high half is not the value's
}

TEST_F(CompiledTest, FirstRunsOnManyThreadsBuildOneFormAndResolveOneOffset) {
  auto* body = CreateComponent<bench::TBenchBody>(nullptr);
  body->VX = 1.0f;
  std::vector<std::unique_ptr<Script>> scripts;
  for (int round = 0; round < 20; ++round) {
    auto s = std::make_unique<Script>();
    // Reads VX through the property-access shape and through a lone TExpLoadPropOffset (not fused).
    s->code()
        .Frame(1)
        .PropertyValue(body, 2)
        .LoadComponent(body)
        .PropOffset(2)
        .Misc(moNothing)
        .AddToPointer();
    s->code().Misc(moLoad32).OpF(opFloatAdd).StoreAndReturnValue();
    scripts.push_back(std::move(s));
  }
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (auto& s : scripts) {
        TStackSlot r;
        r.Word = RunCode(s->list());
        if (r.Float != 2.0f) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  delete body;
}

// A first run takes the per-instruction loop and hands over to the form once it has run long, at a point
// with no call pending: here a long loop in a run-once list. A list that calls a library function gets
// its form on its first run (its callee could otherwise run all its work on the loop). Both agree with
// the reference, on the first run and on the second.
TEST_F(CompiledTest, FirstRunHandsOverToTheFormAtAPointWithNoCallPending) {
  auto* lib = CreateComponent<TPelLibrary>(nullptr);
  // twice(n) = n + n, with a long busy loop inside so that the budget runs out within the call too.
  Code f(lib->Code);
  f.Frame(2).ConstI(0).Store(1);
  bench::CountedLoop(f, 1, 3000, [&] { f.Misc(moNothing); });
  f.Load(-3).Load(-3).OpI(opIntAdd).Store(0).Return(true, true, 1);
  Script s;
  Code c = s.code();
  c.Frame(3).ConstI(0).Store(0).ConstI(0).Store(2);
  bench::CountedLoop(c, 2, 5, [&] { c.Load(0).Load(2).Call(lib, 0).OpI(opIntAdd).Store(0); });
  c.Return(true, true, 0);
  Script loop;
  Code l = loop.code();
  l.Frame(2).ConstI(0).Store(0).ConstI(0).Store(1);
  bench::CountedLoop(l, 1, 5000, [&] { l.Load(0).Load(1).OpI(opIntXor).Store(0); });
  l.Return(true, true, 0);
  for (Script* script : {&s, &loop}) {
    TExecEnv env;
    InitEnv(&env);
    const uint64_t reference = RunCodeReference(script->list(), &env);
    for (int run = 0; run < 2; ++run) {
      InitEnv(&env);
      EXPECT_EQ(static_cast<uint32_t>(RunCode(script->list(), &env)), static_cast<uint32_t>(reference));
      EXPECT_EQ(StackDepth(&env), 0);
    }
  }
  EXPECT_EQ(static_cast<uint32_t>(RunCodeReference(s.list())), 20u);  // 2 * (0 + 1 + 2 + 3 + 4)
  delete lib;
}

}  // namespace
}  // namespace pel::test
