#include "files/file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/heap.h"
#include "framework/reader.h"
#include "framework/text.h"
#include "platform/platform.h"
#include "vm/instructions.h"
#include "vm/variables.h"

namespace pel {
namespace {

constexpr int32_t kWriteBlockBytes = 1024;
// Longer lines of a text file are split into pieces of this many bytes.
constexpr int32_t kMaxLineBytes = 2045;

enum TFileMode : uint8_t { fmIdle = 0, fmReading = 1, fmWriting = 2 };

// The one file operation in progress.
struct TFileState {
  uint8_t FileMode = fmIdle;
  TPelFile* CurrentFile = nullptr;
  TPelInputStream* ReadStream = nullptr;  // owned by the read action that runs
  int32_t BufferCount = 0;                // values in the buffer
  int32_t BufferBytes = 0;
  bool AppendMode = false;  // false until the operation's first block went out
  uint8_t Buffer[kWriteBlockBytes] = {};
};
TFileState gFile;

void ClearWriteBuffer() {
  gFile.BufferCount = 0;
  gFile.BufferBytes = 0;
  gFile.AppendMode = false;
  std::memset(gFile.Buffer, 0, sizeof(gFile.Buffer));
}

// A write goes to this file beside the target, which replaces the target only once every byte is written:
// a kill, a crash or a full disk in the middle leaves the previous file as it was.
std::string PartialPathOf(const std::string& target) {
  return target + ".pelpak-partial";
}

// One write of the operation: the first replaces the file, every later one appends. A component with
// embedded contents that never wrote a file of its own has no name: nothing is written.
void WriteBlock(const void* data, size_t size) {
  TPelFile* file = gFile.CurrentFile;
  if (file && !file->WritePath.empty() && !file->WriteFailed) {
    if (!WriteWholeFile(PartialPathOf(file->WritePath).c_str(), data, size, gFile.AppendMode)) {
      file->WriteFailed = true;
    }
  }
  gFile.AppendMode = true;
}

// The end of a write: the written file takes the target's place, or, when a block failed, the target
// stays and one warning says so (the project sees the file simply not written).
void FinishWrite(TPelFile* file) {
  if (file->WritePath.empty()) return;
  const std::string partial = PartialPathOf(file->WritePath);
  std::string reason = "a block could not be written (is the disk full?)";
  if (file->WriteFailed) {
    RemoveFile(partial.c_str());
  } else if (ReplaceFileWith(partial.c_str(), file->WritePath.c_str(), &reason)) {
    return;
  }
  std::fprintf(stderr, "PELPAK Warning: could not save %s: %s; the previous file is kept\n",
               GetExeDirPath(file->WritePath.c_str()).c_str(), reason.c_str());
  file->WriteFailed = false;
}

// Element types whose values are references: memory addresses mean nothing in a file, so such arrays are
// neither filled from file bytes nor saved as their addresses. A vec2 element is as wide as a reference
// but holds its two floats in place.
bool HoldsReferences(const TDefineArray* array) {
  return (array->ElementWidth() == 8 && array->DataType != dtVec2) || IsManagedDataType(array->DataType);
}

void WriteWholeArray(TDefineArray* array) {
  uint8_t* storage = array->GetStorage();
  const int32_t count = array->ElementCount();
  if (array->DataType == dtString) {
    // Texts are saved as the lines that reading a text file into the array gives back.
    std::string lines;
    for (int32_t i = 0; i < count; ++i) {
      const char* text = nullptr;
      std::memcpy(&text, storage + 8 * static_cast<size_t>(i), sizeof(text));
      if (text) lines += text;
      lines += "\r\n";
    }
    WriteBlock(lines.data(), lines.size());
  } else if (HoldsReferences(array)) {
    WriteBlock(nullptr, 0);
  } else {
    WriteBlock(storage, static_cast<size_t>(array->ElementWidth()) * static_cast<size_t>(count));
  }
}

void LoadTextLines(TDefineArray* array, const uint8_t* bytes, uint32_t size) {
  std::vector<char*> lines;
  std::string line;
  auto finish = [&] {
    char* text = static_cast<char*>(AllocBlock(line.size() + 1));
    std::memcpy(text, line.data(), line.size());
    lines.push_back(text);
    line.clear();
  };
  for (uint32_t i = 0; i < size; ++i) {
    const uint8_t c = bytes[i];
    if (c == 10) {
      finish();
    } else if (c != 13) {
      // A full buffer is finished only when more of the line follows, so that a line of exactly the
      // maximum length does not leave an empty element behind it.
      if (static_cast<int32_t>(line.size()) == kMaxLineBytes) finish();
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) finish();

  array->Size1 = static_cast<int32_t>(lines.size());
  uint8_t* storage = array->GetStorage();
  const size_t room = static_cast<size_t>(array->ElementCount());
  for (size_t i = 0; i < lines.size() && i < room; ++i)
    std::memcpy(storage + 8 * i, &lines[i], sizeof(char*));
}

}  // namespace

// ---- TPelFile ----

void TPelFile::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, FileName, ptString)->MakeHeapRoot();
  PEL_PROPERTY(list, NameSuffixCode, ptExpression);
  PEL_PROPERTY(list, EmbeddedData, ptBinary);
  PEL_PROPERTY(list, ValueFormat, ptByte);
  PEL_PROPERTY(list, WholeArray, ptComponentRef);
  PEL_PROPERTY(list, OnReading, ptComponentList);
  PEL_PROPERTY(list, OnWriting, ptComponentList);
  PEL_PROPERTY(list, ValuePosition, ptInteger)->MakeTransient();
  PEL_PROPERTY(list, DataSize, ptInteger)->MakeTransient();
}

void TPelFile::Loaded() {
  DataSize = EmbeddedData.Size;
}

void TPelFile::Update() {
  if (EmbeddedData.Size > 0) DataSize = EmbeddedData.Size;
}

std::string FileNameOf(TPelFile* file) {
  std::string name = file->FileName ? file->FileName : "";
  if (file->NameSuffixCode && file->NameSuffixCode->Count > 0) {
    char digits[12];
    IntToStr(TruncateToInt(RunCodeFloat(file->NameSuffixCode)), digits);
    name += digits;
  }
  return name;
}

void LoadArrayFromStream(TDefineArray* array, TPelInputStream* stream, uint8_t valueFormat) {
  const uint8_t* bytes = stream->Memory;
  const uint32_t size = stream->Size;
  if (array->DataType == dtString) {
    LoadTextLines(array, bytes, size);
  } else if (HoldsReferences(array)) {
    // Left as it is (see HoldsReferences).
  } else if (valueFormat == 1 || array->DataType == dtFloat || array->DataType == dtByte) {
    const uint32_t width = static_cast<uint32_t>(array->ElementWidth());
    array->Size1 = static_cast<int32_t>(size / width);
    uint8_t* storage = array->GetStorage();
    const size_t room = static_cast<size_t>(array->ElementCount()) * width;
    const size_t copied = size < room ? size : room;
    if (copied > 0) std::memcpy(storage, bytes, copied);
  } else {
    // One byte per value into 32-bit elements.
    array->Size1 = static_cast<int32_t>(size);
    uint8_t* storage = array->GetStorage();
    const uint32_t room = static_cast<uint32_t>(array->ElementCount());
    for (uint32_t i = 0; i < size && i < room; ++i) {
      const uint32_t value = bytes[i];
      std::memcpy(storage + 4 * static_cast<size_t>(i), &value, 4);
    }
  }
  stream->Position = 0;
}

void FlushWriteBuffer() {
  WriteBlock(gFile.Buffer, static_cast<size_t>(gFile.BufferBytes));
  gFile.BufferCount = 0;
  gFile.BufferBytes = 0;
}

// ---- TFileAction ----

void TFileAction::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, File, ptComponentRef);
  PEL_PROPERTY(list, Action, ptByte);
}

void TFileAction::Execute() {
  auto* file = dynamic_cast<TPelFile*>(File);
  if (!file) return;
  std::unique_ptr<TPelInputStream> stream;
  if (file->EmbeddedData.Size > 0 && file->EmbeddedData.Data) {
    stream.reset(
        TPelInputStream::OpenMemory(file->EmbeddedData.Data, static_cast<uint32_t>(file->EmbeddedData.Size)));
  } else {
    const std::string name = FileNameOf(file);
    if (Action == 0) {
      stream.reset(TPelInputStream::OpenFile(name.c_str(), true, &ReadWholeFile));
      // A file that cannot be read reads as empty.
      if (!stream) stream.reset(TPelInputStream::OpenMemory(nullptr, 0));
    } else {
      file->WritePath = name;
      gFile.BufferCount = 0;
    }
  }
  gFile.CurrentFile = file;
  file->ValuePosition = 0;
  auto* array = dynamic_cast<TDefineArray*>(file->WholeArray);

  if (Action == 1) {
    gFile.FileMode = fmWriting;
    file->WriteFailed = false;
    ClearWriteBuffer();
    if (array) WriteWholeArray(array);
    file->OnWriting->RunList();
    // A read action nested in the list made its own file current; what is left in the buffer belongs to
    // this file, and writing it to the other would overwrite a file the project only read.
    gFile.CurrentFile = file;
    FlushWriteBuffer();
    FinishWrite(file);
    gFile.FileMode = fmIdle;
  } else if (Action == 0) {
    file->DataSize = static_cast<int32_t>(stream->Size);
    if (array) LoadArrayFromStream(array, stream.get(), file->ValueFormat);
    gFile.FileMode = fmReading;
    gFile.ReadStream = stream.get();
    file->OnReading->RunList();
    // A read action nested in the lists has already ended the operation and cleared the stream.
    if (gFile.ReadStream == stream.get()) gFile.ReadStream = nullptr;
    gFile.FileMode = fmIdle;
  }
}

// ---- TFileMoveData ----

void TFileMoveData::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Property, ptExpression);
}

void TFileMoveData::Execute() {
  auto* target = static_cast<float*>(RunCodePointer(Property));
  TPelFile* file = gFile.CurrentFile;
  if (!target || !file) return;
  if (gFile.FileMode == fmReading) {
    TPelInputStream* stream = gFile.ReadStream;
    if (!stream || file->ValuePosition < 0 || static_cast<uint32_t>(file->ValuePosition) > stream->Size)
      return;
    stream->Position = static_cast<uint32_t>(file->ValuePosition);
    // Past the end nothing arrives and the target keeps its value, so defaults survive a short file.
    if (file->ValueFormat == 1) {
      float value;
      if (stream->Read(&value, 4)) *target = value;
    } else {
      uint8_t value;
      if (stream->Read(&value, 1)) *target = static_cast<float>(value);
    }
    file->ValuePosition = static_cast<int32_t>(stream->Position);
  } else if (gFile.FileMode == fmWriting) {
    const float x = *target;
    // Values are placed by byte count, so a script that switches ValueFormat in the middle of an
    // operation cannot make a value overwrite another or run past the block.
    if (file->ValueFormat == 1) {
      if (gFile.BufferBytes + 4 > kWriteBlockBytes) FlushWriteBuffer();
      std::memcpy(gFile.Buffer + gFile.BufferBytes, &x, 4);
      gFile.BufferBytes += 4;
    } else {
      if (gFile.BufferBytes + 1 > kWriteBlockBytes) FlushWriteBuffer();
      gFile.Buffer[gFile.BufferBytes] = static_cast<uint8_t>(TruncateToInt(x) & 0xFF);
      gFile.BufferBytes += 1;
    }
    gFile.BufferCount += 1;
    file->ValuePosition = gFile.BufferBytes;
  }
}

}  // namespace pel
