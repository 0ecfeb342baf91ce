#include "vm/builtins_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace pel {
namespace {

TEST(BuiltinsTextTest, FindText) {
  struct Case {
    const char* pattern;
    const char* text;
    int32_t start;
    int32_t expected;
  };
  const Case cases[] = {
      {"aab", "aaab", 0, 1},  // the match overlaps the failed first candidate
      {"b", "abcb", 2, 3},    // search begins at start
      {"b", "abcb", 1, 1},    // a match at start itself counts
      {"", "abc", 0, -1},     // an empty pattern never matches
      {"", "", 0, -1},         {"x", "abc", 0, -1},
      {"abcd", "abc", 0, -1},  // pattern longer than the rest of the text
      {"c", "abc", 3, -1},     // start at the terminator
      {"c", "abc", 99, -1},    // start beyond the end is clipped, not read
      {"a", "abc", -5, 0},     // negative start searches from the beginning
      {"a", nullptr, 0, -1},   // null text is the empty text
      {nullptr, "abc", 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindText(c.pattern, c.text, c.start), c.expected)
        << "pattern '" << (c.pattern ? c.pattern : "(null)") << "' in '" << (c.text ? c.text : "(null)")
        << "' from " << c.start;
  }
}

TEST(BuiltinsTextTest, TextToIntHasNoValidation) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  const Case cases[] = {
      {"-12", -12}, {"", 0},
      {nullptr, 0}, {"1a", 59},                 // 'a' contributes 97 - 48
      {"-", 0},     {"2147483648", INT32_MIN},  // wraps in 32 bits
      {" 1", -159},                             // a space contributes 32 - 48, then 10 * -16 + 1
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(BuiltinsTextTest, LengthAndFirstByte) {
  EXPECT_EQ(TextLength(""), 0);
  EXPECT_EQ(TextLength(nullptr), 0);
  EXPECT_EQ(TextLength("hello"), 5);
  EXPECT_EQ(FirstByte(""), 0);
  EXPECT_EQ(FirstByte(nullptr), 0);
  EXPECT_EQ(FirstByte("A"), 65);
  EXPECT_EQ(FirstByte("\xe9t\xe9"), 233);  // bytes are unsigned
}

TEST(BuiltinsTextTest, IntToText) {
  EXPECT_STREQ(IntToText(INT32_MIN), "-2147483648");
  EXPECT_STREQ(IntToText(INT32_MAX), "2147483647");
  EXPECT_STREQ(IntToText(0), "0");
  EXPECT_STREQ(IntToText(-7), "-7");
  EXPECT_STREQ(IntToText(100), "100");
}

TEST(BuiltinsTextTest, CopyTextClipsToTheText) {
  struct Case {
    const char* text;
    int32_t start;
    int32_t count;
    const char* expected;
  };
  const Case cases[] = {
      {"hello", 1, 3, "ell"}, {"hello", 0, 5, "hello"}, {"hello", 0, 0, ""},    {"hello", 3, 10, "lo"},
      {"hello", 5, 2, ""},    {"hello", 9, 2, ""},      {"hello", -2, 4, "he"}, {"hello", -9, 3, ""},
      {"hello", 1, -3, ""},   {nullptr, 0, 3, ""},      {"", 0, 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(CopyText(c.text, c.start, c.count)), c.expected)
        << (c.text ? c.text : "(null)") << " " << c.start << " " << c.count;
  }
}

TEST(BuiltinsTextTest, ByteToTextUsesOnlyTheLowByte) {
  EXPECT_STREQ(ByteToText(321), "A");
  EXPECT_STREQ(ByteToText(65), "A");
  const char* zero = ByteToText(256);
  EXPECT_EQ(zero[0], 0);  // a zero byte gives the empty text
  EXPECT_EQ(static_cast<uint8_t>(ByteToText(-1)[0]), 255);
}

}  // namespace
}  // namespace pel
