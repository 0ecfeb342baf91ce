/*
 * Checks the text helpers on plain C strings: number conversion, search, comparison, copying,
 * joining and cutting, mostly at the edges of their input.
 */
#include "framework/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace pel {
namespace {

TEST(TextTest, IntToStrAndStrToInt) {
  struct Case {
    int32_t value;
    const char* text;
  };
  for (const Case& c : {Case{0, "0"}, Case{7, "7"}, Case{-42, "-42"}, Case{INT32_MAX, "2147483647"},
                        Case{INT32_MIN, "-2147483648"}}) {
    // The longest text, "-2147483648", has 11 characters and a terminator, so 16 bytes are enough.
    char buffer[16];
    IntToStr(c.value, buffer);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
  }
  // No validation: every byte adds (c - 48), so "1a" is 10 + 49.
  EXPECT_EQ(StrToInt("1a"), 59);
  EXPECT_EQ(StrToInt(""), 0);
  EXPECT_EQ(StrToInt("-"), 0);
}

TEST(TextTest, StrPosTriesEveryStart) {
  struct Case {
    const char* needle;
    const char* haystack;
    int32_t start;
    int32_t expected;
  };
  // Results count from the haystack's beginning, not from start: "b" searched from 2 gives 4.
  // "aab" fails at index 0 of "aaab" on its third character, so the search must go on from index
  // 1.
  for (const Case& c :
       {Case{"b", "abcabc", 0, 1}, Case{"b", "abcabc", 2, 4}, Case{"abc", "abcabc", 4, -1},
        Case{"aab", "aaab", 0, 1}, Case{"x", "abc", 0, -1}, Case{"c", "abc", 10, -1}, Case{"", "abc", 1, 1},
        Case{"ab", "abc", INT32_MAX, -1}, Case{"", "abc", INT32_MAX, -1}, Case{"abc", "ab", 0, -1}}) {
    EXPECT_EQ(StrPos(c.needle, c.haystack, c.start), c.expected) << c.needle << " in " << c.haystack;
  }
}

TEST(TextTest, EqualsCopyCatSub) {
  EXPECT_TRUE(StrEquals(nullptr, nullptr));
  EXPECT_FALSE(StrEquals(nullptr, ""));
  EXPECT_TRUE(StrEquals("", EmptyText()));
  EXPECT_FALSE(StrEquals("ab", "abc"));
  char buffer[32];
  StrCopy(buffer, "foo");
  StrCat(buffer, "bar");
  EXPECT_STREQ(buffer, "foobar");
  EXPECT_EQ(StrLen(buffer), 6);
  char sub[8];
  SubStr("abcdef", sub, 2, 3);
  EXPECT_STREQ(sub, "cde");
  // A length of 0 still writes the terminator, otherwise "cde" would remain.
  SubStr("abcdef", sub, 1, 0);
  EXPECT_STREQ(sub, "");
}

}  // namespace
}  // namespace pel
