/*
 * Rebuilds a component tree by walking the main stream recursively while values are drawn from one
 * stream per property type. ReadProjectBlock wraps the block in a stream and calls Read, which
 * runs BeginRead to find the streams, ReadComponent for the root and its descendants, and EndRead
 * to turn stored RefIds into pointers. The first fault is recorded by Fail; the loops test Failed
 * and unwind, and Read then deletes the partial tree. Texts and binary values are copied into a
 * process-wide store, so the tree does not depend on the block afterwards.
 */
#include "framework/reader.h"

#include "framework/data_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/fatal.h"
#include "framework/registry.h"
#include "framework/text.h"
#include "framework/writer.h"

namespace pel {

// ---- Block layout ----

namespace {

// Assembles the number byte by byte, lowest first, so neither alignment nor the host's byte order
// matters: 2C 01 00 00 gives 300.
int32_t LoadInt32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return static_cast<int32_t>(v);
}

// A message longer than 511 characters is cut there; vsnprintf still terminates it.
std::string Format(const char* format, va_list args) {
  char buffer[512];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return buffer;
}

// The attribute needs a declaration of its own, because GCC does not accept it there on a
// definition.
std::string FormatAt(uint32_t offset, const char* format, ...) PEL_PRINTF_FORMAT(2, 3);
std::string FormatAt(uint32_t offset, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = "byte " + std::to_string(offset) + ": " + Format(format, args);
  va_end(args);
  return text;
}

}  // namespace

bool ParseBlockLayout(const uint8_t* block, size_t size, TBlockLayout& layout, std::string* error,
                      uint32_t* errorOffset) {
  layout = TBlockLayout{};
  if (errorOffset) *errorOffset = 0;
  if (size < kTrailerSize) {
    if (error) {
      *error =
          FormatAt(0, "the block is %zu bytes long, shorter than its %u-byte trailer", size, kTrailerSize);
    }
    return false;
  }
  // Keeping the block within a signed 32-bit size lets the offsets below be computed in 32 bits
  // without wrapping.
  if (size > 0x7FFFFFFFu) {
    if (error) *error = FormatAt(0, "the block is %zu bytes long, more than 2 GiB", size);
    return false;
  }
  layout.BlockSize = static_cast<uint32_t>(size);
  const uint32_t trailer = layout.BlockSize - kTrailerSize;
  for (int i = 0; i < kPropertyTypeCount; ++i) layout.Sizes[i] = LoadInt32(block + trailer + 4 * i);
  // Offset 56 follows the 14 four-byte sizes. The value is only recorded; nothing here compares it
  // with the real size.
  layout.StoredLength = static_cast<uint32_t>(LoadInt32(block + trailer + 56));
  // The value streams lie just before the trailer, type 13 last; walk back from the trailer over them.
  uint32_t running = trailer;
  // In a 200-byte block the trailer starts at 140. With 20 bytes of ptBinary and 10 of ptBoolean
  // alone, those streams start at 120 and 110, and the main stream is the first 110 bytes. Lists
  // and expressions are skipped because their children lie in the main stream.
  for (int i = kPropertyTypeCount - 1; i >= 0; --i) {
    if (i == ptComponentList || i == ptExpression) continue;
    const int32_t streamSize = layout.Sizes[i];
    const uint32_t entry = trailer + 4 * static_cast<uint32_t>(i);
    // A size of 0 or less means the type has no stream, as the reader has always taken it.
    if (streamSize <= 0) continue;
    if (static_cast<uint32_t>(streamSize) > running && errorOffset) *errorOffset = entry;
    // Testing before subtracting keeps `running` from wrapping below zero.
    if (static_cast<uint32_t>(streamSize) > running) {
      if (error) {
        *error =
            FormatAt(entry, "the %s stream (%d bytes) does not fit in the block: only %u bytes lie before it",
                     PropertyTypeName(i), streamSize, running);
      }
      return false;
    }
    running -= static_cast<uint32_t>(streamSize);
    layout.StreamStart[i] = running;
    layout.StreamSize[i] = static_cast<uint32_t>(streamSize);
  }
  layout.MainSize = running;
  return true;
}

// ---- Texts and binary blocks of loaded projects ----

namespace {

// A bump allocator in 64 KiB chunks: a project has many small texts, and they all live equally long.
struct ProjectData {
  static constexpr size_t kChunk = 64 * 1024;
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  uint8_t* cursor = nullptr;
  size_t left = 0;
  size_t held = 0;

  // Requests above 16 KiB get a block of their own and leave the current chunk in use. Smaller
  // ones are rounded up to 8 bytes, so 13 takes 16, and start a new chunk when the rest is too
  // short, abandoning that rest. Memory comes zero-filled, which callers rely on for terminators.
  // `held` counts the sizes asked for, without rounding or unused space.
  uint8_t* Allocate(size_t size) {
    held += size;
    if (size > kChunk / 4) {
      blocks.emplace_back(new uint8_t[size]());
      return blocks.back().get();
    }
    size = (size + 7) & ~size_t{7};
    if (size > left) {
      blocks.emplace_back(new uint8_t[kChunk]());
      cursor = blocks.back().get();
      left = kChunk;
    }
    uint8_t* result = cursor;
    cursor += size;
    left -= size;
    return result;
  }
};

ProjectData& Data() {
  static ProjectData data;
  return data;
}

}  // namespace

char* NewProjectText(size_t length) {
  return reinterpret_cast<char*>(Data().Allocate(length + 1));
}

// The terminator needs no write: the block is one byte longer than the text and already zero.
char* CopyProjectText(const char* text, size_t length) {
  char* copy = NewProjectText(length);
  std::memcpy(copy, text, length);
  return copy;
}

// A size of 0 still takes one byte, because Allocate(0) would return null while no chunk is open.
uint8_t* NewProjectBytes(size_t size) {
  return Data().Allocate(size > 0 ? size : 1);
}

void ReleaseProjectData() {
  ProjectData& data = Data();
  data.blocks.clear();
  // The cursor points into a chunk just freed; without this reset the next small allocation would
  // write there.
  data.cursor = nullptr;
  data.left = 0;
  data.held = 0;
}

size_t ProjectDataBytes() {
  return Data().held;
}

// ---- TPelInputStream ----

TPelInputStream* TPelInputStream::OpenMemory(const void* memory, uint32_t size) {
  auto* stream = new TPelInputStream();
  stream->Memory = static_cast<const uint8_t*>(memory);
  stream->Size = size;
  return stream;
}

TPelInputStream* TPelInputStream::OpenFile(const char* fileName, bool isRelative,
                                           TReadFileFunction readFile) {
  std::vector<uint8_t> bytes;
  if (!readFile || !readFile(fileName, bytes, isRelative) || bytes.size() > 0x7FFFFFFFu) return nullptr;
  auto* stream = new TPelInputStream();
  stream->owned_ = std::move(bytes);
  stream->OwnsBytes = 1;
  // The address is taken after the move, when owned_ holds the bytes for good.
  stream->Memory = stream->owned_.data();
  stream->Size = static_cast<uint32_t>(stream->owned_.size());
  return stream;
}

TPelInputStream::~TPelInputStream() = default;

bool TPelInputStream::Read(void* buffer, uint32_t count) {
  // Comparing with what remains, instead of adding to Position, cannot overflow for a huge count.
  if (count > Remaining()) return false;
  std::memcpy(buffer, Memory + Position, count);
  Position += count;
  return true;
}

bool TPelInputStream::ReadBit() {
  // StartBits sets the index to 7, so the first call fetches a byte. The byte 5 then yields 1, 0,
  // 1 and five zeros. A failed fetch would repeat the old byte, so callers check beforehand that
  // the bytes are there.
  if (++BitIndex == 8) {
    BitIndex = 0;
    Read(&BitByte, 1);
  }
  return (BitByte >> BitIndex) & 1;
}

// The bytes 255, 2C, 01 give 300 and advance by 3. A count cut short also returns 0, so a caller
// must rule that out first, as ReadChecked does.
int32_t TPelInputStream::ReadCount() {
  if (Remaining() < 1) return 0;
  uint8_t first = Memory[Position];
  if (first < 255) {
    ++Position;
    return first;
  }
  if (Remaining() < 3) return 0;
  int32_t count = Memory[Position + 1] | Memory[Position + 2] << 8;
  Position += 3;
  return count;
}

// ---- TPelReader ----

TPelComponent* TPelReader::Read() {
  BeginRead();
  if (Failed()) return nullptr;
  TPelComponent* root = ReadComponent(nullptr);
  if (!Failed()) EndRead();
  // Tested again because EndRead can itself fail, on a reference that names no component.
  if (Failed()) {
    // Children belong to their parents' lists, so this frees the whole partial tree.
    delete root;
    return nullptr;
  }
  return root;
}

void TPelReader::Fail(uint32_t blockOffset, const char* format, ...) {
  if (failed_) return;
  failed_ = true;
  errorOffset_ = blockOffset;
  va_list args;
  va_start(args, format);
  error_ = "byte " + std::to_string(blockOffset) + ": " + Format(format, args);
  va_end(args);
}

void TPelReader::FailWith(uint32_t blockOffset, std::string message) {
  if (failed_) return;
  failed_ = true;
  errorOffset_ = blockOffset;
  error_ = std::move(message);
}

// ---- Refusals from Loaded ----

namespace {
// The reader and the block offset of the component whose Loaded is running on this thread, if any.
thread_local TPelBinaryReader* tLoadingReader = nullptr;
thread_local uint32_t tLoadingOffset = 0;
}  // namespace

// Saving the previous pair lets scopes nest: if Loaded starts a read of its own, the outer
// component is marked again when the inner scope ends.
TPelBinaryReader::TLoadedScope::TLoadedScope(TPelBinaryReader* reader, uint32_t offset)
    : savedReader_(tLoadingReader), savedOffset_(tLoadingOffset) {
  tLoadingReader = reader;
  tLoadingOffset = offset;
}

TPelBinaryReader::TLoadedScope::~TLoadedScope() {
  tLoadingReader = savedReader_;
  tLoadingOffset = savedOffset_;
}

// While a Loaded runs under a reader, the refusal becomes an ordinary read error at the
// component's class byte. At other times there is no read to fail, so it is fatal.
void ReportDamagedValue(TPelComponent* component, const char* message) {
  if (tLoadingReader) {
    tLoadingReader->Fail(tLoadingOffset, "%s: %s", component->ClassName(), message);
    return;
  }
  FatalError((std::string(component->ClassName()) + ": " + message).c_str());
}

// ---- TPelBinaryReader ----

TPelBinaryReader::~TPelBinaryReader() {
  for (TPelInputStream*& stream : Streams) {
    delete stream;
    stream = nullptr;
  }
}

void TPelBinaryReader::BeginRead() {
  std::string error;
  uint32_t errorOffset = 0;
  mainStart_ = MainStream->Position;
  if (!ParseBlockLayout(MainStream->Memory, MainStream->Size, layout_, &error, &errorOffset)) {
    FailWith(errorOffset, error);
    return;
  }
  if (mainStart_ > layout_.MainSize) {
    Fail(mainStart_, "the main stream starts after the value streams (at byte %u)", layout_.MainSize);
    return;
  }
  for (int i = 0; i < kPropertyTypeCount; ++i) {
    // A type without data keeps a null stream, which ReadValue takes as leaving the property at
    // its default.
    if (layout_.StreamSize[i] == 0) continue;
    Streams[i] =
        TPelInputStream::OpenMemory(MainStream->Memory + layout_.StreamStart[i], layout_.StreamSize[i]);
    Streams[i]->BlockOffset = layout_.StreamStart[i];
  }
  // The main stream ends where the first value stream begins; reading past that is damage, not values.
  mainEnd_ = layout_.MainSize;
  PendingRefs.clear();
  RefTable.clear();
}

TPelComponent* TPelBinaryReader::ReadComponent(TPelComponentList* parentList) {
  if (++depth_ > kMaxNestingDepth) {
    Fail(MainOffset(), "components are nested more than %d levels deep", kMaxNestingDepth);
    --depth_;
    return nullptr;
  }
  TPelComponent* component = ReadChecked(parentList);
  --depth_;
  return component;
}

// Reads one component: class byte, presence bits with their values, then the child lists. Children
// are therefore complete, and their Loaded has run, before the parent's Loaded.
TPelComponent* TPelBinaryReader::ReadChecked(TPelComponentList* parentList) {
  // MainStream spans the whole block, so its own Remaining would also count the value streams and
  // trailer; mainEnd_ is the bound to use.
  const uint32_t mainLeft = mainEnd_ - MainStream->Position;
  if (mainLeft < 1) {
    Fail(MainOffset(), "the main stream ends before the component tree is complete");
    return nullptr;
  }
  const uint32_t idOffset = MainOffset();
  uint8_t classId = 0;
  MainStream->Read(&classId, 1);
  TPelComponentInfo* info = TPelComponentManager::Instance().InfoForId(classId);
  if (!info) {
    // A class the format knows is named, so that the author learns what this player lacks.
    if (const char* name = FormatClassName(classId)) {
      Fail(idOffset, "class %s (%u) %s", name, classId, kNotSupportedByThisPlayer);
    } else {
      Fail(idOffset, "class identifier %u is not registered", classId);
    }
    return nullptr;
  }
  TPelComponent* component = info->Create(parentList);
  TPelPropertyList* props = component->Properties();

  int32_t persistable = 0;
  for (int32_t i = 0; i < props->Count; ++i) persistable += props->Get(i)->Transient ? 0 : 1;
  // Rounds up to whole bytes: 10 persistable properties take (10 + 7) / 8 = 2. Transient ones have
  // no bit.
  const uint32_t bitBytes = static_cast<uint32_t>(persistable + 7) / 8;
  if (bitBytes > mainEnd_ - MainStream->Position) {
    Fail(MainOffset(), "the main stream ends inside the presence bits of a %s", info->ClassName);
    // From here on a failure returns the component instead of null, so that Read gets the root and
    // can delete it.
    return component;
  }

  // deferred_ serves as a stack shared by the nested reads: this component owns the entries from
  // deferredBase up and removes them when done.
  const size_t deferredBase = deferred_.size();
  MainStream->StartBits();
  for (int32_t i = 0; i < props->Count && !Failed(); ++i) {
    const TPelProperty* p = props->Get(i);
    if (p->Transient) continue;
    if (!MainStream->ReadBit()) continue;
    // Children follow the last presence byte in the main stream, so they must wait until all the
    // bits are read. Other values come from their own streams and do not move the main one.
    if (p->PropertyType == ptComponentList || p->PropertyType == ptExpression) {
      deferred_.push_back(p);
    } else {
      ReadValue(component, p);
    }
  }
  MainStream->EndBits();

  for (size_t d = deferredBase; d < deferred_.size() && !Failed(); ++d) {
    // The pointer is copied out because reading a child can grow deferred_ and move its storage.
    const TPelProperty* p = deferred_[d];
    const uint32_t countOffset = MainOffset();
    const uint32_t left = mainEnd_ - MainStream->Position;
    // Checked here because ReadCount returns 0 both for an empty list and for a count cut short.
    if (left < 1 || (MainStream->GetMemory()[0] == 255 && left < 3)) {
      Fail(countOffset, "the main stream ends inside the child count of %s.%s", info->ClassName, p->Name);
      break;
    }
    const int32_t count = MainStream->ReadCount();
    if (count == 0) ++StoredDefaults;
    // Every child takes at least its class identifier byte.
    if (static_cast<uint32_t>(count) > mainEnd_ - MainStream->Position) {
      Fail(countOffset, "%s.%s has %d children but only %u bytes of the main stream remain", info->ClassName,
           p->Name, count, mainEnd_ - MainStream->Position);
      break;
    }
    TPelComponentList* list = GetList(component, p);
    for (int32_t k = 0; k < count && !Failed(); ++k) ReadComponent(list);
  }
  deferred_.resize(deferredBase);
  if (Failed()) return component;

  if (component->RefId > 0) {
    // emplace keeps the first carrier of a RefId, so the message can name both components.
    auto [it, inserted] = RefTable.emplace(component->RefId, component);
    if (!inserted) {
      Fail(idOffset, "RefId %d is carried by a %s and by an earlier %s", component->RefId, info->ClassName,
           it->second->ClassName());
      return component;
    }
  } else if (component->RefId < 0 && !KeepRefIds) {
    component->RefId = 0;
  }
  {
    // Loaded may refuse what it was given; the refusal becomes this read's error.
    TLoadedScope scope(this, idOffset);
    component->Loaded();
  }
  return component;
}

// Takes the next value from the stream of the property's type. The streams are shared by the whole
// tree, so one value read too many or too few shifts every later value of that type.
void TPelBinaryReader::ReadValue(TPelComponent* component, const TPelProperty* p) {
  TPelInputStream* s = Streams[p->PropertyType];
  // A value the stream does not have leaves the property as it was (its default): start from it.
  TPropValue value = GetProperty(component, p);
  if (s) {
    switch (p->PropertyType) {
      case ptString: {
        if (s->Remaining() == 0) break;
        const uint32_t offset = s->BlockOffset + s->Position;
        // The terminator is stored as a plain zero, so the end can be found before decoding.
        const void* end = std::memchr(s->GetMemory(), 0, s->Remaining());
        if (!end) {
          Fail(offset, "the text of %s.%s has no terminator before the end of its stream",
               component->ClassName(), p->Name);
          return;
        }
        const size_t length = static_cast<const uint8_t*>(end) - s->GetMemory();
        // An empty text is the default and is never stored; the one read here consumes nothing.
        if (length == 0) break;
        char* text = NewProjectText(length);
        // Reading length + 1 bytes moves past the terminator to the next text. The loop leaves the
        // terminator out, since XOR would turn it into 0x7F; a stored 0x3E becomes 0x41, the
        // letter A.
        s->Read(text, static_cast<uint32_t>(length + 1));
        for (size_t k = 0; k < length; ++k) text[k] = static_cast<char>(text[k] ^ kStringKey);
        value.String = text;
        break;
      }
      case ptComponentRef: {
        const uint32_t offset = s->BlockOffset + s->Position;
        int32_t refId = 0;
        if (!s->Read(&refId, 4) || refId == 0) break;
        // The field stays null until EndRead: Loaded never sees a number posing as a pointer.
        value.Component = nullptr;
        // The field's address is kept, so the component must stay where it is until EndRead writes
        // through it.
        PendingRefs.push_back(
            {static_cast<TPelComponent**>(GetPropertyAddress(component, p, 0)), refId, offset});
        break;
      }
      case ptScalar: {
        uint8_t n;
        // Maps 0..255 onto 0..1: 255 gives 1.0 and 51 gives 0.2.
        if (s->Read(&n, 1)) value.Float = n / 255.0f;
        break;
      }
      case ptColor: {
        uint8_t rgba[4];
        if (s->Read(rgba, 4)) {
          for (int k = 0; k < 4; ++k) value.Floats[k] = rgba[k] / 255.0f;
        }
        break;
      }
      case ptBinary: {
        const uint32_t offset = s->BlockOffset + s->Position;
        int32_t size = 0;
        if (!s->Read(&size, 4) || size <= 0) break;
        // Testing the claimed size before allocating means it can never ask for more memory than
        // the stream has bytes.
        if (static_cast<uint32_t>(size) > s->Remaining()) {
          Fail(offset, "the binary value of %s.%s claims %d bytes but only %u remain in its stream",
               component->ClassName(), p->Name, size, s->Remaining());
          return;
        }
        uint8_t* bytes = NewProjectBytes(static_cast<size_t>(size));
        s->Read(bytes, static_cast<uint32_t>(size));
        value.Binary = {size, bytes};
        break;
      }
      case ptFloat:
      case ptInteger:
      case ptRect:
      case ptVector3:
      case ptByte:
      case ptBoolean: {
        TPropValue read = value;
        if (s->Read(&read, static_cast<uint32_t>(PropertyTypeWidth(p->PropertyType)))) value = read;
        break;
      }
      default:
        Fail(MainOffset(), "%s.%s has property type %u, which project data cannot hold",
             component->ClassName(), p->Name, p->PropertyType);
        return;
    }
  }
  SetProperty(component, p, value);
  // A reference is null until EndRead; it counts as stored when it names a RefId.
  const bool pendingReference = p->PropertyType == ptComponentRef && !PendingRefs.empty() &&
                                PendingRefs.back().Field == GetPropertyAddress(component, p, 0);
  // A stored RefId of 0 adds no entry, and back() may then belong to an earlier property;
  // comparing the field address tells the two apart.
  if (!pendingReference && !IsStoredValue(p, value)) ++StoredDefaults;
}

void TPelBinaryReader::EndRead() {
  // Resolving waits for the whole tree, so a reference may name a component stored after it.
  for (const TPendingRef& ref : PendingRefs) {
    auto it = RefTable.find(ref.RefId);
    if (it == RefTable.end()) {
      Fail(ref.BlockOffset, "a reference names RefId %d, which no component carries", ref.RefId);
      return;
    }
    *ref.Field = it->second;
  }
  PendingRefs.clear();
  if (!KeepRefIds) {
    // RefTable holds the positive ids only; ReadChecked has already cleared the negative ones.
    for (auto& entry : RefTable) entry.second->RefId = 0;
  }
  RefTable.clear();
}

TPelComponent* ReadProjectBlock(const uint8_t* block, size_t size, std::string* error, bool keepRefIds) {
  // Checked before the cast below, which would wrap: 4 GiB plus 100 bytes would pass as 100.
  if (size > 0x7FFFFFFFu) {
    if (error) *error = "byte 0: the block is more than 2 GiB long";
    return nullptr;
  }
  std::unique_ptr<TPelInputStream> stream(TPelInputStream::OpenMemory(block, static_cast<uint32_t>(size)));
  TPelBinaryReader reader(stream.get());
  reader.KeepRefIds = keepRefIds;
  TPelComponent* root = reader.Read();
  if (!root && error) *error = reader.Error();
  return root;
}

}  // namespace pel
