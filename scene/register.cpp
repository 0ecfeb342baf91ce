#include "scene/register.h"

#include "app/application.h"
#include "app/hooks.h"
#include "framework/registry.h"
#include "scene/flow_commands.h"
#include "scene/model.h"
#include "scene/model_commands.h"
#include "scene/web_open.h"
#include "vm/builtins_host.h"
#include "vm/instructions.h"

namespace pel {

namespace {

// ---- The application's frame hooks ----

void CreateModels(TPelApplication* app) {
  if (!app->Models) app->Models = new TModels(app);
}

void RemoveAllModels(TPelApplication* app) {
  if (app->Models) app->Models->RemoveAll();
}

void DestroyModels(TPelApplication* app) {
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
  return static_cast<const TModel*>(model)->Active != 0;
}

}  // namespace

void RegisterSceneClasses() {
  // id  class
  PEL_REGISTER_CLASS(15, TModel);
  PEL_REGISTER_CLASS(18, TSpawnModel);
  PEL_REGISTER_CLASS(19, TRemoveModel);
  PEL_REGISTER_CLASS(28, TRemoveAllModels);
  PEL_REGISTER_CLASS(36, TModelState);
  PEL_REGISTER_CLASS(37, TSetModelState);
  PEL_REGISTER_CLASS(57, TRepeat);
  PEL_REGISTER_CLASS(58, TCondition);
  PEL_REGISTER_CLASS(59, TKeyPress);
  PEL_REGISTER_CLASS(60, TRefreshContent);
  PEL_REGISTER_CLASS(61, TPelTimer);
  PEL_REGISTER_CLASS(62, TWebOpen);
  PEL_REGISTER_CLASS(66, TCallComponent);

  CreateModelsHook = &CreateModels;
  RemoveAllModelsHook = &RemoveAllModels;
  DestroyModelsHook = &DestroyModels;
  UpdateModelsHook = &UpdateModels;
  RenderModelsHook = &RenderModels;
  ReleaseModelGraphicsHook = &ReleaseModelGraphics;
  ReapplyCurrentModelHook = &ReapplyCurrentModel;
  RunCompletedDownloadsHook = &RunCompletedDownloads;

  TModelHooks hooks;
  hooks.SpawnCopy = &SpawnCopy;
  hooks.CategoryList = &CategoryListOf;
  hooks.IsActive = &IsModelActive;
  SetModelHooks(hooks);
}

}  // namespace pel
