/*
 * Checks NativeCall by calling real functions of a small shared library and looking at what
 * reached them. A test describes a signature to Prepare, puts the raw argument values into a Slots
 * and hands its words to Invoke, which gives the result back as one 64-bit word. The recording
 * functions store their numbers as doubles in the library's own array, which the fixture reads
 * through received_, so a misplaced argument shows even where the result happens to be right. The
 * next recording call overwrites that array from its start, so a test must look at it first.
 */
#include "platform/native_call.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace pel {
namespace {

using N = NativeType;

// Argument slots as the script engine's value stack holds them: 8 bytes each, a 32-bit value in the low
// half. The high halves are filled with garbage so that a 32-bit argument read as 64 bits shows.
struct Slots {
  // The low halves start at zero, so an argument slot left unset reads as a 32-bit 0. The setters
  // do not check their index, which must stay within 0 to 11.
  std::vector<uint64_t> words = std::vector<uint64_t>(12, 0xDEADBEEF00000000ull);
  void SetFloat(int i, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    // Only the low half changes: 1.5f has the bits 0x3FC00000, so the word becomes
    // 0xDEADBEEF3FC00000.
    words[i] = (words[i] & 0xFFFFFFFF00000000ull) | bits;
  }
  // The cast to uint32_t keeps a negative value from being sign-extended over the garbage: -7
  // gives 0xDEADBEEFFFFFFFF9.
  void SetInt(int i, int32_t v) { words[i] = (words[i] & 0xFFFFFFFF00000000ull) | static_cast<uint32_t>(v); }
  void SetWord(int i, uint64_t v) { words[i] = v; }
};

float AsFloat(uint64_t word) {
  uint32_t bits = static_cast<uint32_t>(word);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

class NativeCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadNativeLibrary(PEL_NATIVE_FIXTURE);
    ASSERT_NE(library_, nullptr) << PEL_NATIVE_FIXTURE;
    // The symbol is the array itself, so its address is already that of the first double and needs
    // no further dereference.
    received_ = static_cast<double*>(GetNativeProc(library_, "fx_received"));
    ASSERT_NE(received_, nullptr);
  }
  void* Proc(const char* name) {
    void* p = GetNativeProc(library_, name);
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
  void* library_ = nullptr;
  double* received_ = nullptr;
};

TEST_F(NativeCallTest, FloatThenIntGoEachToTheirPlace) {
  const N types[] = {N::kFloat32, N::kInt32};
  auto call = NativeCall::Prepare(Proc("fx_float_int"), types, 2, N::kFloat32);
  ASSERT_TRUE(call);
  Slots s;
  s.SetFloat(0, 1.5f);
  s.SetInt(1, -7);
  uint64_t result = call->Invoke(s.words.data());
  EXPECT_EQ(received_[0], 1.5);
  EXPECT_EQ(received_[1], -7.0);
  // The callee returns a * 2 + b, here 3 - 7.
  EXPECT_EQ(AsFloat(result), -4.0f);
  EXPECT_EQ(result >> 32, 0u);
}

TEST_F(NativeCallTest, SixIntegersArriveInOrder) {
  const N types[6] = {N::kInt32, N::kInt32, N::kInt32, N::kInt32, N::kInt32, N::kInt32};
  auto call = NativeCall::Prepare(Proc("fx_six_ints"), types, 6, N::kInt32);
  ASSERT_TRUE(call);
  Slots s;
  for (int i = 0; i < 6; ++i) s.SetInt(i, i + 1);
  // Each argument is weighed by its own power of ten: 1 + 20 + 300 + 4000 + 50000 + 600000, so two
  // swapped arguments swap two digits.
  EXPECT_EQ(call->Invoke(s.words.data()), 654321u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(received_[i], i + 1.0) << "argument " << i;
}

// Twelve arguments run out of one register class, so the last ones of that class travel on the stack.
TEST_F(NativeCallTest, TwelveMixedArgumentsPastTheRegisters) {
  struct Case {
    const char* name;
    const char* letters;
    N result;
  };
  const Case cases[] = {
      {"fx_twelve_a", "ABBBABBBABBB", N::kInt32},
      {"fx_twelve_b", "AABAAAAABAAA", N::kFloat32},
  };
  for (const Case& c : cases) {
    N types[12];
    Slots s;
    for (int i = 0; i < 12; ++i) {
      const bool isFloat = c.letters[i] == 'A';
      types[i] = isFloat ? N::kFloat32 : N::kInt32;
      if (isFloat) {
        // The values differ at each position and are exact in a float, so plain equality will do:
        // position 3 carries 3.5 or -400.
        s.SetFloat(i, 0.5f + i);
      } else {
        s.SetInt(i, -100 * (i + 1));
      }
    }
    auto call = NativeCall::Prepare(Proc(c.name), types, 12, c.result);
    ASSERT_TRUE(call) << c.name;
    uint64_t result = call->Invoke(s.words.data());
    for (int i = 0; i < 12; ++i) {
      const double expected = c.letters[i] == 'A' ? 0.5 + i : -100.0 * (i + 1);
      EXPECT_EQ(received_[i], expected) << c.name << " argument " << i;
    }
    if (c.result == N::kInt32) {
      // Both functions return their last argument, position 11, which gives -100 * 12 here and 0.5
      // + 11 below.
      EXPECT_EQ(static_cast<int32_t>(result), -1200) << c.name;
      EXPECT_EQ(result >> 32, 0u);
    } else {
      EXPECT_EQ(AsFloat(result), 11.5f) << c.name;
    }
  }
}

TEST_F(NativeCallTest, TextsAndSixtyFourBitValues) {
  const char* text = "abc";
  const N types[] = {N::kInt32, N::kInt64, N::kFloat32, N::kInt64};
  auto call = NativeCall::Prepare(Proc("fx_text_mixed"), types, 4, N::kInt64);
  ASSERT_TRUE(call);
  Slots s;
  s.SetInt(0, 3);
  s.SetWord(1, reinterpret_cast<uint64_t>(text));
  s.SetFloat(2, 2.25f);
  // One bit lies above the low 32, so a value cut to 32 bits would come back doubled as 2.
  s.SetWord(3, 0x100000001ull);
  EXPECT_EQ(call->Invoke(s.words.data()), 0x200000002ull);
  // Unlike fx_received, this symbol is a pointer variable, so its address is a pointer to the text
  // pointer. The comparison is of addresses, not of characters.
  auto* receivedText = static_cast<const char**>(GetNativeProc(library_, "fx_received_text"));
  EXPECT_EQ(*receivedText, text);
  EXPECT_EQ(received_[0], 3.0);
  EXPECT_EQ(received_[1], 2.25);

  auto greeting = NativeCall::Prepare(Proc("fx_greeting"), nullptr, 0, N::kInt64);
  ASSERT_TRUE(greeting);
  EXPECT_STREQ(reinterpret_cast<const char*>(greeting->Invoke(nullptr)), "hello from native");
}

TEST_F(NativeCallTest, NarrowAndVoidResults) {
  auto negative = NativeCall::Prepare(Proc("fx_negative"), nullptr, 0, N::kInt32);
  ASSERT_TRUE(negative);
  // -5 is 0xFFFFFFFB in 32 bits; the upper half is zero, not a copy of the sign.
  EXPECT_EQ(negative->Invoke(nullptr), 0xFFFFFFFBull);

  const N one[] = {N::kInt32};
  auto store = NativeCall::Prepare(Proc("fx_store"), one, 1, N::kVoid);
  ASSERT_TRUE(store);
  Slots s;
  s.SetInt(0, 41);
  EXPECT_EQ(store->Invoke(s.words.data()), 0u);
  EXPECT_EQ(received_[0], 41.0);
}

// The callee finds the stack 16-byte aligned at the call however many arguments went to the stack.
TEST_F(NativeCallTest, StackIsAlignedAtTheCall) {
  N types[kMaxNativeArguments];
  for (N& type : types) type = N::kInt32;
  Slots s;
  // Neighbouring counts such as 11 and 12 put an odd and an even number of 8-byte words on the
  // stack, and one of the two needs padding to stay aligned.
  for (int count : {0, 1, 4, 5, 11, 12}) {
    auto call = NativeCall::Prepare(Proc("fx_call_alignment"), types, count, N::kInt32);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->Invoke(s.words.data()), 0u) << count << " arguments";
  }
}

struct Unwound {};
[[noreturn]] void ThrowFromNative() {
  throw Unwound{};
}

// The system walks the stack through a native call from inside the callee (exception dispatch, stack
// traces, debuggers): a C++ exception thrown there reaches the caller's handler intact.
TEST_F(NativeCallTest, StackCanBeWalkedFromInsideTheCallee) {
  auto call = NativeCall::Prepare(reinterpret_cast<void*>(&ThrowFromNative), nullptr, 0, N::kVoid);
  ASSERT_TRUE(call);
  int caught = 0;
  // The second round shows that the same prepared call still works after an exception has passed
  // through it.
  for (int i = 0; i < 2; ++i) {
    try {
      call->Invoke(nullptr);
    } catch (const Unwound&) {
      ++caught;
    }
  }
  EXPECT_EQ(caught, 2);
}

TEST_F(NativeCallTest, RefusedDescriptions) {
  const N types[13] = {};
  void* target = Proc("fx_no_args");
  EXPECT_FALSE(NativeCall::Prepare(nullptr, nullptr, 0, N::kInt32));
  EXPECT_FALSE(NativeCall::Prepare(target, types, 13, N::kInt32));
  const N voidArg[] = {N::kVoid};
  EXPECT_FALSE(NativeCall::Prepare(target, voidArg, 1, N::kInt32));
  // The same target is accepted with a valid description, so the refusals above come from the
  // descriptions.
  EXPECT_TRUE(NativeCall::Prepare(target, nullptr, 0, N::kInt32));
}

TEST(GLExtensionProc, NothingWithoutAContextOrForOtherNames) {
  EXPECT_EQ(GetGLExtensionProc("glGenBuffers"), nullptr);
  EXPECT_EQ(GetGLExtensionProc("printf"), nullptr);
  EXPECT_EQ(GetGLExtensionProc(nullptr), nullptr);
}

}  // namespace
}  // namespace pel
