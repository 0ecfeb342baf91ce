#include "app/frame.h"

#include "app/pacing.h"
#include "app/player.h"
#include "app/scripted_input.h"
#include "application/app_state.h"
#include "application/application.h"
#include "application/seams.h"
#include "application/viewport.h"
#include "framework/heap.h"
#include "platform/gl_api.h"
#include "platform/platform.h"
#include "vm/builtins_math.h"

namespace pel {

void FollowWindowSize(TPelApplication* app) {
  if (!HasGLWindow()) return;
  int width = 0, height = 0;
  GetClientSize(width, height);
  // A minimised window has no pixels; it keeps the last size until it comes back.
  if (width <= 0 || height <= 0) return;
  if (width == app->ClientWidth && height == app->ClientHeight) return;
  app->ClientWidth = width;
  app->ClientHeight = height;
  app->UpdateViewport();
}

bool RunFrame(TPelApplication* app) {
  TFrameClock& clock = AppClock();
  const bool batch = PlayerOptions().Batch;
  clock.BeginFrame();
  double now = clock.Now();
  // Batch runs go as fast as the machine allows, so neither the schedule nor the sleep applies there.
  if (!batch && now < app->NextFrameTime) return !app->Terminating;

  if (!batch && LimiterActive(app->PacingMode, app->SwapControl != 0)) {
    AdvanceSchedule(app->PacingMode, app->FixedRate, app->TargetFrameRate, app->NextFrameTime, now);
  }

  app->Time = static_cast<float>(now);
  const TFrameDelta delta = ClampFrameDelta(app->Time, app->LastTime);
  app->FrameDelta = delta.Delta;
  app->DeltaClamped = delta.Clamped ? 1 : 0;
  app->LastTime = app->Time;

  FollowWindowSize(app);
  FollowDisplayRate(app);
  int px = 0, py = 0;
  GetMousePos(px, py);
  // The cursor's rows count from the window's top, ViewBottom from its bottom: the pointer's rows start at
  // the viewport's top edge, which is not ViewBottom rows down when the letterbox splits unevenly.
  const TViewport view{app->ViewLeft, app->ClientHeight - app->ViewBottom - app->ViewHeight, app->ViewWidth,
                       app->ViewHeight};
  app->PointerPosition.x = PixelToPointerX(px, view);
  app->PointerPosition.y = PixelToPointerY(py, view);

  ApplyScriptedInput(app->FramesRendered);
  UpdateStep(app);
  // Offline audio covers the clock up to this frame, after the frame's notes were handed over.
  if (Seams().Audio.Provider) Seams().Audio.RenderFrame(now);
  RenderStep(app);

  ++app->FrameCount;
  if (app->Time - app->FpsLastTime > 1.0f) {
    app->FramesPerSecond = static_cast<float>(app->FrameCount) / (app->Time - app->FpsLastTime);
    app->FrameCount = 0;
    app->FpsLastTime = app->Time;
  }

  if (LiveCount() > 0) Collect();
  ClearFrameKeys();

  // A fixed-step clock does not move while the thread sleeps, so waiting would gain nothing.
  if (!batch && !clock.IsFixedStep() && app->PacingMode != kPacingUnlimited) {
    const double wait = (app->NextFrameTime - GetTimeSeconds()) * 1000.0;
    if (wait >= 1.0) SleepMs(static_cast<int>(wait));
  }

  ++app->FramesRendered;
  const int64_t limit = PlayerOptions().FrameLimit;
  if (limit >= 0 && app->FramesRendered >= limit) return false;
  return !app->Terminating;
}

void UpdateStep(TPelApplication* app) {
  const TSeams& seams = Seams();
  if (seams.Audio.Provider) seams.Audio.UpdateMusic(app->Time);
  if (app->CurrentState) app->CurrentState->Update();
  app->OnUpdate->RunList();
  app->OnRender->UpdateList();
  // The state is read again at each step: the lists above may have switched it.
  const bool modelsRun = !app->CurrentState || app->CurrentState->ModelsRun;
  if (modelsRun && seams.Models.Provider) seams.Models.Update(app);
  const bool collisionsRun = !app->CurrentState || app->CurrentState->CollisionsRun;
  if (collisionsRun && seams.Collisions.Provider) seams.Collisions.Run(app);
  if (!app->Silent && seams.Audio.Provider) seams.Audio.ProcessNoteQueue();
  if (seams.Downloads.Provider) seams.Downloads.RunCompleted();
  app->WheelSteps = 0;
}

void RenderStep(TPelApplication* app) {
  if (!HasGLWindow() || !app->Driver) return;
  for (int32_t pass = 0; pass < app->PassCount; ++pass) RenderPass(app, pass);
  gl.Flush();
  CaptureFrameIfRequested(app);
  SwapGLBuffers();
}

void RenderPass(TPelApplication* app, int32_t pass) {
  const TSeams& seams = Seams();
  app->PassIndex = pass;
  if (app->OnPassStart->Count > 0) app->OnPassStart->RunList();
  const bool targetActive = seams.Materials.Provider && seams.Materials.IsRenderTargetActive();
  // A custom ratio may have been changed by a script.
  if (app->AspectMode == 1 && !targetActive) app->UpdateViewport();
  app->ApplyCamera();
  if (app->SkipClear == 0 && !targetActive) {
    const TColorRGBA& background = app->BackgroundColor;
    gl.ClearColor(background.r, background.g, background.b, background.a);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, &app->AmbientColor.r);
  TPelComponentList* lights = app->LightList;
  if (lights->Count > 0) {
    for (int32_t i = 0; i < lights->Count; ++i) {
      if (seams.Lights.Provider) seams.Lights.Enable(lights->GetComponent(i), i);
    }
  } else {
    // A directional light (w = 0) from the default direction.
    const TVector3& d = app->DefaultLightPosition;
    const float position[4] = {d.x, d.y, d.z, 0.0f};
    gl.Lightfv(GL_LIGHT0, GL_POSITION, position);
  }
  if (seams.Materials.Provider) seams.Materials.ApplyDefault(app->Driver);

  // Slot DrawOrder renders the models, the other slot the render lists; 2 or more draws neither.
  for (int slot = 0; slot < 2; ++slot) {
    if (slot == app->DrawOrder) {
      app->SortList->Clear();
      if (seams.Models.Provider) seams.Models.Render(app, app->SortList);
    }
    if (slot == (app->DrawOrder ^ 1)) {
      if (app->OnRender->Count > 0) app->OnRender->RunList();
      if (app->CurrentState) app->CurrentState->OnRender->RunList();
    }
  }

  if (seams.Materials.Provider) seams.Materials.ApplyDefault(app->Driver);
  for (int32_t i = 0; i < lights->Count; ++i) {
    if (seams.Lights.Provider) seams.Lights.Disable(lights->GetComponent(i), i);
  }
}

}  // namespace pel
