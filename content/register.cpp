#include "content/register.h"

#include "content/implicit_functions.h"
#include "content/mesh.h"
#include "content/mesh_expression.h"
#include "content/mesh_implicit.h"
#include "content/mesh_producers.h"
#include "framework/registry.h"

namespace pel {

void RegisterContentClasses() {
  PEL_REGISTER_CLASS(TMesh);
  PEL_REGISTER_CLASS(TMeshBox);
  PEL_REGISTER_CLASS(TMeshSphere);
  PEL_REGISTER_CLASS(TMeshNoise);
  PEL_REGISTER_CLASS(TMeshExpression);
  PEL_REGISTER_CLASS(TMeshCombine);
  PEL_REGISTER_CLASS(TMeshLoad);
  PEL_REGISTER_CLASS(TMeshTransform);
  PEL_REGISTER_CLASS(TMeshLoop);
  PEL_REGISTER_CLASS(TMeshImplicit);
  PEL_REGISTER_CLASS(TImplicitPrimitive);
  PEL_REGISTER_CLASS(TImplicitExpression);
  PEL_REGISTER_CLASS(TImplicitCombine);
  PEL_REGISTER_CLASS(TImplicitWarp);
  PEL_REGISTER_CLASS(TMeshImport);
}

}  // namespace pel
