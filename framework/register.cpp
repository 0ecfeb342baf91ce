#include "framework/register.h"

#include "framework/command.h"
#include "framework/registry.h"

namespace pel {

void RegisterFrameworkClasses() {
  // id  class
  PEL_REGISTER_CLASS(0, TLogicalGroup);
}

}  // namespace pel
