// The application's life around the frame: Run, Init, the window and its driver, window recreation,
// shutdown, the batch options and screenshots, and the tables through which scripts and the platform reach
// the running application. Main thread only.
#include "app/player.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/application.h"
#include "app/hooks.h"
#include "framework/fatal.h"
#include "platform/gl_api.h"
#include "platform/platform.h"
#include "render/gl_driver.h"
#include "vm/builtins_host.h"
#include "vm/thread_component.h"

namespace pel {

namespace {

TPlayerOptions gOptions;
TFrameClock gClock;
TPelApplication* gRunningApp = nullptr;
TCapturedFrame gCaptured;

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

bool FrameCallback(void* data) {
  return static_cast<TPelApplication*>(data)->Frame();
}

// Pacing mode 0 waits for the display's retrace when the context can; otherwise the limiter paces. Batch
// runs never wait.
void ConfigureSwapInterval(TPelApplication* app) {
  app->SwapControl = 0;
  if (!gl.SwapIntervalEXT) return;
  if (gOptions.Batch) {
    gl.SwapIntervalEXT(0);
    return;
  }
  // A context that refuses the interval (Xvfb does) counts as having none.
  if (app->PacingMode == kPacingDisplay && gl.SwapIntervalEXT(1) == 0) app->SwapControl = 1;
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
  app->CreateWindowAndContext();
  ConfigureSwapInterval(app);
  SetRecreatingWindow(false);
}

void ShutdownApplication(TPelApplication* app) {
  app->Shutdown();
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

void InstallPlayerRuntime() {
  gAppRuntime.ApplyWindowTitle = &ApplyWindowTitle;
  gAppRuntime.RecreateWindow = &RecreateWindow;
  gAppRuntime.Shutdown = &ShutdownApplication;

  // Other subsystems may have filled their own entries already.
  TBuiltinHost host = BuiltinHost();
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
  SetBuiltinHost(host);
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

// ---- TPelApplication: life around the frame ----

void TPelApplication::Run() {
  if (Bitness != 8) FatalError("Data must be saved in same bitness version of Pellucor");
  SetRunningApplication(this);
  Init();
  OnAppStart->RunList();
  if (gOptions.FrameLimit != 0) RunMessageLoop(&FrameCallback, this);
  WriteScreenshotIfRequested();
}

void TPelApplication::Init() {
  // The platform itself (clock, key tables, joysticks) was started by the program's entry, which needed it
  // to find the project.
  if (HasSwitch('f')) UseFullScreen = 255;
  if (HasSwitch('w')) UseFullScreen = 0;

  if (AskSettings) {
    ScreenModeChoice modes[kScreenModeCount];
    for (int i = 0; i < kScreenModeCount; ++i) modes[i] = {kScreenModes[i].Width, kScreenModes[i].Height};
    SettingsChoice choice;
    choice.resolutionIndex = ResolutionIndex < kScreenModeCount ? ResolutionIndex : 2;
    choice.useFullScreen = UseFullScreen != 0;
    if (!::pel::AskSettings(choice, modes, kScreenModeCount)) {
      // Cancelled by the user: not a failure.
      ShutdownPlatform();
      std::exit(0);
    }
    ResolutionIndex = static_cast<uint8_t>(choice.resolutionIndex);
    UseFullScreen = choice.useFullScreen ? 255 : 0;
  }

  CreateWindowAndContext();
  TargetFrameRate = GetDisplayFrequency();
  ConfigureSwapInterval(this);

  if (HasSwitch('s')) Silent = 255;
  if (!Silent && OpenAudioHook) OpenAudioHook(this);
}

void TPelApplication::CreateWindowAndContext() {
  if (RequestedWidth > 0 && RequestedHeight > 0) {
    ClientWidth = RequestedWidth;
    ClientHeight = RequestedHeight;
  } else {
    // An index beyond the table (damaged data) takes the default mode instead of reading past it.
    const TScreenMode& mode = kScreenModes[ResolutionIndex < kScreenModeCount ? ResolutionIndex : 2];
    ClientWidth = mode.Width;
    ClientHeight = mode.Height;
  }

  int width = ClientWidth;
  int height = ClientHeight;
  NativeWindow =
      CreateGLWindow(width, height, UseFullScreen != 0, WindowTitle ? WindowTitle : "", &gWindowClient);
  ClientWidth = width;
  ClientHeight = height;

  std::unique_ptr<TGLDriverBase> driver = CreateGLDriver(DriverKind);
  InitRenderState(driver);
  delete Driver;
  Driver = driver.release();
  if (ApplyDefaultMaterialHook) ApplyDefaultMaterialHook(Driver);

  ShowMouseCursor(ShowPointer != 0);
  UpdateViewport();
}

void TPelApplication::Shutdown() {
  if (ShutdownDone) return;
  ShutdownDone = 1;
  if (!Silent && CloseAudioHook) CloseAudioHook(this);
  if (CurrentState) CurrentState->OnLeave->RunList();
  OnAppExit->RunList();
  if (HasGLWindow()) {
    // Graphics objects go while their context still exists; the components' destructors run later.
    ReleaseGraphics();
    DestroyGLWindow();
  }
  if (RunningApplication() == this) SetRunningApplication(nullptr);
}

}  // namespace pel
