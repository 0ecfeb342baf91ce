#include "vm/external_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/heap.h"
#include "framework/registry.h"
#include "framework/text.h"
#include "platform/platform.h"
#include "vm/instructions.h"
#include "vm/library.h"
#include "tests/support/platform_only.h"

namespace pel {
namespace {

// Pushes a 64-bit word (a text's address, say): the tests' stand-in for the property and variable loads
// that put references on the stack.
class TPushWord : public TExpBase {
 public:
  void Execute(TExecEnv* env) override { PushInt64(env, Word); }
  uint64_t Word = 0;
};

// Counts its runs; used as BeforeLoad code.
std::atomic<int> gBeforeLoadRuns{0};
class TCountRun : public TExpBase {
 public:
  void Execute(TExecEnv*) override { gBeforeLoadRuns.fetch_add(1); }
};

char* NewText(const char* text) {
  auto* block = static_cast<char*>(AllocBlock(std::strlen(text) + 1));
  std::strcpy(block, text);
  return block;
}

float FloatOf(const TStackSlot& slot) {
  return slot.Float;
}

struct Fixture {
  void* library = LoadNativeLibrary(PEL_NATIVE_FIXTURE);
  double* received = static_cast<double*>(GetNativeProc(library, "fx_received"));
  int* calls = static_cast<int*>(GetNativeProc(library, "fx_calls"));
};
Fixture& Native() {
  static Fixture fixture;
  return fixture;
}

// An argument as the script pushes it.
struct Arg {
  char letter;
  float f;
  int32_t i;
  uint64_t word;
};
Arg A(float f) {
  return {'A', f, 0, 0};
}
Arg B(int32_t i) {
  return {'B', 0, i, 0};
}
Arg W(char letter, uint64_t word) {
  return {letter, 0, 0, word};
}

class ExternalCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Native().library, nullptr) << PEL_NATIVE_FIXTURE;
    library_ = CreateComponent<TPelExternalLibrary>(nullptr);
    library_->LibraryFile = NewText(PEL_NATIVE_FIXTURE);
    CreateComponent<TCountRun>(library_->BeforeLoad);
    CreateComponent<TExpReturn>(library_->BeforeLoad);  // ends the run: pops the end marker
    gBeforeLoadRuns = 0;
  }
  void TearDown() override {
    for (TExpExternalFuncCall* call : calls_) delete call;
    delete library_;
  }

  TExpExternalFuncCall* MakeCall(const char* name, const std::vector<Arg>& args, uint8_t resultType) {
    auto* call = CreateComponent<TExpExternalFuncCall>(nullptr);
    call->Library = library_;
    call->ExportName = NewText(name);
    call->ArgumentCount = static_cast<int32_t>(args.size());
    call->ResultType = resultType;
    std::string letters;
    for (const Arg& a : args) letters += a.letter;
    call->ArgumentLetters = NewText(letters.c_str());
    calls_.push_back(call);
    return call;
  }

  // Pushes the arguments over slots whose high halves hold garbage, as a used stack does, and executes
  // the call. Returns the stack depth before the arguments were pushed.
  int32_t Execute(TExpExternalFuncCall* call, const std::vector<Arg>& args) {
    InitEnv(&env_);
    for (auto& slot : env_.Stack) slot.Word = 0xBADC0FFEE0DDF00Dull;
    PushInt32(&env_, 1234);  // something below the arguments that must stay
    const int32_t base = StackDepth(&env_);
    for (const Arg& a : args) {
      if (a.letter == 'A') {
        PushFloat(&env_, a.f);
      } else if (a.letter == 'B') {
        PushInt32(&env_, static_cast<uint32_t>(a.i));
      } else {
        PushInt64(&env_, a.word);
      }
    }
    call->Execute(&env_);
    EXPECT_EQ(env_.Stack[0].Int, 1234);
    return base;
  }

  TPelExternalLibrary* library_ = nullptr;
  std::vector<TExpExternalFuncCall*> calls_;
  TExecEnv env_;
};

TEST_F(ExternalCallTest, ArgumentsArriveByPositionWidthAndKind) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    uint8_t resultType;
  };
  std::vector<Arg> twelveA, twelveB;
  for (int i = 0; i < 12; ++i) {
    twelveA.push_back(i % 4 == 0 ? A(0.5f + i) : B(-100 * (i + 1)));
    twelveB.push_back(i == 2 || i == 8 ? B(-100 * (i + 1)) : A(0.5f + i));
  }
  const Case cases[] = {
      {"fx_float_int", {A(1.5f), B(-7)}, dtFloat},
      {"fx_six_ints", {B(1), B(2), B(3), B(4), B(5), B(6)}, dtInt},
      // Nine integers: three more than the integer registers hold.
      {"fx_twelve_a", twelveA, dtInt},
      // Ten floats: two more than the float registers hold.
      {"fx_twelve_b", twelveB, dtFloat},
  };
  for (const Case& c : cases) {
    TExpExternalFuncCall* call = MakeCall(c.name, c.args, c.resultType);
    const int32_t base = Execute(call, c.args);
    ASSERT_EQ(StackDepth(&env_), base + 1) << c.name;
    for (size_t i = 0; i < c.args.size(); ++i) {
      const double expected = c.args[i].letter == 'A' ? c.args[i].f : c.args[i].i;
      EXPECT_EQ(Native().received[i], expected) << c.name << " argument " << i;
    }
  }
  // Results of the last run of each: recomputed from the fixture's definitions.
  TExpExternalFuncCall* floatInt = calls_[0];
  Execute(floatInt, cases[0].args);
  EXPECT_EQ(FloatOf(env_.Stack[1]), -4.0f);
  Execute(calls_[1], cases[1].args);
  EXPECT_EQ(env_.Stack[1].Int, 654321);
  Execute(calls_[2], cases[2].args);
  EXPECT_EQ(env_.Stack[1].Int, -1200);
  Execute(calls_[3], cases[3].args);
  EXPECT_EQ(FloatOf(env_.Stack[1]), 11.5f);
}

TEST_F(ExternalCallTest, ResultsArePushedByTheirWidth) {
  // dtInt: 32 bits, the slot's high half is left as it was.
  Execute(MakeCall("fx_negative", {}, dtInt), {});
  ASSERT_EQ(StackDepth(&env_), 2);
  EXPECT_EQ(env_.Stack[1].Half[0], 0xFFFFFFFBu);
  EXPECT_EQ(env_.Stack[1].Half[1], 0xBADC0FFEu);

  // dtByte: the low 8 bits of the register only, widened to 32.
  Execute(MakeCall("fx_byte_in_dirty_register", {}, dtByte), {});
  ASSERT_EQ(StackDepth(&env_), 2);
  EXPECT_EQ(env_.Stack[1].Half[0], 0xC8u);

  // dtString: the whole 64-bit address.
  Execute(MakeCall("fx_greeting", {}, dtString), {});
  ASSERT_EQ(StackDepth(&env_), 2);
  EXPECT_STREQ(static_cast<const char*>(env_.Stack[1].Pointer), "hello from native");

  // A text argument and 64-bit values beside 32-bit ones.
  const char* text = "four";
  std::vector<Arg> mixed = {B(3), W('C', reinterpret_cast<uint64_t>(text)), A(2.25f), W('N', 0x100000001ull)};
  Execute(MakeCall("fx_text_mixed", mixed, dtOpaquePointer13), mixed);
  ASSERT_EQ(StackDepth(&env_), 2);
  EXPECT_EQ(env_.Stack[1].Word, 0x200000002ull);
  auto* receivedText = static_cast<const char**>(GetNativeProc(Native().library, "fx_received_text"));
  EXPECT_EQ(*receivedText, text);

  // dtVoid: the stack ends exactly ArgumentCount slots below where the arguments began.
  const int32_t base = Execute(MakeCall("fx_store", {B(41)}, dtVoid), {B(41)});
  EXPECT_EQ(StackDepth(&env_), base);
  EXPECT_EQ(Native().received[0], 41.0);
}

TEST_F(ExternalCallTest, ResolvesAndLoadsOnlyOnce) {
  TExpExternalFuncCall* first = MakeCall("fx_no_args", {}, dtInt);
  TExpExternalFuncCall* second = MakeCall("fx_text_length", {W('C', 0)}, dtInt);
  EXPECT_EQ(library_->Handle.load(), nullptr);
  const int callsBefore = *Native().calls;
  Execute(first, {});
  EXPECT_EQ(env_.Stack[1].Int, 77);
  EXPECT_NE(library_->Handle.load(), nullptr);
  const NativeCall* prepared = first->Call.load();
  ASSERT_NE(prepared, nullptr);

  // Names that exist nowhere: a second execution that looked up again would end the process.
  first->ExportName = NewText("fx_not_there");
  library_->LibraryFile = NewText("/nonexistent/libnot_there.so");
  Execute(first, {});
  EXPECT_EQ(env_.Stack[1].Int, 77);
  EXPECT_EQ(first->Call.load(), prepared);
  EXPECT_EQ(*Native().calls, callsBefore + 2);

  // Another function of the same, already loaded library: no second load, no second BeforeLoad.
  const char* word = "seven77";
  Execute(second, {W('C', reinterpret_cast<uint64_t>(word))});
  EXPECT_EQ(env_.Stack[1].Int, 7);
  EXPECT_EQ(gBeforeLoadRuns.load(), 1);
}

// A code list as the compiler lays out an expression whose value is a native call's result.
TEST_F(ExternalCallTest, CallInsideARunningCodeList) {
  auto* holder = CreateComponent<TPelExpression>(nullptr);
  TPelComponentList* code = holder->Expression;
  CreateComponent<TExpStackFrame>(code)->LocalCount = 1;
  CreateComponent<TExpConstantFloat>(code)->Value = 2.5f;
  CreateComponent<TExpConstantInt>(code)->Value = 10;
  TExpExternalFuncCall* call = CreateComponent<TExpExternalFuncCall>(code);
  call->Library = library_;
  call->ExportName = NewText("fx_float_int");
  call->ArgumentCount = 2;
  call->ResultType = dtFloat;
  call->ArgumentLetters = NewText("AB");
  auto* store = CreateComponent<TExpAccessLocal>(code);
  store->Mode = amStore;
  store->SlotIndex = 0;
  auto* ret = CreateComponent<TExpReturn>(code);
  ret->DropFrame = 1;
  ret->ReturnsValue = 1;
  for (int run = 0; run < 2; ++run) {
    TStackSlot result;
    result.Word = RunCode(code, nullptr);
    EXPECT_EQ(result.Float, 15.0f) << "run " << run;
  }
  EXPECT_EQ(gBeforeLoadRuns.load(), 1);
  delete holder;
}

// Several threads reaching a call for the first time at once: one resolution, and every call right.
TEST_F(ExternalCallTest, FirstExecutionsOnSeveralThreadsAtOnce) {
  TExpExternalFuncCall* call = MakeCall("fx_six_ints_pure", {B(0), B(0), B(0), B(0), B(0), B(0)}, dtInt);
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      auto env = std::make_unique<TExecEnv>();
      InitEnv(env.get());
      for (int i = 0; i < 6; ++i) PushInt32(env.get(), static_cast<uint32_t>(t));
      ready.fetch_add(1);
      while (ready.load() < 8) std::this_thread::yield();
      call->Execute(env.get());
      if (StackDepth(env.get()) != 1 || env->Stack[0].Int != 111111 * t) wrong.fetch_add(1);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(gBeforeLoadRuns.load(), 1);
}

TEST_F(ExternalCallTest, ArgumentTypesTravelAsTheirWidthSays) {
  EXPECT_EQ(NativeArgumentType(dtFloat), NativeType::kFloat32);
  EXPECT_EQ(NativeArgumentType(dtInt), NativeType::kInt32);
  for (int type : {dtString, dtModel, dtMat4, dtVec2, dtVec3, dtVec4, dtOpaquePointer9, dtOpaquePointer13}) {
    EXPECT_EQ(NativeArgumentType(type), NativeType::kInt64) << type;
  }
  EXPECT_EQ(NativeResultType(dtVoid), NativeType::kVoid);
  EXPECT_EQ(NativeResultType(dtFloat), NativeType::kFloat32);
}

using ExternalCallDeathTest = ExternalCallTest;

TEST_F(ExternalCallDeathTest, MissingLibraryOrFunctionIsFatalByName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TExpExternalFuncCall* missingFunction = MakeCall("fx_not_exported", {}, dtInt);
  EXPECT_EXIT(Execute(missingFunction, {}), ::testing::ExitedWithCode(1), "PELPAK Error: fx_not_exported");
  // Not an export and, without an OpenGL context, no entry point either.
  TExpExternalFuncCall* glName = MakeCall("glNoSuchFunction", {}, dtVoid);
  EXPECT_EXIT(Execute(glName, {}), ::testing::ExitedWithCode(1), "PELPAK Error: glNoSuchFunction");

  library_->LibraryFile = NewText("/nonexistent/libnot_there.so");
  TExpExternalFuncCall* anyCall = MakeCall("fx_no_args", {}, dtInt);
  EXPECT_EXIT(Execute(anyCall, {}), ::testing::ExitedWithCode(1),
              "PELPAK Error: /nonexistent/libnot_there.so");

  // Declarations the compiler never produces are refused rather than called with values astray.
  TExpExternalFuncCall* tooMany = MakeCall("fx_no_args", {}, dtInt);
  tooMany->ArgumentCount = 13;
  EXPECT_EXIT(Execute(tooMany, {}), ::testing::ExitedWithCode(1), "fx_no_args: too many arguments");
  TExpExternalFuncCall* shortLetters = MakeCall("fx_six_ints", {B(1)}, dtInt);
  shortLetters->ArgumentCount = 6;
  EXPECT_EXIT(Execute(shortLetters, {B(1)}), ::testing::ExitedWithCode(1), "fx_six_ints: argument types");
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

// Libraries as users ship them: a bare file name beside the project is found before the system's paths,
// and the Windows API functions the player serves answer through an ordinary external call.
class ShippedLibraryTest : public ExternalCallTest {};

TEST_F(ShippedLibraryTest, ALibraryBesideTheProjectIsFoundByItsBareName) {
  PEL_LINUX_ONLY("the shipped library is an ELF shared object");
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "pel_shipped_library";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(PEL_NATIVE_FIXTURE, folder / "shipped.dll",
                             std::filesystem::copy_options::overwrite_existing);
  SetBaseDirectory(folder.string() + "/");
  void* shipped = LoadNativeLibrary("shipped.dll");
  SetBaseDirectory("");
  ASSERT_NE(shipped, nullptr);
  EXPECT_NE(GetNativeProc(shipped, "fx_calls"), nullptr);
  FreeNativeLibrary(shipped);
  std::filesystem::remove_all(folder);
}

TEST_F(ShippedLibraryTest, GetTickCountIsThePlayersClockInMilliseconds) {
  PEL_LINUX_ONLY("Windows calls the system's own GetTickCount");
  library_->LibraryFile = NewText("KERNEL32.DLL");
  TExpExternalFuncCall* call = MakeCall("GetTickCount", {}, dtInt);
  const double before = GetTimeSeconds() * 1000.0;
  const int32_t base = Execute(call, {});
  const double after = GetTimeSeconds() * 1000.0;
  ASSERT_EQ(StackDepth(&env_), base + 1);
  const double ticks = static_cast<uint32_t>(env_.Stack[base].Int);
  EXPECT_GE(ticks, before - 1);
  EXPECT_LE(ticks, after + 1);
  // The libraries it serves hold only what the player serves: another function is not there.
  void* kernel32 = LoadNativeLibrary("kernel32.dll");
  EXPECT_NE(GetNativeProc(kernel32, "QueryPerformanceCounter"), nullptr);
  EXPECT_EQ(GetNativeProc(kernel32, "CreateFileA"), nullptr);
  EXPECT_NE(GetNativeProc(LoadNativeLibrary("winmm.dll"), "timeGetTime"), nullptr);
  EXPECT_NE(GetNativeProc(LoadNativeLibrary("user32"), "GetAsyncKeyState"), nullptr);
}

}  // namespace
}  // namespace pel
