// Whole frames of the application on the display-less back end: pointer conversion, clamped delta, the
// limiter's rate, render order, state flags, passes, window recreation and the bitness refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame.h"
#include "app/player.h"
#include "application/app_state.h"
#include "application/application.h"
#include "application/seams.h"
#include "framework/command.h"
#include "framework/registry.h"
#include "platform/input.h"
#include "platform/platform.h"

namespace pel {
namespace {

// Shared by the commands and the seam functions, so its order is the order in which the frame
// reached them. SetUp empties it because it outlives each test.
std::vector<std::string> gLog;

// A command that leaves its tag in the log when its list runs. With WithPass set it appends the
// pass index read at that moment, so "pass" run in the second pass logs "pass1". Tag is not
// copied, so it must outlive the command; the tests pass string literals.
class LogCommand : public TCommand {
 public:
  void Execute() override {
    TPelApplication* app = ApplicationOf(this);
    gLog.push_back(std::string(Tag) + (WithPass && app ? std::to_string(app->PassIndex) : ""));
  }
  const char* Tag = "";
  bool WithPass = false;
};

void LogModelsRender(TPelApplication*, TPelArrayList*) {
  gLog.push_back("models");
}
void LogModelsUpdate(TPelApplication*) {
  gLog.push_back("update-models");
}
void LogCollisions(TPelApplication*) {
  gLog.push_back("collisions");
}

// The models and collisions seams of these tests only log when the frame reaches them.
TSeams LoggingSeams() {
  // The window seam is the player's own, so the tests exercise real window creation and
  // recreation; only models and collisions are replaced.
  TSeams seams;
  seams.Window = PlayerWindowSeam();
  TModelsSeam& models = seams.Models;
  models.Provider = "logging test models";
  // One lambda without captures converts to a function pointer that all five entries share. Create
  // therefore builds no registry, and these calls leave nothing in the log.
  models.Create = models.RemoveAll = models.Destroy = models.ReleaseGraphics =
      models.ReapplyCurrentModel = [](TPelApplication*) {};
  models.Update = &LogModelsUpdate;
  models.Render = &LogModelsRender;
  seams.Collisions.Provider = "logging test collisions";
  seams.Collisions.Run = &LogCollisions;
  seams.Collisions.Release = [](TPelApplication*) {};
  return seams;
}

// The command is created inside the given list, which is what makes it run with that list; tests
// keep the returned pointer only to configure it and do not delete it.
LogCommand* AddLog(TPelComponentList* list, const char* tag, bool withPass = false) {
  LogCommand* command = CreateComponent<LogCommand>(list);
  command->Tag = tag;
  command->WithPass = withPass;
  return command;
}

// Gives each test a fresh application on the null back end, in batch mode with a fixed step of
// 0.02 seconds, so results do not depend on a display or on real time. No window exists until a
// test calls OpenWindow or CreateWindowAndContext, which lets a test set the resolution first.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformOptions options;
    options.backend = PlatformBackend::kNull;
    options.batchMode = true;
    InitPlatform(options);
    TPlayerOptions player;
    player.Batch = true;
    player.Step = 0.02;
    SetPlayerOptions(player);
    // The clock is process-wide, so it is replaced to keep time from an earlier test out of this
    // one.
    AppClock() = TFrameClock();
    AppClock().SetFixedStep(player.Step);
    InstallSeams(LoggingSeams());
    SetBuiltinHost(PlayerBuiltinHost());
    gLog.clear();
    app = CreateComponent<TPelApplication>();
    SetRunningApplication(app);
  }
  void TearDown() override {
    // The application goes first, while the seams and the platform it was used with are still in
    // place. Seams and options then return to their defaults for the next test.
    delete app;
    InstallSeams(TSeams());
    SetPlayerOptions(TPlayerOptions());
    ShutdownPlatform();
  }
  void OpenWindow(int32_t width, int32_t height, uint8_t aspectMode) {
    app->RequestedWidth = width;
    app->RequestedHeight = height;
    app->AspectMode = aspectMode;
    CreateWindowAndContext(app);
  }

  TPelApplication* app = nullptr;
};

// Aspect mode 3 fits a 16:9 view into the square window: 1000 * 9 / 16 is 562.5, cut to 562, and
// the 438 rows left over are halved into a margin of 219.
TEST_F(FrameTest, WindowSizeAndViewportFollowTheProject) {
  OpenWindow(1000, 1000, 3);
  EXPECT_EQ(app->ClientWidth, 1000);
  EXPECT_EQ(app->ClientHeight, 1000);
  EXPECT_EQ(app->ViewLeft, 0);
  EXPECT_EQ(app->ViewBottom, 219);
  EXPECT_EQ(app->ViewWidth, 1000);
  EXPECT_EQ(app->ViewHeight, 562);
  EXPECT_NE(app->Driver, nullptr);
  EXPECT_FLOAT_EQ(app->ActualAspect, 16.0f / 9.0f);
}

// With no requested size, the size comes from ResolutionIndex.
TEST_F(FrameTest, ScreenModeTableWhenNoSizeIsRequested) {
  app->ResolutionIndex = 3;
  CreateWindowAndContext(app);
  EXPECT_EQ(app->ClientWidth, 1024);
  EXPECT_EQ(app->ClientHeight, 768);
  // An index past the table (damaged data) takes the default mode.
  app->ResolutionIndex = 40;
  CreateWindowAndContext(app);
  EXPECT_EQ(app->ClientWidth, 800);
  EXPECT_EQ(app->ClientHeight, 600);
}

// Pixels map to -1..1 with y pointing up, measured from the viewport and not from the window. The
// last pixel stops one pixel step short of the far edge: column 999 gives -1 + 2 * 999 / 1000 =
// 0.998, which is 1 - 2 / 1000.
TEST_F(FrameTest, PointerPositionAtTheViewportCornersAndOutside) {
  OpenWindow(1000, 1000, 3);  // viewport 1000 x 562 at (0, 219)
  struct Case {
    int px, py;
    float x, y;
  } cases[] = {
      {0, 219, -1.0f, 1.0f},                                     // top-left pixel
      {999, 219 + 561, 1.0f - 2.0f / 1000, -1.0f + 2.0f / 562},  // bottom-right pixel
      {-50, -50, -1.0f, 1.0f},                                   // outside: clamped to the border pixels
      {5000, 5000, 1.0f - 2.0f / 1000, -1.0f + 2.0f / 562},
      {500, 219 + 281, 0.0f, 0.0f},  // middle
  };
  for (const Case& c : cases) {
    RecordMouseMove(c.px, c.py);
    RunFrame(app);
    EXPECT_FLOAT_EQ(app->PointerPosition.x, c.x) << c.px << "," << c.py;
    EXPECT_FLOAT_EQ(app->PointerPosition.y, c.y) << c.px << "," << c.py;
    EXPECT_EQ(app->PointerPosition.z, 0.0f);
  }
}

TEST_F(FrameTest, FrameAfterAStallHasAClampedDelta) {
  OpenWindow(320, 240, 0);
  TPlayerOptions options = PlayerOptions();
  options.Step = 2.0;  // every frame takes two seconds
  SetPlayerOptions(options);
  RunFrame(app);
  // Time advances by the full two seconds; only the delta handed to the frame is cut to 0.1. The
  // next normal frame must clear the flag again.
  EXPECT_FLOAT_EQ(app->Time, 2.0f);
  EXPECT_FLOAT_EQ(app->FrameDelta, 0.1f);
  EXPECT_EQ(app->DeltaClamped, 1);

  options.Step = 0.02;
  SetPlayerOptions(options);
  RunFrame(app);
  EXPECT_NEAR(app->FrameDelta, 0.02f, 1e-5);
  EXPECT_EQ(app->DeltaClamped, 0);
}

TEST_F(FrameTest, FixedPacingWithRateZeroRunsSixtyFramesASecond) {
  OpenWindow(320, 240, 0);
  app->PacingMode = 2;
  app->FixedRate = 0;
  // Not batch mode, so the limiter schedules; the clock still advances 5 ms per idle call.
  TPlayerOptions options;
  options.Step = 0.005;
  SetPlayerOptions(options);
  for (int i = 0; i < 199; ++i) RunFrame(app);  // just under one second
  EXPECT_EQ(app->TargetFrameRate, 60);
  // 199 calls of 5 ms cover 0.995 seconds. A first frame and 59 more at intervals of 1/60 second
  // need about 0.983 seconds, so 60 fit and a 61st is not yet due.
  EXPECT_EQ(app->FramesRendered, 60);
}

TEST_F(FrameTest, UnlimitedPacingRendersEveryCall) {
  OpenWindow(320, 240, 0);
  app->PacingMode = 1;
  TPlayerOptions options;
  options.Step = 0.005;
  SetPlayerOptions(options);
  // The 50 calls span only 0.25 seconds, in which a limit of 60 frames a second would let through
  // about 15, so a count of 50 shows that no call was held back.
  for (int i = 0; i < 50; ++i) RunFrame(app);
  EXPECT_EQ(app->FramesRendered, 50);
}

TEST_F(FrameTest, DrawOrderChoosesModelsAndRenderListsOrder) {
  OpenWindow(320, 240, 0);
  AddLog(app->OnRender, "render");
  TAppState* state = CreateComponent<TAppState>(app->OwnedItems);
  AddLog(state->OnRender, "state-render");
  app->CurrentState = state;
  struct Case {
    uint8_t drawOrder;
    std::vector<std::string> expected;
  } cases[] = {
      {0, {"models", "render", "state-render"}},
      {1, {"render", "state-render", "models"}},
      {2, {}},
  };
  for (const Case& c : cases) {
    app->DrawOrder = c.drawOrder;
    // RenderStep is called directly because a whole frame would also log the model update and the
    // collisions. Order 2 draws neither the models nor the lists.
    RenderStep(app);
    EXPECT_EQ(gLog, c.expected) << int(c.drawOrder);
    gLog.clear();
  }
}

TEST_F(FrameTest, UpdateStepOrderAndStateFlags) {
  OpenWindow(320, 240, 0);
  AddLog(app->OnUpdate, "update");
  TAppState* state = CreateComponent<TAppState>(app->OwnedItems);
  AddLog(state->OnUpdate, "state-update");
  // Without a current state the application's list comes first; once a state is set, its list runs
  // ahead of the application's.
  UpdateStep(app);
  EXPECT_EQ(gLog, (std::vector<std::string>{"update", "update-models", "collisions"}));
  gLog.clear();

  app->CurrentState = state;
  UpdateStep(app);
  EXPECT_EQ(gLog, (std::vector<std::string>{"state-update", "update", "update-models", "collisions"}));
  gLog.clear();

  // Clearing both flags drops the model update and the collision step, while the two script lists
  // still run.
  state->ModelsRun = 0;
  state->CollisionsRun = 0;
  UpdateStep(app);
  EXPECT_EQ(gLog, (std::vector<std::string>{"state-update", "update"}));
}

TEST_F(FrameTest, EveryPassRunsItsStartListWithItsIndex) {
  OpenWindow(320, 240, 0);
  app->PassCount = 3;
  app->DrawOrder = 1;
  AddLog(app->OnPassStart, "pass", true);
  // OnRender is empty and no state is set, so each pass logs just its start entry, with its own
  // index, followed by the models.
  RenderStep(app);
  EXPECT_EQ(gLog, (std::vector<std::string>{"pass0", "models", "pass1", "models", "pass2", "models"}));
}

TEST_F(FrameTest, WheelStepsLastOneUpdate) {
  OpenWindow(320, 240, 0);
  // The steps are set by hand as if the wheel had turned before the frame; they must be gone
  // afterwards, or the next update would count them again.
  app->WheelSteps = -2;
  RunFrame(app);
  EXPECT_EQ(app->WheelSteps, 0);
}

TEST_F(FrameTest, ResolutionChangeFromAScriptRecreatesTheWindowOnlyWhenItDiffers) {
  app->ResolutionIndex = 2;
  CreateWindowAndContext(app);
  AddLog(app->OnAppExit, "exit");
  AddLog(app->OnAppStart, "start");
  TPelProperty* property = app->Properties()->FindByName("ResolutionIndex");
  TGLDriverBase* firstDriver = app->Driver;

  // The change goes through the property's setter, since assigning the field alone would not touch
  // the window. Setting the present value, 2, must keep the same driver object.
  property->Setter(app, property->PropNumber, 2);
  EXPECT_EQ(app->Driver, firstDriver);

  property->Setter(app, property->PropNumber, 5);
  EXPECT_EQ(app->ResolutionIndex, 5);
  EXPECT_EQ(app->ClientWidth, 1280);
  EXPECT_EQ(app->ClientHeight, 1024);
  EXPECT_TRUE(HasGLWindow());
  EXPECT_FALSE(IsRecreatingWindow());
  // Recreating the window is not a restart: neither the exit list nor the start list may run.
  EXPECT_TRUE(gLog.empty());
}

TEST_F(FrameTest, BatchFrameLimitEndsTheLoop) {
  OpenWindow(320, 240, 0);
  TPlayerOptions options = PlayerOptions();
  options.FrameLimit = 3;
  SetPlayerOptions(options);
  EXPECT_TRUE(RunFrame(app));
  EXPECT_TRUE(RunFrame(app));
  // The frame that reaches the limit already returns false, so a limit of 3 gives exactly three
  // frames.
  EXPECT_FALSE(RunFrame(app));
}

TEST_F(FrameTest, TerminatingEndsTheLoopAfterTheFrame) {
  OpenWindow(320, 240, 0);
  EXPECT_TRUE(RunFrame(app));
  app->Terminating = 1;
  EXPECT_FALSE(RunFrame(app));
}

TEST_F(FrameTest, ShutdownLeavesTheStateRunsExitListAndClosesTheWindowOnce) {
  OpenWindow(320, 240, 0);
  TAppState* state = CreateComponent<TAppState>(app->OwnedItems);
  AddLog(state->OnLeave, "leave");
  AddLog(app->OnAppExit, "exit");
  app->CurrentState = state;
  ShutdownApplication(app);
  // The repeated call must add nothing to the log, so the leave and exit lists run once even when
  // shutdown is requested twice.
  ShutdownApplication(app);
  EXPECT_EQ(gLog, (std::vector<std::string>{"leave", "exit"}));
  EXPECT_FALSE(HasGLWindow());
}

using FrameDeathTest = FrameTest;

// EXPECT_EXIT runs the block in a child process and checks both its exit code and its error
// output, so the exit does not end the test run. The suite name ends in DeathTest because
// googletest runs such suites ahead of the others.
TEST_F(FrameDeathTest, ProjectOfAnotherBitnessIsRefusedBeforeAnyWindow) {
  app->Bitness = 4;
  EXPECT_EXIT(
      {
        RunApplication(app);
        // Not reached; if it were, the window would show.
        std::fprintf(stderr, "window=%d\n", HasGLWindow());
      },
      ::testing::ExitedWithCode(1), "Data must be saved in same bitness version of Pellucor");
}

}  // namespace
}  // namespace pel
