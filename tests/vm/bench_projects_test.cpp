// The VM kernels as projects (examples/bench): each builds with the text format and, with its loop
// bound made small, computes what the kernel computes, on both run paths.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "app/classes/all_classes.h"
#include "tools/peltool/text_format.h"
#include "tools/vm_text/vm_text.h"
#include "vm/compiled.h"
#include "vm/instructions.h"
#include "vm/library.h"
#include "vm/variables.h"

namespace pel {
namespace {

// Runs the bench projects with small loop bounds and checks each result against a value worked out
// in C++ or known beforehand.
class BenchProjectsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterAllClasses();
    RegisterVmTextHooks();
  }

  // The project's tree, with every integer constant `from` replaced by `to`.
  static std::unique_ptr<TPelComponent> Load(const std::string& name, int32_t from, int32_t to) {
    std::ifstream in(std::string(PEL_EXAMPLES_DIR) + "/bench/" + name);
    std::stringstream text;
    text << in.rdbuf();
    TTextError error;
    std::unique_ptr<TPelComponent> root(BuildProjectTreeFromText(text.str(), {name, ""}, error));
    EXPECT_NE(root, nullptr) << error.ToString();
    if (root) Replace(root.get(), from, to);
    return root;
  }
  // Walks the tree depth first, but only through component lists and expressions. A constant held
  // by a property of another type would keep its value.
  static void Replace(TPelComponent* c, int32_t from, int32_t to) {
    if (auto* k = dynamic_cast<TExpConstantInt*>(c); k && k->Value == from) k->Value = to;
    TPelPropertyList* props = c->Properties();
    for (int32_t i = 0; i < props->Count; ++i) {
      TPelProperty* p = props->Get(i);
      if (p->PropertyType != ptComponentList && p->PropertyType != ptExpression) continue;
      TPelComponentList* list = GetList(c, p);
      for (int32_t k = 0; k < list->Count; ++k) Replace(list->GetComponent(k), from, to);
    }
  }
  static TPelComponentList* List(TPelComponent* c, const char* name) {
    return GetList(c, c->Properties()->FindByName(name));
  }
  // The code of the project's one start-up expression.
  static TPelComponentList* StartCode(TPelComponent* app) {
    // The cast is unchecked: the first entry of OnAppStart has to be an expression.
    return static_cast<TPelExpression*>(List(app, "OnAppStart")->GetComponent(0))->Expression;
  }
};

using Runner = uint64_t (*)(TPelComponentList*, TExecEnv*);
// Both runners get the same list, the reference one first, so a test has to reset any state that
// the code leaves in the tree.
const Runner kRunners[] = {&RunCodeReference,
                           [](TPelComponentList* c, TExecEnv* e) {
                                     PrepareRunForm(c);
                                     return RunCode(c, e);
                                   }};

TEST_F(BenchProjectsTest, FloatLoop) {
  auto app = Load("float_loop.json", 100000000, 1000);
  ASSERT_NE(app, nullptr);
  float expected = 1.0f;
  // The same single-precision steps in the same order as the kernel, which is why the results can
  // be compared exactly.
  for (int i = 0; i < 1000; ++i) expected = expected * 0.999f + 0.5f;
  for (Runner run : kRunners) {
    TStackSlot r;
    r.Word = run(StartCode(app.get()), nullptr);
    EXPECT_EQ(r.Float, expected);
  }
}

TEST_F(BenchProjectsTest, IntLoop) {
  // The bound is odd on purpose of the arithmetic: four rounds starting at a multiple of 4 bring
  // the value back to 0 (0, 1, 3, 0), so 1000 rounds would end at 0. Round 1001 adds i = 1000 and
  // leaves 1000.
  auto app = Load("int_loop.json", 100000000, 1001);
  ASSERT_NE(app, nullptr);
  int32_t expected = 0;
  for (int32_t i = 0; i < 1001; ++i) expected = (i & 1) == 0 ? expected + i : expected ^ i;
  for (Runner run : kRunners) EXPECT_EQ(static_cast<int32_t>(run(StartCode(app.get()), nullptr)), expected);
}

TEST_F(BenchProjectsTest, PropertyLoop) {
  auto app = Load("property_loop.json", 100000000, 100);
  ASSERT_NE(app, nullptr);
  auto* x = static_cast<TDefineConstant*>(List(app.get(), "OwnedItems")->GetComponent(0));
  for (Runner run : kRunners) {
    // The result lives in the project, not on the stack, so the second runner would otherwise
    // start from the first one's 50.
    x->FloatValue = 0;
    run(StartCode(app.get()), nullptr);
    EXPECT_EQ(x->FloatValue, 50.0f);
  }
}

TEST_F(BenchProjectsTest, Fib) {
  auto app = Load("fib.json", 32, 15);
  ASSERT_NE(app, nullptr);
  // 610 is the 15th Fibonacci number, counting from 1, 1.
  for (Runner run : kRunners) EXPECT_EQ(static_cast<int32_t>(run(StartCode(app.get()), nullptr)), 610);
}

}  // namespace
}  // namespace pel
