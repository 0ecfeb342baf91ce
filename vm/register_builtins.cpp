/*
 * Adds the four built-in call instruction classes to the class registry.
 */
#include "framework/registry.h"
#include "vm/builtins.h"

namespace pel {

void RegisterVmBuiltinClasses() {
  PEL_REGISTER_CLASS(TExpFuncCall);
  PEL_REGISTER_CLASS(TExpPointerFuncCall);
  PEL_REGISTER_CLASS(TExpMat4FuncCall);
  PEL_REGISTER_CLASS(TExpArrayUtil);
}

}  // namespace pel
