// The player's command line (project path, whole-argument switches, batch options and their errors) and
// the start-up steps around it.
#include "app/command_line.h"

#include <fenv.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/platform.h"
#include "tests/support/platform_only.h"

namespace pel {
namespace {

bool Parse(std::vector<const char*> args, TCommandLine& out, std::string* error = nullptr) {
  args.insert(args.begin(), "pelpak");
  return ParseCommandLine(static_cast<int>(args.size()), args.data(), out, error);
}

TEST(CommandLine, ProjectSwitchesAndBatchOptions) {
  TCommandLine cl;
  ASSERT_TRUE(Parse(
      {"/home/fred/game.dat", "-f", "/w", "--frames", "50", "--step", "0.02", "--screenshot", "out.png"},
      cl));
  EXPECT_EQ(cl.ProjectPath, "/home/fred/game.dat");
  EXPECT_EQ(cl.SwitchArguments, (std::vector<std::string>{"pelpak", "-f", "/w"}));
  EXPECT_TRUE(cl.Options.Batch);
  EXPECT_EQ(cl.Options.FrameLimit, 50);
  EXPECT_DOUBLE_EQ(cl.Options.Step, 0.02);
  EXPECT_EQ(cl.Options.ScreenshotPath, "out.png");
  // The longest step and a time limit.
  ASSERT_TRUE(Parse({"--step", "3600", "--timeout", "2.5"}, cl));
  EXPECT_DOUBLE_EQ(cl.Options.Step, 3600);
  EXPECT_DOUBLE_EQ(cl.Options.Timeout, 2.5);
}

TEST(CommandLine, NoArgumentsIsAnInteractiveRun) {
  TCommandLine cl;
  ASSERT_TRUE(Parse({}, cl));
  EXPECT_TRUE(cl.ProjectPath.empty());
  EXPECT_FALSE(cl.Options.Batch);
  EXPECT_EQ(cl.Options.FrameLimit, -1);
  EXPECT_EQ(cl.SwitchArguments.size(), 1u);
}

TEST(CommandLine, SwitchLettersInsideOtherArgumentsAreNotSwitches) {
  TCommandLine cl;
  // "/f" is inside the path; "-s" is the screenshot's file name, not the sound switch.
  ASSERT_TRUE(Parse({"/f/games/w.dat", "--screenshot", "-s"}, cl));
  EXPECT_EQ(cl.ProjectPath, "/f/games/w.dat");
  EXPECT_EQ(cl.Options.ScreenshotPath, "-s");
  EXPECT_EQ(cl.SwitchArguments, (std::vector<std::string>{"pelpak"}));
}

TEST(CommandLine, DisplayChoiceIsNotBatchMode) {
  TCommandLine cl;
  ASSERT_TRUE(Parse({}, cl));
  EXPECT_EQ(cl.Display, -1);
  ASSERT_TRUE(Parse({"--display", "1", "game.dat"}, cl));
  EXPECT_EQ(cl.Display, 1);
  EXPECT_EQ(cl.ProjectPath, "game.dat");
  EXPECT_FALSE(cl.Options.Batch);
}

TEST(CommandLine, HelpAndVersion) {
  TCommandLine cl;
  ASSERT_TRUE(Parse({"--help"}, cl));
  EXPECT_TRUE(cl.ShowHelp);
  ASSERT_TRUE(Parse({"--version"}, cl));
  EXPECT_TRUE(cl.ShowVersion);
}

TEST(CommandLine, BadArgumentsAreRefusedWithAReason) {
  const std::vector<std::vector<const char*>> cases = {
      {"--frames"},        {"--frames", "-3"},   {"--frames", "12x"},    {"--step", "0"},
      {"--step", "nan"},   {"--step", "-1"},     {"--screenshot"},       {"--bogus"},
      {"a.dat", "b.dat"},  {"--step", "inf"},    {"--display"},          {"--display", "-1"},
      {"--display", "64"}, {"--display", "1x"},  {"--step", "3600.5"},   {"--timeout"},
      {"--timeout", "0"},  {"--timeout", "nan"}, {"--timeout", "1e300"},
  };
  for (const auto& args : cases) {
    TCommandLine cl;
    std::string error;
    EXPECT_FALSE(Parse(args, cl, &error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(Startup, BaseDirectoryIsTheProjectsDirectory) {
  PEL_LINUX_ONLY("the paths are POSIX paths");
  EXPECT_EQ(ProjectBaseDirectory("/srv/games/space/game.dat"), "/srv/games/space/");
  const std::string relative = ProjectBaseDirectory("levels/one.dat");
  ASSERT_FALSE(relative.empty());
  EXPECT_EQ(relative.front(), '/');
  EXPECT_NE(relative.find("/levels/"), std::string::npos);
  EXPECT_EQ(relative.back(), '/');
}

TEST(Startup, FloatingPointExceptionsAreMasked) {
  // Unmask division by zero first, as a library or a previous test might have left it.
  _mm_setcsr(_mm_getcsr() & ~static_cast<unsigned>(_MM_MASK_DIV_ZERO | _MM_MASK_INVALID));
#if defined(__GLIBC__)
  feenableexcept(FE_DIVBYZERO | FE_INVALID);  // the x87 unit too, where the C library can unmask it
#endif
  MaskFloatingPointExceptions();
  EXPECT_EQ(_mm_getcsr() & _MM_MASK_MASK, static_cast<unsigned>(_MM_MASK_MASK));
#if defined(__GLIBC__)
  EXPECT_EQ(fegetexcept(), 0);
#endif
  volatile float zero = 0.0f;
  // With a fault enabled this would end the test with SIGFPE.
  EXPECT_TRUE(std::isinf(1.0f / zero));
  EXPECT_TRUE(std::isnan(zero / zero));
}

}  // namespace
}  // namespace pel
