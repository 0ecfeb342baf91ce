// Shared pieces of the VM tests: both run paths as a test parameter, a component with typed fields for
// property access, and small helpers around code lists.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "framework/registry.h"
#include "vm/code_builder.h"
#include "vm/compiled.h"
#include "vm/exec_env.h"
#include "vm/library.h"
#include "vm/register.h"

namespace pel::test {

using Runner = uint64_t (*)(TPelComponentList*, TExecEnv*);

// One way of running a code list, used as the test parameter. Both entries share the Runner
// signature, so a test body never needs to know which path it is on.
struct RunPath {
  const char* Name;
  Runner Run;
};
inline const RunPath kReferencePath{"Reference", &RunCodeReference};
inline const RunPath kCompiledPath{"Compiled",
                                   [](TPelComponentList* c, TExecEnv* e) {
                                     // Preparation happens on every call, ahead of RunCode, so
                                     // tests need no extra step for this path.
                                     PrepareRunForm(c);
                                     return RunCode(c, e);
                                   }};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes.
inline void PrintTo(const RunPath& path, std::ostream* os) {
  *os << path.Name;
}
// Becomes the last part of the test name, as in Paths/Suite.Test/Compiled, so names must be unique
// and hold only letters, digits and underscores.
inline std::string PathName(const testing::TestParamInfo<RunPath>& info) {
  return info.param.Name;
}

// Property numbers: 1 X, 2 VX, 3 Count, 4 Flag, 5 Name, 6 Other, 7 Items.
class TTestBody : public TPelComponent {
 public:
  void DeclareProperties(TPelPropertyList* list) override {
    // The declarations below follow the numbers listed above the class; keep the two in step.
    TPelComponent::DeclareProperties(list);
    PEL_PROPERTY(list, X, ptFloat);
    PEL_PROPERTY(list, VX, ptFloat);
    PEL_PROPERTY(list, Count, ptInteger)->SetSetter(&CountSetter);
    PEL_PROPERTY(list, Flag, ptByte);
    PEL_PROPERTY(list, Name, ptString);
    PEL_PROPERTY(list, Other, ptComponentRef);
    PEL_PROPERTY(list, Items, ptComponentList);
  }
  // Stores double the value, so a write through the setter differs visibly from a plain store:
  // writing 21 leaves 42 in Count.
  static void CountSetter(TPelComponent* c, int32_t, uint64_t value) {
    static_cast<TTestBody*>(c)->Count = static_cast<int32_t>(value) * 2;
  }
  float X = 0;
  float VX = 0;
  int32_t Count = 0;
  uint8_t Flag = 0;
  char* Name = nullptr;
  TPelComponent* Other = nullptr;
  TPelComponentList* Items = nullptr;
};

// An owner of one code list that the test builds and runs.
struct Script {
  Script() : Holder(CreateComponent<TPelExpression>(nullptr)) {}
  // Results of code() and list() reach through Holder, so use them only while the Script lives.
  ~Script() { delete Holder; }
  Code code() { return Code(Holder->Expression); }
  TPelComponentList* list() { return Holder->Expression; }
  TPelExpression* Holder;
};

class VmTest : public testing::TestWithParam<RunPath> {
 protected:
  static void SetUpTestSuite() { RegisterVmClasses(); }
  uint64_t Run(TPelComponentList* code, TExecEnv* env = nullptr) { return GetParam().Run(code, env); }
  // Keeps the low 32 bits of the result word and reads them as signed: 0xFFFFFFFF becomes -1.
  int32_t RunInt(TPelComponentList* code) { return static_cast<int32_t>(static_cast<uint32_t>(Run(code))); }
  float RunFloat(TPelComponentList* code) {
    // Reinterprets the bits through the slot; a cast would convert the word's numeric value
    // instead.
    TStackSlot s;
    s.Word = Run(code);
    return s.Float;
  }
};

#define PEL_BOTH_PATHS(Suite) \
  INSTANTIATE_TEST_SUITE_P(Paths, Suite, testing::Values(kReferencePath, kCompiledPath), PathName)

}  // namespace pel::test
