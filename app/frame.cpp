// The application's frame: time, pointer, update step, render passes, frame counting, heap collection and
// the frame-rate limiter. Runs as the message loop's idle callback on the main thread.
#include "app/app_state.h"
#include "app/application.h"
#include "app/hooks.h"
#include "app/pacing.h"
#include "app/player.h"
#include "app/viewport.h"
#include "framework/heap.h"
#include "platform/gl_api.h"
#include "platform/platform.h"
#include "vm/builtins_math.h"

namespace pel {

bool TPelApplication::Frame() {
  TFrameClock& clock = AppClock();
  const bool batch = PlayerOptions().Batch;
  clock.BeginFrame();
  double now = clock.Now();
  // Batch runs go as fast as the machine allows, so neither the schedule nor the sleep applies there.
  if (!batch && now < NextFrameTime) return !Terminating;

  if (!batch && LimiterActive(PacingMode, SwapControl != 0)) {
    AdvanceSchedule(PacingMode, FixedRate, TargetFrameRate, NextFrameTime, now);
  }

  Time = static_cast<float>(now);
  const TFrameDelta delta = ClampFrameDelta(Time, LastTime);
  FrameDelta = delta.Delta;
  DeltaClamped = delta.Clamped ? 1 : 0;
  LastTime = Time;

  int px = 0, py = 0;
  GetMousePos(px, py);
  // The cursor's rows count from the window's top, ViewBottom from its bottom: the pointer's rows start at
  // the viewport's top edge, which is not ViewBottom rows down when the letterbox splits unevenly.
  const TViewport view{ViewLeft, ClientHeight - ViewBottom - ViewHeight, ViewWidth, ViewHeight};
  PointerPosition.x = PixelToPointerX(px, view);
  PointerPosition.y = PixelToPointerY(py, view);

  UpdateStep();
  RenderStep();

  ++FrameCount;
  if (Time - FpsLastTime > 1.0f) {
    FramesPerSecond = static_cast<float>(FrameCount) / (Time - FpsLastTime);
    FrameCount = 0;
    FpsLastTime = Time;
  }

  if (LiveCount() > 0) Collect();
  ClearFrameKeys();

  // A fixed-step clock does not move while the thread sleeps, so waiting would gain nothing.
  if (!batch && !clock.IsFixedStep() && PacingMode != kPacingUnlimited) {
    const double wait = (NextFrameTime - GetTimeSeconds()) * 1000.0;
    if (wait >= 1.0) SleepMs(static_cast<int>(wait));
  }

  ++FramesRendered;
  const int64_t limit = PlayerOptions().FrameLimit;
  if (limit >= 0 && FramesRendered >= limit) return false;
  return !Terminating;
}

void TPelApplication::UpdateStep() {
  if (MusicUpdateHook) MusicUpdateHook();
  if (CurrentState) CurrentState->Update();
  OnUpdate->RunList();
  OnRender->UpdateList();
  // The state is read again at each step: the lists above may have switched it.
  if ((!CurrentState || CurrentState->ModelsRun) && UpdateModelsHook) UpdateModelsHook(this);
  if ((!CurrentState || CurrentState->CollisionsRun) && RunCollisionsHook) RunCollisionsHook(this);
  if (!Silent && ProcessNoteQueueHook) ProcessNoteQueueHook();
  if (RunCompletedDownloadsHook) RunCompletedDownloadsHook();
  WheelSteps = 0;
}

void TPelApplication::RenderStep() {
  if (!HasGLWindow() || !Driver) return;
  for (int32_t pass = 0; pass < PassCount; ++pass) RenderPass(pass);
  gl.Flush();
  CaptureFrameIfRequested(this);
  SwapGLBuffers();
}

void TPelApplication::RenderPass(int32_t pass) {
  PassIndex = pass;
  if (OnPassStart->Count > 0) OnPassStart->RunList();
  const bool targetActive = IsRenderTargetActiveHook && IsRenderTargetActiveHook();
  // A custom ratio may have been changed by a script.
  if (AspectMode == 1 && !targetActive) UpdateViewport();
  ApplyCamera();
  if (SkipClear == 0 && !targetActive) {
    gl.ClearColor(BackgroundColor.r, BackgroundColor.g, BackgroundColor.b, BackgroundColor.a);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, &AmbientColor.r);
  if (LightList->Count > 0) {
    for (int32_t i = 0; i < LightList->Count; ++i) {
      if (EnableLightHook) EnableLightHook(LightList->GetComponent(i), i);
    }
  } else {
    // A directional light (w = 0) from the default direction.
    const float position[4] = {DefaultLightPosition.x, DefaultLightPosition.y, DefaultLightPosition.z, 0.0f};
    gl.Lightfv(GL_LIGHT0, GL_POSITION, position);
  }
  if (ApplyDefaultMaterialHook) ApplyDefaultMaterialHook(Driver);

  // Slot DrawOrder renders the models, the other slot the render lists; 2 or more draws neither.
  for (int slot = 0; slot < 2; ++slot) {
    if (slot == DrawOrder) {
      SortList->Clear();
      if (RenderModelsHook) RenderModelsHook(this, SortList);
    }
    if (slot == (DrawOrder ^ 1)) {
      if (OnRender->Count > 0) OnRender->RunList();
      if (CurrentState) CurrentState->OnRender->RunList();
    }
  }

  if (ApplyDefaultMaterialHook) ApplyDefaultMaterialHook(Driver);
  for (int32_t i = 0; i < LightList->Count; ++i) {
    if (DisableLightHook) DisableLightHook(LightList->GetComponent(i), i);
  }
}

void TPelApplication::UpdateViewport() {
  ActualAspect = ViewportAspect(AspectMode, CustomAspect, ActualAspect, ClientWidth, ClientHeight);
  const TViewportRect view = ComputeViewport(AspectMode, ActualAspect, ClientWidth, ClientHeight);
  ViewLeft = view.Left;
  ViewBottom = view.Bottom;
  ViewWidth = view.Width;
  ViewHeight = view.Height;
  if (HasGLWindow() && gl.Viewport) gl.Viewport(view.Left, view.Bottom, view.Width, view.Height);
}

void TPelApplication::CenterPointer() {
  SetMousePos(ClientWidth / 2, ClientHeight / 2);
  PointerPosition.x = 0;
  PointerPosition.y = 0;
}

}  // namespace pel
