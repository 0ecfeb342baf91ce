// User classes: instances with zeroed data and rooted managed fields, initialisers, virtual dispatch
// through base classes and libraries, and instances that live only as long as a root refers to them.
#include "vm/user_class.h"

#include <cstring>
#include <vector>

#include "framework/heap.h"
#include "tests/vm/vm_fixture.h"
#include "vm/library.h"
#include "vm/variables.h"

namespace pel::test {
namespace {

class UserClassTest : public VmTest {};
PEL_BOTH_PATHS(UserClassTest);

// Table properties are binaries that the project data owns; tests keep them alive in a vector.
struct Tables {
  TPelBinary Make(std::initializer_list<int32_t> values) {
    auto& bytes = Blocks.emplace_back(values.size() * 4 + 1);
    int i = 0;
    for (int32_t v : values) std::memcpy(bytes.data() + 4 * i++, &v, 4);
    return {static_cast<int32_t>(values.size() * 4), bytes.data()};
  }
  std::vector<std::vector<uint8_t>> Blocks;
};

TUserClass* NewClass(int32_t size, TPelBinary managed, TPelBinary methods, TPelLibrary* lib, int32_t init,
                     TUserClass* base = nullptr) {
  auto* c = CreateComponent<TUserClass>(nullptr);
  c->InstanceSize = size;
  c->ManagedFields = managed;
  c->MethodTable = methods;
  c->DefinedIn = lib;
  c->InitializerEntry = init;
  c->BaseClass = base;
  return c;
}

TEST_P(UserClassTest, NewInstanceWithoutInitialiserIsZeroedAndLeavesOneSlot) {
  Tables t;
  TUserClass* cls = NewClass(24, t.Make({8}), {}, nullptr, -1);
  TExecEnv env;
  InitEnv(&env);
  Script one;
  one.code().Frame(1).NewInstance(cls).StoreAndReturnValue();
  auto* instance = reinterpret_cast<TUserClassInstance*>(Run(one.list(), &env));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(StackDepth(&env), 0);
  EXPECT_EQ(instance->UserClass, cls);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(instance->Data[i], 0);
  EXPECT_EQ(instance->ManagedCount, 1);
  EXPECT_EQ(instance->ManagedAddresses[0], instance->Data + 8);
  Collect();
  delete cls;
}

// Two classes in two libraries. derived.Code: [0] initialiser(self): self.field0 = 5, then method B
// (slot 1): 200 + self.field0. base.Code: method A (slot 0): 100 + self.field0. derived does not
// implement slot 0, base does not implement slot 1.
struct Hierarchy {
  Hierarchy() {
    baseLib = CreateComponent<TPelLibrary>(nullptr);
    derivedLib = CreateComponent<TPelLibrary>(nullptr);
    // Initialiser (one argument, no value): Data pointer of self at slot -3, store 5 at offset 0.
    Code(derivedLib->Code).Frame(0).Load(-3).Misc(moInstanceData).Misc(moLoad64).ConstI(5).Assign4();
    Code(derivedLib->Code).Return(true, false, 1);
    // Methods take self as their only argument (pushed last, popped by the call) and no other.
    methodB = derivedLib->Code->Count;
    Method(derivedLib, 200);
    methodA = baseLib->Code->Count;
    Method(baseLib, 100);
    base = NewClass(8, {}, t.Make({methodA, -1}), baseLib, -1);
    derived = NewClass(8, {}, t.Make({-1, methodB}), derivedLib, 0, base);
  }
  ~Hierarchy() {
    delete base;
    delete derived;
    delete baseLib;
    delete derivedLib;
  }
  // method(self) = add + self.field0: the caller pushes self as the argument, then the instance that the
  // virtual call pops.
  static void Method(TPelLibrary* lib, int32_t add) {
    Code(lib->Code)
        .Frame(1)
        .Load(-3)
        .Misc(moInstanceData)
        .Misc(moLoad64)
        .Misc(moLoad32)
        .ConstI(add)
        .OpI(opIntAdd);
    Code(lib->Code).Store(0).Return(true, true, 1);
  }
  Tables t;
  TPelLibrary* baseLib;
  TPelLibrary* derivedLib;
  TUserClass* base;
  TUserClass* derived;
  int32_t methodA = 0;
  int32_t methodB = 0;
};

TEST_P(UserClassTest, InitialiserRunsAndVirtualCallsFindTheImplementationUpTheChain) {
  Hierarchy h;
  // local 1 = new derived (initialiser sets field0 = 5); local 0 = slot0(self) + slot1(self).
  Script s;
  s.code().Frame(2).NewInstance(h.derived).Store(1);
  s.code().Load(1).Load(1).VirtualCall(0);  // argument self, then the instance the call pops
  s.code().Load(1).Load(1).VirtualCall(1).OpI(opIntAdd).StoreAndReturnValue();
  TExecEnv env;
  InitEnv(&env);
  EXPECT_EQ(static_cast<int32_t>(Run(s.list(), &env)), (100 + 5) + (200 + 5));
  EXPECT_EQ(StackDepth(&env), 0);
}

TEST_P(UserClassTest, InstancesLiveOnlyWhileARootRefersToThem) {
  Tables t;
  TUserClass* cls = NewClass(16, t.Make({0}), {}, nullptr, -1);
  auto* holder = CreateComponent<TDefineVariable>(nullptr);  // PointerValue is a heap root
  Script s;
  // holder.PointerValue = new instance; instance.field0 = "a" + "b" (a managed text).
  auto* text = CreateComponent<TExpStringConstant>(nullptr);
  char a[] = "a";
  text->Text = a;
  s.code().Frame(1).NewInstance(cls).Store(0);
  s.code().PropertyAddress(holder, 7).Load(0).AssignPointer();
  s.code().Load(0).Misc(moInstanceData).Misc(moLoad64);
  s.code().PropertyAddress(text, 1).Misc(moLoad64).PropertyAddress(text, 1).Misc(moLoad64).Concat();
  s.code().AssignPointer().Return(true, false, 0);
  Collect();
  int32_t before = LiveCount();
  Run(s.list());
  EXPECT_EQ(LiveCount(), before + 2);
  Collect();
  EXPECT_EQ(LiveCount(), before + 2);  // the instance through the variable, the text through the field
  auto* instance = static_cast<TUserClassInstance*>(holder->PointerValue);
  char* field;
  std::memcpy(&field, instance->Data, 8);
  EXPECT_STREQ(field, "aa");
  holder->PointerValue = nullptr;
  AllocBlock(1);
  Collect();  // the instance goes, and with it the root of its field
  AllocBlock(1);
  Collect();
  EXPECT_EQ(LiveCount(), before);
  delete holder;
  delete text;
  delete cls;
}

}  // namespace
}  // namespace pel::test
