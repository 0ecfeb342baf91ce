// Command-line switches, whole files with project-style names, the appended project payload, signals,
// native libraries and the fatal-error output.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/encoding.h"
#include "platform/platform.h"
#include "tests/support/temp_dir.h"
#include "tests/support/platform_only.h"

namespace pel {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for one test and removes it with its contents at the end. It must not be
// copied, as the first copy to go would delete the directory under the other.
class TempDir {
 public:
  TempDir() {
    path_ = test::MakeTempDir("pel_platform_");
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form reports a failed removal in ec instead of throwing, since an exception
    // leaving a destructor would end the program.
    fs::remove_all(path_, ec);
  }
  // Returns a temporary string, so a c_str() taken from it is good only until the end of the full
  // expression.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A missing file reads as an empty string, so a test that must tell the two apart has to check
// existence as well.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces an existing file. The stream closes on return, so the bytes are written out before the
// code under test opens the file.
void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

TEST(HasSwitch, OnlyWholeArgumentsAreSwitches) {
  struct Case {
    std::vector<const char*> argv;
    char letter;
    bool expected;
  };
  // A switch is exactly one '-' or '/' followed by the letter, in the same case. Hence
  // "/home/fred/game.dat" does not set 'f' although it starts with "/", and "-fw" is not read as
  // two switches.
  const Case cases[] = {
      {{"pelpak", "-f"}, 'f', true},
      {{"pelpak", "/f"}, 'f', true},
      {{"pelpak", "-w", "-f"}, 'w', true},
      {{"pelpak", "game.dat", "-s"}, 's', true},
      {{"pelpak", "-F"}, 'f', false},
      {{"pelpak", "/home/fred/game.dat"}, 'f', false},
      {{"pelpak", "C:/folder/game.exe"}, 'f', false},
      {{"pelpak", "./s/w/f"}, 'w', false},
      {{"pelpak", "-fw"}, 'f', false},
      {{"pelpak", "--frames", "10"}, 'f', false},
      {{"pelpak", "--f"}, 'f', false},
      {{"/f", "game.dat"}, 'f', false},  // the program's own name is not an argument
      {{"pelpak", ""}, 'f', false},
  };
  for (const Case& c : cases) {
    SetCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    std::string line;
    for (const char* a : c.argv) line += std::string(a) + " ";
    EXPECT_EQ(HasSwitch(c.letter), c.expected) << line << "letter " << c.letter;
  }
  // Also leaves an empty command line behind, so that the last case does not carry over into later
  // tests.
  SetCommandLine(0, nullptr);
  EXPECT_FALSE(HasSwitch('f'));
}

class Files : public ::testing::Test {
 protected:
  // The base directory is state of the whole process. TearDown resets it before dir_ is destroyed,
  // so it does not go on naming a deleted directory.
  void SetUp() override { SetBaseDirectory(dir_.Path()); }
  void TearDown() override { SetBaseDirectory(""); }
  TempDir dir_;
};

TEST_F(Files, BackslashesInProjectNamesAreDirectorySeparators) {
  fs::create_directory(dir_ / "saves");
  const std::string text = "level 3";
  // The last argument chooses between appending (true) and replacing (false).
  ASSERT_TRUE(WriteWholeFile("saves\\slot1.txt", text.data(), text.size(), false));
  EXPECT_EQ(Slurp(dir_ / "saves/slot1.txt"), text);
  std::vector<uint8_t> data;
  // Here the last argument says whether the name is taken relative to the base directory.
  ASSERT_TRUE(ReadWholeFile("saves\\slot1.txt", data, true));
  EXPECT_EQ(std::string(data.begin(), data.end()), text);
  // Neither a nor b exists: the name is only translated, not looked up.
  EXPECT_EQ(GetExeDirPath("a\\b\\c.dat"), dir_.Path() + "/a/b/c.dat");
}

TEST_F(Files, AppendAddsAtTheEndAndOtherwiseReplaces) {
  Spit(dir_ / "log.txt", "first ");
  ASSERT_TRUE(WriteWholeFile("log.txt", "second", 6, true));
  EXPECT_EQ(Slurp(dir_ / "log.txt"), "first second");
  ASSERT_TRUE(WriteWholeFile("log.txt", "new", 3, false));
  EXPECT_EQ(Slurp(dir_ / "log.txt"), "new");
  // Writing zero bytes still has to create the file.
  ASSERT_TRUE(WriteWholeFile("empty.txt", "", 0, false));
  EXPECT_TRUE(fs::exists(dir_ / "empty.txt"));
}

TEST_F(Files, FailuresLeaveTheOutputsAlone) {
  // Filled beforehand, so the comparison after the three failed reads shows that none of them
  // cleared or resized it.
  std::vector<uint8_t> data = {1, 2, 3};
  EXPECT_FALSE(ReadWholeFile("missing.bin", data, true));
  EXPECT_FALSE(ReadWholeFile((dir_ / "missing.bin").c_str(), data, false));
  EXPECT_FALSE(ReadWholeFile(".", data, true)) << "a directory is not a file";
  EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3}));
  // A missing parent directory makes the write fail; it is not created on the way.
  EXPECT_FALSE(WriteWholeFile("no_such_dir\\x.txt", "x", 1, false));
  EXPECT_FALSE(fs::exists(dir_ / "no_such_dir"));
}

TEST_F(Files, AbsoluteNamesAreReadAsTheyStand) {
  // The explicit length is needed because the data starts with a zero byte, at which a plain
  // literal would end as an empty string.
  Spit(dir_ / "abs.bin", std::string("\0\x01\xff", 3));
  std::vector<uint8_t> data;
  ASSERT_TRUE(ReadWholeFile((dir_ / "abs.bin").c_str(), data, false));
  EXPECT_EQ(data, (std::vector<uint8_t>{0, 1, 255}));
}

TEST(ExeDirectory, IsTheDirectoryOfTheRunningProgram) {
  PEL_LINUX_ONLY("the running program is read from /proc/self/exe");
  std::string dir = GetExeDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(fs::is_directory(dir));
  // Both sides are made canonical, so a symbolic link in the path does not make equal directories
  // look different.
  EXPECT_EQ(fs::canonical(dir), fs::canonical(fs::read_symlink("/proc/self/exe").parent_path()));
  // With an empty base directory, names are resolved against the program's own directory again.
  SetBaseDirectory("");
  EXPECT_EQ(GetExeDirPath("pelpak.dat"), dir + "pelpak.dat");
}

class Payload : public ::testing::Test {
 protected:
  TempDir dir_;
  // The literal is split because a hex escape takes as many hex digits as follow: in "\x7fELF" the
  // E would become part of the number.
  const std::string player_ =
      "\x7f"
      "ELF pretend player bytes";
};

TEST_F(Payload, RoundTripsAndRefusesAgainWithoutDoubling) {
  Spit(dir_ / "player", player_);
  const std::string project = "project bytes \x00\x01\x02";
  std::string error;
  ASSERT_TRUE(WriteExecutableWithPayload(dir_ / "player", dir_ / "game",
                                         reinterpret_cast<const uint8_t*>(project.data()), project.size(),
                                         &error))
      << error;
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadPayloadFromFile(dir_ / "game", back));
  EXPECT_EQ(std::string(back.begin(), back.end()), project);
  EXPECT_EQ(Slurp(dir_ / "game").substr(0, player_.size()), player_);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "game").c_str(), &st), 0);
  if (kLinuxBuild) {
    // Spit creates the player without execute permission, so the bit seen here was set by the
    // writing of the fused file.
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "the fused player can be run";
  }

  // Fusing a fused player replaces its project instead of stacking a second one.
  const std::string other = "another project";
  ASSERT_TRUE(WriteExecutableWithPayload(
      dir_ / "game", dir_ / "game2", reinterpret_cast<const uint8_t*>(other.data()), other.size(), &error));
  ASSERT_TRUE(ReadPayloadFromFile(dir_ / "game2", back));
  EXPECT_EQ(std::string(back.begin(), back.end()), other);
  // Had the first project stayed inside, the file would be longer by that project and a second
  // trailer.
  EXPECT_EQ(fs::file_size(dir_ / "game2"), player_.size() + other.size() + kPayloadTrailerSize);
}

TEST_F(Payload, MissingShortOrDamagedTrailersCarryNoProject) {
  std::vector<uint8_t> back = {9};
  Spit(dir_ / "plain", player_);
  EXPECT_FALSE(ReadPayloadFromFile(dir_ / "plain", back));
  Spit(dir_ / "tiny", "PELPAY");
  EXPECT_FALSE(ReadPayloadFromFile(dir_ / "tiny", back));
  EXPECT_FALSE(ReadPayloadFromFile(dir_ / "absent", back));

  std::string trailerTag = "PELPAYLD";
  // Builds a trailer by hand: the 8-byte tag, then the size as 8 bytes, lowest first. trailer(5)
  // is the tag, a byte 5 and seven zero bytes.
  auto trailer = [&](uint64_t size) {
    std::string t = trailerTag;
    for (int i = 0; i < 8; ++i) t += static_cast<char>(size >> (8 * i));
    return t;
  };
  // A size larger than the file in front of the trailer.
  Spit(dir_ / "huge", player_ + trailer(1u << 30));
  EXPECT_FALSE(ReadPayloadFromFile(dir_ / "huge", back));
  // A project under five bytes is not a project.
  Spit(dir_ / "small", player_ + "abcd" + trailer(4));
  EXPECT_FALSE(ReadPayloadFromFile(dir_ / "small", back));
  Spit(dir_ / "five", player_ + "abcde" + trailer(5));
  EXPECT_TRUE(ReadPayloadFromFile(dir_ / "five", back));
  EXPECT_EQ(std::string(back.begin(), back.end()), "abcde");
  // The test program itself carries none.
  EXPECT_FALSE(GetProjectPayload(back));

  std::string error;
  // Six bytes are long enough for a project, so what fails here is the missing player. The failure
  // must set a message and leave no output file.
  EXPECT_FALSE(WriteExecutableWithPayload(dir_ / "absent", dir_ / "out",
                                          reinterpret_cast<const uint8_t*>("abcdef"), 6, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

TEST(Locks, RecursiveLockReentersOnOneThread) {
  RecursiveLock lock;
  lock.Lock();
  EXPECT_TRUE(lock.TryLock());
  // Two successful locks need two unlocks before another thread could take it.
  lock.Unlock();
  lock.Unlock();
  PlainLock plain;
  plain.Lock();
  bool otherGotIt = true;
  // The attempt comes from a second thread because trying a plain lock that the same thread
  // already holds has no dependable result. The join makes the plain bool ready to be read.
  std::thread([&] { otherGotIt = plain.TryLock(); }).join();
  EXPECT_FALSE(otherGotIt);
  plain.Unlock();
  EXPECT_GE(GetProcessorCount(), 1);
}

TEST(NativeLibraries, WindowsNamesOpenTheirLinuxFiles) {
  PEL_LINUX_ONLY("Windows names open Windows libraries there");
  // Upper and lower case do not matter for the known Windows names; a name without a mapping is
  // passed through unchanged.
  EXPECT_EQ(MapNativeLibraryName("OpenGL32.DLL"), "libGL.so.1");
  EXPECT_EQ(MapNativeLibraryName("msvcrt.dll"), "libc.so.6");
  EXPECT_EQ(MapNativeLibraryName("libfoo.so.3"), "libfoo.so.3");
  void* libc = LoadNativeLibrary("msvcrt.dll");
  ASSERT_NE(libc, nullptr);
  auto strlenFn = reinterpret_cast<size_t (*)(const char*)>(GetNativeProc(libc, "strlen"));
  ASSERT_NE(strlenFn, nullptr);
  EXPECT_EQ(strlenFn("four"), 4u);
  EXPECT_EQ(GetNativeProc(libc, "no_such_function_here"), nullptr);
  FreeNativeLibrary(libc);
  EXPECT_EQ(LoadNativeLibrary("no_such_library.dll"), nullptr);
  EXPECT_EQ(LoadNativeLibrary(""), nullptr);
}

TEST(Clock, TimeRunsForwardAndTimeOfDayIsInADay) {
  double a = GetTimeSeconds();
  // The pause gives the clock time to advance, as two readings in a row could be equal.
  SleepMs(2);
  EXPECT_GT(GetTimeSeconds(), a);
  int tod = GetTimeOfDaySeconds();
  EXPECT_GE(tod, 0);
  EXPECT_LT(tod, 86400);
}

TEST(Encoding, ProjectTextsBecomeUtf8) {
  EXPECT_EQ(Cp1252ToUtf8("abc"), "abc");
  EXPECT_EQ(Cp1252ToUtf8("\xe9t\xe9"), "\xc3\xa9t\xc3\xa9");
  // 0x80 is where CP1252 departs from Latin-1: it stands for U+20AC, which takes three bytes in
  // UTF-8, while 0xE9 above is U+00E9 and takes two.
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xe2\x82\xac");  // the euro sign
  EXPECT_EQ(Cp1252ToUtf8(nullptr), "");
  // Messages naming system files are UTF-8 already and stay as they are.
  EXPECT_EQ(MessageToUtf8("/home/j\xc3\xb6rg/game.dat"), "/home/j\xc3\xb6rg/game.dat");
  // Text that is not valid UTF-8 is converted as CP1252 instead.
  EXPECT_EQ(MessageToUtf8("caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(MessageToUtf8("\xc3"), "\xc3\x83") << "a cut sequence is not UTF-8";
}

TEST(FatalErrorDeathTest, PrintsTheMessageAndExitsWithStatusOne) {
  // The threadsafe style starts the test program anew for the child instead of only forking, so
  // threads left by other tests do no harm. The child runs this test from its top and so sets
  // batch mode itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SetBatchMode(true);
  EXPECT_EXIT(PlatformFatalError("Unable to create window."), ::testing::ExitedWithCode(1),
              "PELPAK Error: Unable to create window\\.");
  // The exit happens in the child, so the parent gets here and has to undo its own setting.
  SetBatchMode(false);
}

}  // namespace
}  // namespace pel
