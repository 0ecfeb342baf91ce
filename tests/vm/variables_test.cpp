// Variables and arrays: vector and matrix variables, element counts, addressing in one to three
// dimensions, storage on demand, growth, persistence, external storage and text elements as heap roots.
#include "vm/variables.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/heap.h"
#include "tests/vm/vm_fixture.h"

namespace pel::test {
namespace {

class VariablesTest : public VmTest {};
PEL_BOTH_PATHS(VariablesTest);

TDefineArray* NewArray(uint8_t type, int32_t s1, int32_t s2 = 0, int32_t s3 = 0, uint8_t dims = 0) {
  auto* a = CreateComponent<TDefineArray>(nullptr);
  a->DataType = type;
  a->Size1 = s1;
  a->Size2 = s2;
  a->Size3 = s3;
  a->Dimensions = dims;
  return a;
}

TEST(VariableTest, VectorAndMatrixVariablesReferToArraysOfTheirShape) {
  struct Case {
    uint8_t type;
    int32_t size1, size2;
  } const cases[] = {{dtVec2, 2, 0}, {dtVec3, 3, 0}, {dtVec4, 4, 0}, {dtMat4, 4, 4}};
  for (const Case& k : cases) {
    auto* v = CreateComponent<TDefineVariable>(nullptr);
    v->DataType = k.type;
    v->Loaded();
    auto* array = static_cast<TDefineArray*>(v->PointerValue);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->DataType, dtFloat);
    EXPECT_EQ(array->Size1, k.size1);
    EXPECT_EQ(array->Size2, k.size2);
    EXPECT_EQ(array->ElementCount(), k.size1 * (k.size2 ? k.size2 : 1));
    EXPECT_EQ(array->ParentList, nullptr);
    delete v;
  }
  auto* f = CreateComponent<TDefineVariable>(nullptr);
  f->Loaded();
  EXPECT_EQ(f->PointerValue, nullptr);
  delete f;
  Collect();
}

TEST(VariableTest, ElementCountsAndWidths) {
  struct Case {
    uint8_t type;
    int32_t s1, s2, s3, count, width;
  } const cases[] = {
      {dtFloat, 4, 0, 0, 4, 4}, {dtInt, 2, 3, 0, 6, 4},   {dtByte, 2, 3, 2, 12, 1}, {dtString, 5, 0, 0, 5, 8},
      {dtMat4, 1, 0, 0, 1, 64}, {dtVec3, 2, 0, 0, 2, 12}, {99, 1, 0, 0, 1, 4},
  };
  for (const Case& k : cases) {
    TDefineArray* a = NewArray(k.type, k.s1, k.s2, k.s3);
    EXPECT_EQ(a->ElementCount(), k.count);
    EXPECT_EQ(a->ElementWidth(), k.width);
    delete a;
  }
}

TEST_P(VariablesTest, ElementAddressesAreRowMajor) {
  struct Case {
    uint8_t dims;
    int32_t s1, s2, s3;
    int32_t i, j, k;  // indexes pushed first to last (unused leading ones are not pushed)
    int32_t element;
  } const cases[] = {
      {0, 5, 0, 0, 0, 0, 3, 3},
      {1, 2, 3, 0, 0, 1, 2, 5},
      {2, 2, 3, 4, 1, 2, 3, 1 * 12 + 2 * 4 + 3},
  };
  for (const Case& c : cases) {
    TDefineArray* a = NewArray(dtFloat, c.s1, c.s2, c.s3, c.dims);
    Script s;
    s.code().Frame(1);
    if (c.dims >= 2) s.code().ConstI(c.i);
    if (c.dims >= 1) s.code().ConstI(c.j);
    s.code().ConstI(c.k).LoadComponent(a).ArrayElement().StoreAndReturnValue();
    auto* address = reinterpret_cast<uint8_t*>(Run(s.list()));
    ASSERT_NE(a->Storage, nullptr);  // allocated by the access
    EXPECT_EQ(address, a->Storage + 4 * c.element) << int(c.dims);
    delete a;
  }
}

TEST_P(VariablesTest, InitArrayPushesATrackedArrayWithStorageOnDemand) {
  Script s;
  s.code().Frame(1).InitArray(1, dtInt, 3, 4).StoreAndReturnValue();
  Collect();
  int32_t before = LiveCount();
  auto* a = reinterpret_cast<TDefineArray*>(Run(s.list()));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(LiveCount(), before + 1);
  EXPECT_EQ(a->Dimensions, 1);
  EXPECT_EQ(a->ElementCount(), 12);
  EXPECT_EQ(a->Storage, nullptr);
  a->GetStorage();
  EXPECT_NE(a->Storage, nullptr);
  Collect();  // nothing refers to it
  EXPECT_EQ(LiveCount(), before);
}

TEST(VariableTest, GrowingKeepsElementsAndClearsNewOnes) {
  for (uint8_t type : {dtInt, dtString}) {
    TDefineArray* a = NewArray(type, 2);
    uint8_t* storage = a->GetStorage();
    std::memset(storage, 0x5A, 2 * static_cast<size_t>(a->ElementWidth()));
    a->Size1 = 4;
    storage = a->GetStorage();
    EXPECT_EQ(a->AllocatedCount, 4);
    for (int32_t i = 0; i < 2 * a->ElementWidth(); ++i) EXPECT_EQ(storage[i], 0x5A);
    for (int32_t i = 2 * a->ElementWidth(); i < 4 * a->ElementWidth(); ++i) EXPECT_EQ(storage[i], 0);
    if (type == dtString) std::memset(storage, 0, 16);  // no stale texts as roots
    delete a;
  }
}

TEST(VariableTest, PersistentArrayStartsWithStoredBytes) {
  float stored[3] = {1.5f, -2.0f, 8.0f};
  TDefineArray* a = NewArray(dtFloat, 3);
  a->Persistent = 255;
  a->StoredValues = {12, reinterpret_cast<uint8_t*>(stored)};
  a->Loaded();
  auto* values = reinterpret_cast<float*>(a->GetStorage());
  EXPECT_EQ(values, reinterpret_cast<float*>(a->StoredValues.Data));
  EXPECT_EQ(values[0], 1.5f);
  EXPECT_EQ(values[2], 8.0f);
  // Writes go to the array's own copy; the project's bytes stay as loaded.
  values[0] = 9.0f;
  EXPECT_EQ(stored[0], 1.5f);
  a->Size1 = 5;
  values = reinterpret_cast<float*>(a->GetStorage());
  EXPECT_EQ(a->StoredValues.Size, 20);
  EXPECT_EQ(values[0], 9.0f);
  EXPECT_EQ(values[4], 0.0f);
  delete a;
}

TEST(VariableTest, FirstAccessesOnManyThreadsShareOneBlock) {
  // Producers run one code list on every worker at once, so an array's first access (which allocates
  // its block, or adopts a persistent array's stored bytes) can come from several threads together.
  RegisterVmClasses();
  float stored[3] = {1.5f, -2.0f, 8.0f};
  for (int round = 0; round < 20; ++round) {
    TDefineArray* table = NewArray(dtFloat, 3);
    table->Persistent = 255;
    table->StoredValues = {12, reinterpret_cast<uint8_t*>(stored)};
    table->Loaded();
    TDefineArray* plain = NewArray(dtInt, 64);
    Script s;
    s.code().Frame(1).ConstI(1).LoadComponent(table).ArrayElement().Misc(moLoad32).StoreAndReturnValue();
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<uint8_t*> blocks(kThreads);
    std::vector<float> values(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) {
        }
        blocks[t] = plain->GetStorage();
        TStackSlot r;
        r.Word = RunCode(s.list());
        values[t] = r.Float;
      });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(values[t], -2.0f) << "round " << round << " thread " << t;
      EXPECT_EQ(blocks[t], plain->GetStorage()) << "round " << round << " thread " << t;
    }
    delete table;
    delete plain;
  }
}

TEST(VariableTest, ArrayValuesMadeOnManyThreadsAtOnce) {
  // Run alone (as ctest runs each test), this makes the process's first arrays on eight threads at once.
  RegisterVmClasses();
  Script s;
  s.code()
      .Frame(1)
      .InitArray(0, dtFloat, 4)
      .Convert(2)
      .ConstF(2.5f)
      .Assign4()
      .ConstI(7)
      .StoreAndReturnValue();
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      // The low half: the high half of a slot that holds a 32-bit value is not part of it.
      if (static_cast<uint32_t>(RunCode(s.list())) != 7u) wrong.fetch_add(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  TDefineArray* a = NewArray(dtFloat, 1);
  EXPECT_EQ(a->Properties()->Count, 8);
  delete a;
  Collect();
}

TEST(VariableTest, ExternalStorageIsNeverResizedOrFreed) {
  float outside[4] = {1, 2, 3, 4};
  TDefineArray* a = NewArray(dtFloat, 4);
  a->SetExternalStorage(outside);
  EXPECT_EQ(a->GetStorage(), reinterpret_cast<uint8_t*>(outside));
  a->Size1 = 8;
  EXPECT_EQ(a->GetStorage(), reinterpret_cast<uint8_t*>(outside));
  EXPECT_EQ(a->AllocatedCount, 8);
  delete a;  // must not free `outside`
  EXPECT_EQ(outside[3], 4.0f);
}

TEST(VariableTest, TextElementKeepsItsTextAliveWhileStored) {
  TDefineArray* a = NewArray(dtString, 3);
  auto** elements = reinterpret_cast<char**>(a->GetStorage());
  Collect();
  int32_t before = LiveCount();
  char* text = static_cast<char*>(AllocBlock(4));
  elements[1] = text;
  Collect();
  EXPECT_EQ(LiveCount(), before + 1);
  // Overwriting with another text frees the first one at the next collection.
  elements[1] = static_cast<char*>(AllocBlock(4));
  Collect();
  EXPECT_EQ(LiveCount(), before + 1);
  // Regrowing moves the block; the roots move with it.
  a->Size1 = 64;
  elements = reinterpret_cast<char**>(a->GetStorage());
  AllocBlock(1);  // something new, so that the collection runs
  Collect();
  EXPECT_EQ(LiveCount(), before + 1);
  delete a;
  AllocBlock(1);
  Collect();
  EXPECT_EQ(LiveCount(), before);
}

}  // namespace
}  // namespace pel::test
