// The points where the application's frame calls into subsystems that sit beside it: models and collisions,
// music and the synthesizer, downloads, lights, materials and render targets. Each subsystem sets its
// hooks when it registers its classes; a hook left null is a step that does nothing. This header needs
// only the framework, so any subsystem may include it. Set during start-up, read on the main thread.
#pragma once

#include <cstdint>

namespace pel {

class TPelApplication;
class TPelArrayList;
class TPelComponent;
class TGLDriverBase;

// Models and collisions: creates app->Models and app->Collisions (called once when the application is
// created).
extern void (*CreateModelsHook)(TPelApplication* app);
// At destruction, before the shutdown: removes every live model without running its removal lists and
// releases Collisions.
extern void (*RemoveAllModelsHook)(TPelApplication* app);
// At destruction, after the shutdown: releases Models.
extern void (*DestroyModelsHook)(TPelApplication* app);
// The per-frame registry update (unless the current state has ModelsRun false).
extern void (*UpdateModelsHook)(TPelApplication* app);
// Renders the live models; depth-sorted ones are deferred through sortList (emptied before the call).
extern void (*RenderModelsHook)(TPelApplication* app, TPelArrayList* sortList);
// ReleaseGraphics on every live model of every category.
extern void (*ReleaseModelGraphicsHook)(TPelApplication* app);
// The declared collision checks (unless the current state has CollisionsRun false).
extern void (*RunCollisionsHook)(TPelApplication* app);
// Re-applies the transform of the model being rendered, when one is (a camera changed inside its list).
extern void (*ReapplyCurrentModelHook)(TPelApplication* app);

// Audio: the current music's Update, first in the update step.
extern void (*MusicUpdateHook)();
// Hands the frame's queued notes to the synthesizer (only when not Silent).
extern void (*ProcessNoteQueueHook)();
// Opens / closes the audio output (only when not Silent).
extern void (*OpenAudioHook)(TPelApplication* app);
extern void (*CloseAudioHook)(TPelApplication* app);

// Runs the completion lists of finished downloads, when there are any.
extern void (*RunCompletedDownloadsHook)();

// Rendering: enable / disable a light of LightList with its index.
extern void (*EnableLightHook)(TPelComponent* light, int32_t index);
extern void (*DisableLightHook)(TPelComponent* light, int32_t index);
// Makes the driver's default material current.
extern void (*ApplyDefaultMaterialHook)(TGLDriverBase* driver);
// True while a render target is bound instead of the window.
extern bool (*IsRenderTargetActiveHook)();

}  // namespace pel
