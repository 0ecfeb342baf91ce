/*
 * Registers four component classes under fixed ids; 64 and 65 equal the kClassId of TAppState and
 * TSetAppState.
 */
#include "app/register.h"

#include "app/app_state.h"
#include "app/application.h"
#include "app/camera.h"
#include "framework/registry.h"

namespace pel {

void RegisterAppClasses() {
  // id  class
  PEL_REGISTER_CLASS(63, TPelApplication);
  PEL_REGISTER_CLASS(64, TAppState);
  PEL_REGISTER_CLASS(65, TSetAppState);
  PEL_REGISTER_CLASS(67, TCamera);
}

}  // namespace pel
