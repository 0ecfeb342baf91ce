// The application's life around the frame: Run, Init, the window and its driver, window recreation,
// shutdown, the batch options and screenshots, and the tables through which scripts and the platform reach
// the running application. Main thread only.
#include "app/player.h"
#include "app/watch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/frame.h"
#include "app/watchdog.h"
#include "application/app_state.h"
#include "application/application.h"
#include "application/seams.h"
#include "framework/fatal.h"
#include "platform/gl_api.h"
#include "platform/platform.h"
#include "render/gl_driver.h"
#include "vm/builtins_host.h"
#include "vm/run_control.h"
#include "vm/thread_component.h"

namespace pel {

namespace {

TPlayerOptions gOptions;
TFrameClock gClock;
TPelApplication* gRunningApp = nullptr;
// The application the loop runs now: the one it started with, or the last one --watch put in its place.
TPelApplication* gLoopApp = nullptr;
TCapturedFrame gCaptured;
// The display whose refresh rate TargetFrameRate holds.
int gRateDisplay = -1;

// What the platform asks the application while the window is open.
class AppWindowClient final : public WindowClient {
 public:
  bool ExitOnEscape() const override { return gRunningApp && gRunningApp->ExitOnEscape; }
  bool WantStencil() const override { return gRunningApp && gRunningApp->WantStencil; }
  void OnWheel(int steps) override {
    if (gRunningApp) gRunningApp->WheelSteps = steps;
  }
};
AppWindowClient gWindowClient;

std::vector<double> gFrameSeconds;
double gLastFrameStart = -1;

void RestartApplication(TPelApplication* next);

bool FrameCallback(void* data) {
  // --watch may have put another application in the place of the one the loop started with.
  if (gOptions.Watch) {
    if (TPelApplication* next = RebuildIfChanged()) RestartApplication(next);
    data = gLoopApp;
  }
  if (gOptions.Stats) {
    const double start = GetTimeSeconds();
    if (gLastFrameStart >= 0) gFrameSeconds.push_back(start - gLastFrameStart);
    gLastFrameStart = start;
  }
  const bool goOn = RunFrame(static_cast<TPelApplication*>(data));
  WatchdogFrameDone();
  return goOn;
}

// Pacing mode 0 waits for the display's retrace when the context can (adaptive sync first); the other
// modes and batch runs ask for no wait at all. A context that refuses every interval (Xvfb does) counts as
// having none, and the limiter paces mode 0 instead.
void ConfigureSwapInterval(TPelApplication* app) {
  app->SwapControl = 0;
  if (!gl.SwapIntervalEXT) return;
  int intervals[2] = {};
  const int count = SwapIntervalChoices(app->PacingMode, gOptions.Batch, intervals);
  for (int i = 0; i < count; ++i) {
    if (gl.SwapIntervalEXT(intervals[i]) != 0) continue;
    app->SwapControl = intervals[i] != 0 ? 1 : 0;
    return;
  }
}

void ApplyWindowTitle(TPelApplication* app) {
  if (HasGLWindow()) SetWindowTitle(app->WindowTitle ? app->WindowTitle : "");
}

// The screen mode changed: the context goes away, so every graphics object is released first and
// recreated lazily in the new one. The loop goes on.
void RecreateWindow(TPelApplication* app) {
  if (!HasGLWindow()) return;
  SetRecreatingWindow(true);
  app->ReleaseGraphics();
  DestroyGLWindow();
  CreateWindowAndContext(app);
  ConfigureSwapInterval(app);
  // A full-screen mode may run at another rate.
  gRateDisplay = -1;
  FollowDisplayRate(app);
  SetRecreatingWindow(false);
}

// ---- Script built-ins that reach the application ----

void HostCenterPointer() {
  if (gRunningApp) gRunningApp->CenterPointer();
}
void HostRequestExit() {
  if (gRunningApp) gRunningApp->Terminating = 1;
}
int32_t HostSecondsOfDay() {
  return GetTimeOfDaySeconds();
}
TViewport HostGetViewport() {
  if (!gRunningApp) return {};
  const TPelApplication& app = *gRunningApp;
  return {app.ViewLeft, app.ClientHeight - app.ViewBottom - app.ViewHeight, app.ViewWidth, app.ViewHeight};
}
void HostGetDriverMatrix(int32_t which, TMatrix4& out) {
  if (gRunningApp && gRunningApp->Driver) gRunningApp->Driver->GetMatrix(which, out);
}
void HostSetDriverMatrix(int32_t which, const TMatrix4& m) {
  if (gRunningApp && gRunningApp->Driver) gRunningApp->Driver->SetMatrix(which, m);
}

}  // namespace

void SetPlayerOptions(const TPlayerOptions& options) {
  gOptions = options;
  gClock.SetFixedStep(options.Step);
}
const TPlayerOptions& PlayerOptions() {
  return gOptions;
}
TFrameClock& AppClock() {
  return gClock;
}

void SetRunningApplication(TPelApplication* app) {
  gRunningApp = app;
}
TPelApplication* RunningApplication() {
  return gRunningApp;
}

TWindowSeam PlayerWindowSeam() {
  TWindowSeam seam;
  seam.Provider = "player window";
  seam.ApplyWindowTitle = &ApplyWindowTitle;
  seam.RecreateWindow = &RecreateWindow;
  seam.Shutdown = &ShutdownApplication;
  return seam;
}

// --log: one line per text, "[frame N] text", on standard error; without --log the text is dropped.
void HostDebugOutput(const char* text) {
  if (!gOptions.Log) return;
  const long long frame = gRunningApp ? static_cast<long long>(gRunningApp->FramesRendered) : 0;
  std::fprintf(stderr, "[frame %lld] %s\n", frame, text);
  std::fflush(stderr);
}

TBuiltinHost PlayerBuiltinHost() {
  TBuiltinHost host;
  host.CenterPointer = &HostCenterPointer;
  host.RequestExit = &HostRequestExit;
  host.JoyAxis = &GetJoyAxis;
  host.JoyButton = &GetJoyButton;
  host.JoyPOV = &GetJoyPOV;
  host.SecondsOfDay = &HostSecondsOfDay;
  host.GetViewport = &HostGetViewport;
  host.GetDriverMatrix = &HostGetDriverMatrix;
  host.SetDriverMatrix = &HostSetDriverMatrix;
  host.StartThreadComponent = &StartThreadComponent;
  host.DebugOutput = &HostDebugOutput;
  return host;
}

void FollowDisplayRate(TPelApplication* app) {
  const int display = GetWindowDisplay();
  if (display == gRateDisplay) return;
  gRateDisplay = display;
  app->TargetFrameRate = GetDisplayFrequency();
}

// ---- Screenshots ----

void CaptureFrameIfRequested(const TPelApplication* app) {
  if (gOptions.ScreenshotPath.empty()) return;
  std::vector<uint8_t> pixels;
  if (!ReadBackBuffer(app->ClientWidth, app->ClientHeight, pixels)) return;
  gCaptured.Width = app->ClientWidth;
  gCaptured.Height = app->ClientHeight;
  gCaptured.Rgba.swap(pixels);
}

void WriteScreenshotIfRequested() {
  if (gOptions.ScreenshotPath.empty()) return;
  const std::string& path = gOptions.ScreenshotPath;
  if (gCaptured.Rgba.empty()) FatalError(("No frame was rendered for the screenshot " + path).c_str());
  if (!WritePng(path.c_str(), gCaptured.Width, gCaptured.Height, gCaptured.Rgba.data())) {
    FatalError(("Cannot write the screenshot " + path).c_str());
  }
}

// ---- The application's life around the frame ----

void PrintStatsIfRequested() {
  if (!gOptions.Stats) return;
  std::vector<double> times = gFrameSeconds;
  std::sort(times.begin(), times.end());
  const double median = times.empty() ? 0 : times[times.size() / 2];
  const double slowest = times.empty() ? 0 : times.back();
  const int64_t underruns = Seams().Audio.Provider ? Seams().Audio.Underruns() : 0;
  std::printf("frames: %zu, frame time median %.2f ms, slowest %.2f ms\naudio underruns: %lld\n",
              times.size() + (gLastFrameStart >= 0 ? 1 : 0), median * 1000.0, slowest * 1000.0,
              static_cast<long long>(underruns));
  std::fflush(stdout);
}

namespace {

// The graphics driver of the window for the application, and its default material.
void AttachDriver(TPelApplication* app) {
  std::unique_ptr<TGLDriverBase> driver = CreateGLDriver(app->DriverKind);
  InitRenderState(driver);
  delete app->Driver;
  app->Driver = driver.release();
  if (Seams().Materials.Provider) Seams().Materials.ApplyDefault(app->Driver);
}

void OpenAudio(TPelApplication* app) {
  if (HasSwitch('s')) app->Silent = 255;
  if (!Seams().Audio.Provider) return;
  TAudioStart start;
  start.Silent = app->Silent != 0;
  if (!gOptions.AudioOutPath.empty()) start.OfflinePath = gOptions.AudioOutPath.c_str();
  Seams().Audio.Open(start);
}

// --watch rebuilt the project: the old one goes (its models, sound and graphics objects) without its exit
// lists, and the new one starts in the same window, counting frames on from where the old one was.
void RestartApplication(TPelApplication* next) {
  TPelApplication* old = gRunningApp;
  if (old) {
    if (Seams().Audio.Provider) Seams().Audio.Close();
    if (HasGLWindow()) old->ReleaseGraphics();
    old->ShutdownDone = 1;  // the window stays for the next project
    next->FramesRendered = old->FramesRendered;
    next->NativeWindow = old->NativeWindow;
    SetRunningApplication(nullptr);
    // The old project's thread components stop first; one that does not keeps the tree it may use.
    if (StopThreadComponents(2.0)) delete old;
    ResumeRuns();
  }
  SetRunningApplication(next);
  gLoopApp = next;
  if (HasGLWindow()) {
    int width = 0, height = 0;
    GetClientSize(width, height);
    next->ClientWidth = width;
    next->ClientHeight = height;
    AttachDriver(next);
    ShowMouseCursor(next->ShowPointer != 0);
    next->UpdateViewport();
    gRateDisplay = -1;
    FollowDisplayRate(next);
    ConfigureSwapInterval(next);
    ApplyWindowTitle(next);
  }
  OpenAudio(next);
  next->OnAppStart->RunList();
}

}  // namespace

TPelApplication* RunApplication(TPelApplication* app) {
  if (app->Bitness != 8) FatalError("Data must be saved in same bitness version of Pellucor");
  SetRunningApplication(app);
  gLoopApp = app;
  StartWatchdog(gOptions.Timeout);
  InitApplication(app);
  app->OnAppStart->RunList();
  if (gOptions.FrameLimit != 0) RunMessageLoop(&FrameCallback, app);
  WriteScreenshotIfRequested();
  // --watch may have restarted the project with another application.
  return gLoopApp;
}

void InitApplication(TPelApplication* app) {
  // The platform itself (clock, key tables, joysticks) was started by the program's entry, which needed it
  // to find the project.
  if (HasSwitch('f')) app->UseFullScreen = 255;
  if (HasSwitch('w')) app->UseFullScreen = 0;

  if (app->AskSettings) {
    ScreenModeChoice modes[kScreenModeCount];
    for (int i = 0; i < kScreenModeCount; ++i) modes[i] = {kScreenModes[i].Width, kScreenModes[i].Height};
    SettingsChoice choice;
    choice.resolutionIndex = app->ResolutionIndex < kScreenModeCount ? app->ResolutionIndex : 2;
    choice.useFullScreen = app->UseFullScreen != 0;
    if (!AskSettings(choice, modes, kScreenModeCount)) {
      // Cancelled by the user: not a failure. The watchdog's thread is stopped first: a running thread
      // left to the exit's destructors ends the process with a crash.
      StopWatchdog();
      ShutdownPlatform();
      std::exit(0);
    }
    app->ResolutionIndex = static_cast<uint8_t>(choice.resolutionIndex);
    app->UseFullScreen = choice.useFullScreen ? 255 : 0;
  }

  CreateWindowAndContext(app);
  gRateDisplay = -1;
  FollowDisplayRate(app);
  ConfigureSwapInterval(app);

  // Offline rendering follows the frames, so it needs no device and runs silent projects too.
  OpenAudio(app);
}

void CreateWindowAndContext(TPelApplication* app) {
  if (app->RequestedWidth > 0 && app->RequestedHeight > 0) {
    app->ClientWidth = app->RequestedWidth;
    app->ClientHeight = app->RequestedHeight;
  } else {
    // An index beyond the table (damaged data) takes the default mode instead of reading past it.
    const uint8_t index = app->ResolutionIndex < kScreenModeCount ? app->ResolutionIndex : 2;
    app->ClientWidth = kScreenModes[index].Width;
    app->ClientHeight = kScreenModes[index].Height;
  }

  int width = app->ClientWidth;
  int height = app->ClientHeight;
  const char* title = app->WindowTitle ? app->WindowTitle : "";
  app->NativeWindow = CreateGLWindow(width, height, app->UseFullScreen != 0, title, &gWindowClient);
  app->ClientWidth = width;
  app->ClientHeight = height;

  AttachDriver(app);

  ShowMouseCursor(app->ShowPointer != 0);
  app->UpdateViewport();
}

void ShutdownApplication(TPelApplication* app) {
  if (app->ShutdownDone) return;
  app->ShutdownDone = 1;
  if (Seams().Audio.Provider) Seams().Audio.Close();
  if (app->CurrentState) app->CurrentState->OnLeave->RunList();
  app->OnAppExit->RunList();
  if (HasGLWindow()) {
    // Graphics objects go while their context still exists; the components' destructors run later.
    app->ReleaseGraphics();
    DestroyGLWindow();
  }
  if (RunningApplication() == app) SetRunningApplication(nullptr);
}

}  // namespace pel
