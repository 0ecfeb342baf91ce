// The seams: one table of operations per subsystem that the frame loop and the application's own classes
// call into (models, collisions, audio and music, lights, materials and render targets, downloads, and the
// player's window). Each subsystem fills its table from one function in its own folder; the player hands
// all of them over in one InstallSeams call at start-up. A table whose Provider is null is a subsystem that
// is not linked in: its steps are skipped, and SeamReport names it. Installed on the main thread before a
// project loads; read on the main thread.
#pragma once

#include <cstdint>
#include <string>

namespace pel {

class TPelApplication;
class TPelArrayList;
class TPelComponent;
class TGLDriverBase;

// The live-model registry (scene/).
struct TModelsSeam {
  const char* Provider = nullptr;
  // Creates app->Models once, when the application is created.
  void (*Create)(TPelApplication* app) = nullptr;
  // At destruction, before the shutdown: removes every live model without running its removal lists.
  void (*RemoveAll)(TPelApplication* app) = nullptr;
  // At destruction, after the shutdown: releases app->Models.
  void (*Destroy)(TPelApplication* app) = nullptr;
  // The per-frame registry update (skipped while the current state has ModelsRun false).
  void (*Update)(TPelApplication* app) = nullptr;
  // Renders the live models; depth-sorted ones are deferred through sortList (emptied before the call).
  void (*Render)(TPelApplication* app, TPelArrayList* sortList) = nullptr;
  // ReleaseGraphics on every live model of every category.
  void (*ReleaseGraphics)(TPelApplication* app) = nullptr;
  // Re-applies the transform of the model being rendered, when one is (a camera changed inside its list).
  void (*ReapplyCurrentModel)(TPelApplication* app) = nullptr;
};

// The declared collision checks between model categories.
struct TCollisionsSeam {
  const char* Provider = nullptr;
  // Runs the checks of the frame (skipped while the current state has CollisionsRun false).
  void (*Run)(TPelApplication* app) = nullptr;
  // Releases what the checks keep for the application, at its destruction.
  void (*Release)(TPelApplication* app) = nullptr;
};

// How the audio output starts: filled by the player from the application and the command line.
struct TAudioStart {
  // No sound: play commands do nothing and no device is opened.
  bool Silent = false;
  // Batch runs with --audio-out: render offline into this WAV file instead of opening the device.
  const char* OfflinePath = nullptr;
};

// The synthesizer, its output and the music (audio/).
struct TAudioSeam {
  const char* Provider = nullptr;
  // Opens the audio output at start-up (also when Silent, which it then keeps off) / closes it at shutdown.
  void (*Open)(const TAudioStart& start) = nullptr;
  void (*Close)() = nullptr;
  // The current music's Update, first in the update step; appTime is the application's Time, which play
  // commands with a retrigger delay compare against.
  void (*UpdateMusic)(float appTime) = nullptr;
  // Hands the frame's queued notes to the synthesizer (only when not Silent).
  void (*ProcessNoteQueue)() = nullptr;
  // Offline rendering: renders the audio up to `clockSeconds` of the frame clock (after the update step).
  void (*RenderFrame)(double clockSeconds) = nullptr;
  // Passes in which the sound device had run dry before the mixer refilled it (printed by --stats).
  int64_t (*Underruns)() = nullptr;
};

// The application's LightList around each render pass (render/commands/).
struct TLightsSeam {
  const char* Provider = nullptr;
  // Enables / disables the light at index of LightList; entries that are not lights are skipped.
  void (*Enable)(TPelComponent* light, int32_t index) = nullptr;
  void (*Disable)(TPelComponent* light, int32_t index) = nullptr;
};

// Materials and render targets.
struct TMaterialsSeam {
  const char* Provider = nullptr;
  // Makes the driver's default material current (before and after the models and render lists).
  void (*ApplyDefault)(TGLDriverBase* driver) = nullptr;
  // True while a render target is bound instead of the window.
  bool (*IsRenderTargetActive)() = nullptr;
};

// Web downloads started by projects.
struct TDownloadsSeam {
  const char* Provider = nullptr;
  // Runs the completion lists of finished downloads, when there are any (end of the update step).
  void (*RunCompleted)() = nullptr;
};

// The running player's window, reached by the application's setters and destruction (app/).
struct TWindowSeam {
  const char* Provider = nullptr;
  // The WindowTitle setter: shows the new title.
  void (*ApplyWindowTitle)(TPelApplication* app) = nullptr;
  // The ResolutionIndex setter: releases the graphics and recreates the window in the new mode.
  void (*RecreateWindow)(TPelApplication* app) = nullptr;
  // The application's destruction, when its shutdown has not run yet.
  void (*Shutdown)(TPelApplication* app) = nullptr;
};

struct TSeams {
  TModelsSeam Models;
  TCollisionsSeam Collisions;
  TAudioSeam Audio;
  TLightsSeam Lights;
  TMaterialsSeam Materials;
  TDownloadsSeam Downloads;
  TWindowSeam Window;
};

// Replaces every table at once. A table with a Provider must fill every operation: one left null is a fatal
// error naming the seam and the operation, so a step is never skipped without a word.
void InstallSeams(const TSeams& seams);
const TSeams& Seams();

// One line per seam: its name and its provider, or "absent".
std::string SeamReport();

}  // namespace pel
