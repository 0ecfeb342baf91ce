// The native-call table of a project (native_call_table.json), built with the text format as peltool
// builds it and run: every result the project stored is checked against what the native function computes,
// for the fixture library's functions of each signature and for the Windows system libraries.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "app/classes/all_classes.h"
#include "framework/heap.h"
#include "platform/platform.h"
#include "tests/support/platform_only.h"
#include "tools/peltool/text_format.h"
#include "tools/vm_text/vm_text.h"
#include "vm/external_call.h"
#include "vm/instructions.h"
#include "vm/library.h"
#include "vm/variables.h"

namespace pel {
namespace {

char* NewText(const char* text) {
  auto* block = static_cast<char*>(AllocBlock(std::strlen(text) + 1));
  std::strcpy(block, text);
  return block;
}

template <typename T>
T Element(TDefineArray* array, int index) {
  T value;
  std::memcpy(&value, array->GetStorage() + index * array->ElementWidth(), sizeof(value));
  return value;
}

class NativeCallTableTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterAllClasses();
    RegisterVmTextHooks();
  }

  void SetUp() override {
    std::ifstream in(PEL_NATIVE_CALL_TABLE);
    std::stringstream text;
    text << in.rdbuf();
    TTextError error;
    app_.reset(BuildProjectTreeFromText(text.str(), {PEL_NATIVE_CALL_TABLE, ""}, error));
    ASSERT_NE(app_, nullptr) << error.ToString();
    // The project's items in the order it declares them.
    TPelComponentList* items = List("OwnedItems");
    std::vector<TDefineArray*> arrays;
    std::vector<TPelExternalLibrary*> libraries;
    for (int32_t i = 0; i < items->Count; ++i) {
      if (auto* array = dynamic_cast<TDefineArray*>(items->GetComponent(i))) arrays.push_back(array);
      if (auto* library = dynamic_cast<TPelExternalLibrary*>(items->GetComponent(i)))
        libraries.push_back(library);
    }
    ASSERT_EQ(arrays.size(), 5u);
    ASSERT_EQ(libraries.size(), 2u);
    ints_ = arrays[0];
    floats_ = arrays[1];
    pointers_ = arrays[2];
    buffer_ = arrays[3];
    counter_ = arrays[4];
    libraries[0]->LibraryFile = NewText(PEL_NATIVE_FIXTURE);
  }

  TPelComponentList* List(const char* name) {
    return GetList(app_.get(), app_->Properties()->FindByName(name));
  }
  // Runs start-up list `index`: 0 calls the fixture library, 1 the system's.
  void RunStartList(int index) {
    TPelComponentList* start = List("OnAppStart");
    ASSERT_EQ(start->Count, 2);
    RunCode(static_cast<TPelExpression*>(start->GetComponent(index))->Expression, nullptr);
  }

  std::unique_ptr<TPelComponent> app_;
  TDefineArray* ints_ = nullptr;
  TDefineArray* floats_ = nullptr;
  TDefineArray* pointers_ = nullptr;
  TDefineArray* buffer_ = nullptr;
  TDefineArray* counter_ = nullptr;
};

TEST_F(NativeCallTableTest, FixtureFunctionsOfEachSignature) {
  RunStartList(0);
  // The arguments the project passes, recomputed as the fixture weighs them.
  int32_t weighedInts = 0;
  for (int i = 0; i < 12; ++i) weighedInts += (i + 1) * (i + 1) * (i % 2 == 0 ? 7 : -7);
  double weighedMix = 0;
  const char* mixLetters = "ABABABABAABA";
  for (int i = 0; i < 12; ++i)
    weighedMix += (i + 1) * (mixLetters[i] == 'A' ? 0.25 * (i + 1) : -3.0 * (i + 1));

  struct IntRow {
    const char* what;
    int index;
    int32_t expected;
  };
  const IntRow intRows[] = {
      {"fx_no_args", 0, 77},
      {"fx_six_ints", 1, 654321},
      {"fx_weigh_ints12", 2, weighedInts},
      {"fx_fill", 3, 40 + 41 + 42 + 43},
      {"fx_text_length", 4, 7},
      {"fx_negative", 5, -5},
  };
  for (const IntRow& row : intRows) EXPECT_EQ(Element<int32_t>(ints_, row.index), row.expected) << row.what;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Element<int32_t>(buffer_, i), 40 + i) << "fx_fill's element " << i;

  struct FloatRow {
    const char* what;
    int index;
    float expected;
  };
  const FloatRow floatRows[] = {
      {"fx_float_int", 0, -4.0f},
      {"fx_weigh_floats4", 1, 12.0f},
      {"fx_weigh_mix12", 2, static_cast<float>(weighedMix)},
  };
  for (const FloatRow& row : floatRows)
    EXPECT_EQ(Element<float>(floats_, row.index), row.expected) << row.what;
  EXPECT_STREQ(Element<const char*>(pointers_, 0), "hello from native");
}

TEST_F(NativeCallTableTest, WindowsSystemLibraries) {
  PEL_WINDOWS_ONLY(
      "Linux serves GetTickCount and QueryPerformanceCounter itself and has no lstrlenA or MulDiv");
  // The same clocks called directly around the project's run: the project's readings lie between.
  void* kernel32 = LoadNativeLibrary("kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  auto getTickCount = reinterpret_cast<uint32_t (*)()>(GetNativeProc(kernel32, "GetTickCount"));
  auto queryCounter =
      reinterpret_cast<int32_t (*)(int64_t*)>(GetNativeProc(kernel32, "QueryPerformanceCounter"));
  ASSERT_TRUE(getTickCount && queryCounter);
  int64_t countBefore = 0, countAfter = 0;
  const uint32_t ticksBefore = getTickCount();
  queryCounter(&countBefore);
  RunStartList(1);
  queryCounter(&countAfter);
  const uint32_t ticksAfter = getTickCount();

  // Unsigned differences: right across the counter's wrap after 49.7 days too.
  const uint32_t ticks = Element<uint32_t>(ints_, 8);
  EXPECT_LE(ticks - ticksBefore, ticksAfter - ticksBefore)
      << ticks << " not in " << ticksBefore << ".." << ticksAfter;
  const int64_t count = Element<int64_t>(counter_, 0);
  EXPECT_NE(Element<int32_t>(ints_, 17), 0) << "QueryPerformanceCounter's result";
  EXPECT_GE(count, countBefore);
  EXPECT_LE(count, countAfter);

  struct Row {
    const char* what;
    int index;
    int32_t expected;
  };
  const Row rows[] = {
      {"lstrlenA(\"pelpak native\")", 9, 13},
      // MulDiv rounds half away from zero and answers -1 for a zero divisor or a result past 32 bits.
      {"MulDiv(7, 5, 3)", 10, 12},
      {"MulDiv(-7, 5, 3)", 11, -12},
      {"MulDiv(7, -5, -3)", 12, 12},
      {"MulDiv(3, 1, 2)", 13, 2},
      {"MulDiv(-3, 1, 2)", 14, -2},
      {"MulDiv(5, 4, 0)", 15, -1},
      {"MulDiv(65536, 65536, 1)", 16, -1},
  };
  for (const Row& row : rows) EXPECT_EQ(Element<int32_t>(ints_, row.index), row.expected) << row.what;
}

}  // namespace
}  // namespace pel
