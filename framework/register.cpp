/*
 * Puts TLogicalGroup into the class registry under its own kClassId.
 */
#include "framework/register.h"

#include "framework/command.h"
#include "framework/registry.h"

namespace pel {

void RegisterFrameworkClasses() {
  PEL_REGISTER_CLASS(TLogicalGroup);
}

}  // namespace pel
