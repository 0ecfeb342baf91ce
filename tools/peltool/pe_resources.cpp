// Sections: little-endian access and the header layout; reading the resource tree; writing a resource
// section; replacing the project resource; the checksum.

#include "tools/peltool/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pel {
namespace {

// --- little-endian access and the header layout ----------------------------------------------------------

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  // The accessors do no range check; callers test the range with Fits or rely on ParseLayout. The
  // low byte comes first: 64 86 reads as 0x8664.
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // Each byte is widened to unsigned before the shift; a top byte of 0x80 or more would otherwise
  // be shifted into the sign bit of an int.
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t value) {
  // Keeps the low 16 bits of the value and drops the rest without notice.
  b[at] = static_cast<uint8_t>(value);
  b[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Whether `length` bytes at `offset` lie inside a buffer of `size` bytes, without overflowing.
bool Fits(uint64_t size, uint64_t offset, uint64_t length) {
  // The first test keeps the subtraction from wrapping, and offset + length is never formed. With
  // size 100 and offset 90, a length of 10 fits and 11 does not.
  return offset <= size && length <= size - offset;
}

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  // Rounds up to a multiple: 0x1234 with alignment 0x200 gives 0x1400, and an aligned value stays
  // as it is. The alignment must not be zero. The 64-bit arithmetic keeps 32-bit inputs from
  // wrapping.
  return (value + alignment - 1) / alignment * alignment;
}

bool IsPowerOfTwo(uint32_t value) {
  // Clearing the lowest set bit leaves zero when there was just one: 0x200 & 0x1FF is 0, while
  // 0x300 & 0x2FF is 0x200. Refusing zero also protects the division in AlignUp.
  return value != 0 && (value & (value - 1)) == 0;
}

// Offsets in the PE32+ optional header.
constexpr size_t kOptSizeOfInitializedData = 8;
constexpr size_t kOptSectionAlignment = 32;
constexpr size_t kOptFileAlignment = 36;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptSizeOfHeaders = 60;
constexpr size_t kOptCheckSum = 64;
constexpr size_t kOptNumberOfRvaAndSizes = 108;
constexpr size_t kOptDataDirectories = 112;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr int kResourceDirectory = 2;
constexpr int kCertificateDirectory = 4;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kSectionInitializedReadable = 0x40000040;  // initialised data, readable

// A section has two places: RawOffset and RawSize in the file, VirtualAddress and VirtualSize in
// the loaded image. Code that mixes the two goes through RvaToOffset or does the same subtraction.
struct TSection {
  size_t Header = 0;  // file offset of its header
  uint32_t VirtualSize = 0;
  uint32_t VirtualAddress = 0;
  uint32_t RawSize = 0;
  uint32_t RawOffset = 0;

  // A virtual size of zero means that the file size counts in memory too.
  uint32_t MappedSize() const { return VirtualSize ? VirtualSize : RawSize; }
};

// The headers as ParseLayout found them. Optional and SectionTable stay usable while the file is
// edited, because bytes are inserted and erased only behind the headers. Sections must be kept in
// step by hand: RemoveOldSectionAndSignature drops its entry, AddResourceSection does not append
// one.
struct TPeLayout {
  size_t Optional = 0;  // file offset of the optional header
  size_t SectionTable = 0;
  uint32_t SectionAlignment = 0;
  uint32_t FileAlignment = 0;
  uint32_t SizeOfHeaders = 0;
  uint32_t DirectoryCount = 0;
  std::vector<TSection> Sections;

  // Each entry is 8 bytes, a 32-bit location and a 32-bit size, so resources (2) lie at Optional +
  // 128 and the certificate (4) at Optional + 144. This is arithmetic only; ask HasDirectory
  // before reading there.
  size_t Directory(int index) const {
    return Optional + kOptDataDirectories + 8 * static_cast<size_t>(index);
  }
  // The cast turns a negative index into a huge number, which is refused as well.
  bool HasDirectory(int index) const { return static_cast<uint32_t>(index) < DirectoryCount; }
};

// Returns false so that a caller can report and leave in one statement. A null error is allowed
// and drops the text, as PeChecksum does.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Reads and checks the headers; every offset and size the rest of this file uses has been checked here.
bool ParseLayout(const std::vector<uint8_t>& file, TPeLayout& pe, std::string* error) {
  // The 64 bytes cover the MZ header up to and including the 4-byte field at 0x3C, which is read
  // next.
  if (!LooksLikeWindowsExecutable(file) || file.size() < 64)
    return Fail(error, "not a Windows executable (no MZ header)");
  const uint32_t peOffset = Get32(file, 0x3C);
  // 24 bytes are the 4-byte signature and the 20-byte COFF file header, which holds the section
  // count and the optional header's size.
  if (!Fits(file.size(), peOffset, 24) || std::memcmp(&file[peOffset], "PE\0\0", 4) != 0)
    return Fail(error, "damaged Windows executable: no PE header where the MZ header points");
  const uint16_t sectionCount = Get16(file, peOffset + 6);
  const uint16_t optionalSize = Get16(file, peOffset + 20);
  pe.Optional = peOffset + 24;
  // Two bytes are enough to read the magic; the rest of the length is checked once the kind of
  // header is known.
  if (optionalSize < 2 || !Fits(file.size(), pe.Optional, optionalSize))
    return Fail(error, "damaged Windows executable: the optional header runs past the end of the file");
  const uint16_t magic = Get16(file, pe.Optional);
  if (magic == kMagicPe32) return Fail(error, "a 32-bit Windows executable; the player is a 64-bit one");
  // The fixed fields end where the data directories start, at 112, so this length check covers all
  // the fields read below.
  if (magic != kMagicPe32Plus || optionalSize < kOptDataDirectories)
    return Fail(error, "damaged Windows executable: not a PE32+ optional header");
  pe.SectionAlignment = Get32(file, pe.Optional + kOptSectionAlignment);
  pe.FileAlignment = Get32(file, pe.Optional + kOptFileAlignment);
  pe.SizeOfHeaders = Get32(file, pe.Optional + kOptSizeOfHeaders);
  pe.DirectoryCount = Get32(file, pe.Optional + kOptNumberOfRvaAndSizes);
  // Files align their sections to at most 64 KiB; more would pad the fused file by as much.
  if (!IsPowerOfTwo(pe.FileAlignment) || !IsPowerOfTwo(pe.SectionAlignment) || pe.FileAlignment > 0x10000 ||
      pe.SectionAlignment < pe.FileAlignment)
    return Fail(error, "damaged Windows executable: impossible section or file alignment");
  // Dividing the space avoids multiplying an unchecked count. An optional header of 240 bytes has
  // room for (240 - 112) / 8 = 16 directories.
  if (pe.DirectoryCount > (optionalSize - kOptDataDirectories) / 8)
    return Fail(error, "damaged Windows executable: more data directories than its optional header holds");
  // From here on the resource entry can be read and written without asking HasDirectory again.
  if (!pe.HasDirectory(kResourceDirectory))
    return Fail(error, "the executable's header has no entry for resources");
  pe.SectionTable = pe.Optional + optionalSize;
  if (!Fits(file.size(), pe.SectionTable, kSectionHeaderSize * sectionCount))
    return Fail(error, "damaged Windows executable: the section table runs past the end of the file");
  for (uint16_t i = 0; i < sectionCount; ++i) {
    TSection s;
    s.Header = pe.SectionTable + kSectionHeaderSize * i;
    s.VirtualSize = Get32(file, s.Header + 8);
    s.VirtualAddress = Get32(file, s.Header + 12);
    s.RawSize = Get32(file, s.Header + 16);
    s.RawOffset = Get32(file, s.Header + 20);
    // A section without file bytes, such as uninitialised data, may carry an arbitrary offset, so
    // only sections with bytes are checked. Later code skips the offset of empty ones for the same
    // reason.
    if (s.RawSize && !Fits(file.size(), s.RawOffset, s.RawSize))
      return Fail(error, "damaged Windows executable: section " + std::to_string(i + 1) +
                             " runs past the end of the file");
    pe.Sections.push_back(s);
  }
  return true;
}

// The file offset of `length` bytes at the address `rva` of the loaded image, when a section holds all of
// them in the file.
bool RvaToOffset(const TPeLayout& pe, uint32_t rva, uint32_t length, size_t& offset) {
  // The first section that holds the whole range wins; a range that crosses into the next section
  // is not found. The address comparison comes before the subtraction, which would wrap for a
  // lower address.
  for (const TSection& s : pe.Sections) {
    // The image holds a section's file bytes only up to its size in memory.
    if (rva >= s.VirtualAddress &&
        Fits(std::min(s.RawSize, s.MappedSize()), rva - s.VirtualAddress, length)) {
      // For a section at address 0x3000 with file offset 0x1800, the address 0x3010 gives 0x1810.
      offset = s.RawOffset + static_cast<size_t>(rva - s.VirtualAddress);
      return true;
    }
  }
  return false;
}

bool IsOurSection(const std::vector<uint8_t>& file, const TSection& s) {
  // A section header starts with its name. The comparison covers the same bytes AddResourceSection
  // copies there, so it recognises what this writer produced.
  return std::memcmp(&file[s.Header], kProjectSectionName, sizeof kProjectSectionName) == 0;
}

// --- reading the resource tree ---------------------------------------------------------------------------

// Walks the three levels (type, name, language) of the tree. Offsets inside the tree count from its root
// and must stay within the section that holds the root; the data may lie in any section.
class TResourceTreeReader {
 public:
  // `span` is the number of file bytes from the root to the end of its section, the limit for each
  // offset inside the tree. The file and layout are held by reference and must outlive the reader.
  TResourceTreeReader(const std::vector<uint8_t>& file, const TPeLayout& pe, size_t root, size_t span)
      : file_(file), pe_(pe), root_(root), span_(span) {}

  bool Read(std::vector<TPeResource>& out, std::string* error) {
    // One record is reused for the whole walk: each level overwrites its own part of the path, and
    // ReadLeaf copies the finished record to the output.
    TPeResource path;
    return ReadDirectory(0, 0, path, out, error);
  }

 private:
  // Each directory and leaf is visited once per path to it; a tree whose levels share one huge directory
  // would otherwise multiply the work without bound.
  static constexpr size_t kMostResources = 1 << 16;

  bool Damaged(std::string* error, const std::string& why) const {
    return Fail(error, "damaged resources in the Windows executable: " + why);
  }

  bool ReadKey(uint32_t field, TPeResourceKey& key, std::string* error) const {
    key = {};
    // The high bit tells the two kinds of key apart: 0x0000000A is the number 10, while 0x80000120
    // points to a text at offset 0x120 of the tree.
    if (!(field & 0x80000000u)) {
      key.Id = field;
      return true;
    }
    const size_t at = field & 0x7FFFFFFFu;
    if (!Fits(span_, at, 2)) return Damaged(error, "a name lies outside the resource section");
    // The text is a 16-bit count followed by that many UTF-16 units, with no terminator.
    const size_t length = Get16(file_, root_ + at);
    if (!Fits(span_, at + 2, 2 * length)) return Damaged(error, "a name runs past the resource section");
    for (size_t i = 0; i < length; ++i)
      key.Text.push_back(static_cast<char16_t>(Get16(file_, root_ + at + 2 + 2 * i)));
    // An empty Text marks a numbered key throughout this code, so an empty name would be mistaken
    // for number 0.
    if (key.Text.empty()) return Damaged(error, "an empty name");
    return true;
  }

  bool ReadLeaf(size_t at, TPeResource& path, std::vector<TPeResource>& out, std::string* error) {
    if (!Fits(span_, at, 16)) return Damaged(error, "a data entry lies outside the resource section");
    const uint32_t rva = Get32(file_, root_ + at);
    const uint32_t size = Get32(file_, root_ + at + 4);
    size_t offset = 0;
    // Unlike the other offsets in the tree, this one is an address in the image and has to be
    // translated through the section list.
    if (!RvaToOffset(pe_, rva, size, offset))
      return Damaged(error, "a resource's data lies outside the file");
    // Several leaves may point to the same data, and each gets its own copy. Limiting the sum to
    // the file's size, before copying, bounds the memory this takes.
    totalBytes_ += size;
    if (out.size() >= kMostResources || totalBytes_ > file_.size())
      return Damaged(error, "more resources than the file can hold");
    path.CodePage = Get32(file_, root_ + at + 8);
    path.Data.assign(file_.begin() + static_cast<std::ptrdiff_t>(offset),
                     file_.begin() + static_cast<std::ptrdiff_t>(offset + size));
    out.push_back(path);
    return true;
  }

  bool ReadDirectory(size_t at, int depth, TPeResource& path, std::vector<TPeResource>& out,
                     std::string* error) {
    if (!Fits(span_, at, 16)) return Damaged(error, "a directory lies outside the resource section");
    // A directory has a 16-byte header with the number of named entries at 12 and of numbered ones
    // at 14; the 8-byte entries follow. The two kinds are read alike, since ReadKey tells them
    // apart.
    const size_t count = static_cast<size_t>(Get16(file_, root_ + at + 12)) + Get16(file_, root_ + at + 14);
    if (!Fits(span_, at + 16, 8 * count)) return Damaged(error, "a directory runs past the resource section");
    for (size_t i = 0; i < count; ++i) {
      const size_t entry = root_ + at + 16 + 8 * i;
      TPeResourceKey key;
      if (!ReadKey(Get32(file_, entry), key, error)) return false;
      const uint32_t target = Get32(file_, entry + 4);
      const bool isDirectory = (target & 0x80000000u) != 0;
      // The high bit of the target marks a subdirectory. Levels 0 and 1 must have it and level 2
      // must not, which also ends the recursion after three levels when an entry points back to
      // its own directory.
      if (isDirectory != (depth < 2)) return Damaged(error, "the tree is not type, name, language deep");
      // Counts entries over the whole walk, not per directory, and stops after 4 * 65536 = 262144.
      if (++visits_ > kMostResources * 4) return Damaged(error, "more resources than the file can hold");
      if (depth == 0) path.Type = key;
      if (depth == 1) path.Name = key;
      if (depth == 2) {
        if (!key.Text.empty()) return Damaged(error, "a language given by name");
        path.Language = key.Id;
        // The high bit is known to be clear here, so the target is already the offset of the data
        // entry.
        if (!ReadLeaf(target, path, out, error)) return false;
      } else if (!ReadDirectory(target & 0x7FFFFFFFu, depth + 1, path, out, error)) {
        return false;
      }
    }
    return true;
  }

  const std::vector<uint8_t>& file_;
  const TPeLayout& pe_;
  size_t root_;
  size_t span_;
  size_t visits_ = 0;
  uint64_t totalBytes_ = 0;
};

bool ReadResources(const std::vector<uint8_t>& file, const TPeLayout& pe, std::vector<TPeResource>& out,
                   std::string* error) {
  out.clear();
  const uint32_t rva = Get32(file, pe.Directory(kResourceDirectory));
  // No resource directory at all is valid: the result is an empty list and success.
  if (rva == 0) return true;
  for (const TSection& s : pe.Sections) {
    // Only bytes that are both in the file and mapped count, the same rule as in RvaToOffset.
    const uint32_t inFile = std::min(s.RawSize, s.MappedSize());
    if (rva >= s.VirtualAddress && rva - s.VirtualAddress < inFile) {
      const size_t root = s.RawOffset + static_cast<size_t>(rva - s.VirtualAddress);
      return TResourceTreeReader(file, pe, root, inFile - (rva - s.VirtualAddress)).Read(out, error);
    }
  }
  return Fail(error, "damaged resources in the Windows executable: the resource directory is in no section");
}

// --- writing a resource section --------------------------------------------------------------------------

// The order the system's lookup expects: named entries first, by their text, then numbered ones by number.
bool KeyLess(const TPeResourceKey& a, const TPeResourceKey& b) {
  // Exactly one of the two has a text here, and it sorts first.
  if (a.Text.empty() != b.Text.empty()) return !a.Text.empty();
  return a.Text.empty() ? a.Id < b.Id : a.Text < b.Text;
}

// Compares type, then name, then language, so equal types and equal names within a type end up
// next to each other. The duplicate removal and Group both depend on that.
bool ResourceLess(const TPeResource& a, const TPeResource& b) {
  if (!(a.Type == b.Type)) return KeyLess(a.Type, b.Type);
  if (!(a.Name == b.Name)) return KeyLess(a.Name, b.Name);
  return a.Language < b.Language;
}

// Lays the tree out as directories (root, then every type's names, then every name's languages), data
// entries, name texts and the data, each piece 8-byte aligned; data entries hold addresses of the image,
// so the section's address `sectionRva` goes in.
class TResourceSectionWriter {
 public:
  explicit TResourceSectionWriter(std::vector<TPeResource> resources) : leaves_(std::move(resources)) {
    // The stable sort keeps leaves with equal keys in the order they were given, which decides
    // which one counts as the first below.
    std::stable_sort(leaves_.begin(), leaves_.end(), ResourceLess);
    // A second leaf at the same type, name and language could never be found: keep the first.
    leaves_.erase(std::unique(leaves_.begin(), leaves_.end(),
                              [](const TPeResource& a, const TPeResource& b) {
                                return a.Type == b.Type && a.Name == b.Name && a.Language == b.Language;
                              }),
                  leaves_.end());
  }

  // Works in two passes: the first gives each piece its offset, the second writes them, because
  // directories refer to pieces that lie further on. Call it once per writer: Group appends to
  // types_, and the result is moved out.
  std::vector<uint8_t> Write(uint32_t sectionRva) {
    Group();
    // A directory takes 16 bytes plus 8 per entry. With a single numbered leaf the root is at 0,
    // its type's directory at 24, its name's at 48, the data entry at 72 and the data at 88.
    size_t at = 16 + 8 * types_.size();
    for (TType& t : types_) {
      t.Offset = at;
      at += 16 + 8 * t.Names.size();
    }
    for (TType& t : types_) {
      for (TName& n : t.Names) {
        n.Offset = at;
        at += 16 + 8 * (n.Last - n.First);
      }
    }
    const size_t dataEntries = at;
    at += 16 * leaves_.size();
    for (TType& t : types_) {
      // Texts are packed without padding. Each has an even length and the first starts at a
      // multiple of 8, so the 16-bit units stay aligned.
      at = PlaceText(t.Key, at, t.TextOffset);
      for (TName& n : t.Names) at = PlaceText(n.Key, at, n.TextOffset);
    }
    std::vector<size_t> dataOffsets;
    for (const TPeResource& r : leaves_) {
      at = AlignUp(at, 8);
      dataOffsets.push_back(at);
      at += r.Data.size();
    }
    // The zero fill supplies the header fields that are not written later, and the padding between
    // pieces.
    out_.assign(AlignUp(at, 8), 0);

    // Targets with the high bit set lead to another directory; those of the language level below
    // leave it clear and lead to a data entry.
    WriteDirectory(0, types_.size(), [&](size_t i) {
      return Entry{KeyField(types_[i].Key, types_[i].TextOffset), 0x80000000u | types_[i].Offset};
    });
    for (const TType& t : types_) {
      WriteDirectory(t.Offset, t.Names.size(), [&](size_t i) {
        return Entry{KeyField(t.Names[i].Key, t.Names[i].TextOffset), 0x80000000u | t.Names[i].Offset};
      });
      for (const TName& n : t.Names) {
        WriteDirectory(n.Offset, n.Last - n.First, [&](size_t i) {
          // Data entries stand in the order of leaves_, so a leaf's index gives the place of its
          // entry.
          return Entry{leaves_[n.First + i].Language, dataEntries + 16 * (n.First + i)};
        });
      }
    }
    for (const TType& t : types_) {
      WriteText(t.Key, t.TextOffset);
      for (const TName& n : t.Names) WriteText(n.Key, n.TextOffset);
    }
    for (size_t leaf = 0; leaf < leaves_.size(); ++leaf) {
      const TPeResource& r = leaves_[leaf];
      const size_t entry = dataEntries + 16 * leaf;
      // Data entries need an address in the image, so the section's address is added; the
      // directories above use plain offsets from the start of the section.
      Put32(out_, entry, sectionRva + static_cast<uint32_t>(dataOffsets[leaf]));
      Put32(out_, entry + 4, static_cast<uint32_t>(r.Data.size()));
      Put32(out_, entry + 8, r.CodePage);
      std::copy(r.Data.begin(), r.Data.end(), out_.begin() + static_cast<std::ptrdiff_t>(dataOffsets[leaf]));
    }
    // The explicit move is needed because a member is not moved implicitly on return; without it
    // the whole section would be copied.
    return std::move(out_);
  }

 private:
  struct TName {
    TPeResourceKey Key;
    // A half-open range of indexes into leaves_: First is included, Last is not.
    size_t First = 0, Last = 0;  // its leaves
    size_t Offset = 0, TextOffset = 0;
  };
  struct TType {
    TPeResourceKey Key;
    std::vector<TName> Names;
    size_t Offset = 0, TextOffset = 0;
  };
  struct Entry {
    uint32_t Name;
    size_t Target;
  };

  // Turns the sorted leaves into runs of equal type and name by comparing each leaf with the last
  // group only. Unsorted leaves would give the same key several groups.
  void Group() {
    for (size_t i = 0; i < leaves_.size(); ++i) {
      // A new type starts with no names, so the next test opens a new name even when its key
      // equals the last one of the previous type.
      if (types_.empty() || !(types_.back().Key == leaves_[i].Type)) types_.push_back({leaves_[i].Type, {}});
      std::vector<TName>& names = types_.back().Names;
      if (names.empty() || !(names.back().Key == leaves_[i].Name)) names.push_back({leaves_[i].Name, i, i});
      names.back().Last = i + 1;
    }
  }

  static size_t PlaceText(const TPeResourceKey& key, size_t at, size_t& offset) {
    // A numbered key takes no space and leaves its offset unset; KeyField and WriteText make the
    // same test and never use it.
    if (key.Text.empty()) return at;
    offset = at;
    // A 16-bit count and two bytes per unit: a text of two units takes 6 bytes.
    return at + 2 + 2 * key.Text.size();
  }

  static uint32_t KeyField(const TPeResourceKey& key, size_t textOffset) {
    return key.Text.empty() ? key.Id : 0x80000000u | static_cast<uint32_t>(textOffset);
  }

  void WriteText(const TPeResourceKey& key, size_t offset) {
    if (key.Text.empty()) return;
    Put16(out_, offset, static_cast<uint32_t>(key.Text.size()));
    for (size_t i = 0; i < key.Text.size(); ++i) Put16(out_, offset + 2 + 2 * i, key.Text[i]);
  }

  template <typename EntryAt>
  void WriteDirectory(size_t offset, size_t count, EntryAt entryAt) {
    // The header stores the two counts apart, so `entryAt` is called twice for each entry and must
    // give the same answer both times. Named entries have to come first, which the sort in the
    // constructor ensures.
    size_t named = 0;
    for (size_t i = 0; i < count; ++i) named += (entryAt(i).Name & 0x80000000u) ? 1 : 0;
    Put16(out_, offset + 12, static_cast<uint32_t>(named));
    Put16(out_, offset + 14, static_cast<uint32_t>(count - named));
    for (size_t i = 0; i < count; ++i) {
      const Entry e = entryAt(i);
      Put32(out_, offset + 16 + 8 * i, e.Name);
      Put32(out_, offset + 20 + 8 * i, static_cast<uint32_t>(e.Target));
    }
  }

  std::vector<TPeResource> leaves_;
  std::vector<TType> types_;
  std::vector<uint8_t> out_;
};

// --- replacing the project resource ----------------------------------------------------------------------

bool IsProjectResource(const TPeResource& r) {
  // The language is not compared, so the project resource is matched in whatever language it was
  // stored.
  return r.Type.Text.empty() && r.Type.Id == kResourceTypeRcData && r.Name.Text.empty() &&
         r.Name.Id == kProjectResourceId;
}

// The end of the image in memory: where a new section goes.
uint64_t ImageEnd(const TPeLayout& pe) {
  // The headers are mapped too, so the search starts behind them. If the last section is at 0x5000
  // with 0x1234 bytes and the alignment is 0x1000, a new section goes to 0x7000.
  uint64_t end = AlignUp(pe.SizeOfHeaders, pe.SectionAlignment);
  for (const TSection& s : pe.Sections)
    end = std::max<uint64_t>(end, uint64_t{s.VirtualAddress} + s.MappedSize());
  return AlignUp(end, pe.SectionAlignment);
}

// Where the sections' file bytes end: after them a file may carry a symbol table and other bytes the
// system does not load (an overlay), which stay after the sections.
uint64_t SectionsEnd(const TPeLayout& pe) {
  // Starting from the headers gives a sensible end even when no section has bytes in the file.
  uint64_t end = pe.SizeOfHeaders;
  for (const TSection& s : pe.Sections) {
    if (s.RawSize) end = std::max<uint64_t>(end, uint64_t{s.RawOffset} + s.RawSize);
  }
  return end;
}

// Moves the bytes from `at` on by `shift` (inserting zeros, or erasing when negative), keeping the COFF
// symbol table's offset true when it lies there.
void ShiftOverlay(std::vector<uint8_t>& file, const TPeLayout& pe, size_t at, int64_t shift) {
  // The 20-byte COFF file header lies directly before the optional header; the file offset of its
  // symbol table is at 8.
  const size_t fileHeader = pe.Optional - 20;
  const uint32_t symbols = Get32(file, fileHeader + 8);
  if (shift > 0) {
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), static_cast<size_t>(shift), 0);
  } else {
    // `shift` is negative here, so the end is at plus its size: with `at` 0x1800 and a shift of
    // -0x400, the bytes up to 0x1C00 go. The caller makes sure that the file reaches that far.
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(at),
               file.begin() + static_cast<std::ptrdiff_t>(at - shift));
  }
  // An offset of zero means there is no symbol table and must stay zero.
  if (symbols >= at && symbols != 0) Put32(file, fileHeader + 8, static_cast<uint32_t>(symbols + shift));
}

// Drops the section an earlier fuse wrote (the last one, by its name) and a signature, which no longer
// matches once the file changes and sits at the end of the file.
void RemoveOldSectionAndSignature(std::vector<uint8_t>& file, TPeLayout& pe) {
  const size_t certificate = pe.Directory(kCertificateDirectory);
  if (pe.HasDirectory(kCertificateDirectory) && Get32(file, certificate + 4) != 0) {
    const uint32_t at = Get32(file, certificate);
    // This directory holds a file offset, not an address in the image. The bytes are cut only when
    // they end exactly at the end of the file; the entry is cleared in either case.
    if (uint64_t{at} + Get32(file, certificate + 4) == file.size()) file.resize(at);
    Put32(file, certificate, 0);
    Put32(file, certificate + 4, 0);
  }
  // Only the last section is considered. Removing one from the middle would mean moving the
  // headers and data behind it.
  if (pe.Sections.empty() || !IsOurSection(file, pe.Sections.back())) return;
  const TSection old = pe.Sections.back();
  // The slot must be all zeros again, or HasRoomForSectionHeader would refuse it for the new
  // section.
  std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(old.Header), kSectionHeaderSize, 0);
  // Dropped before SectionsEnd is asked, so that the answer covers the remaining sections only.
  // `old` is a copy for this reason.
  pe.Sections.pop_back();
  // Its bytes go too when they are the last section bytes of the file (as this writer puts them).
  if (old.RawSize && uint64_t{old.RawOffset} + old.RawSize <= file.size() && SectionsEnd(pe) <= old.RawOffset)
    ShiftOverlay(file, pe, old.RawOffset, -int64_t{old.RawSize});
  const size_t fileHeader = pe.Optional - 20;
  Put16(file, fileHeader + 2, static_cast<uint32_t>(pe.Sections.size()));
  const uint32_t initialized = Get32(file, pe.Optional + kOptSizeOfInitializedData);
  // The minimum keeps the total from wrapping below zero when the header states less than the
  // section's size.
  Put32(file, pe.Optional + kOptSizeOfInitializedData, initialized - std::min(initialized, old.RawSize));
}

bool HasRoomForSectionHeader(const std::vector<uint8_t>& file, const TPeLayout& pe) {
  const uint64_t at = pe.SectionTable + kSectionHeaderSize * pe.Sections.size();
  // The table may grow up to the end of the headers or the first section's bytes, whichever comes
  // first.
  uint64_t limit = pe.SizeOfHeaders;
  for (const TSection& s : pe.Sections) {
    if (s.RawSize) limit = std::min<uint64_t>(limit, s.RawOffset);
  }
  if (at + kSectionHeaderSize > limit || !Fits(file.size(), at, kSectionHeaderSize)) return false;
  // Bytes other than zero in the slot may be data that some tool put behind the table, so they are
  // not overwritten.
  return std::all_of(file.begin() + static_cast<std::ptrdiff_t>(at),
                     file.begin() + static_cast<std::ptrdiff_t>(at + kSectionHeaderSize),
                     [](uint8_t b) { return b == 0; });
}

bool AddResourceSection(std::vector<uint8_t>& file, TPeLayout& pe, std::vector<TPeResource> resources,
                        std::string* error) {
  const size_t directory = pe.Directory(kResourceDirectory);
  // With nothing left to store, the directory entry is cleared and the image size computed anew,
  // since an old section may just have been removed.
  if (resources.empty()) {
    Put32(file, directory, 0);
    Put32(file, directory + 4, 0);
    Put32(file, pe.Optional + kOptSizeOfImage, static_cast<uint32_t>(ImageEnd(pe)));
    return true;
  }
  if (!HasRoomForSectionHeader(file, pe))
    return Fail(error, "no room for another section header in the Windows executable's headers");
  // The address has to be known before the section is built, because its data entries contain it.
  const uint64_t rva = ImageEnd(pe);
  const uint64_t limit = std::numeric_limits<uint32_t>::max();
  if (rva > limit) return Fail(error, "the Windows executable's image is too large for another section");
  std::vector<uint8_t> section =
      TResourceSectionWriter(std::move(resources)).Write(static_cast<uint32_t>(rva));
  // The minimum keeps the insertion point inside the file when the headers claim more bytes than
  // there are.
  const uint64_t sectionsEnd = std::min<uint64_t>(SectionsEnd(pe), file.size());
  // If the sections end at 0x1A10, the alignment is 0x200 and the new section has 0x358 bytes, it
  // goes to 0x1C00 and takes 0x400, and what followed moves by 0x5F0.
  const uint64_t rawOffset = AlignUp(sectionsEnd, pe.FileAlignment);
  const uint64_t rawSize = AlignUp(section.size(), pe.FileAlignment);
  const uint64_t imageSize = AlignUp(rva + section.size(), pe.SectionAlignment);
  // The last check that can fail; the buffer is changed only after it.
  if (file.size() + (rawOffset - sectionsEnd) + rawSize > limit || imageSize > limit)
    return Fail(error, "the project is too large for a Windows executable");

  const size_t header = pe.SectionTable + kSectionHeaderSize * pe.Sections.size();
  std::copy(std::begin(kProjectSectionName), std::end(kProjectSectionName),
            file.begin() + static_cast<std::ptrdiff_t>(header));
  // The size in memory is exact, while the size in the file is padded to the file alignment.
  // Fields of the header not set here stay zero, as the slot was.
  Put32(file, header + 8, static_cast<uint32_t>(section.size()));
  Put32(file, header + 12, static_cast<uint32_t>(rva));
  Put32(file, header + 16, static_cast<uint32_t>(rawSize));
  Put32(file, header + 20, static_cast<uint32_t>(rawOffset));
  Put32(file, header + 36, kSectionInitializedReadable);
  const size_t fileHeader = pe.Optional - 20;
  Put16(file, fileHeader + 2, static_cast<uint32_t>(pe.Sections.size() + 1));
  const uint32_t initialized = Get32(file, pe.Optional + kOptSizeOfInitializedData);
  Put32(file, pe.Optional + kOptSizeOfInitializedData, initialized + static_cast<uint32_t>(rawSize));
  Put32(file, pe.Optional + kOptSizeOfImage, static_cast<uint32_t>(imageSize));
  Put32(file, directory, static_cast<uint32_t>(rva));
  Put32(file, directory + 4, static_cast<uint32_t>(section.size()));

  // Opens the gap for alignment padding and section in one step, moving any overlay behind it. The
  // header fields written above lie before the gap and keep their places.
  ShiftOverlay(file, pe, static_cast<size_t>(sectionsEnd),
               static_cast<int64_t>(rawOffset + rawSize - sectionsEnd));
  std::copy(section.begin(), section.end(), file.begin() + static_cast<std::ptrdiff_t>(rawOffset));
  return true;
}

// The checksum with the checksum field itself counted as zero: 16-bit words summed with the carry folded
// back in, plus the file's length.
uint32_t Checksum(const std::vector<uint8_t>& file, size_t checksumOffset) {
  auto byteAt = [&](size_t i) -> uint32_t {
    // Positions past the end count as zero too, which completes the last word of a file with an
    // odd length.
    if (i >= file.size() || (i >= checksumOffset && i < checksumOffset + 4)) return 0;
    return file[i];
  };
  uint64_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    sum += byteAt(i) | (byteAt(i + 1) << 8);
    // Folding on each step keeps the sum small: 0xFFFF + 2 is 0x10001, which becomes 2. The fold
    // after the loop takes in a carry the last step may have left.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

}  // namespace

bool LooksLikeWindowsExecutable(const std::vector<uint8_t>& file) {
  // Looks at the first two bytes only; ParseLayout does the full check.
  return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z';
}

bool ReadPeResources(const std::vector<uint8_t>& file, std::vector<TPeResource>& resources,
                     std::string* error) {
  TPeLayout pe;
  // The layout is used only if it parsed. After a failure in the tree, `resources` may hold the
  // entries read so far.
  return ParseLayout(file, pe, error) && ReadResources(file, pe, resources, error);
}

bool SetProjectResource(std::vector<uint8_t>& file, const std::vector<uint8_t>& project, std::string* error) {
  TPeLayout pe;
  std::vector<TPeResource> resources;
  // All resources are copied out before anything changes, so the old section can be dropped and a
  // new one built from the list. The original resource section stays in the file, but the
  // directory no longer points to it.
  if (!ParseLayout(file, pe, error) || !ReadResources(file, pe, resources, error)) return false;
  const size_t before = resources.size();
  resources.erase(std::remove_if(resources.begin(), resources.end(), IsProjectResource), resources.end());
  // An empty project asks for removal. With none stored, the file keeps every byte, including a
  // signature.
  if (project.empty() && resources.size() == before) return true;  // nothing to remove
  if (!project.empty()) {
    TPeResource entry;
    entry.Type.Id = kResourceTypeRcData;
    entry.Name.Id = kProjectResourceId;
    entry.Data = project;
    resources.push_back(std::move(entry));
  }
  // The edits go to a copy that is swapped in at the end, so on failure the caller's file is
  // unchanged.
  std::vector<uint8_t> out = file;
  RemoveOldSectionAndSignature(out, pe);
  if (!AddResourceSection(out, pe, std::move(resources), error)) return false;
  // Must come last, since the sum covers all other bytes of the file.
  Put32(out, pe.Optional + kOptCheckSum, Checksum(out, pe.Optional + kOptCheckSum));
  file.swap(out);
  return true;
}

uint32_t PeChecksum(const std::vector<uint8_t>& file) {
  TPeLayout pe;
  // Returns 0 when the headers cannot be parsed; the stored checksum is not consulted.
  return ParseLayout(file, pe, nullptr) ? Checksum(file, pe.Optional + kOptCheckSum) : 0;
}

}  // namespace pel
