#include "framework/registry.h"
#include "vm/builtins.h"

namespace pel {

void RegisterVmBuiltinClasses() {
  // id  class
  PEL_REGISTER_CLASS(75, TExpFuncCall);
  PEL_REGISTER_CLASS(89, TExpPointerFuncCall);
  PEL_REGISTER_CLASS(96, TExpMat4FuncCall);
  PEL_REGISTER_CLASS(98, TExpArrayUtil);
}

}  // namespace pel
