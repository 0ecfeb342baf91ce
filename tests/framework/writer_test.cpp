/*
 * Builds component trees in memory, writes them with the binary writer and checks the block,
 * either byte by byte or by reading it back. The fixture registers extra classes, and its Write
 * helper turns a tree into a block. Some tests then pick out one stream: the main stream with
 * class identifiers, presence bits and child counts, or a value stream found through the parsed
 * layout. Others compare whole trees after a round trip, or check that a tree which cannot be
 * stored is refused with an exact message.
 */
#include "framework/writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "framework/reader.h"
#include "tests/framework/project_fixtures.h"
#include "tests/framework/test_classes.h"

namespace pel {
namespace {

using test::Bytes;
using test::MainStreamOf;
using test::TAllTypes;
using test::TWithDefaults;

// Only the RefId every class has.
class TOnlyRefId : public TPelComponent {};

// RefId and `n` byte properties.
template <int n>
class TBytes : public TPelComponent {
 public:
  // The base call comes first, so RefId takes presence bit 0 and B0 takes bit 1. kNames holds
  // eight names, so n must not exceed 8.
  void DeclareProperties(TPelPropertyList* list) override {
    TPelComponent::DeclareProperties(list);
    static const char* const kNames[] = {"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7"};
    for (int i = 0; i < n; ++i) AddProperty(list, &Values[i], ptByte, kNames[i]);
  }
  uint8_t Values[n];
};

// Not registered under any identifier.
class TUnlisted : public TPelComponent {};

// These continue after 104 to 107, which ScopedTestClasses uses; an overlap would replace one of
// its classes.
constexpr uint8_t kOnlyRefIdId = kTestClassIdFirst + 108, kSevenId = kTestClassIdFirst + 109,
                  kEightId = kTestClassIdFirst + 110;

class WriterTest : public ::testing::Test {
 protected:
  WriterTest() {
    auto& m = TPelComponentManager::Instance();
    // classes_ is a member, so its classes are already registered when this copy is made. The
    // destructor body puts this copy back first, then classes_ restores the table from before the
    // test.
    std::copy(std::begin(m.ClassTable), std::end(m.ClassTable), saved_);
    RegisterClass<TOnlyRefId>(kOnlyRefIdId, "TOnlyRefId");
    RegisterClass<TBytes<7>>(kSevenId, "TSevenBytes");
    RegisterClass<TBytes<8>>(kEightId, "TEightBytes");
  }
  ~WriterTest() override {
    auto& m = TPelComponentManager::Instance();
    std::copy(std::begin(saved_), std::end(saved_), m.ClassTable);
    ReleaseProjectData();
  }

  static Bytes Write(TPelComponent* root) {
    Bytes out;
    std::string error;
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns
    // a value. After a failed write the caller still gets whatever out holds.
    EXPECT_TRUE(TPelBinaryWriter().Write(root, out, &error)) << error;
    return out;
  }

  test::ScopedTestClasses classes_;
  TPelComponentInfo* saved_[kClassSlotCount];
};

TEST_F(WriterTest, PresenceBitsTakeOneByteForEveryEightPersistableProperties) {
  struct Case {
    const char* name;
    TPelComponent* component;
    Bytes main;
  };
  auto* allSet = CreateComponent<TBytes<8>>();
  // Any value other than the default 0 will do; a byte left at 0 would not set its bit.
  for (uint8_t& v : allSet->Values) v = 1;
  auto* someSet = CreateComponent<TAllTypes>();
  someSet->F = 2;     // bit 1
  someSet->Flag = 1;  // bit 11
  // Expected bytes are the class identifier, then the presence bits. AlphaOnly follows RefId and
  // Grey, so it is bit 2: 0x04. Eight set bytes fill bits 1 to 8, giving 0xFE and 0x01 with
  // RefId's bit clear. Flag's bit 11 is bit 3 of the second byte: 0x08.
  Case cases[] = {
      {"only RefId: still one bit byte", CreateComponent<TOnlyRefId>(), {kOnlyRefIdId, 0}},
      {"8 persistable", CreateComponent<TBytes<7>>(), {kSevenId, 0}},
      {"9 persistable", CreateComponent<TBytes<8>>(), {kEightId, 0, 0}},
      {"14 persistable, transient ones have no bit", CreateComponent<TAllTypes>(), {test::kAllTypesId, 0, 0}},
      // AlphaOnly's default (0, 0, 0, 1) is never applied by the constructor, so the fresh value differs.
      {"defaults are not stored", CreateComponent<TWithDefaults>(), {test::kWithDefaultsId, 0x04}},
      {"every bit set", allSet, {kEightId, 0xFE, 0x01}},
      {"bits least significant first", someSet, {test::kAllTypesId, 0x02, 0x08}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes block = Write(c.component);
    EXPECT_EQ(MainStreamOf(block), c.main);
    delete c.component;
  }
}

TEST_F(WriterTest, ChildCountsUseTheLongFormFrom255) {
  struct Case {
    int32_t children;
    Bytes count;
  };
  // A count up to 254 takes one byte. 255 is the marker for a two-byte count, low byte first, so
  // 255 itself already needs the long form; 300 is 0x012C, stored as 0x2C, 0x01.
  for (const Case& c : {Case{254, {254}}, Case{255, {255, 255, 0}}, Case{300, {255, 0x2C, 0x01}}}) {
    SCOPED_TRACE(c.children);
    auto* group = CreateComponent<TLogicalGroup>();
    for (int32_t i = 0; i < c.children; ++i) CreateComponent<TLogicalGroup>(group->Children);
    const Bytes main = MainStreamOf(Write(group));
    // The root takes two bytes, identifier and presence bits, and so does each child, whose empty
    // list stores no count. For 300 children that is 2 + 3 + 600 = 605.
    ASSERT_EQ(main.size(), 2 + c.count.size() + 2 * static_cast<size_t>(c.children));
    EXPECT_EQ(Bytes(main.begin() + 2, main.begin() + 2 + static_cast<long>(c.count.size())), c.count);

    const Bytes block = Write(group);
    std::string error;
    std::unique_ptr<TPelComponent> read(ReadProjectBlock(block.data(), block.size(), &error));
    ASSERT_NE(read, nullptr) << error;
    EXPECT_EQ(static_cast<TLogicalGroup*>(read.get())->Children->Count, c.children);
    delete group;
  }
}

TEST_F(WriterTest, ColoursAndScalarsAreStoredAsBytes) {
  auto* c = CreateComponent<TAllTypes>();
  c->C = {1.0f, 0.5f, 0.0f, 1.0f};  // 0.5 * 255 rounds to 128
  c->S = 2.0f;                      // clamped
  const Bytes block = Write(c);
  TBlockLayout layout;
  ASSERT_TRUE(ParseBlockLayout(block.data(), block.size(), layout, nullptr));
  // Four bytes mean one colour, one byte per channel: AlphaOnly-like defaults play no part here,
  // and the other properties add nothing to this stream.
  ASSERT_EQ(layout.StreamSize[ptColor], 4u);
  EXPECT_EQ(
      Bytes(block.begin() + layout.StreamStart[ptColor], block.begin() + layout.StreamStart[ptColor] + 4),
      (Bytes{255, 128, 0, 255}));
  // 2.0 would scale to 510, which does not fit a byte, so it is limited to 1.0 first.
  EXPECT_EQ(block[layout.StreamStart[ptScalar]], 255);
  // The stored length covers the whole block except four bytes.
  EXPECT_EQ(layout.StoredLength, block.size() - 4);
  delete c;
}

TEST_F(WriterTest, ReferencedComponentsAreNumberedDepthFirstFromOne) {
  auto* root = CreateComponent<TLogicalGroup>();
  auto* a = CreateComponent<TAllTypes>(root->Children);
  auto* b = CreateComponent<TAllTypes>(a->Children);
  auto* c = CreateComponent<TAllTypes>(root->Children);
  a->Ref = c;  // forward
  c->Ref = b;  // backward, into a nested list
  // Reads a whole stream as 32-bit integers. memcpy is used because the stream may start at an
  // offset that is not aligned for int32_t.
  auto streamInts = [](const Bytes& block, int type) {
    TBlockLayout layout;
    ParseBlockLayout(block.data(), block.size(), layout, nullptr);
    std::vector<int32_t> values(layout.StreamSize[type] / 4);
    std::memcpy(values.data(), block.data() + layout.StreamStart[type], values.size() * 4);
    return values;
  };
  Bytes block = Write(root);
  EXPECT_EQ(streamInts(block, ptInteger), (std::vector<int32_t>{1, 2}));  // b, then c
  // In walk order, a's reference to c (2) comes before c's reference to b (1).
  EXPECT_EQ(streamInts(block, ptComponentRef), (std::vector<int32_t>{2, 1}));
  // The numbers given out while writing go into the block only; the tree must be left as it was.
  EXPECT_EQ(b->RefId, 0);
  EXPECT_EQ(c->RefId, 0);

  // A RefId the tree already carries is kept; the others follow the largest kept one.
  c->RefId = 7;
  block = Write(root);
  EXPECT_EQ(c->RefId, 7);
  // b still comes first in the walk, but its new number is 8, above c's kept 7. The references
  // change to match: a stores 7 and c stores 8.
  EXPECT_EQ(streamInts(block, ptInteger), (std::vector<int32_t>{8, 7}));
  EXPECT_EQ(streamInts(block, ptComponentRef), (std::vector<int32_t>{7, 8}));
  delete root;
}

// A tree using every type, nested lists, code lists and references both ways.
TPelComponent* RichTree() {
  auto* root = CreateComponent<TAllTypes>();
  root->F = -3.25f;
  // Scalars and colours are stored as bytes, so these values are multiples of 1/255; others would
  // come back rounded and the trees would differ.
  root->S = 100 / 255.0f;
  root->R = {1, 2, 3, 4};
  root->C = {0.0f, 64 / 255.0f, 1.0f, 32 / 255.0f};
  root->Text = CopyProjectText("Title text", 10);
  root->I = -123456;
  root->V = {1e-8f, -0.0f, 3e9f};
  root->B = 200;
  root->Flag = 255;
  // Static because Bin keeps a pointer to it after this function returns. It includes 0x7F, which
  // a text may not hold but binary data may.
  static uint8_t data[] = {0, 1, 2, 0x7F, 0xFF};
  root->Bin = {5, data};
  auto* group = CreateComponent<TLogicalGroup>(root->Children);
  auto* inner = CreateComponent<TAllTypes>(group->Children);
  inner->Text = CopyProjectText("\x01\xFE high bytes", 13);
  inner->Ref = root;
  auto* withDefaults = CreateComponent<TWithDefaults>(root->Code);
  // On defaults to true, so this 0 has to be stored; if it were skipped as a zero, reading would
  // give 1.
  withDefaults->On = 0;
  withDefaults->Grey = {0.2f, 0.4f, 0.6f, 0.8f};
  auto* last = CreateComponent<TAllTypes>(root->Code);
  last->Ref = inner;
  // The references now form a ring across both lists: root to last, last to inner, inner to root.
  // The reader must resolve targets it has not yet met as well as earlier ones.
  root->Ref = last;
  // The first child gets 0, the default, so only the other two store I.
  for (int i = 0; i < 3; ++i) CreateComponent<TAllTypes>(last->Children)->I = i;
  return root;
}

TEST_F(WriterTest, ReadingWhatWasWrittenGivesTheSameTreeAndWritingItAgainTheSameBytes) {
  std::unique_ptr<TPelComponent> tree(RichTree());
  const Bytes block = Write(tree.get());

  std::unique_ptr<TPelInputStream> stream(TPelInputStream::OpenMemory(block.data(), uint32_t(block.size())));
  // The reader is used directly, not through ReadProjectBlock, because its counters are checked
  // below.
  TPelBinaryReader reader(stream.get());
  std::unique_ptr<TPelComponent> read(reader.Read());
  ASSERT_NE(read, nullptr) << reader.Error();
  // CompareTrees returns a description of the difference, so an empty string means the trees
  // match.
  EXPECT_EQ(test::CompareTrees(tree.get(), read.get()), "");
  EXPECT_EQ(Write(read.get()), block);

  // The read consumes the main stream and every value stream exactly, and finds nothing stored needlessly.
  EXPECT_EQ(reader.StoredDefaults, 0);
  EXPECT_EQ(reader.MainUsed(), reader.Layout().MainSize);
  for (int type = 0; type < kPropertyTypeCount; ++type) {
    EXPECT_EQ(reader.StreamUsed(type), reader.Layout().StreamSize[type]) << PropertyTypeName(type);
  }
}

TEST_F(WriterTest, TreesThatCannotBeStoredAreRefused) {
  struct Case {
    const char* name;
    std::function<TPelComponent*(std::vector<TPelComponent*>& extra)> build;
    std::string error;
  };
  // Each tree is built by a function, so it exists only while its own case runs. Components a tree
  // refers to but does not contain go into extra, to be deleted separately.
  const std::vector<Case> cases = {
      {"reference outside the tree",
       [](std::vector<TPelComponent*>& extra) {
         auto* c = CreateComponent<TAllTypes>();
         extra.push_back(CreateComponent<TAllTypes>());
         c->Ref = extra.back();
         return c;
       },
       "TAllTypes.Ref refers to a component outside the tree"},
      {"text with the key byte",
       [](std::vector<TPelComponent*>&) {
         auto* c = CreateComponent<TAllTypes>();
         c->Text = CopyProjectText("a\x7F", 2);
         return c;
       },
       "the text of TAllTypes.Text contains the byte 0x7F, which project data cannot hold"},
      {"too many children",
       [](std::vector<TPelComponent*>&) {
         auto* g = CreateComponent<TLogicalGroup>();
         // The <= makes one child more than the limit: 65536 against 65535.
         for (int i = 0; i <= kMaxListCount; ++i) CreateComponent<TOnlyRefId>(g->Children);
         return g;
       },
       "TLogicalGroup.Children has 65536 children; a list stores at most 65535"},
      {"unregistered class",
       [](std::vector<TPelComponent*>&) {
         auto* g = CreateComponent<TLogicalGroup>();
         CreateComponent<TUnlisted>(g->Children);
         return g;
       },
       "a component of an unnamed class is not registered under a class identifier"},
      {"duplicate RefIds",
       [](std::vector<TPelComponent*>&) {
         auto* g = CreateComponent<TLogicalGroup>();
         CreateComponent<TOnlyRefId>(g->Children)->RefId = 4;
         // Carried RefIds are kept as they are, so two equal ones would make a reference
         // ambiguous.
         CreateComponent<TOnlyRefId>(g->Children)->RefId = 4;
         return g;
       },
       "two components carry RefId 4"},
      {"nesting too deep",
       [](std::vector<TPelComponent*>&) {
         auto* root = CreateComponent<TLogicalGroup>();
         TLogicalGroup* g = root;
         // The root is level one, so 500 more groups make 501 levels, one too many.
         for (int i = 0; i < kMaxNestingDepth; ++i) g = CreateComponent<TLogicalGroup>(g->Children);
         return root;
       },
       "components are nested more than 500 levels deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TPelComponent*> extra;
    std::unique_ptr<TPelComponent> root(c.build(extra));
    // Filled beforehand to show that a refused write leaves the caller's buffer unchanged.
    Bytes out = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(TPelBinaryWriter().Write(root.get(), out, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
    for (TPelComponent* e : extra) delete e;
  }
}

TEST_F(WriterTest, EmptyTextsAreNeverStored) {
  auto* c = CreateComponent<TAllTypes>();
  c->Text = CopyProjectText("", 0);
  // Text points to an empty string here, not null, yet its presence bit stays clear, just as for a
  // text that was never set.
  EXPECT_EQ(MainStreamOf(Write(c)), (Bytes{test::kAllTypesId, 0, 0}));
  delete c;
}

}  // namespace
}  // namespace pel
