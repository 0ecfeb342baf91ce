// Text-format shorthands for script code: names read as the numbers they stand for, a property and a
// class by name, switch tables as arrays, errors at the value's position, and a dump that stays exact.
#include "tools/vm_text/vm_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/writer.h"
#include "tests/framework/test_classes.h"
#include "tools/peltool/json_tree.h"
#include "tools/peltool/text_format.h"
#include "vm/builtins.h"
#include "vm/instructions.h"
#include "vm/library.h"
#include "vm/register.h"
#include "vm/variables.h"

namespace pel {
namespace {

// The tests here build trees from JSON text and mostly compare their serialized bytes. Equal bytes
// cover whatever the writer stores, so a test need not list the fields of each instruction.
class VmTextTest : public testing::Test {
 protected:
  // Runs once, before the first test of the suite. The texts name classes and use shorthands, so
  // both have to be registered before the first Build.
  static void SetUpTestSuite() {
    RegisterVmClasses();
    RegisterVmBuiltinClasses();
    RegisterVmTextHooks();
  }
  // Returns null when the text does not build. The error string is overwritten on every call that
  // passes one, so it describes the latest build only. Positions in messages start with
  // "code.json", the file name given here.
  static std::unique_ptr<TPelComponent> Build(const std::string& text, std::string* error = nullptr) {
    TTextError e;
    std::unique_ptr<TPelComponent> root(BuildProjectTreeFromText(text, {"code.json", ""}, e));
    if (error) *error = e.ToString();
    return root;
  }
  // A failed write is reported but does not stop the test: the caller then compares whatever bytes
  // were produced so far.
  static std::vector<uint8_t> Bytes(TPelComponent* root) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(TPelBinaryWriter().Write(root, out, &error)) << error;
    return out;
  }
};

// The same 13 instructions as kNumbered, in the same order. An instruction added to one text has
// to be added to the other and to kCompact, and the tests reach into the list by index, so
// inserting one in the middle shifts those indexes too.
const char kShorthand[] = R"json({"class": "TPelExpression", "Expression": [
  {"class": "TExpStackFrame", "LocalCount": 1},
  {"class": "TExpAccessLocal", "Mode": "load", "SlotIndex": 0},
  {"class": "TExpConstantFloat", "Value": 2},
  {"class": "TExpOpBinaryFloat", "Operator": "mul"},
  {"class": "TExpOpBinaryInt", "Operator": "shr"},
  {"class": "TExpJump", "Condition": "greaterEqual", "OperandType": "text", "Offset": 2},
  {"class": "TExpMisc", "Operation": "load32"},
  {"class": "TExpConvert", "Conversion": "floatToInt"},
  {"class": "TExpLoadPropOffset", "Property": "TDefineVariable.IntValue"},
  {"class": "TExpInvokeComponent", "ClassId": "TPelExpression"},
  {"class": "TExpSwitchTable", "MinValue": 3, "MaxValue": 5, "Offsets": [1, -2, 300]},
  {"class": "TExpInitArray", "DataType": "vec3"},
  {"class": "TExpReturn", "DropFrame": true, "ReturnsValue": true}
]})json";

// The expected side of the comparisons. The switch distances are given as raw little-endian 32-bit
// integers: 01000000 is 1, feffffff is -2 and 2c010000 is 0x12c, or 300, matching the array in
// kShorthand.
const char kNumbered[] = R"json({"class": "TPelExpression", "Expression": [
  {"class": "TExpStackFrame", "LocalCount": 1},
  {"class": "TExpAccessLocal", "Mode": 0, "SlotIndex": 0},
  {"class": "TExpConstantFloat", "Value": 2},
  {"class": "TExpOpBinaryFloat", "Operator": 2},
  {"class": "TExpOpBinaryInt", "Operator": 7},
  {"class": "TExpJump", "Condition": 4, "OperandType": 2, "Offset": 2},
  {"class": "TExpMisc", "Operation": 3},
  {"class": "TExpConvert", "Conversion": 0},
  {"class": "TExpLoadPropOffset", "PropNumber": 3},
  {"class": "TExpInvokeComponent", "ClassId": 68},
  {"class": "TExpSwitchTable", "MinValue": 3, "MaxValue": 5, "Offsets": {"hex": "01000000feffffff2c010000"}},
  {"class": "TExpInitArray", "DataType": 7},
  {"class": "TExpReturn", "DropFrame": true, "ReturnsValue": true}
]})json";

TEST_F(VmTextTest, ShorthandsReadAsTheNumberedForm) {
  std::string error;
  auto shorthand = Build(kShorthand, &error);
  ASSERT_NE(shorthand, nullptr) << error;
  auto numbered = Build(kNumbered, &error);
  ASSERT_NE(numbered, nullptr) << error;
  EXPECT_EQ(Bytes(shorthand.get()), Bytes(numbered.get()));
  // The casts below are unchecked. They hold because the root and the entries at 8 and 10, counted
  // from zero, are of these classes in kShorthand.
  auto* code = static_cast<TPelExpression*>(shorthand.get())->Expression;
  EXPECT_EQ(static_cast<TExpLoadPropOffset*>(code->GetComponent(8))->PropNumber, 3);
  // The table starts at MinValue 3, so the value 5 selects entry 5 - 3 = 2, the third distance.
  EXPECT_EQ(static_cast<TExpSwitchTable*>(code->GetComponent(10))->DistanceFor(5), 300);

  // The dump is the numbered core form, and it builds to the same bytes.
  std::string dumped = WriteJson(DumpProjectTree(shorthand.get()));
  // An operator written by name must come out as its number. If the name survived, the rebuild
  // below could still pass, because the reader accepts both.
  EXPECT_EQ(dumped.find("\"mul\""), std::string::npos);
  auto rebuilt = Build(dumped, &error);
  ASSERT_NE(rebuilt, nullptr) << error;
  EXPECT_EQ(Bytes(rebuilt.get()), Bytes(numbered.get()));
}

// The same code as kNumbered, one text per instruction (with objects still allowed between them).
const char kCompact[] = R"json({"class": "TPelExpression", "Expression": [
  "frame 1", "load 0", "const.f 2", "mul.f", "shr.i", "jump.ge.t 2", "load32", "f2i",
  "propoffset TDefineVariable.IntValue", "invoke TPelExpression 0", "switch 3 5 0 1 -2 300",
  {"class": "TExpInitArray", "DataType": "vec3"},
  "return drop value"
]})json";

TEST_F(VmTextTest, CompactFormReadsAsTheNumberedForm) {
  std::string error;
  auto compact = Build(kCompact, &error);
  ASSERT_NE(compact, nullptr) << error;
  auto numbered = Build(kNumbered, &error);
  ASSERT_NE(numbered, nullptr) << error;
  EXPECT_EQ(Bytes(compact.get()), Bytes(numbered.get()));
}

// Numbers are read as decimal unless they start with 0x: "010" is 10, not octal 8, while "0x10" is
// 16. Fields left out of both forms, such as the condition of a plain jump, must end up with the
// same value on both sides.
TEST_F(VmTextTest, EveryCompactMnemonicBuilds) {
  // Each text against the object it stands for.
  struct Case {
    // Placed between double quotes in the JSON without escaping, so it must not contain a quote or
    // a backslash.
    const char* compact;
    // A whole JSON object, inserted into the code list as it stands.
    const char* object;
  } const cases[] = {
      {"const.i 0x10", R"({"class": "TExpConstantInt", "Value": 16})"},
      {"const.i 010", R"({"class": "TExpConstantInt", "Value": 10})"},
      {"const.f -inf", R"({"class": "TExpConstantFloat", "Value": "-inf"})"},
      {"const.f 1e-3", R"({"class": "TExpConstantFloat", "Value": 1e-3})"},
      {"mod.i", R"({"class": "TExpOpBinaryInt", "Operator": 9})"},
      {"div.f", R"({"class": "TExpOpBinaryFloat", "Operator": 3})"},
      {"jump -1", R"({"class": "TExpJump", "Offset": -1})"},
      {"jump.ne.r 4", R"({"class": "TExpJump", "Condition": 5, "OperandType": 3, "Offset": 4})"},
      {"address 2", R"({"class": "TExpAccessLocal", "Mode": 2, "SlotIndex": 2})"},
      {"global.store 8 @lib",
       R"({"class": "TExpAccessGlobal", "Mode": 1, "ByteOffset": 8, "Library": "@lib"})"},
      {"call @lib 3", R"({"class": "TExpUserFuncCall", "Library": "@lib", "EntryIndex": 3})"},
      {"return value args 2 @lib",
       R"({"class": "TExpReturn", "ReturnsValue": true, "ArgumentCount": 2, "Library": "@lib"})"},
      {"propaddress", R"({"class": "TExpMisc", "Operation": 12})"},
      {"vec4view", R"({"class": "TExpConvert", "Conversion": 5})"},
      {"assignptr", R"({"class": "TExpAssignPointer"})"},
      {"component @lib", R"({"class": "TExpLoadComponent", "Target": "@lib"})"},
      {"propoffset 4", R"({"class": "TExpLoadPropOffset", "PropNumber": 4})"},
      {"modeldef 2", R"({"class": "TExpLoadModelDefined", "DefinitionIndex": 2})"},
      {"invoke 74 2 push",
       R"({"class": "TExpInvokeComponent", "ClassId": 74, "ArgumentCount": 2, "PushComponent": true})"},
      {"newarray 2 int 2 3 4",
       R"({"class": "TExpInitArray", "Dimensions": 2, "DataType": 1, "Size1": 2, "Size2": 3, "Size3": 4})"},
      {"rawelement mat4", R"({"class": "TExpGetRawMemElement", "DataType": 5})"},
      {"element", R"({"class": "TExpArrayGetElement"})"},
      {"concat", R"({"class": "TExpStringConCat"})"},
      {"vcall 1", R"({"class": "TExpVirtualFuncCall", "MethodSlot": 1})"},
  };
  // The library carries the id "lib", so that "@lib" in an operand has something to refer to: the
  // very library that holds the code. Both forms go through this wrapper, which leaves the
  // instruction as the only possible difference.
  auto project = [](const std::string& item) {
    return R"({"class": "TPelLibrary", "id": "lib", "Code": [)" + item + "]}";
  };
  for (const Case& k : cases) {
    std::string error;
    auto compact = Build(project(std::string("\"") + k.compact + "\""), &error);
    // A text that does not build ends the test, since there would be no tree to serialize. A
    // difference in bytes only marks its own row, and the loop goes on.
    ASSERT_NE(compact, nullptr) << k.compact << ": " << error;
    auto object = Build(project(k.object), &error);
    ASSERT_NE(object, nullptr) << k.object << ": " << error;
    EXPECT_EQ(Bytes(compact.get()), Bytes(object.get())) << k.compact;
  }
}

TEST_F(VmTextTest, TextsInValueArraysStayValues) {
  // Vectors and rectangles hold texts for the floats JSON cannot write; only list items are instructions.
  test::ScopedTestClasses classes;
  // Registered again because the suite's own registration ran before the test classes existed.
  RegisterVmTextHooks();
  std::string error;
  // "0x7fc00001" spells a NaN by its bits, with a payload that the plain "nan" would not keep.
  // "nop" stands in a component list of the same object, so one build meets both meanings of a
  // text.
  auto root = Build(R"({"class": "TAllTypes", "V": ["inf", "-inf", "0x7fc00001"], "R": ["nan", 0, 0, 1],
                        "Code": ["nop"]})",
                    &error);
  ASSERT_NE(root, nullptr) << error;
  auto* c = static_cast<test::TAllTypes*>(root.get());
  EXPECT_EQ(c->V.x, INFINITY);
  // One entry shows that "nop" became an instruction.
  ASSERT_EQ(c->Code->Count, 1);
  auto rebuilt = Build(WriteJson(DumpProjectTree(root.get())), &error);
  ASSERT_NE(rebuilt, nullptr) << error;
  // Bytes are compared because a NaN is unequal even to itself, and because only the bits show
  // whether the payload survived the dump.
  EXPECT_EQ(Bytes(rebuilt.get()), Bytes(root.get()));
}

// Labels stand for the index of the instruction after them: backward and forward jumps, switch entries.
TEST_F(VmTextTest, LabelsAndFunctionNamesReadAsNumbers) {
  // Labels take no place in the list. Without them, "top" is index 0 and "done" is index 4, the
  // call to clamp. In the switch text the two bounds come first, then a distance of its own, then
  // one distance for each value from 0 to 1.
  const char kLabelled[] = R"json({"class": "TPelExpression", "Expression": [
    "top:", "const.i 1", "jump.eq.i done", "switch 0 1 done top done", "jump top",
    "done:", {"class": "TExpFuncCall", "FunctionKind": "clamp"}, "return"]})json";
  // A distance counts from the instruction after the jump. The jump at index 1 reaches 4 with 4 -
  // 2 = 2, the switch at index 2 reaches 4 with 1 and 0 with -3, and the jump at index 3 reaches 0
  // with -4. This local constant hides the one at namespace scope.
  const char kNumbered[] = R"json({"class": "TPelExpression", "Expression": [
    "const.i 1", "jump.eq.i 2", "switch 0 1 1 -3 1", "jump -4",
    {"class": "TExpFuncCall", "FunctionKind": 18}, "return"]})json";
  std::string error;
  auto labelled = Build(kLabelled, &error);
  ASSERT_TRUE(labelled) << error;
  auto numbered = Build(kNumbered, &error);
  ASSERT_TRUE(numbered) << error;
  EXPECT_EQ(Bytes(labelled.get()), Bytes(numbered.get()));
}

TEST_F(VmTextTest, BadNamesAreErrorsAtTheirValue) {
  struct Case {
    const char* text;
    // Looked up as a substring, so a row may give the full message with its position or just the
    // telling part.
    const char* message;
  } const cases[] = {
      {R"({"class": "TPelExpression", "Expression": [
  {"class": "TExpOpBinaryFloat", "Operator": "pow"}]})",
       "code.json:2:46: Operator has no value named \"pow\""},
      {R"({"class": "TPelExpression", "Expression": [
  {"class": "TExpLoadPropOffset", "Property": "TDefineVariable.Nope"}]})",
       "code.json:2:47: TDefineVariable has no property \"Nope\""},
      {R"({"class": "TPelExpression", "Expression": [
  {"class": "TExpLoadPropOffset", "Property": "TNoSuchClass.X"}]})",
       "code.json:2:47: unknown class \"TNoSuchClass\""},
      {R"({"class": "TPelExpression", "Expression": [
  {"class": "TExpLoadPropOffset", "Property": "TDefineVariable.IntValue", "PropNumber": 3}]})",
       "give either Property or PropNumber"},
      {R"({"class": "TPelExpression", "Expression": [
  {"class": "TExpSwitchTable", "Offsets": [1, "x"]}]})",
       "code.json:2:47: Offsets expects 32-bit integer distances"},
      {R"({"class": "TPelExpression", "Expression": [
  "frame 1", "fly 3"]})",
       "code.json:2:14: \"fly 3\": unknown instruction"},
      {R"({"class": "TPelExpression", "Expression": ["const.i twelve"]})",
       "\"const.i twelve\": \"twelve\" is not an integer"},
      {R"({"class": "TPelExpression", "Expression": ["jump.lt.x 3"]})",
       "a branch is jump, or jump.COND.TYPE"},
      {R"({"class": "TPelExpression", "Expression": ["add.i 3"]})", "\"add.i 3\": expects 0 operand(s)"},
      {R"({"class": "TPelExpression", "Expression": ["call @nowhere 0"]})", "nowhere"},
      {R"({"class": "TPelExpression", "Expression": ["jump nowhere", "return"]})",
       "\"jump nowhere\": no label \"nowhere:\" in this code list"},
      {R"({"class": "TPelExpression", "Expression": ["a:", "a:", "return"]})",
       "the label \"a\" is given twice"},
      {R"({"class": "TPelExpression", "Expression": [{"class": "TExpFuncCall", "FunctionKind": "sine"}]})",
       "FunctionKind has no value named \"sine\""},
  };
  // Each row has to fail and has to fail for the stated reason. A text rejected for some other
  // mistake would pass the null check but not the search.
  for (const Case& k : cases) {
    std::string error;
    EXPECT_EQ(Build(k.text, &error), nullptr);
    EXPECT_NE(error.find(k.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace pel
