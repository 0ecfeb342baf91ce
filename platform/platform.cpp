// Start-up, back-end choice, the window and message loop over the active back end, and fatal errors.

#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/backend.h"
#include "platform/encoding.h"
#include "platform/gl_api.h"

namespace pel {

void StartClock();     // clock.cpp
void StopDownloads();  // web.cpp

namespace {

std::unique_ptr<Backend> gBackend;
PlatformBackend gBackendKind = PlatformBackend::kNull;
std::atomic<bool> gBatchMode{false};
bool gRecreatingWindow = false;
bool gQuit = false;
WindowClient* gClient = nullptr;
int gPreferredDisplay = -1;
std::thread::id gMainThread = std::this_thread::get_id();
// Taken by the first fatal error for good (the process ends after it): another thread's fatal error waits
// instead of showing a second box, and a normal exit waits, so that the box on screen still ends the
// process with status 1.
std::mutex gFatalMutex;
std::atomic<std::thread::id> gFatalThread{};

// Returns once no other thread is reporting a fatal error; never when one is.
void WaitForOtherThreadsFatalError() {
  if (gFatalThread.load() == std::this_thread::get_id()) return;
  std::lock_guard<std::mutex> wait(gFatalMutex);
}

}  // namespace

Backend& CurrentBackend() {
  if (!gBackend) gBackend = CreateNullBackend();
  return *gBackend;
}

void InitPlatform(const PlatformOptions& options) {
  gMainThread = std::this_thread::get_id();
  StartClock();
  BuildKeyMap();
  SetCommandLine(options.argc, options.argv);
  SetBatchMode(options.batchMode);
  gPreferredDisplay =
      options.display >= 0 ? options.display : ParseDisplayNumber(std::getenv("PELPAK_DISPLAY"));
  if (gBackend) {
    gBackend->CloseJoysticks();
    gBackend.reset();
  }
  gBackendKind = options.backend;
  gBackend = options.backend == PlatformBackend::kSdl ? CreateWindowBackend() : CreateNullBackend();
  InstallStopSignals();
  InitJoysticks();
}

void ShutdownPlatform() {
  WaitForOtherThreadsFatalError();
  StopDownloads();
  if (!gBackend) return;
  if (gBackend->HasWindow()) DestroyGLWindow();
  gBackend->CloseJoysticks();
  gBackend.reset();
  gBackendKind = PlatformBackend::kNull;
}

PlatformBackend GetPlatformBackend() {
  return gBackendKind;
}

void SetBatchMode(bool batch) {
  gBatchMode = batch;
}
bool IsBatchMode() {
  return gBatchMode;
}
bool HasDisplay() {
  return gBackend && gBackend->HasDisplay();
}

int PreferredDisplay() {
  return gPreferredDisplay;
}

int ChooseWindowDisplay(int displayCount, int previousDisplay, bool& warned) {
  const int asked = PreferredDisplay();
  if (asked >= 0 && asked < displayCount) return asked;
  if (asked >= displayCount && !warned) {
    warned = true;
    std::fprintf(stderr,
                 "PELPAK Warning: there is no display %d (displays: %d); the window opens on display 0\n",
                 asked, displayCount);
  }
  if (asked < 0 && previousDisplay >= 0 && previousDisplay < displayCount) return previousDisplay;
  return 0;
}

int ParseDisplayNumber(const char* text) {
  if (!text || !*text) return -1;
  int value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return -1;
    value = value * 10 + (*c - '0');
    if (value > 63) return -1;
  }
  return value;
}

int ScaleToPixels(int value, int fromSize, int toSize) {
  if (fromSize <= 0 || toSize <= 0 || fromSize == toSize) return value;
  const int64_t scaled = static_cast<int64_t>(value) * toSize;
  // Rounds down for positions left of or above the window too.
  const int64_t q = scaled / fromSize;
  return static_cast<int>(scaled % fromSize != 0 && scaled < 0 ? q - 1 : q);
}

// --- window --------------------------------------------------------------------------------------------

int32_t CreateGLWindow(int& width, int& height, bool fullscreen, const char* title, WindowClient* client) {
  Backend& backend = CurrentBackend();
  if (backend.HasWindow()) DestroyGLWindow();
  gClient = client;
  WindowRequest request;
  request.width = width;
  request.height = height;
  // The desktop mode never changes the display mode, whatever the full-screen choice says.
  request.fullscreen = fullscreen && width != -1;
  request.wantStencil = client && client->WantStencil();
  std::string utf8 = Cp1252ToUtf8(title);
  request.title = utf8.c_str();
  return backend.OpenWindow(request, width, height);
}

void DestroyGLWindow() {
  Backend& backend = CurrentBackend();
  if (backend.HasWindow()) backend.DestroyWindow();
  ClearGLApi();
  ClearKeyState();
}

bool HasGLWindow() {
  return CurrentBackend().HasWindow();
}
bool IsFullscreen() {
  return CurrentBackend().IsFullscreen();
}
void SetRecreatingWindow(bool recreating) {
  gRecreatingWindow = recreating;
}
bool IsRecreatingWindow() {
  return gRecreatingWindow;
}

void SetWindowTitle(const char* title) {
  CurrentBackend().SetWindowTitle(Cp1252ToUtf8(title).c_str());
}
void ShowMouseCursor(bool visible) {
  CurrentBackend().ShowMouseCursor(visible);
}
void SwapGLBuffers() {
  CurrentBackend().SwapBuffers();
}
void GetClientSize(int& width, int& height) {
  CurrentBackend().GetClientSize(width, height);
}
void GetMousePos(int& x, int& y) {
  CurrentBackend().GetMousePos(x, y);
}
void SetMousePos(int x, int y) {
  CurrentBackend().SetMousePos(x, y);
}
int GetDisplayFrequency() {
  return CurrentBackend().GetDisplayFrequency();
}
int GetWindowDisplay() {
  return CurrentBackend().GetWindowDisplay();
}
void GetDesktopSize(int& width, int& height) {
  CurrentBackend().GetDesktopSize(width, height);
}

// --- message loop ----------------------------------------------------------------------------------------

void HandleWindowClose() {
  if (!gRecreatingWindow) gQuit = true;
}

void HandleKeyUp(int virtualKey) {
  if (virtualKey == kVkEscape && gClient && gClient->ExitOnEscape()) gQuit = true;
  RecordKeyUp(virtualKey);
}

void HandleWheel(int steps) {
  if (gClient) gClient->OnWheel(steps);
}

bool QuitRequested() {
  return gQuit;
}
void RequestQuit() {
  gQuit = true;
}

bool PollQuitRequest() {
  return StopSignal() != 0 || (gBackend && gBackend->QuitPending());
}

void RunMessageLoop(IdleCallback idle, void* data) {
  Backend& backend = CurrentBackend();
  gQuit = false;
  for (;;) {
    // All waiting input is handled before the next frame runs.
    if (!backend.PumpEvents() || gQuit || StopSignal()) break;
    if (!idle(data)) break;
    backend.PollJoysticks();
    if (gQuit) break;
  }
  gQuit = false;
}

// --- options dialog --------------------------------------------------------------------------------------

bool AskSettings(SettingsChoice& choice, const ScreenModeChoice* modes, int modeCount) {
  // Batch runs and machines without a display take the project's own choice.
  if (IsBatchMode() || !HasDisplay()) return true;
  return CurrentBackend().RunOptionsDialog(choice, modes, modeCount);
}

// --- fatal errors ----------------------------------------------------------------------------------------

void ReportFatalError(const char* message) {
  std::string text = MessageToUtf8(message);
  // A fatal error while this thread reports one (from inside its box) is only printed.
  const bool nested = gFatalThread.load() == std::this_thread::get_id();
  if (!nested) {
    gFatalMutex.lock();
    gFatalThread = std::this_thread::get_id();
  }
  std::fprintf(stderr, "PELPAK Error: %s\n", text.c_str());
  std::fflush(stderr);
  if (nested) return;
  // A changed display mode is put back first, so that the box (and the desktop after exit) are usable;
  // only the main thread may touch the window.
  if (gBackend && std::this_thread::get_id() == gMainThread && gBackend->IsFullscreen()) {
    gBackend->DestroyWindow();
  }
  if (!IsBatchMode() && HasDisplay()) {
    CurrentBackend().ShowMessageBox("PELPAK Error", text.c_str());
  }
}

void PlatformFatalError(const char* message) {
  ReportFatalError(message);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace pel
