// The class reference: all 126 identifiers with their names, a class's properties with types, defaults
// and meanings, and the Markdown reference holding every implemented class and built-in.
#include "tools/reference/reference.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/classes/all_classes.h"
#include "framework/class_names.h"
#include "tools/vm_text/builtins_table.h"

namespace pel {
namespace {

class ReferenceTest : public testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the class descriptions exist when the texts
  // are produced.
  static void SetUpTestSuite() { RegisterAllClasses(); }
};

TEST_F(ReferenceTest, ListsEveryIdentifierWithItsName) {
  std::istringstream lines(ClassListText());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_NE(line.find(FormatClassName(count)), std::string::npos) << line;
    ++count;
  }
  EXPECT_EQ(count, kFormatClassCount);
}

TEST_F(ReferenceTest, DescribesPropertiesWithTypesDefaultsAndMeanings) {
  std::string text;
  ASSERT_TRUE(DescribeClassText("TPelApplication", text));
  EXPECT_NE(text.find("TPelApplication (class 63)"), std::string::npos);
  // The spaces belong to the match, so changing the column widths breaks this check.
  EXPECT_NE(text.find("FieldOfView            ptFloat          45"), std::string::npos) << text;
  EXPECT_NE(text.find("WindowTitle            ptString         \"\"                    setter"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("run every update step"), std::string::npos) << text;
  EXPECT_FALSE(DescribeClassText("TNoSuchClass", text));
}

TEST_F(ReferenceTest, MarkdownHoldsEveryClassAndBuiltin) {
  const std::string md = ReferenceMarkdown();
  for (int id = 0; id < kFormatClassCount; ++id) {
    // The bars tie the match to a whole table cell, so a name inside a longer one does not count.
    EXPECT_NE(md.find(std::string("| ") + FormatClassName(id) + " |"), std::string::npos) << id;
  }
  for (const script::TBuiltin& b : script::Builtins()) {
    // The leading space does the same for built-ins, and the bracket ends the name.
    EXPECT_NE(md.find(std::string(" ") + b.Name + "("), std::string::npos) << b.Name;
  }
  EXPECT_NE(md.find("### TKeyPress (59)"), std::string::npos);
}

}  // namespace
}  // namespace pel
