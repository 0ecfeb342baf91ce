#include "vm/register.h"

#include "framework/registry.h"
#include "vm/instructions.h"
#include "vm/library.h"
#include "vm/user_class.h"
#include "vm/variables.h"

namespace pel {

void RegisterVmClasses() {
  // id  class                       (75, 89, 96, 98: built-in calls; 76, 107: native libraries)
  PEL_REGISTER_CLASS(TPelExpression);
  PEL_REGISTER_CLASS(TExpConstantFloat);
  PEL_REGISTER_CLASS(TExpConstantInt);
  PEL_REGISTER_CLASS(TExpOpBinaryFloat);
  PEL_REGISTER_CLASS(TExpOpBinaryInt);
  PEL_REGISTER_CLASS(TExpJump);
  PEL_REGISTER_CLASS(TDefineVariable);
  PEL_REGISTER_CLASS(TExpArrayGetElement);
  PEL_REGISTER_CLASS(TExpStackFrame);
  PEL_REGISTER_CLASS(TExpAccessLocal);
  PEL_REGISTER_CLASS(TExpReturn);
  PEL_REGISTER_CLASS(TExpMisc);
  PEL_REGISTER_CLASS(TExpUserFuncCall);
  PEL_REGISTER_CLASS(TExpConvert);
  PEL_REGISTER_CLASS(TExpAssign4);
  PEL_REGISTER_CLASS(TExpAssign1);
  PEL_REGISTER_CLASS(TExpAssignPointer);
  PEL_REGISTER_CLASS(TExpStringConstant);
  PEL_REGISTER_CLASS(TExpStringConCat);
  PEL_REGISTER_CLASS(TExpLoadComponent);
  PEL_REGISTER_CLASS(TExpLoadPropOffset);
  PEL_REGISTER_CLASS(TExpLoadModelDefined);
  PEL_REGISTER_CLASS(TExpAddToPointer);
  PEL_REGISTER_CLASS(TExpInvokeComponent);
  PEL_REGISTER_CLASS(TExpInitArray);
  PEL_REGISTER_CLASS(TExpGetRawMemElement);
  PEL_REGISTER_CLASS(TExpSwitchTable);
  PEL_REGISTER_CLASS(TExpAccessGlobal);
  PEL_REGISTER_CLASS(TUserClass);
  PEL_REGISTER_CLASS(TExpNewClassInstance);
  PEL_REGISTER_CLASS(TExpVirtualFuncCall);
  PEL_REGISTER_CLASS(TDefineConstant);
  PEL_REGISTER_CLASS(TDefineArray);
  PEL_REGISTER_CLASS(TPelLibrary);

  // Scripts make array values on any thread (producers run one code list on every worker), so the class's
  // shared property list is built now instead of by whichever threads happen to make the first ones.
  TPelComponentInfo* arrays = ClassInfoOf<TDefineArray>(nullptr);
  if (!arrays->Properties) delete arrays->Create(nullptr);
}

}  // namespace pel
