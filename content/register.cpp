#include "content/register.h"

#include "content/mesh.h"
#include "content/mesh_expression.h"
#include "content/mesh_producers.h"
#include "framework/registry.h"

namespace pel {

void RegisterContentClasses() {
  // id  class
  PEL_REGISTER_CLASS(14, TMesh);
  PEL_REGISTER_CLASS(20, TMeshBox);
  PEL_REGISTER_CLASS(21, TMeshSphere);
  PEL_REGISTER_CLASS(22, TMeshNoise);
  PEL_REGISTER_CLASS(23, TMeshExpression);
  PEL_REGISTER_CLASS(24, TMeshCombine);
  PEL_REGISTER_CLASS(25, TMeshLoad);
  PEL_REGISTER_CLASS(26, TMeshTransform);
  PEL_REGISTER_CLASS(27, TMeshLoop);
  PEL_REGISTER_CLASS(34, TMeshImport);
}

}  // namespace pel
