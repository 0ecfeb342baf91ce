/*
 * Feeds hand-made project blocks to the reader and compares the resulting component tree, or the
 * exact error text, with what the bytes call for. A test fills the main stream and the value
 * streams, MakeBlock joins them and adds the trailer, and Read passes the block to
 * ReadProjectBlock. The returned tree belongs to the caller, so an Owned deletes it at the end of
 * the scope. Damaged blocks come from one table of cases. The last tests cover fatal errors while
 * loading a project and the choice among several project sources.
 */
#include "framework/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/project.h"
#include "framework/text.h"
#include "tests/framework/project_fixtures.h"
#include "tests/framework/test_classes.h"

namespace pel {
namespace {

using test::AppendFloat;
using test::AppendInt32;
using test::Bytes;
using test::MakeBlock;
using test::Scrambled;
using test::TAllTypes;
using test::TWithDefaults;

// In the main stream a component is its class identifier, then its presence bytes with the least
// significant bit first, then, for a list that is present, the child count and the children. So
// {kGroup, 0x02, 1, kGroup, 0} is a group with bit 1 (Children) set, holding one empty group.
constexpr uint8_t kGroup = 0;                // TLogicalGroup: RefId, Children -> one bit byte
constexpr uint8_t kAll = test::kAllTypesId;  // TAllTypes: 14 persistable properties -> two bit bytes
constexpr uint8_t kDefaults =
    test::kWithDefaultsId;  // TWithDefaults: 7 persistable properties -> one bit byte

// TAllTypes presence bits: RefId 0, F 1, S 2, R 3, C 4, Text 5, Ref 6, I 7 | V 8, Children 9, B 10,
// Flag 11, Code 12, Bin 13.

struct Owned {
  explicit Owned(TPelComponent* c) : root(c) {}
  // A failed read leaves root null, and deleting null does nothing, so damaged blocks can use
  // Owned too.
  ~Owned() { delete root; }
  TPelComponent* root;
};

class ReaderTest : public ::testing::Test {
 protected:
  // The body runs before the member classes_ is destroyed, so the project data is released while
  // the test classes are still in place.
  ~ReaderTest() override { ReleaseProjectData(); }

  TPelComponent* Read(const Bytes& block, std::string* error = nullptr) {
    std::string e;
    TPelComponent* root = ReadProjectBlock(block.data(), block.size(), &e);
    if (error) *error = e;
    // A read must never fail silently: a null root has to come with a message, even where the test
    // did not ask for the error.
    EXPECT_TRUE(root != nullptr || !e.empty());
    return root;
  }

  test::ScopedTestClasses classes_;
};

TEST_F(ReaderTest, ReadsEveryValueEncoding) {
  Bytes rect, vec, floats, ints, binary;
  AppendFloat(floats, 1.5f);
  for (float f : {1.0f, 2.0f, 3.0f, 4.0f}) AppendFloat(rect, f);
  for (float f : {-1.0f, 0.25f, 8.0f}) AppendFloat(vec, f);
  // RefId is an integer as well and would take the first entry of this stream, but its bit is
  // clear, so -7 goes to I.
  AppendInt32(ints, -7);
  // A binary value is stored as a 32-bit length followed by that many bytes.
  AppendInt32(binary, 3);
  test::Append(binary, {'a', 'b', 'c'});
  // 0xBE sets bits 1 to 5 and 7: F, S, R, C, Text and I. 0x2D sets bits 0, 2, 3 and 5 of the
  // second byte, which are 8, 10, 11 and 13: V, B, Flag and Bin. Each of them takes its value from
  // the stream of its type.
  const Bytes block = MakeBlock({kAll, 0xBE, 0x2D}, {{ptFloat, floats},
                                                     {ptScalar, {51}},
                                                     {ptRect, rect},
                                                     {ptColor, {255, 128, 0, 255}},
                                                     {ptString, Scrambled("Hi there")},
                                                     {ptInteger, ints},
                                                     {ptVector3, vec},
                                                     {ptByte, {9}},
                                                     {ptBoolean, {1}},
                                                     {ptBinary, binary}});
  Owned owned(Read(block));
  auto* c = static_cast<TAllTypes*>(owned.root);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->F, 1.5f);
  // A scalar is one byte divided by 255, so 51 gives 0.2. The colour channels below are scaled the
  // same way.
  EXPECT_FLOAT_EQ(c->S, 0.2f);
  EXPECT_EQ(c->R.x1, 1.0f);
  EXPECT_EQ(c->R.y2, 4.0f);
  EXPECT_EQ(c->C.r, 1.0f);
  EXPECT_EQ(c->C.g, 128 / 255.0f);
  EXPECT_EQ(c->C.b, 0.0f);
  EXPECT_EQ(c->C.a, 1.0f);
  EXPECT_STREQ(c->Text, "Hi there");
  EXPECT_EQ(c->I, -7);
  EXPECT_EQ(c->V.y, 0.25f);
  EXPECT_EQ(c->B, 9);
  EXPECT_EQ(c->Flag, 1);
  ASSERT_EQ(c->Bin.Size, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c->Bin.Data), 3), "abc");
  EXPECT_EQ(c->Ref, nullptr);
  EXPECT_TRUE(c->Dirty);
}

TEST_F(ReaderTest, ReferencesResolveForwardAndBackwardAndRefIdsAreCleared) {
  // Root (RefId 3) holds A -> B (forward) and B (RefId 7) -> root (backward).
  Bytes ints, refs;
  AppendInt32(ints, 3);  // root's RefId
  AppendInt32(ints, 7);  // B's RefId
  AppendInt32(refs, 7);
  AppendInt32(refs, 3);
  // The root has 0x03 (RefId and Children) and two children; A has 0x40 (Ref only) and B has 0x41
  // (RefId and Ref). Values are taken in tree order, so A gets reference 7 before B, which carries
  // that number, has been read.
  const Bytes block = MakeBlock({kGroup, 0x03, 2, kAll, 0x40, 0x00, kAll, 0x41, 0x00},
                                {{ptInteger, ints}, {ptComponentRef, refs}});
  Owned owned(Read(block));
  ASSERT_NE(owned.root, nullptr);
  auto* group = static_cast<TLogicalGroup*>(owned.root);
  ASSERT_EQ(group->Children->Count, 2);
  auto* a = static_cast<TAllTypes*>(group->Children->GetComponent(0));
  auto* b = static_cast<TAllTypes*>(group->Children->GetComponent(1));
  EXPECT_EQ(a->Ref, b);
  EXPECT_EQ(b->Ref, group);
  // The stored numbers serve only to connect references and are zeroed afterwards unless
  // keepRefIds is passed.
  EXPECT_EQ(group->RefId, 0);
  EXPECT_EQ(b->RefId, 0);
}

TEST_F(ReaderTest, KeepRefIdsLeavesTheStoredNumbers) {
  Bytes ints, refs;
  AppendInt32(ints, 9);
  AppendInt32(refs, 9);
  // 0x41 sets RefId and Ref, both 9, so the component refers to itself.
  const Bytes block = MakeBlock({kAll, 0x41, 0x00}, {{ptInteger, ints}, {ptComponentRef, refs}});
  std::string error;
  Owned owned(ReadProjectBlock(block.data(), block.size(), &error, /*keepRefIds=*/true));
  ASSERT_NE(owned.root, nullptr) << error;
  EXPECT_EQ(owned.root->RefId, 9);
  EXPECT_EQ(static_cast<TAllTypes*>(owned.root)->Ref, owned.root);
}

// A value its stream does not have is not copied: the property keeps its default, as the format's rule for
// reads past the end of a stream says. The same holds for an empty text and a binary of size 0 or less.
TEST_F(ReaderTest, ValuesMissingFromTheirStreamKeepTheDefault) {
  {
    Bytes ints;
    AppendInt32(ints, 5);
    // 0x7E marks all the properties except RefId as present, yet only the integer stream has
    // bytes. Count gets its 5 and the others find nothing to read.
    Owned owned(Read(MakeBlock({kDefaults, 0x7E}, {{ptInteger, ints}})));
    auto* c = static_cast<TWithDefaults*>(owned.root);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Count, 5);
    EXPECT_EQ(c->Grey.r, 0.5f);
    EXPECT_EQ(c->AlphaOnly.a, 0.0f);  // as constructed: a default with three zero words is never applied
    EXPECT_EQ(c->On, 255);
    EXPECT_EQ(c->Fov, 45.0f);
    EXPECT_EQ(c->Pos.z, 10.0f);
  }
  {
    Bytes binary;
    AppendInt32(binary, -5);
    std::unique_ptr<TPelInputStream> stream;
    // 0x20 in the first byte is Text and 0x20 in the second is Bin. The text is a lone terminator
    // and the binary claims a size of -5.
    const Bytes block = MakeBlock({kAll, 0x20, 0x20}, {{ptString, {0}}, {ptBinary, binary}});
    stream.reset(TPelInputStream::OpenMemory(block.data(), static_cast<uint32_t>(block.size())));
    // The reader is used directly because StreamUsed and StoredDefaults are checked after the
    // read. It is declared after the stream it reads from and is therefore destroyed first.
    TPelBinaryReader reader(stream.get());
    Owned owned(reader.Read());
    auto* c = static_cast<TAllTypes*>(owned.root);
    ASSERT_NE(c, nullptr) << reader.Error();
    EXPECT_EQ(c->Text, EmptyText());  // never null
    // The terminator of an empty text is not taken from the stream.
    EXPECT_EQ(reader.StreamUsed(ptString), 0u);
    EXPECT_EQ(c->Bin.Size, 0);
    EXPECT_EQ(c->Bin.Data, nullptr);
    EXPECT_EQ(reader.StoredDefaults, 2);  // both bits set for values a writer leaves out
  }
}

TEST_F(ReaderTest, InputStreamReadsOnlyWhatIsThere) {
  const uint8_t bytes[] = {0xA5, 255, 0x2C, 0x01, 255, 7};
  std::unique_ptr<TPelInputStream> s(TPelInputStream::OpenMemory(bytes, sizeof bytes));
  s->StartBits();
  std::string bits;
  for (int i = 0; i < 8; ++i) bits += s->ReadBit() ? '1' : '0';
  EXPECT_EQ(bits, "10100101");  // least significant first
  // A count byte of 255 announces a 16-bit count, low byte first: 0x2C, 0x01 is 0x012C, or 300.
  EXPECT_EQ(s->ReadCount(), 300);
  EXPECT_EQ(s->ReadCount(), 0);  // 255 with only one byte after it: nothing read
  // A count that is cut short leaves the position where it was, so the 255 and the 7 can still be
  // read as plain bytes below.
  EXPECT_EQ(s->Position, 4u);
  uint8_t two[2] = {1, 1};
  EXPECT_TRUE(s->Read(two, 2));
  EXPECT_FALSE(s->Read(two, 1));
  EXPECT_EQ(s->Position, 6u);
}

TEST_F(ReaderTest, OpenFileOwnsWhatTheFileReaderGives) {
  // Stands in for the platform's file access and knows a single relative name; any other request
  // fails.
  auto readFile = [](const char* name, std::vector<uint8_t>& data, bool isRelative) {
    if (std::string(name) != "game.dat" || !isRelative) return false;
    data = {1, 2, 3};
    return true;
  };
  std::unique_ptr<TPelInputStream> s(TPelInputStream::OpenFile("game.dat", true, readFile));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->OwnsBytes);
  EXPECT_EQ(s->Size, 3u);
  EXPECT_EQ(s->GetMemory()[2], 3);
  // Both a file reader that fails and a missing one give null instead of an empty stream.
  EXPECT_EQ(TPelInputStream::OpenFile("game.dat", false, readFile), nullptr);
  EXPECT_EQ(TPelInputStream::OpenFile("game.dat", true, nullptr), nullptr);
}

// ---- Damaged data ----

void SetSize(Bytes& block, int type, int32_t size) {
  Bytes entry;
  AppendInt32(entry, size);
  // The trailer is 60 bytes: 14 stream sizes of 4 bytes each, indexed by type, and the block
  // length. Only the size entry is overwritten; the stream bytes and the length stay as they were,
  // which makes the block contradict itself.
  std::copy(entry.begin(), entry.end(), block.end() - 60 + 4 * type);
}

struct DamageCase {
  const char* name;
  Bytes block;
  std::string message;  // the whole expected error, "byte N: ..."
};

std::vector<DamageCase> DamageCases() {
  std::vector<DamageCase> cases;
  cases.push_back({"shorter than the trailer", Bytes(59, 0),
                   "byte 0: the block is 59 bytes long, shorter than its 60-byte trailer"});
  {
    Bytes b = MakeBlock({kGroup, 0});
    // The reported byte is that of the size entry, not of the stream: the trailer starts after the
    // 2 bytes of the main stream, and the integer entry lies 24 bytes into it.
    SetSize(b, ptInteger, 1000);
    cases.push_back({"stream reaching before the block", b,
                     "byte 26: the ptInteger stream (1000 bytes) does not fit in the block: only 2 bytes lie "
                     "before it"});
  }
  {
    Bytes floats, ints;
    AppendFloat(floats, 1);
    AppendInt32(ints, 1);
    // Streams are placed backwards from the trailer at byte 10. The integers take the last 4
    // bytes, leaving 6 for a float stream that now claims 7.
    Bytes b = MakeBlock({kGroup, 0}, {{ptFloat, floats}, {ptInteger, ints}});
    SetSize(b, ptFloat, 7);
    cases.push_back(
        {"streams overlapping the main stream", b,
         "byte 10: the ptFloat stream (7 bytes) does not fit in the block: only 6 bytes lie before it"});
  }
  // The 60-byte trailer alone passes the length check, so the fault shows only when the root is to
  // be read.
  cases.push_back({"no main stream", MakeBlock({}),
                   "byte 0: the main stream ends before the component tree is complete"});
  // An identifier that the format knows but nobody registered is reported by name, unlike the 200
  // in the next case.
  cases.push_back({"unregistered class", MakeBlock({kGroup, 0x02, 1, 125, 0}),
                   "byte 3: class TRenderTile (125) is not supported by this player"});
  cases.push_back(
      {"identifier beyond the table", MakeBlock({200, 0}), "byte 0: class identifier 200 is not registered"});
  // TAllTypes needs two presence bytes and only one is left. The error names byte 4, where the
  // presence bits begin.
  cases.push_back({"presence bits cut short", MakeBlock({kGroup, 0x02, 1, kAll, 0}),
                   "byte 4: the main stream ends inside the presence bits of a TAllTypes"});
  // The root promises two children, but the data ends at byte 5 after the first.
  cases.push_back({"tree incomplete", MakeBlock({kGroup, 0x02, 2, kGroup, 0}),
                   "byte 5: the main stream ends before the component tree is complete"});
  // The count is checked against the bytes left before children are read, as each child needs at
  // least its identifier byte.
  cases.push_back(
      {"child count beyond the data", MakeBlock({kGroup, 0x02, 200}),
       "byte 2: TLogicalGroup.Children has 200 children but only 0 bytes of the main stream remain"});
  // 255 calls for two more count bytes and only one follows.
  cases.push_back({"long child count cut short", MakeBlock({kGroup, 0x02, 255, 1}),
                   "byte 2: the main stream ends inside the child count of TLogicalGroup.Children"});
  {
    Bytes binary;
    AppendInt32(binary, 100);
    test::Append(binary, {1, 2, 3});
    // For faults inside a value stream the reported byte is the position reached in the main
    // stream, here 3, just after the identifier and two presence bytes. The text and reference
    // cases below count the same way.
    cases.push_back(
        {"binary size beyond its stream", MakeBlock({kAll, 0x00, 0x20}, {{ptBinary, binary}}),
         "byte 3: the binary value of TAllTypes.Bin claims 100 bytes but only 3 remain in its stream"});
  }
  cases.push_back({"text without terminator", MakeBlock({kAll, 0x20, 0x00}, {{ptString, {'a', 'b', 'c'}}}),
                   "byte 3: the text of TAllTypes.Text has no terminator before the end of its stream"});
  // A negative number gets no special meaning; like 5, it simply matches no component.
  for (int32_t id : {5, -3}) {
    Bytes refs;
    AppendInt32(refs, id);
    cases.push_back(
        {"reference nobody carries", MakeBlock({kAll, 0x40, 0x00}, {{ptComponentRef, refs}}),
         "byte 3: a reference names RefId " + std::to_string(id) + ", which no component carries"});
  }
  {
    Bytes ints;
    // Handed out in tree order: the root gets 1 and both children get 2. The second child starts
    // at byte 5, and that is where the clash is reported.
    for (int32_t id : {1, 2, 2}) AppendInt32(ints, id);
    cases.push_back({"duplicate RefId",
                     MakeBlock({kGroup, 0x03, 2, kGroup, 0x01, kGroup, 0x01}, {{ptInteger, ints}}),
                     "byte 5: RefId 2 is carried by a TLogicalGroup and by an earlier TLogicalGroup"});
  }
  {
    Bytes ints;
    // 0x08 in the child's presence byte is Count. The value itself reads without trouble and is
    // refused afterwards, so the error points to the child's first byte.
    AppendInt32(ints, -1);
    cases.push_back({"value refused by Loaded",
                     MakeBlock({kGroup, 0x02, 1, kDefaults, 0x08}, {{ptInteger, ints}}),
                     "byte 3: TWithDefaults: Count is negative"});
  }
  {
    Bytes main;
    // Each wrapper takes 3 bytes and adds one level, so the innermost group is one level too deep
    // and starts at byte 3 * kMaxNestingDepth.
    for (int i = 0; i < kMaxNestingDepth; ++i) test::Append(main, {kGroup, 0x02, 1});
    test::Append(main, {kGroup, 0});
    cases.push_back({"nesting too deep", MakeBlock(main),
                     "byte " + std::to_string(3 * kMaxNestingDepth) + ": components are nested more than " +
                         std::to_string(kMaxNestingDepth) + " levels deep"});
  }
  return cases;
}

TEST_F(ReaderTest, DamagedBlocksGiveAnErrorNamingTheFaultAndItsByte) {
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.name);
    std::string error;
    Owned owned(Read(c.block, &error));
    EXPECT_EQ(owned.root, nullptr);
    // The whole text is compared, so rewording a reader message or changing the byte it reports
    // means updating the table.
    EXPECT_EQ(error, c.message);
  }
}

TEST_F(ReaderTest, AStreamSizeOfZeroOrLessMeansNoStream) {
  for (int32_t size : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(size);
    Bytes b = MakeBlock({kGroup, 0});
    // The block has no streams, so the altered entry is its only difference from a valid one. A
    // negative size must not move the start of the main stream.
    SetSize(b, ptString, size);
    std::string error;
    Owned owned(Read(b, &error));
    EXPECT_NE(owned.root, nullptr) << error;
  }
}

TEST_F(ReaderTest, NestingUpToTheLimitIsRead) {
  Bytes main;
  // Starts at 1, so there is one wrapper fewer than in the damaged case, and the innermost group
  // sits exactly on the last permitted level.
  for (int i = 1; i < kMaxNestingDepth; ++i) test::Append(main, {kGroup, 0x02, 1});
  test::Append(main, {kGroup, 0});
  std::string error;
  Owned owned(Read(MakeBlock(main), &error));
  EXPECT_NE(owned.root, nullptr) << error;
}

TEST_F(ReaderTest, LoadProjectFromMemoryTurnsDamageIntoAFatalError) {
  const Bytes damaged = MakeBlock({200, 0});
  // The call runs in a child process, so its exit does not end the test run; the exit code and the
  // text on stderr are then checked.
  EXPECT_EXIT(LoadProjectFromMemory(damaged.data(), damaged.size(), "game.dat"), ::testing::ExitedWithCode(1),
              "PELPAK Error: Project game.dat is damaged: byte 0: class identifier 200 is not registered");
  // A class of the format that nothing registered is named, and the project is not called damaged.
  const Bytes unsupported = MakeBlock({125, 0});
  // The expected text is a regular expression, so the parentheses around the identifier have to be
  // escaped.
  EXPECT_EXIT(
      LoadProjectFromMemory(unsupported.data(), unsupported.size(), "game.dat"), ::testing::ExitedWithCode(1),
      "PELPAK Error: Project game.dat cannot run here: byte 0: class TRenderTile \\(125\\) is not supported");
}

// ---- Choosing the project source ----

TProjectSource Source(const char* name, int size, bool required = false) {
  TProjectSource s;
  s.Name = name;
  s.Required = required;
  // A negative size makes a source whose Fetch fails. Otherwise Fetch succeeds with that many
  // bytes, which may still be too few for a project.
  if (size >= 0) {
    // The size is captured by value because Fetch is called after this function has returned.
    s.Fetch = [size](std::vector<uint8_t>& bytes) {
      bytes.assign(static_cast<size_t>(size), 1);
      return true;
    };
  } else {
    s.Fetch = [](std::vector<uint8_t>&) { return false; };
  }
  return s;
}

// Sources are tried in order. An optional one that is missing or too short is passed over, while a
// required one in that condition ends the search with an error: 4 payload bytes lead on to the
// next source, but 3 bytes from a given path do not.
TEST(ProjectSourceTest, TheFirstSourceWithDataWins) {
  struct Case {
    const char* name;
    std::vector<TProjectSource> sources;
    // Index into sources, or -1 when an error is expected instead.
    int chosen;
    std::string error;
  };
  // -1 size: the source has no data.
  const std::vector<Case> cases = {
      {"path given", {Source("a.dat", 80, true), Source("payload", 80), Source("demo", 80)}, 0, ""},
      {"payload", {Source("payload", 80), Source("pelpak.dat", 80), Source("demo", 80)}, 0, ""},
      {"payload of 4 bytes is absent", {Source("payload", 4), Source("pelpak.dat", 80)}, 1, ""},
      {"no payload, no file", {Source("payload", -1), Source("pelpak.dat", -1), Source("demo", 70)}, 2, ""},
      {"missing path", {Source("a.dat", -1, true), Source("demo", 80)}, -1, "Cannot read project a.dat"},
      {"short path",
       {Source("a.dat", 3, true), Source("demo", 80)},
       -1,
       "Project a.dat is not a project (3 bytes)"},
      {"nothing", {Source("payload", -1)}, -1, "No project found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_EQ(ChooseProjectSource(c.sources, bytes, &error), c.chosen);
    EXPECT_EQ(error, c.error);
    if (c.chosen >= 0) {
      // Holds for whichever source won: data shorter than the minimum must never be handed on as a
      // project.
      EXPECT_GE(bytes.size(), kMinimumProjectSize);
    }
  }
}

}  // namespace
}  // namespace pel
