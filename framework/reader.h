// The project reader: rebuilds a component tree from a project block (a main stream of class identifiers,
// presence bits and list counts, one value stream per property type, a 60-byte trailer of stream sizes).
// Damaged data never crashes it: the first fault stops the read, the partial tree is destroyed and the
// reader says what is wrong and at which byte of the block. Also owns the texts and binary blocks copied
// out of project data. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/component.h"

// printf-style checking of a format argument; MinGW's standard output functions are GNU printf's (%zu).
#if defined(__MINGW32__)
#define PEL_PRINTF_FORMAT(index, first) __attribute__((format(gnu_printf, index, first)))
#else
#define PEL_PRINTF_FORMAT(index, first) __attribute__((format(printf, index, first)))
#endif

namespace pel {

// ---- Block layout, shared by the reader, the writer and the tools ----

// Every text byte is XOR-ed with this key in project data, so that texts do not stand in the clear in the
// file. A text cannot contain the key byte itself: it would read back as the terminator. 0x7F (DEL) occurs
// in no printable text of any 8-bit character set.
constexpr uint8_t kStringKey = 0x7F;
// 14 signed 32-bit stream sizes, then the block length minus 4.
constexpr uint32_t kTrailerSize = 60;
// Deepest nesting of components the reader and the writer accept; keeps a crafted block from exhausting
// the native stack in the recursive read (and in the destruction of the tree).
constexpr int kMaxNestingDepth = 500;
// Largest child count a list can store (the 16-bit count form).
constexpr int32_t kMaxListCount = 65535;

// Where the streams of a block lie, as the trailer gives them.
struct TBlockLayout {
  uint32_t BlockSize = 0;
  int32_t Sizes[14] = {};         // the trailer's entries as stored (8 and 11 are ignored)
  uint32_t StreamStart[14] = {};  // offset of each value stream in the block (0 when it has none)
  uint32_t StreamSize[14] = {};   // its length (0 when absent)
  uint32_t MainSize = 0;          // the main stream is [0, MainSize)
  uint32_t StoredLength = 0;      // the last four bytes; writers put BlockSize - 4 there
};

// Fills `layout` from the trailer. False when the block is shorter than the trailer or a size does not fit
// (negative, or reaching before the start of the block); `error` then says which entry ("byte N: ...") and
// `errorOffset` is N.
bool ParseBlockLayout(const uint8_t* block, size_t size, TBlockLayout& layout, std::string* error,
                      uint32_t* errorOffset = nullptr);

// ---- Texts and binary blocks of loaded projects ----
// Components share them freely (copies share them with their source) and never free them, so they live
// until the process ends. Tools, tests and the fuzz target that load many projects release them with
// ReleaseProjectData once no tree refers to them any more.

// A zero-filled block of length + 1 bytes (room for the terminator).
char* NewProjectText(size_t length);
// A copy of `text` (length bytes), terminated.
char* CopyProjectText(const char* text, size_t length);
uint8_t* NewProjectBytes(size_t size);
void ReleaseProjectData();
// Bytes currently held (tests).
size_t ProjectDataBytes();

// ---- Streams and readers ----

// Reads a whole file; relative names are taken relative to the base directory. The application passes the
// platform's ReadWholeFile.
using TReadFileFunction = bool (*)(const char* name, std::vector<uint8_t>& data, bool isRelative);

class TPelInputStream : public TPelObject {
 public:
  // A stream over memory it does not own.
  static TPelInputStream* OpenMemory(const void* memory, uint32_t size);
  // The whole file read into memory the stream owns; null when it cannot be read or exceeds 2 GiB.
  static TPelInputStream* OpenFile(const char* fileName, bool isRelative, TReadFileFunction readFile);
  ~TPelInputStream() override;

  // Copies count bytes and advances only when they are all there; otherwise copies nothing, stays put and
  // returns false.
  bool Read(void* buffer, uint32_t count);
  const uint8_t* GetMemory() const { return Memory + Position; }
  uint32_t Remaining() const { return Size - Position; }
  void StartBits() { BitIndex = 7; }
  // Bits least significant first; every eighth call reads the next byte.
  bool ReadBit();
  void EndBits() {}
  // One byte 0..254, or 255 followed by a 16-bit unsigned count. Reads nothing it cannot complete.
  int32_t ReadCount();

  uint8_t OwnsBytes = 0;
  const uint8_t* Memory = nullptr;
  uint32_t BitIndex = 0;
  uint8_t BitByte = 0;
  uint32_t Size = 0;
  uint32_t Position = 0;
  // Where Memory lies in the project block, for error messages.
  uint32_t BlockOffset = 0;

 private:
  std::vector<uint8_t> owned_;
};

class TPelReader : public TPelObject {
 public:
  virtual TPelComponent* ReadComponent(TPelComponentList* parentList) = 0;
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;

  // BeginRead, ReadComponent with no owner list, EndRead. Null when the data is damaged: nothing of the
  // tree is left and Error() says what is wrong and where.
  TPelComponent* Read();
  bool Failed() const { return failed_; }
  const std::string& Error() const { return error_; }
  // Byte offset in the block of the first fault.
  uint32_t ErrorOffset() const { return errorOffset_; }

 protected:
  // Records the first fault; later ones are consequences and are dropped.
  void Fail(uint32_t blockOffset, const char* format, ...) PEL_PRINTF_FORMAT(3, 4);
  // The same with a message that already names the byte.
  void FailWith(uint32_t blockOffset, std::string message);

 private:
  bool failed_ = false;
  std::string error_;
  uint32_t errorOffset_ = 0;
};

class TPelBinaryReader : public TPelReader {
 public:
  // `mainStream` covers the whole block from its current position; the reader does not own it.
  explicit TPelBinaryReader(TPelInputStream* mainStream) : MainStream(mainStream) {}
  ~TPelBinaryReader() override;

  TPelComponent* ReadComponent(TPelComponentList* parentList) override;
  void BeginRead() override;
  void EndRead() override;

  // How many bytes of each value stream (index = property type) and of the main stream the read used, for
  // tools that report data left over. Valid after Read.
  uint32_t StreamUsed(int type) const { return Streams[type] ? Streams[type]->Position : 0; }
  uint32_t MainUsed() const { return MainStream->Position - mainStart_; }
  const TBlockLayout& Layout() const { return layout_; }

  // Tools set this to keep each component's stored RefId after the read (the player clears them).
  bool KeepRefIds = false;
  // Values whose presence bit is set although a writer would leave them out (they equal the default, or a
  // list stored with no children). Such a block reads fine but is not written back byte for byte.
  int32_t StoredDefaults = 0;

  TPelInputStream* Streams[14] = {};
  TPelInputStream* MainStream;

  struct TPendingRef {
    TPelComponent** Field;
    int32_t RefId;
    uint32_t BlockOffset;
  };
  std::vector<TPendingRef> PendingRefs;
  std::unordered_map<int32_t, TPelComponent*> RefTable;

 private:
  friend void ReportDamagedValue(TPelComponent* component, const char* message);
  // Marks the component whose Loaded runs on this thread, so that a refusal fails this read.
  class TLoadedScope {
   public:
    TLoadedScope(TPelBinaryReader* reader, uint32_t offset);
    ~TLoadedScope();

   private:
    TPelBinaryReader* savedReader_;
    uint32_t savedOffset_;
  };

  TPelComponent* ReadChecked(TPelComponentList* parentList);
  void ReadValue(TPelComponent* component, const TPelProperty* property);
  uint32_t MainOffset() const { return MainStream->BlockOffset + MainStream->Position; }

  TBlockLayout layout_;
  uint32_t mainStart_ = 0;
  uint32_t mainEnd_ = 0;
  int depth_ = 0;
  // Deferred list properties of the components being read, innermost last.
  std::vector<const TPelProperty*> deferred_;
};

// Reads the tree from a block in memory (read in place, not copied). Null when the block is damaged, with
// the reason, naming the byte offset, in `error`. The fuzz target and the tools use this directly.
TPelComponent* ReadProjectBlock(const uint8_t* block, size_t size, std::string* error,
                                bool keepRefIds = false);

}  // namespace pel
