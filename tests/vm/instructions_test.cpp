// Instruction semantics on both run paths: operator rules, branch tests, the switch table, stack
// operations, conversions, stores, property access, component invocation, raw memory and texts.
#include "vm/instructions.h"

#include <cmath>
#include <cstring>

#include "framework/command.h"
#include "framework/heap.h"
#include "framework/text.h"
#include "tests/vm/vm_fixture.h"
#include "vm/variables.h"

namespace pel::test {
namespace {

// Assembles short instruction lists with the Code builder, runs them, and checks the returned slot
// or the component fields and memory the code wrote. BuildBinary and Branch are the shared
// builders: the first lays out an operator's operands in a chosen Shape, the second turns a
// conditional jump into a 1 or 0 result. Code that yields a value leaves it in local 0 before
// returning. Tests that must prove the value stack is balanced pass their own TExecEnv, set up
// with InitEnv before the run, and read its depth afterwards.
class InstructionTest : public VmTest {};
PEL_BOTH_PATHS(InstructionTest);

// Each operand shape the compiler produces, so that the fused records of the run form are all reached:
// the operands arrive as locals, constants or stack values, and the result is pushed or stored.
enum class Shape { Consts, LocalConst, LocalLocal, ConstLocal, StackLocal, StackStack, Stored };
// The operator tests loop over this list, not over the enum, so a new Shape needs an entry here as
// well as a case in BuildBinary or it is never run.
constexpr Shape kShapes[] = {Shape::Consts,     Shape::LocalConst, Shape::LocalLocal, Shape::ConstLocal,
                             Shape::StackLocal, Shape::StackStack, Shape::Stored};

// Builds "result = a op b" with a in local 1 and b in local 2 (both also available as constants).
void BuildBinary(Code c, Shape shape, TStackSlot a, TStackSlot b, bool floats, uint8_t op) {
  // The flag selects which member of the slot is read, so it must match the member the caller
  // filled.
  auto constant = [&](TStackSlot v) { floats ? c.ConstF(v.Float) : c.ConstI(v.Int); };
  // Locals 1 and 2 hold the operands and local 0 is left for the result. Both are filled for every
  // shape, so a shape only decides where the operator finds its operands.
  c.Frame(3);
  constant(a);
  c.Store(1);
  constant(b);
  c.Store(2);
  switch (shape) {
    case Shape::Consts:
      constant(a);
      constant(b);
      break;
    case Shape::LocalConst:
      c.Load(1);
      constant(b);
      break;
    case Shape::LocalLocal:
    // Loads exactly as LocalLocal does; the two differ only after the operator, where Stored omits
    // the no-op.
    case Shape::Stored:
      c.Load(1).Load(2);
      break;
    case Shape::ConstLocal:
      constant(a);
      c.Load(2);
      break;
    case Shape::StackLocal:
      constant(a);
      // The no-op separates the constant from the load, so the left operand is met as a plain
      // stack value instead of being fused with its neighbour.
      c.Misc(moNothing).Load(2);
      break;
    case Shape::StackStack:
      constant(a);
      constant(b);
      // Here the no-op follows both pushes, so the operator finds no operand instruction directly
      // before it and has to take both values from the stack.
      c.Misc(moNothing);
      break;
  }
  floats ? c.OpF(op) : c.OpI(op);
  // The no-op keeps the operator and the following store apart, so the result is really pushed.
  // Stored leaves it out to let the store follow the operator directly.
  if (shape != Shape::Stored) c.Misc(moNothing);
  c.StoreAndReturnValue();
}

struct IntCase {
  uint8_t op;
  int32_t a, b, expected;
};

TEST_P(InstructionTest, IntegerOperators) {
  // The rows fix the edge rules: sums and products wrap to 32 bits; quotients truncate toward zero
  // (-7 / 2 = -3) and remainders take the dividend's sign; a zero divisor yields 0; INT32_MIN / -1
  // wraps to INT32_MIN. Shift counts use their low five bits, so 33 shifts by 1 and 32 by nothing,
  // and the right shift fills with zeros (-1 by 28 leaves 15). Operator code 42 gives back the
  // left operand, 9.
  const IntCase cases[] = {
      {opIntAdd, 2147483647, 1, INT32_MIN},
      {opIntSub, INT32_MIN, 1, 2147483647},
      {opIntMul, 65536, 65536, 0},
      {opIntMul, -3, 7, -21},
      {opIntDiv, INT32_MIN, -1, INT32_MIN},
      {opIntDiv, -7, 2, -3},
      {opIntDiv, 7, -2, -3},
      {opIntDiv, 5, 0, 0},
      {opIntOr, 12, 3, 15},
      {opIntAnd, 12, 10, 8},
      {opIntShl, 1, 33, 2},
      {opIntShl, 1, 31, INT32_MIN},
      {opIntShr, -1, 28, 15},
      {opIntShr, -1, 32, -1},
      {opIntXor, 6, 3, 5},
      {opIntMod, 7, -2, 1},
      {opIntMod, -7, 2, -1},
      {opIntMod, 5, 0, 0},
      {opIntMod, INT32_MIN, -1, 0},
      {42, 9, 4, 9},
  };
  for (const IntCase& k : cases) {
    // Checks the helper on its own first: a failure message without a shape points at IntBinary,
    // one with a shape at the run of the built code.
    EXPECT_EQ(IntBinary(k.op, k.a, k.b), k.expected) << int(k.op) << " " << k.a << " " << k.b;
    for (Shape shape : kShapes) {
      Script s;
      TStackSlot a{}, b{};
      a.Int = k.a;
      b.Int = k.b;
      BuildBinary(s.code(), shape, a, b, false, k.op);
      EXPECT_EQ(RunInt(s.list()), k.expected)
          << int(k.op) << " " << k.a << " " << k.b << " shape " << int(shape);
    }
  }
}

TEST_P(InstructionTest, FloatOperators) {
  // Unlike the integer operators, division by zero follows IEEE rules here: 1 / 0 is infinity and
  // 0 / 0 is NaN. The finite operands and results are exact in binary, which is why they can be
  // compared without a tolerance.
  struct FloatCase {
    uint8_t op;
    float a, b, expected;
  } const cases[] = {
      {opFloatAdd, 1.5f, 2.25f, 3.75f},     {opFloatSub, 1.0f, 3.0f, -2.0f},
      {opFloatMul, -2.0f, 0.5f, -1.0f},     {opFloatDiv, 1.0f, 0.0f, INFINITY},
      {opFloatDiv, -1.0f, 0.0f, -INFINITY}, {opFloatDiv, 0.0f, 0.0f, NAN},
      {opFloatSub, 7.0f, 7.0f, 0.0f},
  };
  for (const FloatCase& k : cases) {
    for (Shape shape : kShapes) {
      Script s;
      TStackSlot a{}, b{};
      a.Float = k.a;
      b.Float = k.b;
      BuildBinary(s.code(), shape, a, b, true, k.op);
      float r = RunFloat(s.list());
      // NaN is unequal even to itself, so EXPECT_EQ would reject a correct result.
      if (std::isnan(k.expected)) {
        EXPECT_TRUE(std::isnan(r));
      } else {
        EXPECT_EQ(r, k.expected) << int(k.op) << " shape " << int(shape);
      }
    }
  }
}

// Runs "if a <cond> b then 1 else 0" with the operands pushed by `push`.
template <class Push>
int32_t Branch(VmTest* t, Runner run, uint8_t condition, uint8_t type, Push push) {
  Script s;
  Code c = s.code();
  c.Frame(1);
  push(c);
  // Taken before the jump is added, so it is the jump's own index, which Patch needs once the
  // target is known.
  int32_t jump = c.Here();
  // Target 0 is a placeholder. When the condition fails, control falls through and writes 0 to the
  // local.
  c.Jump(condition, 0, type).ConstI(0).Store(0);
  int32_t skip = c.Here();
  // Jumps over the block for a taken branch; without it the 0 just stored would be overwritten by
  // 1.
  c.Always(0);
  c.Patch(jump, c.Here());
  c.ConstI(1).Store(0);
  c.Patch(skip, c.Here());
  c.Return(true, true, 0);
  (void)t;
  return static_cast<int32_t>(run(s.list(), nullptr));
}

TEST_P(InstructionTest, FloatComparisonsAreOrderedAndOnlyNotEqualHoldsWithNaN) {
  const float kNaN = std::nanf("");
  // The columns from 1 to 6 read less, greater, less or equal, greater or equal, not equal, equal.
  // For 1 and 2, columns 1, 3 and 5 hold; negative and positive zero count as equal, so 3, 4 and 6
  // hold.
  struct Case {
    float a, b;
    int expected[7];  // by condition 1..6 (index 0 unused)
  } const cases[] = {
      {1.0f, 2.0f, {0, 1, 0, 1, 0, 1, 0}},  {2.0f, 1.0f, {0, 0, 1, 0, 1, 1, 0}},
      {-0.0f, 0.0f, {0, 0, 0, 1, 1, 0, 1}}, {kNaN, 1.0f, {0, 0, 0, 0, 0, 1, 0}},
      {1.0f, kNaN, {0, 0, 0, 0, 0, 1, 0}},  {kNaN, kNaN, {0, 0, 0, 0, 0, 1, 0}},
  };
  for (const Case& k : cases) {
    for (uint8_t cond = 1; cond <= 6; ++cond) {
      // Both operands as constants, and the first one from a local (the fused compare forms).
      EXPECT_EQ(Branch(this, GetParam().Run, cond, joFloat, [&](Code& c) { c.ConstF(k.a).ConstF(k.b); }),
                k.expected[cond])
          << k.a << " " << int(cond) << " " << k.b;
      // Local 0 is first the operand and later the result. One local is enough because the
      // comparison is finished before either branch writes to it.
      int32_t viaLocal = Branch(this, GetParam().Run, cond, joFloat,
                                [&](Code& c) { c.ConstF(k.a).Store(0).Load(0).ConstF(k.b); });
      EXPECT_EQ(viaLocal, k.expected[cond]);
    }
  }
}

TEST_P(InstructionTest, IntegerComparisonsAreSigned) {
  for (uint8_t cond = 1; cond <= 6; ++cond) {
    // The expectation comes from IntCondition, so this loop proves that the run agrees with the
    // helper, not that the helper is right.
    bool expected = IntCondition(cond, -1, 1);
    EXPECT_EQ(Branch(this, GetParam().Run, cond, joInt, [](Code& c) { c.ConstI(-1).ConstI(1); }),
              expected ? 1 : 0);
  }
  // These two checks tie the helper itself to signed order: read as unsigned, -1 would be the
  // largest value and both would turn round.
  EXPECT_TRUE(IntCondition(jcLess, -1, 1));
  EXPECT_FALSE(IntCondition(jcGreater, -1, 1));
}

TEST_P(InstructionTest, TextBranchesTestOnlyEqualityAndNullDiffersFromEmpty) {
  auto* a = CreateComponent<TExpStringConstant>(nullptr);
  auto* b = CreateComponent<TExpStringConstant>(nullptr);
  // Two arrays with the same characters at different addresses: the equal case can pass only if
  // characters are compared, not pointers.
  char ab1[] = "ab";
  char ab2[] = "ab";
  char other[] = "ax";
  // The text pointer is read from the component's property 1 when the code runs, so a case is set
  // up by just assigning Text.
  auto text = [](Code& c, TExpStringConstant* k) { c.PropertyAddress(k, 1).Misc(moLoad64); };
  struct Case {
    char* left;
    char* right;
    bool equal;
  } const cases[] = {
      {ab1, ab2, true},
      {ab1, other, false},
      {nullptr, EmptyText(), false},
      {nullptr, nullptr, true},
      {EmptyText(), EmptyText(), true},
  };
  for (const Case& k : cases) {
    a->Text = k.left;
    b->Text = k.right;
    // Condition 1 ("less") branches on equal texts; 5 on different ones.
    EXPECT_EQ(Branch(this, GetParam().Run, jcLess, joText, [&](Code& c) { text(c, a), text(c, b); }),
              k.equal);
    EXPECT_EQ(Branch(this, GetParam().Run, jcNotEqual, joText, [&](Code& c) { text(c, a), text(c, b); }),
              !k.equal);
  }
  // References compare by identity.
  EXPECT_EQ(Branch(this, GetParam().Run, jcEqual, joReference,
                   [&](Code& c) { c.LoadComponent(a).LoadComponent(a); }),
            1);
  // Must hold whichever of the two components lies at the higher address, so references may not be
  // ordered by address.
  EXPECT_EQ(Branch(this, GetParam().Run, jcGreater, joReference,
                   [&](Code& c) { c.LoadComponent(a).LoadComponent(b); }),
            0);
  EXPECT_EQ(Branch(this, GetParam().Run, jcNotEqual, joReference,
                   [&](Code& c) { c.LoadComponent(a).LoadComponent(b); }),
            1);
  delete a;
  delete b;
}

TEST_P(InstructionTest, SwitchTableUsesRangeEntriesAndDefault) {
  // Values 3, 4, 5 have entries (yielding 30, 40, 50); others take the default (yielding -1). A range
  // that claims more values than its table holds (damaged data) takes the default beyond the table.
  for (int32_t maxValue : {5, INT32_MAX})
    for (int32_t v : {1, 2, 3, 4, 5, 6, 7, INT32_MAX}) {
      Script s;
      Code c = s.code();
      c.Frame(1).ConstI(v);
      // Targets count from the instruction after the switch. Value 4 is entry 4 - 3 = 1, offset 3,
      // the block yielding 40. Value 6 under the INT32_MAX range would be entry 3 of a table of
      // three, so it takes the default offset 9, the block yielding -1.
      int32_t sw = c.Here();
      // Blocks after the switch: [30][40][50][-1], each "const, store, jump to end" (3 instructions).
      c.Switch(3, maxValue, 9, {0, 3, 6});
      for (int32_t value : {30, 40, 50, -1}) {
        c.ConstI(value).Store(0).Always(0);
      }
      int32_t end = c.Here();
      // Blocks start at sw + 1 and their jump is the third instruction, so block b ends at sw + 1
      // + 3b + 2. For block 2 that is sw + 9.
      for (int32_t block = 0; block < 4; ++block) c.Patch(sw + 3 + 3 * block, end);
      c.Return(true, true, 0);
      int32_t expected = v >= 3 && v <= 5 ? v * 10 : -1;
      EXPECT_EQ(RunInt(s.list()), expected) << v << " in 3.." << maxValue;
    }
}

TEST_P(InstructionTest, StackOperations) {
  auto* body = CreateComponent<TTestBody>(nullptr);
  body->Count = -5;
  // 200 has the top bit of the byte set: a load that extended the sign would return -56.
  body->Flag = 200;
  body->Other = body;
  // A builder must leave its result on top of the stack, because the shared ending stores and
  // returns it. The "nothing" row also runs code 77, which must leave the 6 untouched.
  struct Case {
    const char* name;
    void (*build)(Code&, TTestBody*);
    int32_t expected;
  } const cases[] = {
      {"dup squares", [](Code& c, TTestBody*) { c.ConstI(9).Misc(moDup32).OpI(opIntMul); }, 81},
      {"drop", [](Code& c, TTestBody*) { c.ConstI(4).ConstI(5).Misc(moDrop); }, 4},
      {"not", [](Code& c, TTestBody*) { c.ConstI(5).Misc(moNot); }, ~5},
      {"is zero of 0", [](Code& c, TTestBody*) { c.ConstI(0).Misc(moIsZero); }, 1},
      {"is zero of 3", [](Code& c, TTestBody*) { c.ConstI(3).Misc(moIsZero); }, 0},
      {"load 32", [](Code& c, TTestBody* b) { c.PropertyAddress(b, 3).Misc(moLoad32); }, -5},
      {"load byte", [](Code& c, TTestBody* b) { c.PropertyAddress(b, 4).Misc(moLoadByte); }, 200},
      {"nothing", [](Code& c, TTestBody*) { c.ConstI(6).Misc(moNothing).Misc(77); }, 6},
      {"property address",
       [](Code& c, TTestBody* b) { c.LoadComponent(b).ConstI(3).Misc(moPropertyAddress).Misc(moLoad32); },
       -5},
  };
  for (const auto& k : cases) {
    Script s;
    Code c = s.code();
    c.Frame(1);
    k.build(c, body);
    c.StoreAndReturnValue();
    EXPECT_EQ(RunInt(s.list()), k.expected) << k.name;
  }
  // 64-bit load and null: a reference read back, and the null reference.
  Script s;
  // Compared as a whole slot through Run, since RunInt would show only 32 bits of the pointer.
  s.code().Frame(1).PropertyAddress(body, 6).Misc(moLoad64).StoreAndReturnValue();
  EXPECT_EQ(reinterpret_cast<TTestBody*>(Run(s.list())), body);
  Script n;
  n.code().Frame(1).Misc(moPushNull).StoreAndReturnValue();
  EXPECT_EQ(Run(n.list()), 0u);
  delete body;
}

TEST_P(InstructionTest, SetterCallPassesComponentIdAndValue) {
  auto* body = CreateComponent<TTestBody>(nullptr);
  Script s;
  // The setter call expects the value lowest, then the component, then the property number on top.
  // It takes all three, which the depth of 0 below confirms.
  s.code().ConstI(21).LoadComponent(body).ConstI(3).Misc(moCallSetter).End();
  TExecEnv env;
  InitEnv(&env);
  Run(s.list(), &env);
  EXPECT_EQ(body->Count, 42);  // the setter doubles
  EXPECT_EQ(StackDepth(&env), 0);
  delete body;
}

TEST_P(InstructionTest, CurrentModelIsPushed) {
  auto* body = CreateComponent<TTestBody>(nullptr);
  SetCurrentModel(body);
  Script s;
  s.code().Frame(1).Misc(moCurrentModel).StoreAndReturnValue();
  EXPECT_EQ(reinterpret_cast<TPelComponent*>(Run(s.list())), body);
  // Clears the shared setting before body is deleted, so no later run can push a dangling pointer.
  // Running the same list again also shows that the model is looked up at run time, not fixed by
  // the first run.
  SetCurrentModel(nullptr);
  EXPECT_EQ(Run(s.list()), 0u);
  delete body;
}

TEST_P(InstructionTest, Conversions) {
  // Conversion 0 drops the fraction toward zero, so -2.9 gives -2. NaN and values outside the
  // 32-bit range, such as 3e9, all give INT32_MIN.
  struct Case {
    float in;
    int32_t out;
  } const toInt[] = {{2.9f, 2},        {-2.9f, -2},       {-0.5f, 0},
                     {NAN, INT32_MIN}, {3e9f, INT32_MIN}, {-3e9f, INT32_MIN}};
  for (const Case& k : toInt) {
    Script s;
    s.code().Frame(1).ConstF(k.in).Convert(0).StoreAndReturnValue();
    EXPECT_EQ(RunInt(s.list()), k.out) << k.in;
  }
  Script f;
  f.code().Frame(1).ConstI(-7).Convert(1).StoreAndReturnValue();
  EXPECT_EQ(RunFloat(f.list()), -7.0f);

  // An array's storage, allocated by the conversion.
  auto* ints = CreateComponent<TDefineArray>(nullptr);
  ints->DataType = dtInt;
  ints->Size1 = 3;
  Script storage;
  storage.code().Frame(1).LoadComponent(ints).Convert(2).StoreAndReturnValue();
  EXPECT_EQ(reinterpret_cast<uint8_t*>(Run(storage.list())), ints->Storage);
  EXPECT_NE(ints->Storage, nullptr);
  delete ints;

  // A binary property's data pointer, and a vec3 view over a property's three floats.
  auto* array = CreateComponent<TDefineArray>(nullptr);
  uint8_t bytes[4] = {1, 2, 3, 4};
  array->StoredValues = {4, bytes};
  Script bin;
  bin.code().Frame(1).PropertyAddress(array, 7).Convert(3).StoreAndReturnValue();
  EXPECT_EQ(reinterpret_cast<uint8_t*>(Run(bin.list())), bytes);
  // The bytes live on this function's stack, so the array must let go of them before it is
  // deleted.
  array->StoredValues = {};
  delete array;

  float xyz[3] = {1, 2, 3};
  Script view;
  // LoadComponent serves here just to push a raw 64-bit address; xyz is no component.
  view.code().Frame(1).LoadComponent(reinterpret_cast<TPelComponent*>(xyz)).Convert(4).StoreAndReturnValue();
  auto* v = reinterpret_cast<TDefineArray*>(Run(view.list()));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Size1, 3);
  // The view refers to the original floats instead of a copy, so xyz has to outlive any use of it.
  EXPECT_EQ(v->GetStorage(), reinterpret_cast<uint8_t*>(xyz));
  EXPECT_TRUE(v->External);
}

TEST_P(InstructionTest, StoresWriteTheirWidthThroughTheAddressBeneath) {
  auto* body = CreateComponent<TTestBody>(nullptr);
  body->Flag = 0;
  Script s;
  s.code().PropertyAddress(body, 1).ConstF(1.25f).Assign4();
  // A one-byte store keeps the low eight bits: 0x1FF becomes 0xFF.
  s.code().PropertyAddress(body, 4).ConstI(0x1FF).Assign1();
  s.code().PropertyAddress(body, 6).LoadComponent(body).AssignPointer();
  // A vector element: the property's address plus 4 x element, the compiled shape for a colour channel.
  s.code().PropertyAddress(body, 1).ConstI(4).AddToPointer().ConstF(-3.0f).Assign4();
  s.code().End();
  TExecEnv env;
  InitEnv(&env);
  Run(s.list(), &env);
  EXPECT_EQ(body->X, 1.25f);
  EXPECT_EQ(body->Flag, 0xFF);
  EXPECT_EQ(body->Other, body);
  // Relies on VX lying 4 bytes after X in TTestBody; a field placed between them would receive the
  // store instead.
  EXPECT_EQ(body->VX, -3.0f);
  EXPECT_EQ(StackDepth(&env), 0);
  delete body;
}

TEST_P(InstructionTest, PropertyOffsetIsTakenFromTheFirstComponentMet) {
  auto* body = CreateComponent<TTestBody>(nullptr);
  auto* variable = CreateComponent<TDefineVariable>(nullptr);
  body->Count = 11;
  variable->IntValue = 22;
  // Property 3 is Count in TTestBody and IntValue in TDefineVariable, at different offsets.
  Script s;
  s.code().Frame(1).LoadComponent(body).PropOffset(3).AddToPointer().Misc(moLoad32).StoreAndReturnValue();
  EXPECT_EQ(RunInt(s.list()), 11);
  // Index 2 in the list: the frame is 0, the component load 1 and the offset instruction 2.
  auto* offset = static_cast<TExpLoadPropOffset*>(s.list()->GetComponent(2));
  // Derived from the live object, so the expectation follows any change of the class layout.
  const int32_t countOffset =
      static_cast<int32_t>(reinterpret_cast<uint8_t*>(&body->Count) - reinterpret_cast<uint8_t*>(body));
  EXPECT_TRUE(offset->Resolved());
  EXPECT_EQ(offset->CachedOffset(), countOffset);
  // The same instruction met with another class keeps the first offset.
  static_cast<TExpLoadComponent*>(s.list()->GetComponent(1))->Target = variable;
  // The target was edited directly after a run, so the edit has to be announced before running
  // again; otherwise a run form built earlier could still push body.
  Change(s.list()->GetComponent(1));
  int32_t expected;
  // The expected value is whatever four bytes the variable holds at Count's offset, not its
  // IntValue of 22. They are copied bytewise because that offset need not be the start of an int
  // field.
  std::memcpy(&expected, reinterpret_cast<uint8_t*>(variable) + countOffset, 4);
  EXPECT_EQ(RunInt(s.list()), expected);
  delete body;
  delete variable;
}

TEST_P(InstructionTest, LoadModelDefinedPushesAnItemOfTheFirstList) {
  // A model's OwnedItems is its first property; a TLogicalGroup's first property is its Children list.
  auto* model = CreateComponent<TLogicalGroup>(nullptr);
  CreateComponent<TLogicalGroup>(model->Children);
  // The item index counts from 0, so LoadModelDefined(1) must find this second child.
  auto* second = CreateComponent<TLogicalGroup>(model->Children);
  Script s;
  s.code().Frame(1).LoadComponent(model).LoadModelDefined(1).StoreAndReturnValue();
  EXPECT_EQ(reinterpret_cast<TPelComponent*>(Run(s.list())), second);
  delete model;
}

TEST_P(InstructionTest, InvokeComponentAssignsPairsAndReusesItsInstance) {
  Script s;
  char name[] = "hello";
  // Pairs (value, property id) for a TDefineVariable: FloatValue 2, IntValue 3, StringValue 4, ByteValue 6.
  s.code().Frame(1).ConstF(1.5f).ConstI(2).ConstI(-9).ConstI(3);
  s.code().LoadComponent(reinterpret_cast<TPelComponent*>(name)).ConstI(4).ConstI(0x1234).ConstI(6);
  s.code().Invoke(74, 4, true).StoreAndReturnValue();
  auto* v = reinterpret_cast<TDefineVariable*>(Run(s.list()));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->FloatValue, 1.5f);
  EXPECT_EQ(v->IntValue, -9);
  // Compares addresses, not characters: the instance holds the very pointer that was pushed.
  EXPECT_EQ(v->StringValue, name);
  // The byte property keeps the low eight bits of 0x1234.
  EXPECT_EQ(v->ByteValue, 0x34);
  // The frame is instruction 0 and the four pairs take 1 to 8, which puts the invocation at 9.
  auto* invoke = static_cast<TExpInvokeComponent*>(s.list()->GetComponent(9));
  EXPECT_EQ(invoke->Instances->Count, 1);
  EXPECT_EQ(reinterpret_cast<TDefineVariable*>(Run(s.list())), v);
  EXPECT_EQ(invoke->Instances->Count, 1);
  EXPECT_EQ(s.list()->Dirty, 0);  // assigning the instance is no change of the code
}

TEST_P(InstructionTest, RawMemoryElements) {
  // Left uninitialised on purpose: the code computes addresses into it and never reads an element.
  float m[16];
  struct Case {
    uint8_t type;
    int32_t first, second;  // pushed first, second (matrix: row, column)
    // In bytes from the base. Row 2, column 3 of the matrix is element 2 * 4 + 3 = 11, at byte 44.
    int32_t offset;
  } const cases[] = {{dtMat4, 2, 3, 4 * 11}, {dtVec3, 0, 2, 8}, {dtVec4, 0, 3, 12}, {dtInt, 0, 5, 0}};
  for (const Case& k : cases) {
    Script s;
    s.code().Frame(1);
    // Only the matrix takes two indices, with the row beneath the column.
    if (k.type == dtMat4) s.code().ConstI(k.first);
    s.code().ConstI(k.second).LoadComponent(reinterpret_cast<TPelComponent*>(m)).RawElement(k.type);
    s.code().StoreAndReturnValue();
    TExecEnv env;
    InitEnv(&env);
    // A type without elements pops only the base and yields it unchanged.
    uint64_t r = Run(s.list(), &env);
    // Holds for dtInt too, although its index 5 is still on the stack after the instruction:
    // returning from the frame discards it.
    EXPECT_EQ(StackDepth(&env), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(r), reinterpret_cast<uint8_t*>(m) + k.offset) << int(k.type);
  }
}

TEST_P(InstructionTest, ConcatenationMakesAFreshTextAndReadsNullAsEmpty) {
  auto* a = CreateComponent<TExpStringConstant>(nullptr);
  auto* b = CreateComponent<TExpStringConstant>(nullptr);
  char ab[] = "ab";
  char cd[] = "cd";
  struct Case {
    char* left;
    char* right;
    const char* expected;
  } const cases[] = {{ab, EmptyText(), "ab"}, {ab, cd, "abcd"}, {nullptr, cd, "cd"}, {nullptr, nullptr, ""}};
  for (const Case& k : cases) {
    a->Text = k.left;
    b->Text = k.right;
    Script s;
    s.code().Frame(1).PropertyAddress(a, 1).Misc(moLoad64).PropertyAddress(b, 1).Misc(moLoad64).Concat();
    s.code().StoreAndReturnValue();
    auto* text = reinterpret_cast<char*>(Run(s.list()));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, k.expected);
    // With an empty right operand the left text would already be the correct answer, so this
    // catches a shortcut that returns it unchanged. The next check does the same for two nulls and
    // the shared empty text.
    EXPECT_NE(text, k.left);
    EXPECT_NE(text, EmptyText());
  }
  delete a;
  delete b;
}

}  // namespace
}  // namespace pel::test
