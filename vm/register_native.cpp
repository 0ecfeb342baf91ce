#include "vm/register_native.h"

#include "framework/registry.h"
#include "vm/external_call.h"
#include "vm/thread_component.h"

namespace pel {

void RegisterVmNativeClasses() {
  // id  class
  PEL_REGISTER_CLASS(76, TExpExternalFuncCall);
  PEL_REGISTER_CLASS(107, TPelExternalLibrary);
  PEL_REGISTER_CLASS(122, TPelThreadComponent);
}

}  // namespace pel
