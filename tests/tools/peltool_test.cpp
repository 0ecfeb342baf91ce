/*
 * Checks that a project keeps its content as it moves between JSON text, a component tree and a
 * binary block. The fixture's Build takes text to a block and Dump takes a block back to text, so
 * many tests chain the two and compare the bytes. Other tests feed in text that must be refused
 * and compare the whole message, position included. The command tests call RunPeltool with string
 * streams in place of the process's own output, and read both the status and the stream that the
 * status points to.
 */
#include "tools/peltool/peltool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "framework/reader.h"
#include "framework/writer.h"
#include "tests/framework/project_fixtures.h"
#include "tests/framework/test_classes.h"
#include "tools/peltool/json_tree.h"
#include "tools/peltool/text_format.h"

namespace pel {
namespace {

using test::Bytes;
using test::TAllTypes;

class TextFormatTest : public ::testing::Test {
 protected:
  // The destructor body runs before the members are destroyed, so the project data is released
  // while classes_ still exists.
  ~TextFormatTest() override { ReleaseProjectData(); }

  // Text -> tree -> block; fails the test on an error.
  static Bytes Build(const std::string& text) {
    TTextError error;
    // The first option is the name that error messages begin with, as in test.json:2:10; the text
    // itself comes from the argument.
    std::unique_ptr<TPelComponent> root(BuildProjectTreeFromText(text, {"test.json", ""}, error));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return void and cannot stand in a
    // function that returns a value. A failed build is therefore recorded and the caller goes on
    // with an empty block.
    EXPECT_NE(root, nullptr) << error.ToString();
    Bytes block;
    std::string writeError;
    if (root) {
      EXPECT_TRUE(TPelBinaryWriter().Write(root.get(), block, &writeError)) << writeError;
    }
    return block;
  }

  // Block -> tree (RefIds kept, as peltool dump reads) -> text.
  static std::string Dump(const Bytes& block) {
    std::string error;
    // The final true keeps the RefIds. The test that looks for "RefId": 40 in the dump depends on
    // it.
    std::unique_ptr<TPelComponent> root(ReadProjectBlock(block.data(), block.size(), &error, true));
    EXPECT_NE(root, nullptr) << error;
    // After a failed read the result is an empty text, so the null root is not dereferenced.
    return root ? WriteJson(DumpProjectTree(root.get())) : "";
  }

  // The reverse of Build: a tree is the failure here. The unique_ptr frees one that was built
  // against expectation, and the returned text holds file, line, column and message.
  static std::string BuildError(const std::string& text) {
    TTextError error;
    std::unique_ptr<TPelComponent> root(BuildProjectTreeFromText(text, {"test.json", ""}, error));
    EXPECT_EQ(root, nullptr);
    return error.ToString();
  }

  // gtest makes a new fixture object for every test, so each test gets its own instance of this
  // member.
  test::ScopedTestClasses classes_;
};

// Values JSON cannot write plainly (negative zero, subnormals, infinities, NaN payloads), 8-bit texts,
// binaries in every notation (one long enough to be dumped as base64 on a line of its own), a text longer
// than a line, booleans that are neither 0 nor 255, references both ways.
const char kEveryType[] = R"json(
// comments are allowed
{
  "class": "TAllTypes", "id": "root",
  "F": 1e-45, "S": 0.2, "R": [-0.0, -3.4028235e38, 0.1, 7],
  "C": [1, 0.5, 0.25, 0],
  "Text": "caf\u00e9 \"quoted\" \\ tab\t and \u0001",
  "Ref": "@last", "I": -2147483648, "V": ["inf", "-inf", "0x7fc00001"],
  "B": 255, "Flag": 7, "Bin": {"base64": "AAECAwQ="},
  "Children": [
    {"class": "TAllTypes", "id": "child", "Ref": "@root", "Flag": true, "Bin": {"hex": "00FF7f"}},
    {"class": "TLogicalGroup", "Children": [{"class": "TWithDefaults", "On": false, "Count": 1}]}
  ],
  "Code": [{"class": "TAllTypes", "id": "last", "Ref": "@child", "F": "nan", "Text": "\u00ff",
            "Bin": {"hex": "00070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9e0e7eef5fc030a11181f262d343b424950575e656c737a81888f969da4abb2b9c0c7ced5dce3eaf1f8ff060d141b222930373e454c535a61686f767d848b9299a0a7aeb5"}},
           {"class": "TAllTypes", "Text": "a long text a long text a long text a long text a long text a long text a long text a long text a long text a long text a long text a long text "}]
}
)json";

// Follows kEveryType through text, block, text and block again, then reads single values from the
// tree to show that the first build stored what was written.
TEST_F(TextFormatTest, DumpOfABuiltProjectBuildsTheSameBytes) {
  const Bytes block = Build(kEveryType);
  const std::string dumped = Dump(block);
  // The dump may be laid out and spelled differently from kEveryType, so the comparison is between
  // blocks and not between texts.
  EXPECT_EQ(Build(dumped), block) << dumped;
  // A second dump must repeat the first, which shows that the dumped notation is stable.
  EXPECT_EQ(Dump(Build(dumped)), dumped);

  // Values arrive as written.
  std::string error;
  std::unique_ptr<TPelComponent> root(ReadProjectBlock(block.data(), block.size(), &error));
  auto* c = static_cast<TAllTypes*>(root.get());
  ASSERT_NE(c, nullptr) << error;
  // 1e-45 is subnormal; flushing such numbers to zero on the way would show here.
  EXPECT_EQ(c->F, 1e-45f);
  // -0.0 == 0.0 is true, so only the sign bit can tell whether the minus survived.
  EXPECT_TRUE(std::signbit(c->R.x1));
  EXPECT_STREQ(c->Text, "caf\xe9 \"quoted\" \\ tab\t and \x01");
  // A NaN is unequal even to itself, so its 32 bits are copied out and compared, payload included.
  uint32_t bits;
  std::memcpy(&bits, &c->V.z, 4);
  EXPECT_EQ(bits, 0x7fc00001u);
  // The 7 must stay 7 and not be turned into a plain true.
  EXPECT_EQ(c->Flag, 7);
  // Channels are stored as bytes: 0.5 * 255 = 127.5 goes to 128, which reads back as 128 / 255,
  // about 0.502.
  EXPECT_EQ(c->C.g, 128 / 255.0f);
  // Eight base64 characters with one pad stand for 6 - 1 = 5 bytes.
  ASSERT_EQ(c->Bin.Size, 5);
  EXPECT_EQ(c->Bin.Data[4], 4);
  auto* child = static_cast<TAllTypes*>(c->Children->GetComponent(0));
  // The two references run in opposite directions: "@root" names a component already opened in the
  // text, "@last" one that appears only later, so names have to be resolved after the whole text
  // is known.
  EXPECT_EQ(child->Ref, c);
  EXPECT_EQ(c->Ref, c->Code->GetComponent(0));
  EXPECT_EQ(child->Bin.Data[1], 0xFF);
}

TEST_F(TextFormatTest, RefIdsNumberedOtherwiseThanTheWriterWouldAreKept) {
  auto* root = CreateComponent<TAllTypes>();
  auto* a = CreateComponent<TAllTypes>(root->Children);
  // This reference makes the writer store the number of a, which is then set by hand to 40.
  root->Ref = a;
  a->RefId = 40;     // a block from another tool may number its components freely
  root->RefId = -2;  // ...even with a number nobody refers to
  Bytes block;
  std::string error;
  ASSERT_TRUE(TPelBinaryWriter().Write(root, block, &error)) << error;
  // From here on the block is the only source, so the numbers can come from nowhere but the stored
  // bytes.
  delete root;
  const std::string dumped = Dump(block);
  EXPECT_NE(dumped.find("\"RefId\": 40"), std::string::npos) << dumped;
  EXPECT_EQ(Build(dumped), block);
}

// Lines and columns count from 1. In the first case the second line has "I" at column 3, the 1 at
// column 8, the comma at 9 and the brace at 10, hence 2:10.
TEST_F(TextFormatTest, ErrorsNameFileLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The position depends on the kind of error. An unknown or run-time property points at its key,
  // as with "Nope" at 2:4; a wrong value points at the value, as with the 5 at 1:32; a missing
  // class points at the opening brace of the object.
  const Case cases[] = {
      {"{\"class\": \"TAllTypes\",\n  \"I\": 1,}",
       "test.json:2:10: syntax error while parsing object key - unexpected '}'; expected string literal"},
      {"{\"class\": \"TAllTypes\"",
       "test.json:1:22: syntax error while parsing object - unexpected end of input; "
       "expected '}'"},
      {"{\"class\": \"TNoSuchClass\"}", "test.json:1:11: unknown class \"TNoSuchClass\""},
      {"{\"class\": \"TSound\"}", "test.json:1:11: class TSound (109) is not supported by this player"},
      {"{\"I\": 1}", "test.json:1:1: the component has no \"class\""},
      {"{\"class\": \"TAllTypes\",\n   \"Nope\": 1}", "test.json:2:4: TAllTypes has no property \"Nope\""},
      {"{\"class\": \"TAllTypes\", \"Time\": 1}",
       "test.json:1:24: TAllTypes.Time is a run-time value, never stored"},
      {"{\"class\": \"TAllTypes\", \"Text\": 5}", "test.json:1:32: TAllTypes.Text expects a text"},
      {"{\"class\": \"TAllTypes\", \"B\": 256}", "test.json:1:29: TAllTypes.B expects an integer 0..255"},
      {"{\"class\": \"TAllTypes\", \"I\": 1.5}", "test.json:1:29: TAllTypes.I expects a 32-bit integer"},
      {"{\"class\": \"TAllTypes\", \"V\": [1, 2]}", "test.json:1:29: TAllTypes.V expects [x, y, z]"},
      {"{\"class\": \"TAllTypes\", \"F\": 1e39}", "test.json:1:29: TAllTypes.F expects a number"},
      {"{\"class\": \"TAllTypes\", \"F\": 1e999}", "test.json:1:29: number overflow parsing '1e999'"},
      {"{\"class\": \"TAllTypes\", \"Ref\": \"root\"}",
       "test.json:1:31: TAllTypes.Ref expects a reference \"@name\" or null"},
      {"{\"class\": \"TAllTypes\", \"Children\": [{\"class\": \"TAllTypes\", \"Ref\": \"@nobody\"}]}",
       "test.json:1:67: no component has the id \"nobody\""},
      {"{\"class\": \"TAllTypes\", \"id\": \"x\", \"Children\": [{\"class\": \"TAllTypes\", \"id\": \"x\"}]}",
       "test.json:1:77: the id \"x\" is given twice"},
      {"{\"class\": \"TAllTypes\", \"I\": 1, \"I\": 2}", "test.json:1:32: duplicate key \"I\""},
      {"{\"class\": \"TAllTypes\", \"Text\": \"\u20ac\"}",
       "test.json:1:32: TAllTypes.Text holds the character U+20AC, which a project text cannot (texts are "
       "8-bit, "
       "without U+0000 and U+007F)"},
      {"{\"class\": \"TAllTypes\", \"Bin\": {\"hex\": \"abc\"}}",
       "test.json:1:39: not an even number of hexadecimal digits"},
      {"{\"class\": \"TAllTypes\", \"Bin\": {\"file\": \"/no/such/file\"}}",
       "test.json:1:40: the file /no/such/file is not a regular file"},
      {"{\"class\": \"TAllTypes\", \"Bin\": {\"file\": \"/\"}}",
       "test.json:1:40: the file / is not a regular file"},
      // A device never ends; a pipe may wait for ever.
      {"{\"class\": \"TAllTypes\", \"Bin\": {\"file\": \"/dev/zero\"}}",
       "test.json:1:40: the file /dev/zero is not a regular file"},
      // Colours and scalars are stored as bytes of 0..1.
      {"{\"class\": \"TAllTypes\", \"C\": [0, 0.5,\n 1.5, 1]}",
       "test.json:2:2: TAllTypes.C expects colour channels from 0 to 1"},
      {"{\"class\": \"TAllTypes\", \"C\": [-0.25, 0, 0]}",
       "test.json:1:30: TAllTypes.C expects colour channels from 0 to 1"},
      {"{\"class\": \"TAllTypes\", \"S\": 2}", "test.json:1:29: TAllTypes.S expects a number from 0 to 1"},
      {"{\"class\": \"TAllTypes\", \"RefId\": 4, \"Code\": [{\"class\": \"TAllTypes\",\n \"RefId\": 4}]}",
       "test.json:2:11: RefId 4 is given to two components"},
      {"{\"class\": \"TAllTypes\", \"Children\": [5]}", "test.json:1:37: expected a component object"},
  };
  for (const Case& c : cases) {
    // Names the offending text when one row of the table fails.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BuildError(c.text), c.error);
  }
  // The first 4096 brackets are accepted and number 4097 is refused, so the limit is reported
  // before the missing closing brackets are.
  EXPECT_EQ(BuildError(std::string(5000, '[')), "test.json:1:4097: values nested more than 4096 levels deep");
}

TEST_F(TextFormatTest, ClassHooksAddShorthandsWithoutChangingTheCore) {
  // A shorthand: "Kids" for "Children", and "Many": N for N empty groups.
  TJsonClassHooks hooks;
  // Works on the parsed object before the component is built from it, so the builder sees only the
  // names it knows. Returning false stops the build with the position and message set here.
  hooks.BeforeBuild = [](TJsonNode& object, TTextError& error) {
    if (TJsonNode* many = object.Find("Many")) {
      if (many->Type != TJsonNode::kInteger || many->Integer < 0) {
        // The hook supplies the position of the value; the file name in front of it is added
        // elsewhere, as the expected "test.json:2:10" below shows.
        error.Pos = many->Pos;
        error.Message = "\"Many\" wants a count";
        return false;
      }
      // A count of 0 passes the check and gives an empty list.
      TJsonNode list = TJsonNode::Array();
      for (int64_t i = 0; i < many->Integer; ++i)
        list.Push(TJsonNode::Object()).Add("class", TJsonNode::String("TLogicalGroup"));
      // The loop above reads the count through many, which points at the found node, so the member
      // may be removed only after it.
      object.Remove("Many");
      object.Add("Children", std::move(list));
    }
    // Only the key changes; the value stays in place.
    for (TJsonMember& m : object.Members) {
      if (m.Key == "Kids") m.Key = "Children";
    }
    return true;
  };
  // The inverse of the renaming only. "Many" is not restored, so groups made from a count are
  // dumped one by one.
  hooks.AfterDump = [](const TPelComponent*, TJsonNode& object) {
    for (TJsonMember& m : object.Members) {
      if (m.Key == "Children") m.Key = "Kids";
    }
  };
  RegisterJsonClassHooks(TLogicalGroup::kClassId, hooks);

  // The inner "Many": 3 becomes three empty groups inside the one group listed under "Kids", so
  // the hook has to run for nested objects as well.
  const Bytes block = Build(R"({"class": "TLogicalGroup", "Kids": [{"class": "TLogicalGroup", "Many": 3}]})");
  const std::string dumped = Dump(block);
  EXPECT_NE(dumped.find("\"Kids\""), std::string::npos);
  EXPECT_EQ(dumped.find("\"Children\""), std::string::npos);
  EXPECT_EQ(Build(dumped), block);
  EXPECT_EQ(BuildError("{\"class\": \"TLogicalGroup\",\n \"Many\": -1}"),
            "test.json:2:10: \"Many\" wants a count");

  // The registration outlives the hooks variable's use here, so it is withdrawn by hand; the same
  // shorthand must then be an unknown property again.
  UnregisterJsonClassHooks(TLogicalGroup::kClassId);
  EXPECT_EQ(BuildError(R"({"class": "TLogicalGroup", "Kids": []})"),
            "test.json:1:28: TLogicalGroup has no property \"Kids\"");
}

// Positions are those of a token's first character. Numbers also keep their spelling, while
// strings hold their decoded text.
TEST(JsonTreeTest, NodesKeepThePositionOfTheirToken) {
  const std::string text =
      "{\n  \"a\": [1, -2.5e3, \"x\\\"y\"],\n  /* c */ \"b\": {\"c\": null, \"d\": true}\n}";
  TJsonNode root;
  std::string message;
  TJsonPos pos;
  ASSERT_TRUE(ParseJson(text, root, message, pos)) << message;
  const TJsonNode* a = root.Find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(root.Members[0].KeyPos.Line, 2);
  EXPECT_EQ(root.Members[0].KeyPos.Column, 3);
  ASSERT_EQ(a->Items.size(), 3u);
  EXPECT_EQ(a->Items[1].Pos.Column, 12);  // -2.5e3
  EXPECT_EQ(a->Items[1].Text, "-2.5e3");
  EXPECT_EQ(a->Items[2].Pos.Column, 20);  // the string with an escaped quote
  EXPECT_EQ(a->Items[2].Text, "x\"y");
  // The comment takes columns 3 to 9 and a space column 10, so skipped text must still be counted.
  EXPECT_EQ(root.Members[1].KeyPos.Column, 11);  // after the comment
  const TJsonNode* d = root.Find("b")->Find("d");
  EXPECT_EQ(d->Pos.Line, 3);
  EXPECT_EQ(d->Pos.Column, 33);
}

// Fixes the exit statuses: 0 when help was asked for, 2 for wrong usage, 1 when the usage is right
// but a file cannot be read.
TEST(PeltoolCommandTest, EveryCommandHasHelpAndRejectsBadUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* expect;  // in standard output for status 0, in standard error otherwise
  };
  // A directory such as / counts as unreadable too. In the last row both paths are bad, and the
  // input must be the one reported.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: peltool COMMAND"},
      {{"build", "--help"}, 0, "Usage: peltool build SRC.json -o OUT.dat"},
      {{"dump", "-h"}, 0, "Usage: peltool dump IN.dat"},
      {{"info", "--help"}, 0, "Usage: peltool info IN.dat"},
      {{"fuse", "--help"}, 0, "Usage: peltool fuse IN.dat -o GAME"},
      {{}, 2, "Usage: peltool COMMAND"},
      {{"frobnicate"}, 2, "unknown command frobnicate"},
      {{"build", "a.json"}, 2, "Usage: peltool build"},
      {{"build", "a.json", "-o"}, 2, "-o needs a value"},
      {{"dump", "a.dat", "--verbose"}, 2, "unknown option --verbose"},
      {{"info", "/no/such.dat"}, 1, "cannot read /no/such.dat"},
      {{"dump", "/"}, 1, "cannot read /"},
      {{"build", "/", "-o", "/no/such/out.dat"}, 1, "cannot read /"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunPeltool(c.args, out, err), c.status);
    const std::string& text = c.status == 0 ? out.str() : err.str();
    EXPECT_NE(text.find(c.expect), std::string::npos) << text;
  }
}

TEST_F(TextFormatTest, InfoReportsABlockThatDoesNotWriteBack) {
  // Damage the reader accepts but a rebuild cannot give back: a bit past the last presence bit, and a
  // stored text byte that decodes to the terminator, cutting the text short.
  const Bytes block = Build(R"({"class": "TAllTypes", "I": 3, "Text": "abc"})");
  const std::string path = ::testing::TempDir() + "peltool_info_test.dat";
  struct Case {
    size_t offset;
    uint8_t value;
    const char* expect;
  };
  // Counted from the end, 4 + 56 + 4 + 4 = 68 bytes back, so it holds only for this text and the
  // present layout of TAllTypes. It is the index of the first stored letter, and text + 1 that of
  // the second.
  const size_t text = block.size() - 4 - 14 * 4 - 4 - 4;  // "abc" and its terminator before the integer
  for (const Case& c :
       {Case{0, 0, "malformed: nothing"}, Case{2, 0x80, "byte 2"}, Case{text + 1, kStringKey, "byte"}}) {
    Bytes damaged = block;
    // Offset 0 marks the undamaged control case, so byte 0 itself cannot be chosen for damage.
    if (c.offset > 0) damaged[c.offset] = c.value;
    {
      // The inner scope closes the file, and so flushes it, before the command opens it.
      std::ofstream file(path, std::ios::binary);
      file.write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
    }
    std::ostringstream out, err;
    // Damage is a finding and not a failure of the command, so the status stays 0.
    EXPECT_EQ(RunPeltool({"info", path}, out, err), 0);
    EXPECT_NE(out.str().find(c.expect), std::string::npos) << out.str();
    // A damaged block must not get the all-clear line next to the report.
    if (c.offset > 0) {
      EXPECT_EQ(out.str().find("malformed: nothing"), std::string::npos) << out.str();
    }
  }
  std::remove(path.c_str());
}

TEST_F(TextFormatTest, OutputThatCannotBeWrittenIsAFailure) {
  const std::string path = ::testing::TempDir() + "peltool_output_test.dat";
  const Bytes block = Build(R"({"class": "TAllTypes", "I": 3})");
  {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
  for (const char* command : {"dump", "info"}) {
    // A stream without a buffer starts with its bad bit set.
    std::ostream broken(nullptr);  // every write fails, as on a full disk or a closed pipe
    std::ostringstream err;
    EXPECT_EQ(RunPeltool({command, path}, broken, err), 1) << command;
    // The message has to go to the error stream, since the output stream is the one that failed.
    EXPECT_NE(err.str().find("cannot write the output"), std::string::npos) << err.str();
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace pel
