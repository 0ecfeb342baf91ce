/*
 * A component class of this folder needs its own line here before the class registry knows it.
 */
#include "application/register.h"

#include "application/app_state.h"
#include "application/application.h"
#include "application/camera.h"
#include "framework/registry.h"

namespace pel {

void RegisterApplicationClasses() {
  PEL_REGISTER_CLASS(TPelApplication);
  PEL_REGISTER_CLASS(TAppState);
  PEL_REGISTER_CLASS(TSetAppState);
  PEL_REGISTER_CLASS(TCamera);
}

}  // namespace pel
