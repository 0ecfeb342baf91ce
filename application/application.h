// TPelApplication, the root component of every project: window settings, the project's event lists, the
// current application state, the camera and the run-time values scripts read (time, pointer, viewport).
// The class reaches the subsystems beside it only through the seams (application/seams.h); the player
// that runs it (start-up, frame loop, window) is app/. Main thread only (thread components read and write
// the properties without locks).
#pragma once

#include <cstdint>

#include "framework/component.h"
#include "framework/types.h"

namespace pel {

class TAppState;
class TCamera;
class TGLDriverBase;
class TModels;
class TCollisionChecks;

// One row of the screen mode table; -1, -1 is the desktop resolution.
struct TScreenMode {
  int32_t Width;
  int32_t Height;
};
constexpr int kScreenModeCount = 6;
extern const TScreenMode kScreenModes[kScreenModeCount];

class TPelApplication : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 63;
  // Creates SortList, and Models through the models seam when the scene subsystem is linked.
  TPelApplication();
  ~TPelApplication() override;

  void DeclareProperties(TPelPropertyList* list) override;
  bool IsApplication() const override { return true; }
  // Updates Assets, then OwnedItems; the frame loop does not call it.
  void Update() override;
  // The component recursion over the lists, then every live model.
  void ReleaseGraphics() override;

  // Recomputes the viewport from ClientWidth and ClientHeight and sets it in OpenGL when a context exists.
  void UpdateViewport();
  // Projection and model-view matrices for the frame, from ActiveCamera or the built-in camera.
  void ApplyCamera();
  // Moves the cursor to the middle of the window and sets PointerPosition x and y to 0.
  void CenterPointer();
  // The current state as set by TSetAppState (null at start).
  TAppState* GetCurrentState() const { return CurrentState; }
  // The camera in ActiveCamera, or null when it is unset or not a TCamera.
  TCamera* GetActiveCamera() const;

  // ---- Properties, in definition order ----
  TPelComponentList* OnAppStart = nullptr;
  TPelComponentList* OwnedItems = nullptr;
  TPelComponentList* OnUpdate = nullptr;
  TPelComponentList* OnPassStart = nullptr;
  TPelComponentList* OnRender = nullptr;
  TPelComponentList* OnAppExit = nullptr;
  TPelComponentList* LightList = nullptr;
  TPelComponentList* Assets = nullptr;
  char* WindowTitle = nullptr;
  float FrameDelta = 0;
  float Time = 0;
  uint8_t DriverKind = 0;
  float FramesPerSecond = 0;
  int32_t PassIndex = 0;
  TVector3 PointerPosition{};
  int32_t WheelSteps = 0;
  uint8_t SkipClear = 0;
  int32_t PassCount;
  int32_t NativeWindow = 0;
  TColorRGBA BackgroundColor{};
  TColorRGBA AmbientColor;
  uint8_t UseFullScreen = 0;
  uint8_t PacingMode = 0;
  int32_t FixedRate = 0;
  uint8_t ResolutionIndex;
  uint8_t AskSettings = 0;
  int32_t RequestedWidth = 0;
  int32_t RequestedHeight = 0;
  TVector3 ViewPosition;
  TVector3 ViewRotation{};
  TPelComponent* ActiveCamera = nullptr;
  TVector3 DefaultLightPosition;
  uint8_t AspectMode = 0;
  float CustomAspect = 0;
  float FieldOfView;
  float NearPlane;
  float FarPlane;
  uint8_t ShowPointer = 0;
  uint8_t ExitOnEscape;
  uint8_t WantStencil = 0;
  uint8_t DrawOrder = 0;
  int32_t ViewLeft = 0;
  int32_t ViewBottom = 0;
  int32_t ViewWidth = 0;
  int32_t ViewHeight = 0;
  int32_t ClientHeight = 0;
  int32_t ClientWidth = 0;
  TPelComponentList* OwnedItems2 = nullptr;
  TPelComponentList* OwnedItems3 = nullptr;
  TPelComponentList* OwnedItems4 = nullptr;
  uint8_t Silent = 0;
  uint8_t Bitness;

  // ---- Run-time fields ----
  // Created through the models seam when the scene subsystem is linked; null otherwise.
  TModels* Models = nullptr;
  // Kept by the collisions seam's provider for this application; null until it needs them.
  TCollisionChecks* Collisions = nullptr;
  // The graphics driver, created with the window and replaced with it; owned.
  TGLDriverBase* Driver = nullptr;
  TAppState* CurrentState = nullptr;
  // Deferred, depth-sorted models of the current render pass (reference-only).
  TPelArrayList* SortList = nullptr;
  int32_t TargetFrameRate = 0;
  // Kept in double precision so that pacing stays exact after hours of running.
  double NextFrameTime = 0;
  float LastTime = 0;
  int32_t FrameCount = 0;
  float FpsLastTime = 0;
  float ActualAspect = 1.0f;
  // Set when the last FrameDelta was clamped to 0.1 (particle systems thin their updates then).
  uint8_t DeltaClamped = 0;
  // Set by the script engine's exit request and by destruction; ends the loop after the current frame.
  uint8_t Terminating = 0;
  uint8_t ShutdownDone = 0;
  // The display's swap interval paces the frames (pacing mode 0 could set it), so the limiter stays off.
  uint8_t SwapControl = 0;
  // Frames completed since Run started (batch mode ends after a given count).
  int64_t FramesRendered = 0;
};

// The application a component belongs to, or null when its tree has none.
TPelApplication* ApplicationOf(TPelComponent* component);

}  // namespace pel
