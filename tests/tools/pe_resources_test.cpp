// The PE resource writer on a small Windows executable made by the cross toolchain (data/tiny_player.*:
// a dialog, a named resource and an old resource 42), and on the real Windows player in the Windows build:
// the project read back by our own parser, the player's other resources kept, a second fuse replacing the
// first, damaged executables refused with a reason and never a crash; peltool fuse choosing by the player.

#include "tools/peltool/pe_resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

#include "framework/writer.h"
#include "platform/platform.h"
#include "tests/framework/test_classes.h"
#include "tests/support/temp_dir.h"
#include "tools/peltool/peltool.h"
#include "tools/peltool/text_format.h"

namespace pel {
namespace {

using Bytes = std::vector<uint8_t>;

// A file that can't be opened comes back as an empty vector rather than an error, so callers check
// the size or compare the contents.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  // Binary mode keeps Windows from turning each 0x0A byte into two bytes, which would shift every
  // offset in an executable.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian read without a bounds check: the caller must know that at + 1 lies inside the
// vector. The result is 32 bits wide so that U32 can shift the upper half by 16 without touching a
// sign bit.
uint32_t U16(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8);
}
uint32_t U32(const Bytes& b, size_t at) {
  return U16(b, at) | (U16(b, at + 2) << 16);
}
void SetU16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Writes the low half first: 0x900000 becomes the bytes 00 00 90 00.
void SetU32(Bytes& b, size_t at, uint32_t v) {
  SetU16(b, at, v & 0xFFFF);
  SetU16(b, at + 2, v >> 16);
}

// Where the fields of the fixture's headers are.
struct THeaders {
  // The initializers build on one another, so this declaration order matters. With the PE header
  // at 0x80, Optional is 0x98 (a 4-byte signature and a 20-byte file header later), and an
  // optional header of 0xF0 bytes puts Sections at 0x188.
  size_t Pe, Optional, Sections;
  // Reads without checks, so it must be given an intact file. The offsets are a snapshot and stay
  // usable on copies whose damage leaves the layout alone.
  explicit THeaders(const Bytes& b)
      : Pe(U32(b, 0x3C)), Optional(Pe + 24), Sections(Optional + U16(b, Pe + 20)) {}
  // Takes the bytes again because fusing changes the count while the offsets stay.
  uint32_t SectionCount(const Bytes& b) const { return U16(b, Pe + 6); }
  size_t Section(uint32_t i) const { return Sections + 40 * i; }
  // In a PE32+ optional header the data directories start at 112; resources are entry 2, and each
  // entry is 8 bytes (address, then size), hence 16.
  size_t ResourceDirectory() const { return Optional + 112 + 16; }
};

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Widens byte by byte, which is right for ASCII names only.
std::u16string Utf16(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

// Matches entries whose type and name are both numbers and returns the first one whatever its
// language, or null. The pointer leads into `all`, so it must not be used after that vector is
// filled again.
const TPeResource* Find(const std::vector<TPeResource>& all, uint32_t type, uint32_t name) {
  for (const TPeResource& r : all) {
    if (r.Type.Text.empty() && r.Type.Id == type && r.Name.Text.empty() && r.Name.Id == name) return &r;
  }
  return nullptr;
}

// Find stops at its first match; counting also exposes a second resource 42 left behind under
// another language.
int CountProjects(const std::vector<TPeResource>& all) {
  int n = 0;
  for (const TPeResource& r : all) n += (r.Type.Id == kResourceTypeRcData && r.Name.Id == 42) ? 1 : 0;
  return n;
}

// Reads the fixture anew for each test. The tests alter copies of player_ and keep the original
// for comparison.
class PeResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = ReadAll(PEL_TOOLS_TEST_DATA "/tiny_player.exe");
    // A missing fixture reads as empty and stops the test here, before its body runs. The minimum
    // size also covers the first 0x400 bytes that the scrambling test writes to.
    ASSERT_GT(player_.size(), 1024u) << "fixture " PEL_TOOLS_TEST_DATA "/tiny_player.exe";
  }

  // Fuses `project` into `file` and checks the headers around the section that now holds the resources.
  static void FuseAndCheck(Bytes& file, const Bytes& project) {
    std::string error;
    // A fatal failure leaves this helper only; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(SetProjectResource(file, project, &error)) << error;
    const THeaders h(file);
    const uint32_t count = h.SectionCount(file);
    const size_t last = h.Section(count - 1);
    // The name fills all 8 bytes of the header field, so there is no terminating zero and the
    // length has to be given.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[last]), 8), ".pelrsrc");
    const uint32_t sectionAlignment = U32(file, h.Optional + 32), fileAlignment = U32(file, h.Optional + 36);
    const uint32_t virtualSize = U32(file, last + 8), rva = U32(file, last + 12);
    const uint32_t rawSize = U32(file, last + 16), rawOffset = U32(file, last + 20);
    EXPECT_EQ(rva % sectionAlignment, 0u);
    // Address plus virtual size of the last section but one, so the file needs at least two
    // sections. With an alignment of 0x1000, an end at 0x7234 requires the new section at 0x8000:
    // no overlap and no hole.
    const uint32_t before = U32(file, h.Section(count - 2) + 12) + U32(file, h.Section(count - 2) + 8);
    EXPECT_EQ(rva, (before + sectionAlignment - 1) / sectionAlignment * sectionAlignment)
        << "right after the section before";
    EXPECT_EQ(rawOffset % fileAlignment, 0u);
    EXPECT_EQ(rawSize % fileAlignment, 0u);
    // The section's bytes follow the other sections'; only a symbol table may come after them.
    for (uint32_t i = 0; i + 1 < count; ++i) {
      EXPECT_LE(U32(file, h.Section(i) + 20) + U32(file, h.Section(i) + 16), rawOffset) << "section " << i;
    }
    // The file header's symbol table offset is zero when there is no table; then the new section
    // must reach exactly to the end of the file.
    const uint32_t symbols = U32(file, h.Pe + 12);
    EXPECT_EQ(symbols ? symbols : file.size(), rawOffset + rawSize)
        << "the symbol table, or the end of the file";
    EXPECT_EQ(U32(file, h.Optional + 56),
              (rva + virtualSize + sectionAlignment - 1) / sectionAlignment * sectionAlignment)
        << "SizeOfImage";
    EXPECT_EQ(U32(file, h.ResourceDirectory()), rva);
    EXPECT_EQ(U32(file, h.ResourceDirectory() + 4), virtualSize);
    // The checksum covers the header fields checked above too, so it matches only if it was
    // computed after they were set.
    EXPECT_EQ(U32(file, h.Optional + 64), PeChecksum(file));
  }

  Bytes player_;
};

TEST_F(PeResourcesTest, ReadsTheTreeTheToolchainWrote) {
  std::vector<TPeResource> all;
  std::string error;
  ASSERT_TRUE(ReadPeResources(player_, all, &error)) << error;
  ASSERT_EQ(all.size(), 3u);
  // The named type comes before the numbered ones, so it can be checked by position; the others
  // are looked up by number.
  EXPECT_EQ(all[0].Type.Text, Utf16("PELDATA"));
  EXPECT_EQ(all[0].Name.Text, Utf16("LOGO"));
  EXPECT_EQ(all[0].Data, Text("logo bytes"));
  const TPeResource* dialog = Find(all, 5, 100);
  ASSERT_NE(dialog, nullptr);
  // 0x409 is US English; the fusing test expects the same value afterwards.
  EXPECT_EQ(dialog->Language, 0x409u);
  EXPECT_EQ(dialog->Data.size(), 116u);
  ASSERT_NE(Find(all, 10, 42), nullptr);
  EXPECT_EQ(Find(all, 10, 42)->Data, Text("old project"));
  // The linker's checksum, computed the same way.
  EXPECT_EQ(PeChecksum(player_), U32(player_, THeaders(player_).Optional + 64));
}

TEST_F(PeResourcesTest, ProjectBecomesResource42BesideTheOthersAndASecondFuseReplacesIt) {
  std::vector<TPeResource> before;
  ASSERT_TRUE(ReadPeResources(player_, before, nullptr));
  const uint32_t sections = THeaders(player_).SectionCount(player_);

  Bytes fused = player_;
  FuseAndCheck(fused, Text("first project bytes"));
  // The old resource section stays where it was, and the rebuilt tree goes into one added section.
  EXPECT_EQ(THeaders(fused).SectionCount(fused), sections + 1);
  std::vector<TPeResource> after;
  std::string error;
  ASSERT_TRUE(ReadPeResources(fused, after, &error)) << error;
  EXPECT_EQ(CountProjects(after), 1) << "the old resource 42 is replaced, not kept beside";
  EXPECT_EQ(Find(after, 10, 42)->Data, Text("first project bytes"));
  // The project is stored language-neutral, while the dialog below keeps its own language.
  EXPECT_EQ(Find(after, 10, 42)->Language, 0u);
  ASSERT_NE(Find(after, 5, 100), nullptr);
  EXPECT_EQ(Find(after, 5, 100)->Data, Find(before, 5, 100)->Data);
  EXPECT_EQ(Find(after, 5, 100)->Language, 0x409u);
  EXPECT_EQ(after[0].Type.Text, Utf16("PELDATA")) << "named entries first, as the system's lookup expects";
  EXPECT_EQ(after[0].Data, Text("logo bytes"));
  // The sections the player had are untouched, their bytes too.
  const size_t firstRaw = U32(player_, THeaders(player_).Section(0) + 20);
  EXPECT_TRUE(std::equal(player_.begin() + static_cast<std::ptrdiff_t>(firstRaw), player_.end(),
                         fused.begin() + static_cast<std::ptrdiff_t>(firstRaw)));

  // Fusing the fused player replaces its section: no growth for a project of the same size.
  Bytes twice = fused;
  FuseAndCheck(twice, Text("other project bytes"));
  EXPECT_EQ(THeaders(twice).SectionCount(twice), sections + 1);
  // Both project texts are 19 bytes long, so the rebuilt section pads to the same size.
  EXPECT_EQ(twice.size(), fused.size());
  // `after` is reused without being cleared, so the count below also depends on the reader
  // replacing the old contents.
  ASSERT_TRUE(ReadPeResources(twice, after, &error)) << error;
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(Find(after, 10, 42)->Data, Text("other project bytes"));
  EXPECT_EQ(Find(after, 5, 100)->Data, Find(before, 5, 100)->Data);

  // A project larger than a file-alignment unit, then an empty one: the resource goes, the rest stays.
  Bytes big(5000);
  // Multiplying by 7 runs through all 256 byte values before repeating (index 37 gives 259, stored
  // as 3), so lost or shifted bytes show up in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  FuseAndCheck(twice, big);
  ASSERT_TRUE(ReadPeResources(twice, after, &error)) << error;
  EXPECT_EQ(Find(after, 10, 42)->Data, big);
  // An empty project means removal. FuseAndCheck isn't used here, so the checksum is compared
  // separately below.
  ASSERT_TRUE(SetProjectResource(twice, {}, &error)) << error;
  ASSERT_TRUE(ReadPeResources(twice, after, &error)) << error;
  EXPECT_EQ(CountProjects(after), 0);
  EXPECT_EQ(after.size(), before.size() - 1);
  EXPECT_EQ(U32(twice, THeaders(twice).Optional + 64), PeChecksum(twice));
  // Removing from a player without one changes nothing.
  const Bytes without = twice;
  // The result must be identical byte for byte, not merely hold the same resources.
  ASSERT_TRUE(SetProjectResource(twice, {}, &error)) << error;
  EXPECT_EQ(twice, without);
}

TEST_F(PeResourcesTest, DamagedExecutablesAreRefusedWithAReasonAndLeftAsTheyWere) {
  const THeaders h(player_);
  // Index 5 is the sixth section, which is why an expected message below says "section 6". The
  // assertion pins the index to this fixture.
  const size_t rsrc = h.Section(5);
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(&player_[rsrc]), 5), ".rsrc");
  // The resource tree starts at the beginning of the section's data, so offsets inside the tree
  // are added to this.
  const size_t root = U32(player_, rsrc + 20);
  struct Case {
    const char* name;
    // A std::function, since some of the lambdas capture the offsets computed above and others
    // capture nothing.
    std::function<void(Bytes&)> damage;
    const char* expect;
  };
  // Each case spoils one thing in an otherwise intact file, so that the check named by its message
  // is the one that refuses. A directory's entries start 16 bytes in, 8 bytes each. At root + 16
  // the high bit marks a name stored as text, here at offset 0xFFFF, beyond the tree; at root + 28
  // the missing high bit turns the second entry's subdirectory into a leaf. The offsets under root
  // fit this fixture's tree and must be revised if it is rebuilt differently.
  const Case cases[] = {
      {"no MZ", [](Bytes& b) { b[0] = 'X'; }, "not a Windows executable"},
      {"cut in the DOS header", [](Bytes& b) { b.resize(40); }, "not a Windows executable"},
      {"PE header beyond the file", [](Bytes& b) { SetU32(b, 0x3C, 0x7FFFFFF0); }, "no PE header"},
      {"PE signature", [&](Bytes& b) { b[h.Pe + 1] = 'X'; }, "no PE header"},
      {"cut in the optional header", [&](Bytes& b) { b.resize(h.Optional + 40); },
       "optional header runs past"},
      {"32-bit", [&](Bytes& b) { SetU16(b, h.Optional, 0x10B); }, "32-bit Windows executable"},
      {"unknown magic", [&](Bytes& b) { SetU16(b, h.Optional, 0x777); }, "not a PE32+ optional header"},
      {"file alignment", [&](Bytes& b) { SetU32(b, h.Optional + 36, 0x300); }, "alignment"},
      {"directories", [&](Bytes& b) { SetU32(b, h.Optional + 108, 2); }, "no entry for resources"},
      {"more directories than fit", [&](Bytes& b) { SetU32(b, h.Optional + 108, 1000); }, "data directories"},
      {"section count", [&](Bytes& b) { SetU16(b, h.Pe + 6, 0xFFFF); }, "section table runs past"},
      {"section beyond the file", [&](Bytes& b) { SetU32(b, rsrc + 16, 0x100000); }, "section 6 runs past"},
      {"resource directory in no section", [&](Bytes& b) { SetU32(b, h.ResourceDirectory(), 0x900000); },
       "in no section"},
      {"directory entry count", [&](Bytes& b) { SetU16(b, root + 14, 0xFFFF); }, "runs past the resource"},
      {"name outside", [&](Bytes& b) { SetU32(b, root + 16, 0x8000FFFF); }, "name lies outside"},
      {"a leaf where a directory belongs", [&](Bytes& b) { SetU32(b, root + 28, 0x58); },
       "not type, name, language deep"},
      {"data outside", [&](Bytes& b) { SetU32(b, root + 0xD8, 0x7FFFFFF0); }, "data lies outside the file"},
      {"no room for a section header", [&](Bytes& b) { b[h.Section(6) + 3] = 1; },
       "no room for another section"},
  };
  for (const Case& c : cases) {
    Bytes file = player_;
    c.damage(file);
    // Copied after the damage, so the last check shows that a refusal leaves its input exactly as
    // it was given.
    const Bytes damaged = file;
    std::string error;
    EXPECT_FALSE(SetProjectResource(file, Text("project"), &error)) << c.name;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(file, damaged) << c.name;
  }
}

// Any prefix of a fused player, and any byte of its headers and resource tree changed, is either refused
// with a reason or fused into a file whose resource 42 reads back; nothing is read out of bounds (the
// sanitizer build checks that).
TEST_F(PeResourcesTest, CutOrScrambledExecutablesNeverBreakTheWriter) {
  Bytes fused = player_;
  ASSERT_TRUE(SetProjectResource(fused, Text("project bytes"), nullptr));
  // Takes the file by value, so each trial starts from fresh bytes. It accepts two outcomes: a
  // refusal with a non-empty reason, or a success whose single resource 42 holds the new project.
  // The count is tested before Find's result is used, so that result can't be null.
  auto fuseOnce = [](Bytes file) {
    std::string error;
    if (!SetProjectResource(file, Text("new project"), &error)) return !error.empty();
    std::vector<TPeResource> all;
    return ReadPeResources(file, all, &error) && CountProjects(all) == 1 &&
           Find(all, 10, 42)->Data == Text("new project");
  };
  // Tries every length through the first 1100 bytes, where the headers are, then steps by 61
  // (1100, 1161, 1222). The odd step makes the later cuts fall at varying places within aligned
  // blocks.
  for (size_t length = 0; length < fused.size(); length += length < 1100 ? 1 : 61) {
    EXPECT_TRUE(fuseOnce(Bytes(fused.begin(), fused.begin() + static_cast<std::ptrdiff_t>(length))))
        << length;
  }
  const THeaders h(fused);
  // The last section is the one fusing added, so this is the tree in use, not the player's old
  // one.
  const size_t ourRoot = U32(fused, h.Section(h.SectionCount(fused) - 1) + 20);
  // A fixed seed gives the same sequence on every platform, so a failing byte can be reproduced.
  std::mt19937 random(20);
  for (int i = 0; i < 3000; ++i) {
    Bytes file = fused;
    // Odd rounds hit the first 1024 bytes of the file, even rounds the first 288 bytes of the
    // resource tree. The new value may equal the old one, which leaves a valid file and must pass
    // as well.
    const size_t at = (i % 2) ? random() % 0x400 : ourRoot + random() % 0x120;
    file[at] = static_cast<uint8_t>(random());
    EXPECT_TRUE(fuseOnce(file)) << "byte " << at;
  }
}

TEST_F(PeResourcesTest, PeltoolFuseChoosesByThePlayer) {
  // Declared first and so destroyed last, after the component tree built below.
  test::ScopedTestClasses classes;
  TTextError textError;
  std::unique_ptr<TPelComponent> root(
      BuildProjectTreeFromText(R"({"class": "TAllTypes", "I": 3})", {"test.json", ""}, textError));
  ASSERT_NE(root, nullptr) << textError.ToString();
  Bytes project;
  ASSERT_TRUE(TPelBinaryWriter().Write(root.get(), project, nullptr));
  const std::string dir = test::MakeTempDir("pel_fuse_");
  ASSERT_FALSE(dir.empty());
  WriteAll(dir + "/p.dat", project);
  WriteAll(dir + "/player.exe", player_);
  // The literal is split because a hex escape takes in every hex digit that follows: the E of ELF
  // would otherwise become part of the number.
  WriteAll(dir + "/elf", Text("\x7f"
                              "ELF pretend player"));

  std::ostringstream out, err;
  ASSERT_EQ(RunPeltool({"fuse", dir + "/p.dat", "-o", dir + "/game.exe", "--player", dir + "/player.exe"},
                       out, err),
            0)
      << err.str();
  Bytes game = ReadAll(dir + "/game.exe");
  std::vector<TPeResource> all;
  ASSERT_TRUE(ReadPeResources(game, all, nullptr));
  EXPECT_EQ(Find(all, 10, 42)->Data, project);
  Bytes appended;
  // Equal sizes mean that nothing is appended behind the executable.
  EXPECT_EQ(SizeWithoutPayload(game), game.size()) << "a Windows player gets no payload besides";

  // --append: the payload, and no resource 42 left to win over it; fusing the result again by resource
  // takes the payload away.
  ASSERT_EQ(RunPeltool({"fuse", dir + "/p.dat", "-o", dir + "/appended.exe", "--player", dir + "/game.exe",
                        "--append"},
                       out, err),
            0)
      << err.str();
  ASSERT_TRUE(ReadPayloadFromFile(dir + "/appended.exe", appended));
  EXPECT_EQ(appended, project);
  Bytes appendedExe = ReadAll(dir + "/appended.exe");
  // Cuts the payload off so that the resource reader sees the executable alone.
  appendedExe.resize(SizeWithoutPayload(appendedExe));
  ASSERT_TRUE(ReadPeResources(appendedExe, all, nullptr));
  // The input, game.exe, did carry a resource 42, so zero shows that appending removed it.
  EXPECT_EQ(CountProjects(all), 0);
  EXPECT_NE(Find(all, 5, 100), nullptr);
  ASSERT_EQ(RunPeltool({"fuse", dir + "/p.dat", "-o", dir + "/again.exe", "--player", dir + "/appended.exe"},
                       out, err),
            0)
      << err.str();
  // False here means that no payload was found, although the input player had one.
  EXPECT_FALSE(ReadPayloadFromFile(dir + "/again.exe", appended));
  ASSERT_TRUE(ReadPeResources(ReadAll(dir + "/again.exe"), all, nullptr));
  EXPECT_EQ(Find(all, 10, 42)->Data, project);

  // Any other player gets the payload, as before.
  ASSERT_EQ(RunPeltool({"fuse", dir + "/p.dat", "-o", dir + "/game", "--player", dir + "/elf"}, out, err), 0)
      << err.str();
  ASSERT_TRUE(ReadPayloadFromFile(dir + "/game", appended));
  EXPECT_EQ(appended, project);

  // A damaged Windows player is an error naming it, and nothing is written.
  Bytes broken = player_;
  // Spoils the PE signature but keeps the MZ at the start, so the file still counts as a Windows
  // player and is refused instead of getting a payload like the ELF one.
  broken[THeaders(broken).Pe] = 'X';
  WriteAll(dir + "/broken.exe", broken);
  // A separate stream, so that messages from the earlier runs can't satisfy the search.
  std::ostringstream brokenErr;
  EXPECT_EQ(RunPeltool({"fuse", dir + "/p.dat", "-o", dir + "/bad.exe", "--player", dir + "/broken.exe"}, out,
                       brokenErr),
            1);
  EXPECT_NE(brokenErr.str().find("peltool: fuse: " + dir + "/broken.exe: damaged Windows executable"),
            std::string::npos)
      << brokenErr.str();
  EXPECT_FALSE(std::filesystem::exists(dir + "/bad.exe"));
  // No half-written output may stay behind under the temporary name either.
  EXPECT_FALSE(std::filesystem::exists(dir + "/bad.exe.part"));
  std::ostringstream missingErr;
  EXPECT_EQ(RunPeltool({"fuse", dir + "/p.dat", "-o", dir + "/bad.exe", "--player", dir + "/none"}, out,
                       missingErr),
            1);
  EXPECT_NE(missingErr.str().find("cannot read the player " + dir + "/none"), std::string::npos);
  // Reached only when no assertion above was fatal; after such a failure the folder stays and can
  // be inspected.
  std::filesystem::remove_all(dir);
}

#ifdef PEL_TEST_WINDOWS_PLAYER
// A resource stored under a name rather than a number (the player's dialog template).
const TPeResource* FindNamed(const std::vector<TPeResource>& all, uint32_t type, const std::u16string& name) {
  for (const TPeResource& r : all) {
    if (r.Type.Text.empty() && r.Type.Id == type && r.Name.Text == name) return &r;
  }
  return nullptr;
}

// The Windows player itself: its options dialog template survives fusing, and a second fuse replaces.
TEST_F(PeResourcesTest, TheWindowsPlayerKeepsItsDialogTemplate) {
  Bytes player = ReadAll(PEL_TEST_WINDOWS_PLAYER);
  ASSERT_FALSE(player.empty()) << PEL_TEST_WINDOWS_PLAYER;
  // Two vectors, because `dialog` points into `before` and is still needed after the fused player
  // has been read.
  std::vector<TPeResource> before, after;
  std::string error;
  ASSERT_TRUE(ReadPeResources(player, before, &error)) << error;
  const TPeResource* dialog = FindNamed(before, 5, u"IDDLG_OPTIONSDIALOG");
  ASSERT_NE(dialog, nullptr) << "the options dialog template";
  FuseAndCheck(player, Text("project bytes"));
  const size_t once = player.size();
  // Same length as the first project, so the size must not change; the capitals tell which of the
  // two was stored.
  FuseAndCheck(player, Text("project BYTES"));
  EXPECT_EQ(player.size(), once);
  ASSERT_TRUE(ReadPeResources(player, after, &error)) << error;
  // One more resource only if the player had no project of its own; otherwise the old one is
  // replaced and the count stays.
  EXPECT_EQ(after.size(), before.size() + (Find(before, 10, 42) ? 0 : 1));
  ASSERT_NE(FindNamed(after, 5, u"IDDLG_OPTIONSDIALOG"), nullptr);
  EXPECT_EQ(FindNamed(after, 5, u"IDDLG_OPTIONSDIALOG")->Data, dialog->Data);
  EXPECT_EQ(Find(after, 10, 42)->Data, Text("project BYTES"));
}
#endif

}  // namespace
}  // namespace pel
