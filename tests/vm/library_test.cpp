// Libraries: the global block and its managed roots, one-time initialisation code, and the exclusive
// lock (re-entrant for the holder, serialising other threads), on both run paths.
#include "vm/library.h"

#include <atomic>
#include <thread>

#include "bench/vm_kernels.h"
#include "framework/heap.h"
#include "framework/reader.h"
#include "framework/writer.h"
#include "tests/vm/vm_fixture.h"
#include "vm/register.h"
#include "vm/variables.h"

namespace pel::test {
namespace {

class LibraryTest : public VmTest {};
PEL_BOTH_PATHS(LibraryTest);

TPelLibrary* NewLibrary(int32_t globalsSize, std::initializer_list<uint32_t> managed = {}) {
  auto* lib = CreateComponent<TPelLibrary>(nullptr);
  lib->GlobalsSize = globalsSize;
  if (managed.size()) {
    lib->ManagedGlobals.Size = static_cast<int32_t>(managed.size() * 4);
    lib->ManagedGlobals.Data = new uint8_t[managed.size() * 4];
    int i = 0;
    for (uint32_t offset : managed) std::memcpy(lib->ManagedGlobals.Data + 4 * i++, &offset, 4);
  }
  lib->Loaded();
  return lib;
}

void FreeLibrary(TPelLibrary* lib) {
  delete[] lib->ManagedGlobals.Data;
  delete lib;
}

TEST_P(LibraryTest, GlobalsLoadStoreAndAddress) {
  TPelLibrary* lib = NewLibrary(12);
  ASSERT_NE(lib->Globals, nullptr);
  Script s;
  // g0 = 7; g4 (the last 4-byte variable, read and written as an 8-byte cell) = g0 * 3; *(&g0) = g4 + 1.
  s.code().ConstI(7).Global(amStore, 0, lib);
  s.code().Global(amLoad, 0, lib).ConstI(3).OpI(opIntMul).Global(amStore, 8, lib);
  s.code().Global(amAddress, 0, lib).Global(amLoad, 8, lib).ConstI(1).OpI(opIntAdd).Assign4().End();
  TExecEnv env;
  InitEnv(&env);
  Run(s.list(), &env);
  int32_t g0, g8;
  std::memcpy(&g0, lib->Globals, 4);
  std::memcpy(&g8, lib->Globals + 8, 4);
  EXPECT_EQ(g0, 22);
  EXPECT_EQ(g8, 21);
  EXPECT_EQ(StackDepth(&env), 0);
  FreeLibrary(lib);
}

TEST_P(LibraryTest, ManagedGlobalKeepsItsTextAliveUntilOverwritten) {
  TPelLibrary* lib = NewLibrary(16, {8});
  auto* a = CreateComponent<TExpStringConstant>(nullptr);
  char x[] = "x";
  a->Text = x;
  Script s;
  // g8 = "x" + "x", a fresh managed text; g0 (not managed) gets another one.
  s.code().PropertyAddress(a, 1).Misc(moLoad64).PropertyAddress(a, 1).Misc(moLoad64).Concat();
  s.code().Global(amStore, 8, lib);
  s.code().PropertyAddress(a, 1).Misc(moLoad64).PropertyAddress(a, 1).Misc(moLoad64).Concat();
  s.code().Global(amStore, 0, lib).End();
  Collect();
  int32_t before = LiveCount();
  Run(s.list());
  EXPECT_EQ(LiveCount(), before + 2);
  Collect();
  EXPECT_EQ(LiveCount(), before + 1);  // only the text in the managed global survives
  char* kept;
  std::memcpy(&kept, lib->Globals + 8, 8);
  EXPECT_STREQ(kept, "xx");
  std::memset(lib->Globals + 8, 0, 8);
  Run(s.list());  // a new allocation makes the next collection look again
  std::memset(lib->Globals + 8, 0, 8);
  Collect();
  EXPECT_EQ(LiveCount(), before);
  FreeLibrary(lib);
  delete a;
}

TEST_P(LibraryTest, InitialisationCodeRunsOnceOnTheFirstUpdate) {
  TPelLibrary* lib = NewLibrary(8);
  lib->RunsInitCode = 255;
  // Initialisation at index 0: g0 = g0 + 1, then a plain return ending the run; a function follows.
  Code(lib->Code).Global(amLoad, 0, lib).ConstI(1).OpI(opIntAdd).Global(amStore, 0, lib).End();
  int32_t value = 0;
  lib->Update();
  lib->Update();
  lib->Update();
  std::memcpy(&value, lib->Globals, 4);
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(lib->Initialized.load());

  TPelLibrary* quiet = NewLibrary(8);
  Code(quiet->Code).ConstI(5).Global(amStore, 0, quiet).End();
  quiet->Update();
  std::memcpy(&value, quiet->Globals, 4);
  EXPECT_EQ(value, 0);  // RunsInitCode clear: nothing runs
  FreeLibrary(lib);
  FreeLibrary(quiet);
}

// An exclusive library whose function 0 calls its function `inner`, which adds 1 to g0 `spin` times
// (a read-modify-write that loses updates unless calls are serialised) and returns g0.
TPelLibrary* ExclusiveCounter(int32_t spin) {
  TPelLibrary* lib = NewLibrary(8);
  lib->Exclusive = 255;
  Code c(lib->Code);
  c.Frame(1).Call(lib, 4).Store(0).Return(true, true, 0, lib);
  c.Frame(2).ConstI(0).Store(1);
  bench::CountedLoop(c, 1, spin,
                     [&] { c.Global(amLoad, 0, lib).ConstI(1).OpI(opIntAdd).Global(amStore, 0, lib); });
  c.Global(amLoad, 0, lib).Store(0).Return(true, true, 0, lib);
  return lib;
}

TEST_P(LibraryTest, ExclusiveFunctionCallingItsOwnLibraryDoesNotBlock) {
  TPelLibrary* lib = ExclusiveCounter(10);
  Script s;
  s.code().Frame(1).Call(lib, 0).StoreAndReturnValue();
  EXPECT_EQ(RunInt(s.list()), 10);
  EXPECT_EQ(RunInt(s.list()), 20);
  // The lock is free again: another thread gets in.
  int32_t fromThread = 0;
  std::thread([&] { fromThread = static_cast<int32_t>(Run(s.list())); }).join();
  EXPECT_EQ(fromThread, 30);
  FreeLibrary(lib);
}

TEST_P(LibraryTest, ExclusiveLibrarySerialisesThreads) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 50;
  constexpr int kSpin = 200;
  TPelLibrary* lib = ExclusiveCounter(kSpin);
  Script s;
  s.code().Frame(1).Call(lib, 0).StoreAndReturnValue();
  Run(s.list());  // builds the run form before the threads start
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) Run(s.list());
    });
  }
  for (auto& t : threads) t.join();
  int32_t total;
  std::memcpy(&total, lib->Globals, 4);
  EXPECT_EQ(total, kSpin * (1 + kThreads * kCalls));
  FreeLibrary(lib);
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

TEST(LibraryDataTest, AGlobalBlockNoMemoryCouldHoldIsRefusedWhenTheProjectIsRead) {
  RegisterVmClasses();
  auto* lib = CreateComponent<TPelLibrary>(nullptr);
  lib->GlobalsSize = 2000000000;
  std::vector<uint8_t> block;
  std::string error;
  ASSERT_TRUE(TPelBinaryWriter().Write(lib, block, &error)) << error;
  delete lib;
  TPelComponent* root = ReadProjectBlock(block.data(), block.size(), &error);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(error, "byte 0: TPelLibrary: GlobalsSize is larger than any global block can be");
  ReleaseProjectData();
}

}  // namespace
}  // namespace pel::test
