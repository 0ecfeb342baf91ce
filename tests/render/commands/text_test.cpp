// The text a TRenderText draws, composed without a window: numbers truncated towards zero after the
// fixed text, the characters of a script array up to its 0, and the expression text winning over the rest.
#include "render/commands/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "framework/reader.h"
#include "framework/registry.h"
#include "vm/instructions.h"
#include "vm/variables.h"

namespace pel {
namespace {

std::unique_ptr<TRenderText> NumberText(const char* text, float value, float numberScale = 1.0f) {
  std::unique_ptr<TRenderText> command(CreateComponent<TRenderText>());
  if (text) command->Text = CopyProjectText(text, std::strlen(text));
  // The form the compiler gives `return value;`: the result goes to the frame's slot 0.
  TPelComponentList* code = command->NumberExpression;
  CreateComponent<TExpStackFrame>(code)->LocalCount = 1;
  CreateComponent<TExpConstantFloat>(code)->Value = value;
  CreateComponent<TExpAccessLocal>(code)->Mode = amStore;
  TExpReturn* ret = CreateComponent<TExpReturn>(code);
  ret->DropFrame = 1;
  ret->ReturnsValue = 1;
  command->NumberScale = numberScale;
  return command;
}

TEST(TextTest, NumbersFollowTheTextTruncatedTowardsZero) {
  struct Case {
    const char* text;
    float value;
    float scale;
    const char* expected;
  } cases[] = {
      {nullptr, 2.9f, 1, "2"},    {nullptr, -2.9f, 1, "-2"}, {"Ab", 2.9f, 1, "Ab2"},
      {"x=", 0.25f, 100, "x=25"}, {"", -0.5f, 1, "0"},       {"n", 1e6f, 1, "n1000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.text, c.value, c.scale)->ComposeText(), c.expected) << c.value;
  }
}

TEST(TextTest, AComposedTextIsCutToItsLimit) {
  const std::string longText(TRenderText::kMaxComposedLength + 10, 'a');
  const std::string composed = NumberText(longText.c_str(), 42)->ComposeText();
  EXPECT_EQ(composed.size(), static_cast<size_t>(TRenderText::kMaxComposedLength));
  EXPECT_EQ(composed.substr(composed.size() - 2), "42") << "the number is kept, the text is cut";
}

TEST(TextTest, AnArrayGivesItsCharactersUpToTheFirstZero) {
  std::unique_ptr<TDefineArray> array(CreateComponent<TDefineArray>());
  array->DataType = dtInt;
  array->Size1 = 4;
  const int32_t codes[4] = {72, 105, 0, 33};
  std::memcpy(array->GetStorage(), codes, sizeof codes);
  std::unique_ptr<TRenderText> command(CreateComponent<TRenderText>());
  command->TextArray = array.get();
  EXPECT_EQ(command->ComposeText(), "Hi");
  const int32_t noZero[4] = {65, 66 + 256, 67, 68};  // only the low byte of each element counts
  std::memcpy(array->GetStorage(), noZero, sizeof noZero);
  EXPECT_EQ(command->ComposeText(), "ABCD");
  command->TextArray = command.get();  // not an array: no text
  EXPECT_EQ(command->ComposeText(), "");
}

TEST(TextTest, NewTextsStartAtTheirDefaults) {
  std::unique_ptr<TRenderText> command(CreateComponent<TRenderText>());
  EXPECT_EQ(command->Scale, 1.0f);
  EXPECT_EQ(command->NumberScale, 1.0f);
  EXPECT_EQ(command->VerticalStretch, 1.0f);
  EXPECT_EQ(command->ComposeText(), "");
}

}  // namespace
}  // namespace pel
