#include "scene/register.h"

#include "framework/registry.h"
#include "scene/flow_commands.h"
#include "scene/model.h"
#include "scene/model_commands.h"
#include "scene/web_open.h"

namespace pel {

void RegisterSceneClasses() {
  PEL_REGISTER_CLASS(TModel);
  PEL_REGISTER_CLASS(TSpawnModel);
  PEL_REGISTER_CLASS(TRemoveModel);
  PEL_REGISTER_CLASS(TRemoveAllModels);
  PEL_REGISTER_CLASS(TModelState);
  PEL_REGISTER_CLASS(TSetModelState);
  PEL_REGISTER_CLASS(TRepeat);
  PEL_REGISTER_CLASS(TCondition);
  PEL_REGISTER_CLASS(TKeyPress);
  PEL_REGISTER_CLASS(TRefreshContent);
  PEL_REGISTER_CLASS(TPelTimer);
  PEL_REGISTER_CLASS(TWebOpen);
  PEL_REGISTER_CLASS(TCallComponent);
}

}  // namespace pel
