/*
 * Connects the player's seam tables to the scene's model registry, web downloads and model
 * operations. Three builders return tables of plain functions. The frame's entries work on the one
 * registry held in app->Models, which starts with Create and ends with Destroy; while it is null,
 * removing, updating, rendering and releasing graphics do nothing. The script services instead
 * start from a component and look up its model or application.
 */
#include "scene/seam.h"

#include "application/application.h"
#include "scene/model.h"
#include "scene/web_open.h"

namespace pel {

namespace {

// ---- The models seam ----

void CreateModels(TPelApplication* app) {
  if (!app->Models) app->Models = new TModels(app);
}

void RemoveAllModels(TPelApplication* app) {
  if (app->Models) app->Models->RemoveAll();
}

void DestroyModels(TPelApplication* app) {
  // Clearing the pointer lets the null checks in the other entries hold afterwards, makes a second
  // call harmless and lets CreateModels build a new registry.
  delete app->Models;
  app->Models = nullptr;
}

void UpdateModels(TPelApplication* app) {
  if (app->Models) app->Models->UpdateModels();
}

void RenderModels(TPelApplication* app, TPelArrayList* sortList) {
  if (app->Models) app->Models->Render(app->Driver, sortList);
}

void ReleaseModelGraphics(TPelApplication* app) {
  if (app->Models) app->Models->ReleaseGraphics();
}

void ReapplyCurrentModel(TPelApplication* app) {
  if (TModel* model = CurrentTModel()) ApplyModelTransform(app->Driver, model);
}

// ---- The script built-ins' model services ----

TPelComponent* SpawnCopy(TPelComponent* model, TPelComponent* application) {
  // Anything that is not a model yields null here, before a copy is made or activated.
  TModel* definition = AsModel(model);
  if (!definition) return nullptr;
  TModel* copy = CloneModel(definition);
  Activate(copy, ApplicationOf(application));
  return copy;
}

TPelArrayList* CategoryListOf(TPelComponent* application, int32_t category) {
  TModels* models = ModelsOf(application);
  return models ? models->CategoryList(category) : nullptr;
}

bool IsModelActive(const TPelComponent* model) {
  // The cast is unchecked, so the caller must pass a non-null component that really is a TModel.
  return static_cast<const TModel*>(model)->Active != 0;
}

}  // namespace

TModelsSeam ModelsSeam() {
  TModelsSeam seam;
  seam.Provider = "scene model registry";
  seam.Create = &CreateModels;
  seam.RemoveAll = &RemoveAllModels;
  seam.Destroy = &DestroyModels;
  seam.Update = &UpdateModels;
  seam.Render = &RenderModels;
  seam.ReleaseGraphics = &ReleaseModelGraphics;
  seam.ReapplyCurrentModel = &ReapplyCurrentModel;
  return seam;
}

TDownloadsSeam DownloadsSeam() {
  TDownloadsSeam seam;
  seam.Provider = "scene web downloads";
  seam.RunCompleted = &RunCompletedDownloads;
  return seam;
}

TModelServices SceneModelServices() {
  TModelServices services;
  services.SpawnCopy = &SpawnCopy;
  services.CategoryList = &CategoryListOf;
  services.IsActive = &IsModelActive;
  return services;
}

}  // namespace pel
