// Files of a project: TPelFile describes one file (its name, optionally numbered by a script, embedded
// contents, an array loaded or saved whole and the command lists run while it is open), TFileAction reads
// or writes it, and TFileMoveData moves one value between the open file and a float chosen by a script.
// One file operation runs at a time and its state (mode, current file, read stream, write buffer) is
// process-wide and unlocked: main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "framework/command.h"

namespace pel {

class TDefineArray;
class TPelInputStream;

class TPelFile : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 119;
  void DeclareProperties(TPelPropertyList* list) override;
  // Both set DataSize to the embedded contents' size (Update only when there are some).
  void Loaded() override;
  void Update() override;

  char* FileName = nullptr;
  TPelComponentList* NameSuffixCode = nullptr;
  TPelBinary EmbeddedData{};
  uint8_t ValueFormat = 0;  // 0 one byte per value, 1 32-bit floats
  TPelComponent* WholeArray = nullptr;
  TPelComponentList* OnReading = nullptr;
  TPelComponentList* OnWriting = nullptr;
  int32_t ValuePosition = 0;  // read position; while writing, the bytes waiting in the write buffer
  int32_t DataSize = 0;

  // Run-time state: the name the last write without embedded contents went to, and whether a block of the
  // write in progress failed (a full disk, say), so that the previous file is kept.
  std::string WritePath;
  bool WriteFailed = false;
};

class TFileAction : public TCommand {
 public:
  static constexpr uint8_t kClassId = 120;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TPelComponent* File = nullptr;
  uint8_t Action = 0;  // 0 read, 1 write
};

class TFileMoveData : public TCommand {
 public:
  static constexpr uint8_t kClassId = 121;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TPelComponentList* Property = nullptr;  // code yielding the address of a 32-bit float
};

// The file name an action uses: FileName, followed by the decimal result of NameSuffixCode (truncated
// toward zero) when it holds code.
std::string FileNameOf(TPelFile* file);

// Fills `array` from the stream's bytes as a read action does (texts line by line, floats and bytes as
// stored, other number elements one per byte) and sets the stream back to its start.
void LoadArrayFromStream(TDefineArray* array, TPelInputStream* stream, uint8_t valueFormat);

// Writes the values waiting in the write buffer to the current file (replacing it on the first write of
// an operation, appending afterwards) and empties the buffer.
void FlushWriteBuffer();

}  // namespace pel
