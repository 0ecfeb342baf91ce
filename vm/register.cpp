#include "vm/register.h"

#include "framework/registry.h"
#include "vm/instructions.h"
#include "vm/library.h"
#include "vm/user_class.h"
#include "vm/variables.h"

namespace pel {

void RegisterVmClasses() {
  // id  class                       (75, 89, 96, 98: built-in calls; 76, 107: native libraries)
  PEL_REGISTER_CLASS(68, TPelExpression);
  PEL_REGISTER_CLASS(69, TExpConstantFloat);
  PEL_REGISTER_CLASS(70, TExpConstantInt);
  PEL_REGISTER_CLASS(71, TExpOpBinaryFloat);
  PEL_REGISTER_CLASS(72, TExpOpBinaryInt);
  PEL_REGISTER_CLASS(73, TExpJump);
  PEL_REGISTER_CLASS(74, TDefineVariable);
  PEL_REGISTER_CLASS(77, TExpArrayGetElement);
  PEL_REGISTER_CLASS(78, TExpStackFrame);
  PEL_REGISTER_CLASS(79, TExpAccessLocal);
  PEL_REGISTER_CLASS(80, TExpReturn);
  PEL_REGISTER_CLASS(81, TExpMisc);
  PEL_REGISTER_CLASS(82, TExpUserFuncCall);
  PEL_REGISTER_CLASS(83, TExpConvert);
  PEL_REGISTER_CLASS(84, TExpAssign4);
  PEL_REGISTER_CLASS(85, TExpAssign1);
  PEL_REGISTER_CLASS(86, TExpAssignPointer);
  PEL_REGISTER_CLASS(87, TExpStringConstant);
  PEL_REGISTER_CLASS(88, TExpStringConCat);
  PEL_REGISTER_CLASS(90, TExpLoadComponent);
  PEL_REGISTER_CLASS(91, TExpLoadPropOffset);
  PEL_REGISTER_CLASS(92, TExpLoadModelDefined);
  PEL_REGISTER_CLASS(93, TExpAddToPointer);
  PEL_REGISTER_CLASS(94, TExpInvokeComponent);
  PEL_REGISTER_CLASS(95, TExpInitArray);
  PEL_REGISTER_CLASS(97, TExpGetRawMemElement);
  PEL_REGISTER_CLASS(99, TExpSwitchTable);
  PEL_REGISTER_CLASS(100, TExpAccessGlobal);
  PEL_REGISTER_CLASS(101, TUserClass);
  PEL_REGISTER_CLASS(102, TExpNewClassInstance);
  PEL_REGISTER_CLASS(103, TExpVirtualFuncCall);
  PEL_REGISTER_CLASS(104, TDefineConstant);
  PEL_REGISTER_CLASS(105, TDefineArray);
  PEL_REGISTER_CLASS(106, TPelLibrary);

  // Scripts make array values on any thread (producers run one code list on every worker), so the class's
  // shared property list is built now instead of by whichever threads happen to make the first ones.
  TPelComponentInfo* arrays = ClassInfoOf<TDefineArray>(nullptr);
  if (!arrays->Properties) delete arrays->Create(nullptr);
}

}  // namespace pel
