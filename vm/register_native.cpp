/*
 * Adds the external call instruction, external library and thread component classes, which
 * RegisterVmClasses leaves out.
 */
#include "vm/register_native.h"

#include "framework/registry.h"
#include "vm/external_call.h"
#include "vm/thread_component.h"

namespace pel {

void RegisterVmNativeClasses() {
  PEL_REGISTER_CLASS(TExpExternalFuncCall);
  PEL_REGISTER_CLASS(TPelExternalLibrary);
  PEL_REGISTER_CLASS(TPelThreadComponent);
}

}  // namespace pel
