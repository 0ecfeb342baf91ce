/*
 * Checks the built-in functions of the script machine by pushing arguments on a real execution
 * stack, executing one instruction and popping what it left. A fixture puts a fake player and fake
 * model services behind the host table, and a marker slot at the bottom of the stack shows whether
 * a call popped or pushed the wrong number of slots. The later tests run built-in calls inside
 * whole code lists, on both run paths, and check how the instruction classes are registered.
 */
#include "vm/builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/array_list.h"
#include "framework/registry.h"
#include "render/math.h"
#include "render/noise.h"
#include "render/random.h"
#include "vm/builtins_arrays.h"
#include "vm/builtins_host.h"
#include "vm/instructions.h"
#include "vm/variables.h"

namespace pel {
namespace {

// One argument or result slot of a call, as the caller pushes it.
struct Value {
  // Tells which one of the three fields below is pushed; the others keep their zero values.
  enum Kind { kFloat, kInt, kPointer } kind;
  float f = 0;
  int32_t i = 0;
  const void* p = nullptr;
};
Value F(float f) {
  return {Value::kFloat, f, 0, nullptr};
}
Value I(int32_t i) {
  return {Value::kInt, 0, i, nullptr};
}
Value P(const void* p) {
  return {Value::kPointer, 0, 0, p};
}

// The fakes the host and hook tables point at while a test runs.
struct FakePlayer {
  int centered = 0;
  int exits = 0;
  // The arguments of the latest joystick axis or button call, in the order in which the host
  // received them.
  std::vector<int32_t> joyArgs;
  // One matrix for each valid index, 0 to 2. They start as all zeros, not as identity matrices.
  TMatrix4 matrices[3] = {};
  // Counts the writes, so that a test can tell a rejected write from one that happened to store
  // the same values.
  int matrixWrites = 0;
  TPelComponent* threadComponent = nullptr;
  int32_t threadArgument = 0;
  int threadStarts = 0;
  // Handed out for category 2 only. The test that sets it owns the list.
  TPelArrayList* category = nullptr;
  // Models reported as inactive; a model not listed here counts as active.
  std::vector<const TPelComponent*> inactive;
  // The one model for which a copy request succeeds.
  TPelComponent* spawned = nullptr;
};
// The fakes below capture nothing and find their state through this pointer. It is set only while
// a fixture test runs, so they must not be called outside one.
FakePlayer* gPlayer = nullptr;

TBuiltinHost FakeHost() {
  TBuiltinHost host;
  host.CenterPointer = [] { ++gPlayer->centered; };
  host.RequestExit = [] { ++gPlayer->exits; };
  // The result encodes both arguments: joystick 1 with axis 4 gives 14, while swapped arguments
  // would give 41.
  host.JoyAxis = [](int32_t joystick, int32_t axis) {
    gPlayer->joyArgs = {joystick, axis};
    return joystick * 10.0f + axis;
  };
  host.JoyButton = [](int32_t joystick, int32_t button) {
    gPlayer->joyArgs = {joystick, button};
    // True for exactly one pair, so swapped arguments or an unreduced button number give false.
    return joystick == 1 && button == 3;
  };
  host.JoyPOV = [](int32_t joystick) { return joystick == 0 ? 90.0f : -1.0f; };
  // 3:25:07, which is 10800 + 1500 + 7 = 12307 seconds.
  host.SecondsOfDay = [] { return 3 * 3600 + 25 * 60 + 7; };
  host.GetViewport = [] { return TViewport{0, 0, 800, 600}; };
  // The index is used unchecked, here and in the setter. The built-in function has to turn away
  // numbers outside 0 to 2 before it calls the host.
  host.GetDriverMatrix = [](int32_t which, TMatrix4& out) { out = gPlayer->matrices[which]; };
  host.SetDriverMatrix = [](int32_t which, const TMatrix4& m) {
    gPlayer->matrices[which] = m;
    ++gPlayer->matrixWrites;
  };
  host.StartThreadComponent = [](TPelComponent* component, int32_t argument) {
    gPlayer->threadComponent = component;
    gPlayer->threadArgument = argument;
    ++gPlayer->threadStarts;
  };
  return host;
}

TModelServices FakeModelServices() {
  TModelServices hooks;
  // Returns the model itself instead of making a copy. That is enough to show that the request
  // arrived and that its answer reached the stack.
  hooks.SpawnCopy = [](TPelComponent* model, TPelComponent*) {
    return model == gPlayer->spawned ? gPlayer->spawned : nullptr;
  };
  hooks.CategoryList = [](TPelComponent*, int32_t category) {
    return category == 2 ? gPlayer->category : nullptr;
  };
  hooks.IsActive = [](const TPelComponent* model) {
    for (const TPelComponent* m : gPlayer->inactive) {
      if (m == model) return false;
    }
    return true;
  };
  return hooks;
}

// Gives each test a new environment and a new fake player, and puts the previous host table back
// afterwards.
class BuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gPlayer = &player;
    // Taken before the table is replaced; TearDown needs it to undo the change for the tests that
    // follow.
    saved = BuiltinHost();
    TBuiltinHost host = FakeHost();
    // The model services are part of the host table, so they have to be filled in before the table
    // is installed.
    host.Models = FakeModelServices();
    SetBuiltinHost(host);
    env = std::make_unique<TExecEnv>();
    InitEnv(env.get());
    // A sentinel beneath every call: a function that pops too much or too little disturbs it.
    PushInt64(env.get(), kSentinel);
  }
  void TearDown() override {
    // Restoring the table comes first, so the fakes are out of reach by the time their pointer is
    // cleared.
    SetBuiltinHost(saved);
    gPlayer = nullptr;
  }

  // The function number is not checked against the instruction class, which lets a test pair a
  // class with a number that belongs to another one.
  template <class Instruction>
  void Run(uint8_t kind, const std::vector<Value>& args) {
    Instruction call;
    call.FunctionKind = kind;
    RunInstruction(call, args);
  }
  // Pushes the arguments in the order given, so the last one ends on top, and then executes the
  // instruction directly, without a code list or a run form. Results stay on the stack until the
  // test pops them.
  void RunInstruction(TExpBase& instruction, const std::vector<Value>& args) {
    for (const Value& a : args) {
      if (a.kind == Value::kFloat) PushFloat(env.get(), a.f);
      // The cast keeps the bits, so -7 goes in as 0xfffffff9 and comes back as -7 from PopI.
      if (a.kind == Value::kInt) PushInt32(env.get(), static_cast<uint32_t>(a.i));
      if (a.kind == Value::kPointer) PushPointer(env.get(), a.p);
    }
    instruction.Execute(env.get());
  }
  // Slots above the sentinel.
  int32_t Results() const { return StackDepth(env.get()) - 1; }
  // The caller picks the pop that matches the type of the result, since a slot does not say what
  // it holds.
  float PopF() { return PopFloat(env.get()); }
  int32_t PopI() { return PopInt(env.get()); }
  // The default type is enough for comparing an address; give the type to use the object behind
  // it.
  template <class T = void>
  T* PopP() {
    return PopPointer<T>(env.get());
  }
  // Starts from the table in force, so the player fakes stay and only the model services go. The
  // change lasts until TearDown.
  void WithoutModelServices() {
    TBuiltinHost host = BuiltinHost();
    host.Models = {};
    SetBuiltinHost(host);
  }
  // A wrong depth leaves only this helper, not the calling test, and skips the look at the slot.
  void ExpectOnlySentinelLeft() {
    ASSERT_EQ(StackDepth(env.get()), 1);
    EXPECT_EQ(env->Stack[0].Word, kSentinel);
  }

  // An unusual bit pattern, so that a value written over the slot by mistake is unlikely to equal
  // it.
  static constexpr uint64_t kSentinel = 0x5eed5eed5eed5eedull;
  FakePlayer player;
  TBuiltinHost saved;
  std::unique_ptr<TExecEnv> env;
};

// Copies the elements out, so the result stays valid if the array changes later. The storage is
// read as floats, so the element type has to be float.
std::vector<float> Floats(TDefineArray* array) {
  const float* f = reinterpret_cast<const float*>(array->GetStorage());
  return std::vector<float>(f, f + array->ElementCount());
}

TDefineArray* MatrixArray(const TMatrix4& m) {
  return NewMatrixValue(m);
}

// The number of dimensions keeps its default. The size is set before anyone asks for the storage,
// and a caller that wants the array released wraps it in a unique_ptr.
TDefineArray* FloatArray(int32_t size1) {
  TDefineArray* a = CreateComponent<TDefineArray>(nullptr);
  a->DataType = dtFloat;
  a->Size1 = size1;
  return a;
}

// Every function pops exactly its arguments and pushes exactly its result.
TEST_F(BuiltinsTest, EachFunctionTakesItsArgumentsAndLeavesItsResult) {
  std::unique_ptr<TDefineArray> floats(FloatArray(3));
  std::unique_ptr<TDefineArray> models(CreateComponent<TDefineArray>(nullptr));
  models->DataType = dtModel;
  // An empty binary: loading from it and storing into it must still take exactly two arguments.
  TPelBinary binary{0, nullptr};
  TPelArrayList* list = TPelArrayList::CreateNonOwning();
  // An empty list for category 2, so the row for collecting models gets as far as a real list and
  // finds nothing in it.
  player.category = list;
  TDefineArray* mat = NewArrayValue(dtMat4);
  TDefineArray* vec = NewArrayValue(dtVec3);
  const char* text = "abc";
  // Which of the three call instructions carries the function. The choice matters, because an
  // instruction does nothing for a number outside its own range.
  enum Class { kCall, kPointer, kMat4 };
  struct Case {
    uint8_t kind;
    Class cls;
    std::vector<Value> args;
    int results;
  };
  const std::vector<Case> cases = {
      {kFnSin, kCall, {F(1)}, 1},
      {kFnSqrt, kCall, {F(1)}, 1},
      {kFnCos, kCall, {F(1)}, 1},
      {kFnAbs, kCall, {F(1)}, 1},
      {kFnRandom, kCall, {}, 1},
      {kFnFrac, kCall, {F(1)}, 1},
      {kFnExp, kCall, {F(1)}, 1},
      {kFnTan, kCall, {F(1)}, 1},
      {kFnCeil, kCall, {F(1)}, 1},
      {kFnFloor, kCall, {F(1)}, 1},
      {kFnAcos, kCall, {F(1)}, 1},
      {kFnAsin, kCall, {F(1)}, 1},
      {kFnLog2, kCall, {F(1)}, 1},
      {kFnRound, kCall, {F(1)}, 1},
      {kFnRandomSpread, kCall, {F(1), F(1)}, 1},
      {kFnAtan2, kCall, {F(1), F(1)}, 1},
      {kFnSimplexNoise2, kCall, {F(1), F(1)}, 1},
      {kFnSimplexNoise3, kCall, {F(1), F(1), F(1)}, 1},
      {kFnClamp, kCall, {F(1), F(1), F(1)}, 1},
      {kFnPow, kCall, {F(1), F(1)}, 1},
      {kFnCenterCursor, kCall, {}, 0},
      {kFnSwapRandomSeed, kCall, {F(1)}, 1},
      {kFnRequestExit, kCall, {}, 0},
      {kFnJoystickAxis, kCall, {I(0), I(0)}, 1},
      {kFnJoystickButton, kCall, {I(0), I(0)}, 1},
      {kFnJoystickHat, kCall, {I(0)}, 1},
      {kFnSecondsOfDay, kCall, {}, 1},
      {kFnTextLength, kCall, {P(text)}, 1},
      {kFnFindText, kCall, {P(text), P(text), I(0)}, 1},
      {kFnTextToInt, kCall, {P(text)}, 1},
      {kFnFirstByte, kCall, {P(text)}, 1},
      {kFnIntToText, kPointer, {I(5)}, 1},
      {kFnCopyText, kPointer, {P(text), I(0), I(2)}, 1},
      {kFnByteToText, kPointer, {I(65)}, 1},
      {kFnSpawnCopy, kPointer, {P(nullptr)}, 1},
      {kFnDebugOutput, kCall, {P(text)}, 0},
      {kFnTouchCount, kCall, {}, 1},
      {kFnTouchX, kCall, {I(0)}, 1},
      {kFnTouchY, kCall, {I(0)}, 1},
      {kFnTouchId, kCall, {I(0)}, 1},
      {kFnLoadArrayFromBinary, kCall, {P(&binary), P(floats.get())}, 0},
      {kFnStoreArrayToBinary, kCall, {P(&binary), P(floats.get())}, 0},
      {kFnCollectModels, kCall, {P(models.get()), I(2)}, 0},
      {kFnSleepMs, kCall, {I(0)}, 0},
      {kFnRunThread, kCall, {P(nullptr), I(0)}, 0},
      {kFnMultiplyMatrices, kMat4, {P(mat), P(mat)}, 1},
      {kFnTransformPoint3, kMat4, {P(mat), P(vec)}, 1},
      {kFnReadDriverMatrix, kMat4, {I(0), P(mat)}, 0},
      {kFnWriteDriverMatrix, kMat4, {I(0), P(mat)}, 0},
      {kFnMakeVec2, kMat4, {F(1), F(2)}, 1},
      {kFnMakeVec3, kMat4, {F(1), F(2), F(3)}, 1},
      {kFnMakeVec4, kMat4, {F(1), F(2), F(3), F(4)}, 1},
  };
  ASSERT_EQ(cases.size(), 52u);  // every function number 0..51 has a row
  // All rows share one stack. Each round therefore removes its results before the next one starts,
  // and the function number in the message tells which row went wrong.
  for (const Case& c : cases) {
    if (c.cls == kCall) Run<TExpFuncCall>(c.kind, c.args);
    if (c.cls == kPointer) Run<TExpPointerFuncCall>(c.kind, c.args);
    if (c.cls == kMat4) Run<TExpMat4FuncCall>(c.kind, c.args);
    // This is the depth above the marker: a call that leaves an argument behind gives a larger
    // number, and one that also takes the marker gives a smaller one.
    EXPECT_EQ(Results(), c.results) << "function " << int{c.kind};
    while (Results() > 0) PopInt64(env.get());
    EXPECT_EQ(env->Stack[0].Word, kSentinel) << "function " << int{c.kind};
  }
  delete list;
}

// A kind outside an instruction's own range leaves the stack alone.
TEST_F(BuiltinsTest, KindsOfAnotherClassDoNothing) {
  // No arguments are pushed: a call that popped anything here would take the marker.
  Run<TExpFuncCall>(kFnIntToText, {});
  Run<TExpPointerFuncCall>(kFnSin, {});
  Run<TExpMat4FuncCall>(kFnSqrt, {});
  ExpectOnlySentinelLeft();
}

// The arguments are chosen so that exchanging two of them changes the result, as with pow (2, 3) =
// 8 and pow (3, 2) = 9.
TEST_F(BuiltinsTest, MultiArgumentFunctionsTakeTheirArgumentsInOrder) {
  struct Case {
    uint8_t kind;
    std::vector<Value> args;
    float expected;
  };
  const Case cases[] = {
      {kFnAtan2, {F(1), F(0)}, ArcTan2(1, 0)},  // (y, x)
      {kFnAtan2, {F(0), F(-1)}, ArcTan2(0, -1)},
      {kFnClamp, {F(5), F(10), F(0)}, 10},  // crossed bounds: the lower bound is tested first
      {kFnClamp, {F(5), F(0), F(3)}, 3},
      {kFnClamp, {F(-1), F(0), F(3)}, 0},
      {kFnPow, {F(2), F(3)}, 8},
      {kFnPow, {F(3), F(2)}, 9},
      {kFnSimplexNoise2, {F(0.3f), F(1.7f)}, SimplexNoise2(0.3f, 1.7f)},
      {kFnSimplexNoise3, {F(0.3f), F(1.7f), F(-2.2f)}, SimplexNoise3(0.3f, 1.7f, -2.2f)},
      {kFnJoystickAxis, {I(1), I(4)}, 14},  // (joystick, axis)
  };
  // Exactly one result is required before the pop, since popping from a wrong depth would hide
  // which function failed.
  for (const Case& c : cases) {
    Run<TExpFuncCall>(c.kind, c.args);
    ASSERT_EQ(Results(), 1);
    EXPECT_EQ(PopF(), c.expected) << "function " << int{c.kind};
  }
  // The axis row is the last one in the table, so its arguments are what the fake still remembers.
  EXPECT_EQ(player.joyArgs, (std::vector<int32_t>{1, 4}));

  // The pattern also occurs at index 1, but the search starts at 2. The answer 3 counts from the
  // start of the text, not from the start position.
  Run<TExpFuncCall>(kFnFindText, {P("b"), P("abcb"), I(2)});  // (pattern, text, start)
  EXPECT_EQ(PopI(), 3);
  Run<TExpPointerFuncCall>(kFnCopyText, {P("hello"), I(1), I(3)});  // (text, start, count)
  EXPECT_STREQ(PopP<const char>(), "ell");
  // 35 mod 32 is 3, the one button the fake reports as pressed on joystick 1.
  Run<TExpFuncCall>(kFnJoystickButton, {I(1), I(35)});  // (joystick, button); the button is taken mod 32
  EXPECT_EQ(PopI(), 1);
  EXPECT_EQ(player.joyArgs, (std::vector<int32_t>{1, 3}));

  // The seed is set twice, so the call below makes the same draw as the one kept in `unit`.
  SetRandomSeed(99);
  const float unit = RandomFloat();
  SetRandomSeed(99);
  Run<TExpFuncCall>(kFnRandomSpread, {F(10), F(2)});  // (center, spread)
  // Computed in double and rounded to single once; doing it in single precision could differ in
  // the last bit. The factor 2 * unit - 1 turns a draw from 0 to 1 into one from -1 to 1.
  EXPECT_EQ(PopF(), static_cast<float>(10.0 + 2.0 * (2.0 * unit - 1.0)));

  // An array serves as the component because only its address is compared.
  std::unique_ptr<TPelComponent> thread(CreateComponent<TDefineArray>(nullptr));
  Run<TExpFuncCall>(kFnRunThread, {P(thread.get()), I(77)});  // (component, argument)
  EXPECT_EQ(player.threadComponent, thread.get());
  EXPECT_EQ(player.threadArgument, 77);
  ExpectOnlySentinelLeft();
}

TEST_F(BuiltinsTest, ResultsThroughTheInstructions) {
  struct Case {
    uint8_t kind;
    float arg;
    float expected;
  };
  // 3e9 is above the largest signed 32-bit integer, 2147483647, so a floor that went through such
  // an integer would not give it back.
  const Case floatCases[] = {
      {kFnFloor, -0.5f, -1.0f}, {kFnCeil, -0.5f, 0.0f}, {kFnFrac, -1.25f, -0.25f},
      {kFnAbs, -2.0f, 2.0f},    {kFnSqrt, 16.0f, 4.0f}, {kFnFloor, 3e9f, 3e9f},  // no 32-bit detour
  };
  for (const Case& c : floatCases) {
    Run<TExpFuncCall>(c.kind, {F(c.arg)});
    EXPECT_EQ(PopF(), c.expected) << "function " << int{c.kind} << " of " << c.arg;
  }
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Unlike floor and ceil, round
  // leaves an integer on the stack.
  for (auto [x, expected] : {std::pair{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}}) {
    Run<TExpFuncCall>(kFnRound, {F(x)});
    EXPECT_EQ(PopI(), expected) << x;
  }
  // Only the low byte counts: 321 is 256 + 65, and 65 is the letter A.
  Run<TExpPointerFuncCall>(kFnByteToText, {I(321)});
  EXPECT_STREQ(PopP<const char>(), "A");
  Run<TExpPointerFuncCall>(kFnIntToText, {I(-7)});
  EXPECT_STREQ(PopP<const char>(), "-7");
  // A null pointer counts as an empty text.
  Run<TExpFuncCall>(kFnTextLength, {P(nullptr)});
  EXPECT_EQ(PopI(), 0);
  // Characters are not checked for being digits. The 1 gives 1, then the letter adds 97 - 48 = 49
  // to 1 * 10, which makes 59.
  Run<TExpFuncCall>(kFnTextToInt, {P("1a")});
  EXPECT_EQ(PopI(), 59);
  ExpectOnlySentinelLeft();
}

TEST_F(BuiltinsTest, SwapRandomSeedReplaysRandomDraws) {
  // Draws through the instruction, so the test covers the random function as scripts call it. The
  // order of the draws is part of the result.
  auto drawThree = [&] {
    std::vector<float> values;
    for (int i = 0; i < 3; ++i) {
      Run<TExpFuncCall>(kFnRandom, {});
      values.push_back(PopF());
    }
    return values;
  };
  SetRandomSeed(5);
  Run<TExpFuncCall>(kFnSwapRandomSeed, {F(42)});
  // The swap hands back the seed that was in force before it, here the 5 set directly.
  EXPECT_EQ(PopF(), 5.0f);
  std::vector<float> first = drawThree();
  Run<TExpFuncCall>(kFnSwapRandomSeed, {F(42)});
  // Not 42: the generator left the complement of 42 in the seed when it started.
  EXPECT_EQ(PopF(), static_cast<float>(~42u));
  // The same seed gives the same three values, although other draws came in between the two
  // settings.
  EXPECT_EQ(drawThree(), first);
  ExpectOnlySentinelLeft();
}

// First checks that each call reaches the fake, then removes the whole host table and checks the
// values that remain.
TEST_F(BuiltinsTest, PlayerServices) {
  Run<TExpFuncCall>(kFnCenterCursor, {});
  Run<TExpFuncCall>(kFnRequestExit, {});
  EXPECT_EQ(player.centered, 1);
  EXPECT_EQ(player.exits, 1);
  Run<TExpFuncCall>(kFnSecondsOfDay, {});
  EXPECT_EQ(PopI(), 12307);
  Run<TExpFuncCall>(kFnJoystickHat, {I(0)});
  EXPECT_EQ(PopF(), 90.0f);
  // No touch is active, so an index without a touch gives x = -1 and y = 1, the top left corner in
  // pointer coordinates.
  Run<TExpFuncCall>(kFnTouchX, {I(3)});
  EXPECT_EQ(PopF(), -1.0f);
  Run<TExpFuncCall>(kFnTouchY, {I(3)});
  EXPECT_EQ(PopF(), 1.0f);
  Run<TExpFuncCall>(kFnTouchCount, {});
  EXPECT_EQ(PopI(), 0);

  // Without a player every service is neutral.
  SetBuiltinHost(TBuiltinHost{});
  // With an empty table the call must return quietly. The counter checked further down shows that
  // it did not reach the fake either.
  Run<TExpFuncCall>(kFnCenterCursor, {});
  Run<TExpFuncCall>(kFnJoystickAxis, {I(0), I(0)});
  EXPECT_EQ(PopF(), 0.0f);
  Run<TExpFuncCall>(kFnJoystickButton, {I(0), I(0)});
  EXPECT_EQ(PopI(), 0);
  Run<TExpFuncCall>(kFnJoystickHat, {I(0)});
  // A hat without a player reads -1, not 0, since the fake shows that 0 and up are angles.
  EXPECT_EQ(PopF(), -1.0f);
  Run<TExpFuncCall>(kFnTouchY, {I(0)});
  EXPECT_EQ(PopF(), 1.0f);
  EXPECT_EQ(player.centered, 1);
  ExpectOnlySentinelLeft();
}

// The expected matrices come from the math library itself, so the test is about argument order and
// storage, not about the arithmetic.
TEST_F(BuiltinsTest, MatrixFunctionsAgreeWithTheMathLibrary) {
  const TMatrix4 translate = ScaleTranslateMatrix({1, 1, 1}, {1, 2, 3});
  const TMatrix4 scale = ScaleTranslateMatrix({2, 3, 4}, {0, 0, 0});
  // A rotation and a translation do not commute, so a product with exchanged factors is noticed.
  const TMatrix4 rotate = RotationZMatrix(0.7f);
  TDefineArray* identity = MatrixArray(IdentityMatrix);
  TDefineArray* t = MatrixArray(translate);
  TDefineArray* r = MatrixArray(rotate);

  auto multiply = [&](TDefineArray* a, TDefineArray* b) {
    Run<TExpMat4FuncCall>(kFnMultiplyMatrices, {P(a), P(b)});
    TDefineArray* product = PopP<TDefineArray>();
    // Dimensions holds one less than the number of dimensions: 1 here means a grid of 4 by 4.
    EXPECT_EQ(product->Dimensions, 1);
    EXPECT_EQ(product->Size1, 4);
    EXPECT_EQ(product->Size2, 4);
    return ReadMatrix(product);
  };
  // Compares bits, so even 0 and -0 count as different. That works because both sides run the same
  // operations in the same order.
  auto same = [](const TMatrix4& a, const TMatrix4& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; };
  EXPECT_TRUE(same(multiply(identity, r), rotate));
  EXPECT_TRUE(same(multiply(r, identity), rotate));
  // multiplyMatrices (a, b) is MultiplyMatrix (b, a): b applies first, a after.
  EXPECT_TRUE(same(multiply(t, r), MultiplyMatrix(rotate, translate)));
  EXPECT_TRUE(same(multiply(r, t), MultiplyMatrix(translate, rotate)));
  // Multiplies the translation by the scale, which makes the scale act first: the point (1, 1, 1)
  // becomes (2, 3, 4) and then moves by (1, 2, 3) to (3, 5, 7).
  TDefineArray* ts = MatrixArray(multiply(t, MatrixArray(scale)));

  auto transform = [&](TDefineArray* m, TVector3 p) {
    // Passes the address of x as the start of three floats, so y and z have to follow it directly
    // in memory.
    TDefineArray* v = NewVectorValue(dtVec3, &p.x);
    Run<TExpMat4FuncCall>(kFnTransformPoint3, {P(m), P(v)});
    TDefineArray* result = PopP<TDefineArray>();
    EXPECT_EQ(result->Size1, 3);
    return Floats(result);
  };
  EXPECT_EQ(transform(t, {0, 0, 0}), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(transform(ts, {1, 1, 1}), (std::vector<float>{3, 5, 7}));  // scaled first, then moved
  const TVector3 expected = TransformPoint({0.5f, -2, 1}, rotate);
  EXPECT_EQ(transform(r, {0.5f, -2, 1}), (std::vector<float>{expected.x, expected.y, expected.z}));
  ExpectOnlySentinelLeft();
}

// A vector value is an ordinary one-dimensional float array, with Dimensions 0 and its length in
// Size1. The values must come out in the order in which they were pushed.
TEST_F(BuiltinsTest, VectorConstructors) {
  Run<TExpMat4FuncCall>(kFnMakeVec4, {F(1), F(2), F(3), F(4)});
  TDefineArray* v4 = PopP<TDefineArray>();
  EXPECT_EQ(v4->DataType, dtFloat);
  EXPECT_EQ(v4->Dimensions, 0);
  EXPECT_EQ(v4->Size1, 4);
  EXPECT_EQ(Floats(v4), (std::vector<float>{1, 2, 3, 4}));
  Run<TExpMat4FuncCall>(kFnMakeVec3, {F(5), F(6), F(7)});
  EXPECT_EQ(Floats(PopP<TDefineArray>()), (std::vector<float>{5, 6, 7}));
  Run<TExpMat4FuncCall>(kFnMakeVec2, {F(8), F(9)});
  EXPECT_EQ(Floats(PopP<TDefineArray>()), (std::vector<float>{8, 9}));
  ExpectOnlySentinelLeft();
}

TEST_F(BuiltinsTest, DriverMatrices) {
  // Only stack 1 is filled; the others stay zero, so reading a wrong index would show.
  player.matrices[1] = ScaleTranslateMatrix({1, 1, 1}, {4, 5, 6});
  TDefineArray* m = MatrixArray(IdentityMatrix);
  Run<TExpMat4FuncCall>(kFnReadDriverMatrix, {I(1), P(m)});  // (index, matrix)
  // 64 bytes are the 16 floats of a matrix.
  EXPECT_EQ(std::memcmp(ReadMatrix(m).m, player.matrices[1].m, 64), 0);

  TDefineArray* rotation = MatrixArray(RotationXMatrix(0.25f));
  Run<TExpMat4FuncCall>(kFnWriteDriverMatrix, {I(2), P(rotation)});
  EXPECT_EQ(std::memcmp(player.matrices[2].m, RotationXMatrix(0.25f).m, 64), 0);

  // A number that names no matrix stack reaches neither the driver nor the array.
  Run<TExpMat4FuncCall>(kFnWriteDriverMatrix, {I(3), P(rotation)});
  Run<TExpMat4FuncCall>(kFnWriteDriverMatrix, {I(-1), P(rotation)});
  // Still the one write to index 2: neither 3 nor -1 got through to the fake, which would have
  // indexed outside its array.
  EXPECT_EQ(player.matrixWrites, 1);
  TDefineArray* untouched = MatrixArray(IdentityMatrix);
  // The array starts as the identity, so anything copied into it would be visible.
  Run<TExpMat4FuncCall>(kFnReadDriverMatrix, {I(7), P(untouched)});
  EXPECT_EQ(std::memcmp(ReadMatrix(untouched).m, IdentityMatrix.m, 64), 0);
  ExpectOnlySentinelLeft();
}

TEST_F(BuiltinsTest, BinaryLoadAndStore) {
  float bytes[3] = {1.5f, -2.0f, 7.25f};
  // Points at local memory that the binary does not own, so it is never freed here.
  TPelBinary data{12, reinterpret_cast<uint8_t*>(bytes)};
  std::unique_ptr<TDefineArray> target(FloatArray(2));
  Run<TExpFuncCall>(kFnLoadArrayFromBinary, {P(&data), P(target.get())});
  // The length follows the data: 12 bytes are 3 floats, whatever the array held before.
  EXPECT_EQ(target->Size1, 3);
  EXPECT_EQ(Floats(target.get()), (std::vector<float>{1.5f, -2.0f, 7.25f}));

  // A two-dimensional array keeps Size2 and takes only what fits.
  std::unique_ptr<TDefineArray> grid(FloatArray(1));
  grid->Dimensions = 1;
  grid->Size2 = 2;
  Run<TExpFuncCall>(kFnLoadArrayFromBinary, {P(&data), P(grid.get())});
  EXPECT_EQ(grid->Size1, 3);
  EXPECT_EQ(grid->Size2, 2);
  // Size1 becomes the number of floats in the data, 3, while Size2 stays 2. That makes 6 elements,
  // of which the first three are filled and the rest are zero.
  EXPECT_EQ(Floats(grid.get()), (std::vector<float>{1.5f, -2.0f, 7.25f, 0, 0, 0}));

  // Starts without a block, so the first store has to allocate one.
  TPelBinary out{0, nullptr};
  Run<TExpFuncCall>(kFnStoreArrayToBinary, {P(&out), P(target.get())});
  ASSERT_EQ(out.Size, 12);
  EXPECT_EQ(std::memcmp(out.Data, bytes, 12), 0);
  // A smaller copy reuses the block the binary already has.
  uint8_t* block = out.Data;
  std::unique_ptr<TDefineArray> one(FloatArray(1));
  // Asking for the storage makes the element available; the value differs from the earlier ones,
  // so a store that copied nothing would be noticed.
  reinterpret_cast<float*>(one->GetStorage())[0] = 42.0f;
  Run<TExpFuncCall>(kFnStoreArrayToBinary, {P(&out), P(one.get())});
  EXPECT_EQ(out.Size, 4);
  EXPECT_EQ(out.Data, block);
  EXPECT_EQ(reinterpret_cast<float*>(out.Data)[0], 42.0f);
  // A larger one gets a new block and leaves the old bytes to whoever else holds them.
  float shared[1] = {9.0f};
  // This block lies on the stack, so a store that freed it or tried to resize it would go wrong,
  // and one that wrote past its 4 bytes would damage memory.
  TPelBinary small{4, reinterpret_cast<uint8_t*>(shared)};
  Run<TExpFuncCall>(kFnStoreArrayToBinary, {P(&small), P(target.get())});
  EXPECT_EQ(small.Size, 12);
  EXPECT_NE(small.Data, reinterpret_cast<uint8_t*>(shared));
  EXPECT_EQ(shared[0], 9.0f);
  EXPECT_EQ(std::memcmp(small.Data, bytes, 12), 0);
  // Both blocks were allocated by the store function and belong to the test now. They are released
  // with free, not delete.
  std::free(out.Data);
  std::free(small.Data);
  ExpectOnlySentinelLeft();
}

TEST_F(BuiltinsTest, CollectModelsSkipsRemovedModels) {
  std::unique_ptr<TPelComponent> a(CreateComponent<TDefineArray>(nullptr));
  std::unique_ptr<TPelComponent> b(CreateComponent<TDefineArray>(nullptr));
  std::unique_ptr<TPelComponent> c(CreateComponent<TDefineArray>(nullptr));
  // A non-owning list: the unique_ptrs above release the models.
  std::unique_ptr<TPelArrayList> list(TPelArrayList::CreateNonOwning());
  list->Add(a.get());
  list->Add(b.get());
  list->Add(c.get());
  player.category = list.get();
  // The model stays in the list but is reported as inactive, so it has to be filtered out by
  // asking, not by looking at the list alone.
  player.inactive = {b.get()};  // removed this frame, not yet flushed

  std::unique_ptr<TDefineArray> target(CreateComponent<TDefineArray>(nullptr));
  target->DataType = dtModel;
  Run<TExpFuncCall>(kFnCollectModels, {P(target.get()), I(2)});  // (array, category)
  ASSERT_EQ(target->Size1, 2);
  // An array of models stores component pointers. The two that remain move together and keep their
  // order, with no gap for the skipped one.
  auto** items = reinterpret_cast<TPelComponent**>(target->GetStorage());
  EXPECT_EQ(items[0], a.get());
  EXPECT_EQ(items[1], c.get());

  // A category the registry has no list for yields no models.
  Run<TExpFuncCall>(kFnCollectModels, {P(target.get()), I(5)});
  // The array is emptied, so models from an earlier call do not linger.
  EXPECT_EQ(target->Size1, 0);

  // A float array is filled only as far as its block reaches.
  std::unique_ptr<TDefineArray> narrow(FloatArray(0));
  Run<TExpFuncCall>(kFnCollectModels, {P(narrow.get()), I(2)});
  // A pointer takes the room of two floats on a 64-bit build, so the block has room for fewer
  // models than were found, and the size reports the 1 that was stored instead of 2.
  EXPECT_EQ(narrow->Size1, 1);

  // Before the registry installs its services the array is left as it is.
  WithoutModelServices();
  // A size that no collection in this test gives, so an untouched array can be told from a
  // refilled one.
  target->Size1 = 7;
  Run<TExpFuncCall>(kFnCollectModels, {P(target.get()), I(2)});
  EXPECT_EQ(target->Size1, 7);
  ExpectOnlySentinelLeft();
}

TEST_F(BuiltinsTest, SpawnCopyGoesThroughTheRegistry) {
  std::unique_ptr<TPelComponent> model(CreateComponent<TDefineArray>(nullptr));
  player.spawned = model.get();
  Run<TExpPointerFuncCall>(kFnSpawnCopy, {P(model.get())});
  // The fake answers with the model itself, so the same address means that the request went
  // through the service.
  EXPECT_EQ(PopP(), model.get());
  WithoutModelServices();
  Run<TExpPointerFuncCall>(kFnSpawnCopy, {P(model.get())});
  // Without the service the call still leaves a result, a null pointer, so the stack stays
  // balanced.
  EXPECT_EQ(PopP(), nullptr);
  ExpectOnlySentinelLeft();
}

TEST_F(BuiltinsTest, ArrayUtil) {
  // One instruction object serves all steps. Its fields keep their values between runs, so each
  // step sets the ones it depends on.
  TExpArrayUtil util;
  float raw[4] = {1, 2, 3, 4};

  // 1: raw memory into a new array of DataType.
  util.Operation = 1;
  util.DataType = dtVec3;
  RunInstruction(util, {P(raw)});
  // The new array takes its length from the type: a vec3 reads three of the four floats.
  TDefineArray* v3 = PopP<TDefineArray>();
  EXPECT_EQ(v3->Size1, 3);
  EXPECT_EQ(Floats(v3), (std::vector<float>{1, 2, 3}));
  util.DataType = dtFloat;  // not an array-value type: nothing is read
  RunInstruction(util, {P(raw)});
  // The argument is still popped and a null pointer takes its place.
  EXPECT_EQ(PopP(), nullptr);

  // 0: (destination address, source array): the whole storage is copied.
  util.Operation = 0;
  // The fourth float lies beyond the 12 bytes of the source. Its -1 would be lost if more than the
  // source's storage were copied.
  float destination[4] = {0, 0, 0, -1};
  RunInstruction(util, {P(destination), P(v3)});
  EXPECT_EQ(std::vector<float>(destination, destination + 4), (std::vector<float>{1, 2, 3, -1}));

  // 2: (source array, destination array): the destination's size is copied.
  util.Operation = 2;
  TDefineArray* v4 = NewArrayValue(dtVec4);
  float seven[4] = {7, 7, 7, 7};
  std::memcpy(v4->GetStorage(), seven, 16);
  TDefineArray* v2 = NewArrayValue(dtVec2);
  RunInstruction(util, {P(v4), P(v2)});
  // The destination has room for two floats, so only 8 of the 16 source bytes are copied and its
  // length does not grow.
  EXPECT_EQ(Floats(v2), (std::vector<float>{7, 7}));
  EXPECT_EQ(Floats(v4), (std::vector<float>{7, 7, 7, 7}));
  // A smaller source fills only its own length; the rest of the destination stays.
  RunInstruction(util, {P(v3), P(v4)});
  // Three floats come from v3, and the last 7 is what v4 held before.
  EXPECT_EQ(Floats(v4), (std::vector<float>{1, 2, 3, 7}));
  ExpectOnlySentinelLeft();
}

// Built-in calls inside compiled lists, through the pre-decoded run form and the plain one: each list
// computes a value, stores it in local 0 and returns it.
TEST(BuiltinsRunTest, CallsRunInsideCompiledCode) {
  // Each case gets a list of its own: a run form is built once per list, and lists never change.
  TPelComponentList clampCode;
  TPelComponentList textCode;
  // The list that `add` appends to. Switching it starts the second program with the same helpers.
  TPelComponentList* current = &clampCode;
  // Returns the instruction after adding it, so a caller can set its fields in the same statement.
  // They are all set before the list is first run.
  auto add = [&](auto* instruction) {
    current->AddComponent(instruction);
    return instruction;
  };
  auto constF = [&](float v) { add(CreateComponent<TExpConstantFloat>(nullptr))->Value = v; };
  auto call = [&](auto* instruction, uint8_t kind) { add(instruction)->FunctionKind = kind; };
  // Ends a program. The store moves the result from the top of the stack into local 0, where the
  // return finds it, and dropping the frame leaves the stack empty.
  auto returnLocal0 = [&] {
    TExpAccessLocal* store = add(CreateComponent<TExpAccessLocal>(nullptr));
    store->Mode = amStore;
    store->SlotIndex = 0;
    TExpReturn* ret = add(CreateComponent<TExpReturn>(nullptr));
    ret->DropFrame = 1;
    ret->ReturnsValue = 1;
  };

  // clamp (5, 10, 0)
  add(CreateComponent<TExpStackFrame>(nullptr))->LocalCount = 1;
  // The bounds are crossed, as in the direct test: 5 is below the lower bound 10, so 10 is the
  // answer.
  constF(5);
  constF(10);
  constF(0);
  call(CreateComponent<TExpFuncCall>(nullptr), kFnClamp);
  returnLocal0();
  EXPECT_EQ(RunCodeFloat(&clampCode), 10.0f);
  TExecEnv* env = new TExecEnv;
  InitEnv(env);
  // The result comes back as the bits of a stack slot. The cast keeps the low 32, which hold the
  // float.
  EXPECT_EQ(static_cast<uint32_t>(RunCodeReference(&clampCode, env)), 0x41200000u);  // 10.0f
  EXPECT_EQ(StackDepth(env), 0);

  // 100 + (textLength (intToText (-70)) + touchCount ()): a call that took or left one slot too many
  // would change the sum.
  current = &textCode;
  add(CreateComponent<TExpStackFrame>(nullptr))->LocalCount = 1;
  // Waits on the stack beneath the arguments of the calls that follow.
  add(CreateComponent<TExpConstantInt>(nullptr))->Value = 100;
  add(CreateComponent<TExpConstantInt>(nullptr))->Value = -70;
  // "-70" has 3 characters and no touch is active, so the sum is 100 + (3 + 0) = 103. The text
  // pointer goes straight from one call to the next.
  call(CreateComponent<TExpPointerFuncCall>(nullptr), kFnIntToText);
  call(CreateComponent<TExpFuncCall>(nullptr), kFnTextLength);
  call(CreateComponent<TExpFuncCall>(nullptr), kFnTouchCount);
  add(CreateComponent<TExpOpBinaryInt>(nullptr))->Operator = opIntAdd;
  add(CreateComponent<TExpOpBinaryInt>(nullptr))->Operator = opIntAdd;
  returnLocal0();
  // The environment is reset before every run, so a slot left behind by one path cannot affect the
  // other.
  InitEnv(env);
  EXPECT_EQ(static_cast<uint32_t>(RunCode(&textCode, env)), 103u);
  InitEnv(env);
  EXPECT_EQ(static_cast<uint32_t>(RunCodeReference(&textCode, env)), 103u);
  EXPECT_EQ(StackDepth(env), 0);
  delete env;
}

// Class ids and property positions are fixed numbers that other code and saved data can depend on,
// so they are checked literally.
TEST(BuiltinsRegistryTest, ClassesAndProperties) {
  RegisterVmBuiltinClasses();
  struct Case {
    int id;
    const char* name;
  };
  for (Case c : {Case{75, "TExpFuncCall"},
                 {89, "TExpPointerFuncCall"},
                 {96, "TExpMat4FuncCall"},
                 {98, "TExpArrayUtil"}}) {
    TPelComponentInfo* info = TPelComponentManager::Instance().InfoForId(c.id);
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_STREQ(info->ClassName, c.name);
    std::unique_ptr<TPelComponent> instance(info->Create(nullptr));
    TPelPropertyList* props = instance->Properties();
    // Looks at index 1, the first property after the one at index 0, which is the same position in
    // all four classes.
    EXPECT_STREQ(props->Get(1)->Name, c.id == 98 ? "Operation" : "FunctionKind");
    EXPECT_EQ(props->Get(1)->PropertyType, ptByte);
    // The three call instructions have two properties, while TExpArrayUtil has one more because it
    // also carries a data type.
    EXPECT_EQ(props->Count, c.id == 98 ? 3 : 2);
  }
}

}  // namespace
}  // namespace pel
