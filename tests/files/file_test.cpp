#include "files/file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/heap.h"
#include "framework/reader.h"
#include "framework/registry.h"
#include "platform/platform.h"
#include "tests/support/temp_dir.h"
#include "vm/instructions.h"
#include "vm/variables.h"

namespace pel {
namespace {

// Pushes a 64-bit word: the stand-in for the property and variable address loads of real scripts.
class TPushWord : public TExpBase {
 public:
  void Execute(TExecEnv* env) override { PushInt64(env, Word); }
  uint64_t Word = 0;
};

// Appends the compiler's layout of an expression that yields the value pushed by `push`.
void ValueCode(TPelComponentList* code, TExpBase* push) {
  CreateComponent<TExpStackFrame>(code)->LocalCount = 1;
  code->AddComponent(push);
  auto* store = CreateComponent<TExpAccessLocal>(code);
  store->Mode = amStore;
  auto* ret = CreateComponent<TExpReturn>(code);
  ret->DropFrame = 1;
  ret->ReturnsValue = 1;
}

void AddressCode(TPelComponentList* code, float* address) {
  auto* push = CreateComponent<TPushWord>(nullptr);
  push->Word = reinterpret_cast<uint64_t>(address);
  ValueCode(code, push);
}

// Moves `count` values through one TFileMoveData: before each move the value is set to values[i] (when
// writing), after each move the value is recorded (when reading).
class TRepeatMove : public TCommand {
 public:
  void DeclareProperties(TPelPropertyList* list) override { TCommand::DeclareProperties(list); }
  void Execute() override {
    for (size_t i = 0; i < count; ++i) {
      if (i < toWrite.size()) value = toWrite[i];
      move->Execute();
      read.push_back(value);
    }
  }
  TFileMoveData* move = nullptr;
  float value = 0;
  size_t count = 0;
  std::vector<float> toWrite;
  std::vector<float> read;
};

char* NewText(const std::string& text) {
  auto* block = static_cast<char*>(AllocBlock(text.size() + 1));
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("pel_files_");
    ASSERT_FALSE(dir_.empty());
    SetBaseDirectory(dir_);
  }
  void TearDown() override {
    for (TPelComponent* c : owned_) delete c;
    SetBaseDirectory("");
    std::filesystem::remove_all(dir_);
  }

  TPelFile* MakeFile(const std::string& name, uint8_t valueFormat = 0) {
    auto* file = CreateComponent<TPelFile>(nullptr);
    file->FileName = NewText(name);
    file->ValueFormat = valueFormat;
    owned_.push_back(file);
    return file;
  }
  // A repeated move placed in the file's OnReading or OnWriting list.
  TRepeatMove* AddMoves(TPelComponentList* list, size_t count) {
    auto* repeat = CreateComponent<TRepeatMove>(list);
    repeat->move = CreateComponent<TFileMoveData>(nullptr);
    owned_.push_back(repeat->move);
    AddressCode(repeat->move->Property, &repeat->value);
    repeat->count = count;
    return repeat;
  }
  TDefineArray* MakeArray(uint8_t dataType) {
    auto* array = CreateComponent<TDefineArray>(nullptr);
    array->DataType = dataType;
    owned_.push_back(array);
    return array;
  }
  void Run(TPelFile* file, uint8_t action) {
    auto* command = CreateComponent<TFileAction>(nullptr);
    command->File = file;
    command->Action = action;
    command->Execute();
    delete command;
  }
  std::vector<uint8_t> Bytes(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) { return access((dir_ + "/" + name).c_str(), F_OK) == 0; }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  std::string dir_;
  std::vector<TPelComponent*> owned_;
};

TEST_F(FileTest, FifteenHundredBytesReplaceTheOldFileInTwoBlocks) {
  Put("bytes.dat", std::string(4000, 'x'));
  TPelFile* file = MakeFile("bytes.dat");
  TRepeatMove* moves = AddMoves(file->OnWriting, 1500);
  std::vector<uint8_t> expected;
  for (int i = 0; i < 1500; ++i) {
    moves->toWrite.push_back(static_cast<float>(i % 251) + 0.75f);
    expected.push_back(static_cast<uint8_t>(i % 251));
  }
  Run(file, 1);
  // The first block (1,024 bytes) replaced the longer old file, the second (476) was appended to it.
  EXPECT_EQ(Bytes("bytes.dat"), expected);
  EXPECT_EQ(file->ValuePosition, 476);
}

TEST_F(FileTest, AWriteThatFailsKeepsThePreviousFileAndWarnsOnce) {
  Put("save.dat", "old save");
  TPelFile* file = MakeFile("save.dat");
  AddMoves(file->OnWriting, 1500);
  // The file that the save is written to first cannot be made (a directory holds its name): every block
  // fails, as on a full disk.
  std::filesystem::create_directory(dir_ + "/save.dat.pelpak-partial");
  testing::internal::CaptureStderr();
  Run(file, 1);
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Bytes("save.dat"), std::vector<uint8_t>({'o', 'l', 'd', ' ', 's', 'a', 'v', 'e'}));
  EXPECT_EQ(warnings, "PELPAK Warning: could not save " + dir_ +
                          "/save.dat: a block could not be written (is the "
                          "disk full?); the previous file is kept\n");
  // Once it can be written, the next save replaces the file and leaves nothing beside it.
  std::filesystem::remove(dir_ + "/save.dat.pelpak-partial");
  Run(file, 1);
  EXPECT_EQ(Bytes("save.dat").size(), 1500u);
  EXPECT_FALSE(Exists("save.dat.pelpak-partial"));
}

TEST_F(FileTest, ByteValuesKeepTheLowEightBitsOfTheTruncatedValue) {
  TPelFile* file = MakeFile("low.dat");
  TRepeatMove* moves = AddMoves(file->OnWriting, 5);
  moves->toWrite = {255.9f, -1.0f, 256.0f, 0.99f, -0.5f};
  Run(file, 1);
  EXPECT_EQ(Bytes("low.dat"), (std::vector<uint8_t>{255, 255, 0, 0, 0}));
}

TEST_F(FileTest, ThreeHundredFloatsMakeTwelveHundredBytes) {
  TPelFile* file = MakeFile("floats.dat", 1);
  TRepeatMove* moves = AddMoves(file->OnWriting, 300);
  for (int i = 0; i < 300; ++i) moves->toWrite.push_back(i * 0.5f - 20.0f);
  Run(file, 1);
  std::vector<uint8_t> bytes = Bytes("floats.dat");
  ASSERT_EQ(bytes.size(), 1200u);
  std::vector<float> back(300);
  std::memcpy(back.data(), bytes.data(), 1200);
  EXPECT_EQ(back, moves->toWrite);

  // Read back through the same component: the same values, in order.
  TPelFile* reader = MakeFile("floats.dat", 1);
  TRepeatMove* reads = AddMoves(reader->OnReading, 300);
  Run(reader, 0);
  EXPECT_EQ(reader->DataSize, 1200);
  EXPECT_EQ(reads->read, moves->toWrite);
}

TEST_F(FileTest, NumberedFileNameFromAnExpression) {
  TPelFile* file = MakeFile("save");
  auto* suffix = CreateComponent<TExpConstantFloat>(nullptr);
  suffix->Value = 3.7f;
  ValueCode(file->NameSuffixCode, suffix);
  EXPECT_EQ(FileNameOf(file), "save3");
  AddMoves(file->OnWriting, 1)->toWrite = {42};
  Run(file, 1);
  EXPECT_EQ(Bytes("save3"), (std::vector<uint8_t>{42}));
  EXPECT_FALSE(Exists("save"));

  TPelFile* negative = MakeFile("save");
  auto* negativeSuffix = CreateComponent<TExpConstantFloat>(nullptr);
  negativeSuffix->Value = -2.9f;
  ValueCode(negative->NameSuffixCode, negativeSuffix);
  EXPECT_EQ(FileNameOf(negative), "save-2");
}

TEST_F(FileTest, AnOperationWithoutValuesLeavesAnEmptyFile) {
  Put("empty.dat", "old contents");
  Run(MakeFile("empty.dat"), 1);
  EXPECT_TRUE(Exists("empty.dat"));
  EXPECT_TRUE(Bytes("empty.dat").empty());
}

std::vector<std::string> Texts(TDefineArray* array) {
  std::vector<std::string> out;
  uint8_t* storage = array->GetStorage();
  for (int32_t i = 0; i < array->Size1; ++i) {
    const char* text;
    std::memcpy(&text, storage + 8 * i, sizeof(text));
    out.push_back(text ? text : "<null>");
  }
  return out;
}

TEST_F(FileTest, TextFileIntoATextArray) {
  struct Case {
    std::string contents;
    std::vector<std::string> lines;
  };
  const std::string full(2045, 'q');
  const Case cases[] = {
      {"a\r\nbb\n\nc", {"a", "bb", "", "c"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"\n\n", {"", ""}},
      {"", {}},
      // A line of the maximum length is one element; a longer one is split into pieces of that length.
      {full + "\n" + full + "zz\nend", {full, full, "zz", "end"}},
  };
  for (const Case& c : cases) {
    Put("lines.txt", c.contents);
    TPelFile* file = MakeFile("lines.txt");
    TDefineArray* array = MakeArray(dtString);
    array->Size1 = 9;  // replaced by the line count
    file->WholeArray = array;
    Run(file, 0);
    EXPECT_EQ(array->Size1, static_cast<int32_t>(c.lines.size()));
    EXPECT_EQ(Texts(array), c.lines);
    EXPECT_EQ(file->DataSize, static_cast<int32_t>(c.contents.size()));
  }
}

TEST_F(FileTest, NumbersIntoArraysAndValuesReadFromTheStartAfterwards) {
  const float stored[2] = {1.25f, -8.0f};
  std::string bytes(reinterpret_cast<const char*>(stored), 8);
  Put("eight.dat", bytes);

  TPelFile* asFloats = MakeFile("eight.dat");
  TDefineArray* floats = MakeArray(dtFloat);
  asFloats->WholeArray = floats;
  TRepeatMove* reads = AddMoves(asFloats->OnReading, 2);
  Run(asFloats, 0);
  ASSERT_EQ(floats->Size1, 2);
  EXPECT_EQ(std::memcmp(floats->GetStorage(), stored, 8), 0);
  // The value moves start at the first byte even though the array took the whole stream first.
  EXPECT_EQ(reads->read, (std::vector<float>{static_cast<float>(static_cast<uint8_t>(bytes[0])),
                                             static_cast<float>(static_cast<uint8_t>(bytes[1]))}));

  TPelFile* asBytes = MakeFile("eight.dat");
  TDefineArray* ints = MakeArray(dtInt);
  asBytes->WholeArray = ints;
  Run(asBytes, 0);
  ASSERT_EQ(ints->Size1, 8);
  for (int i = 0; i < 8; ++i) {
    int32_t v;
    std::memcpy(&v, ints->GetStorage() + 4 * i, 4);
    EXPECT_EQ(v, static_cast<uint8_t>(bytes[i])) << i;
  }

  TPelFile* asRaw = MakeFile("eight.dat", 1);
  TDefineArray* raw = MakeArray(dtInt);
  asRaw->WholeArray = raw;
  Run(asRaw, 0);
  EXPECT_EQ(raw->Size1, 2);
  EXPECT_EQ(std::memcmp(raw->GetStorage(), stored, 8), 0);

  // References are never made from file bytes: a model array is left as it was.
  TPelFile* asModels = MakeFile("eight.dat", 1);
  TDefineArray* models = MakeArray(dtModel);
  models->Size1 = 3;
  asModels->WholeArray = models;
  Run(asModels, 0);
  EXPECT_EQ(models->Size1, 3);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(models->GetStorage()[i], 0);
}

TEST_F(FileTest, MissingFileReadsAsEmptyAndTargetsKeepTheirValues) {
  TPelFile* file = MakeFile("not_there.dat");
  TDefineArray* array = MakeArray(dtFloat);
  array->Size1 = 4;
  file->WholeArray = array;
  TRepeatMove* reads = AddMoves(file->OnReading, 2);
  reads->value = 6.5f;
  Run(file, 0);
  EXPECT_EQ(file->DataSize, 0);
  EXPECT_EQ(array->Size1, 0);
  EXPECT_EQ(reads->read, (std::vector<float>{6.5f, 6.5f}));
  EXPECT_FALSE(Exists("not_there.dat"));
}

TEST_F(FileTest, EmbeddedDataIsReadInsteadOfTheDisk) {
  static uint8_t embedded[] = {10, 20, 30};
  Put("disk.dat", "zzzzzz");
  TPelFile* file = MakeFile("disk.dat");
  file->EmbeddedData = TPelBinary{3, embedded};
  file->Loaded();
  EXPECT_EQ(file->DataSize, 3);
  TDefineArray* array = MakeArray(dtInt);
  file->WholeArray = array;
  TRepeatMove* reads = AddMoves(file->OnReading, 4);
  Run(file, 0);
  EXPECT_EQ(file->DataSize, 3);
  ASSERT_EQ(array->Size1, 3);
  EXPECT_EQ(reads->read, (std::vector<float>{10, 20, 30, 30}));  // the fourth finds no byte
  EXPECT_EQ(file->ValuePosition, 3);

  // Writing a component with embedded contents goes to the name of its last write without them, and
  // with none there is nothing to write to.
  file->WholeArray = nullptr;
  AddMoves(file->OnWriting, 1)->toWrite = {1};
  Run(file, 1);
  EXPECT_EQ(Bytes("disk.dat"), (std::vector<uint8_t>{'z', 'z', 'z', 'z', 'z', 'z'}));
  file->EmbeddedData = TPelBinary{};
  Run(file, 1);
  file->EmbeddedData = TPelBinary{3, embedded};
  file->FileName = NewText("other.dat");
  Run(file, 1);
  EXPECT_EQ(Bytes("disk.dat"), (std::vector<uint8_t>{1}));
  EXPECT_FALSE(Exists("other.dat"));
}

TEST_F(FileTest, WholeArraysSavedAndReadBackByteForByte) {
  TPelFile* file = MakeFile("array.dat");
  TDefineArray* array = MakeArray(dtFloat);
  array->Size1 = 5;
  float* values = reinterpret_cast<float*>(array->GetStorage());
  for (int i = 0; i < 5; ++i) values[i] = i * 1.5f;
  file->WholeArray = array;
  // The values written after the array are appended behind it.
  AddMoves(file->OnWriting, 2)->toWrite = {7, 300};
  Run(file, 1);
  std::vector<uint8_t> expected(20);
  std::memcpy(expected.data(), values, 20);
  expected.push_back(7);
  expected.push_back(300 & 0xFF);
  EXPECT_EQ(Bytes("array.dat"), expected);

  // Vector elements are floats held in the array itself (a vec2 takes 8 bytes, like a reference, but
  // refers to nothing): they are saved as they are and load back in the binary value format.
  for (uint8_t vectorType : {dtVec2, dtVec3}) {
    TPelFile* vectorFile = MakeFile("vectors.dat", 1);
    TDefineArray* vectors = MakeArray(vectorType);
    vectors->Size1 = 2;
    const int32_t floatCount = 2 * vectors->ElementWidth() / 4;
    auto* components = reinterpret_cast<float*>(vectors->GetStorage());
    for (int32_t i = 0; i < floatCount; ++i) components[i] = 0.25f + i;
    vectorFile->WholeArray = vectors;
    Run(vectorFile, 1);
    EXPECT_EQ(Bytes("vectors.dat").size(), static_cast<size_t>(4 * floatCount)) << int(vectorType);
    TDefineArray* loaded = MakeArray(vectorType);
    vectorFile->WholeArray = loaded;
    Run(vectorFile, 0);
    ASSERT_EQ(loaded->Size1, 2) << int(vectorType);
    EXPECT_EQ(std::memcmp(loaded->GetStorage(), components, 4 * floatCount), 0) << int(vectorType);
  }

  // Texts are saved as lines, which read back into the same texts.
  TPelFile* textFile = MakeFile("texts.txt");
  TDefineArray* texts = MakeArray(dtString);
  texts->Size1 = 3;
  const char* words[3] = {"alpha", "", "gamma"};
  for (int i = 0; i < 3; ++i) {
    char* text = NewText(words[i]);
    std::memcpy(texts->GetStorage() + 8 * i, &text, sizeof(text));
  }
  textFile->WholeArray = texts;
  Run(textFile, 1);
  const std::string written = "alpha\r\n\r\ngamma\r\n";
  EXPECT_EQ(Bytes("texts.txt"), std::vector<uint8_t>(written.begin(), written.end()));
  TDefineArray* back = MakeArray(dtString);
  textFile->WholeArray = back;
  Run(textFile, 0);
  EXPECT_EQ(Texts(back), (std::vector<std::string>{"alpha", "", "gamma"}));
}

TEST_F(FileTest, AReadNestedInAWriteListLeavesTheFileItReadsAlone) {
  // b.dat was written before, so its component has a write path.
  TPelFile* b = MakeFile("b.dat");
  AddMoves(b->OnWriting, 1)->toWrite = {5};
  Run(b, 1);
  TRepeatMove* readsOfB = AddMoves(b->OnReading, 1);

  TPelFile* a = MakeFile("a.dat");
  AddMoves(a->OnWriting, 3)->toWrite = {1, 2, 3};
  auto* nested = CreateComponent<TFileAction>(a->OnWriting);
  nested->File = b;
  nested->Action = 0;
  // The nested read ended the operation: this move writes nothing.
  AddMoves(a->OnWriting, 1)->toWrite = {4};
  Run(a, 1);
  EXPECT_EQ(readsOfB->read, (std::vector<float>{5}));
  EXPECT_EQ(Bytes("b.dat"), (std::vector<uint8_t>{5}));
  // What was buffered before the nested read still goes to the file being written.
  EXPECT_EQ(Bytes("a.dat"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(FileTest, MovesOutsideAnOperationDoNothing) {
  TPelFile* file = MakeFile("idle.dat");
  AddMoves(file->OnWriting, 1);
  Run(file, 1);
  auto* stray = CreateComponent<TFileMoveData>(nullptr);
  float value = 9;
  AddressCode(stray->Property, &value);
  stray->Execute();
  delete stray;
  EXPECT_EQ(value, 9);
  EXPECT_EQ(Bytes("idle.dat"), (std::vector<uint8_t>{0}));
}

}  // namespace
}  // namespace pel
