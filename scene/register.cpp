/*
 * Registers the scene's model, command, animator, collision and steering classes with the
 * framework, all from one function.
 */
#include "scene/register.h"

#include "framework/registry.h"
#include "scene/animators.h"
#include "scene/collisions.h"
#include "scene/flow_commands.h"
#include "scene/model.h"
#include "scene/model_commands.h"
#include "scene/steering.h"
#include "scene/web_open.h"

namespace pel {

// A new scene class needs its own line here as well as its header above. TModel (15) to TPelTimer
// (61) stand in ascending order of kClassId.
void RegisterSceneClasses() {
  PEL_REGISTER_CLASS(TModel);
  PEL_REGISTER_CLASS(TSpawnModel);
  PEL_REGISTER_CLASS(TRemoveModel);
  PEL_REGISTER_CLASS(TRemoveAllModels);
  PEL_REGISTER_CLASS(TModelState);
  PEL_REGISTER_CLASS(TSetModelState);
  // The flow commands hold ids 57 to 61, except TCallComponent, which has 66 and follows further
  // down.
  PEL_REGISTER_CLASS(TRepeat);
  PEL_REGISTER_CLASS(TCondition);
  PEL_REGISTER_CLASS(TKeyPress);
  PEL_REGISTER_CLASS(TRefreshContent);
  PEL_REGISTER_CLASS(TPelTimer);
  PEL_REGISTER_CLASS(TWebOpen);
  PEL_REGISTER_CLASS(TCallComponent);
  PEL_REGISTER_CLASS(TAnimatorGroup);
  PEL_REGISTER_CLASS(TAnimatorSimple);
  PEL_REGISTER_CLASS(TMouseModelController);
  PEL_REGISTER_CLASS(TStartAnimator);
  PEL_REGISTER_CLASS(TDefineCollision);
  PEL_REGISTER_CLASS(TSteeringController);
  PEL_REGISTER_CLASS(TSteeringBehaviour);
}

}  // namespace pel
