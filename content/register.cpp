/*
 * Makes the bitmap, mesh and implicit surface classes known to the class registry, one macro call
 * per class. The calls run in ascending order of the identifiers in framework/class_names.h. Each
 * class name has to agree with that table, because registration checks the stated identifier
 * against it at compile time.
 */
#include "content/register.h"

#include "content/bitmap.h"
#include "content/bitmap_expression.h"
#include "content/bitmap_producers.h"
#include "content/implicit_functions.h"
#include "content/mesh.h"
#include "content/mesh_expression.h"
#include "content/mesh_implicit.h"
#include "content/mesh_producers.h"
#include "framework/registry.h"

namespace pel {

void RegisterContentClasses() {
  PEL_REGISTER_CLASS(TPelBitmap);
  PEL_REGISTER_CLASS(TBitmapRect);
  PEL_REGISTER_CLASS(TBitmapZoomRotate);
  PEL_REGISTER_CLASS(TBitmapExpression);
  PEL_REGISTER_CLASS(TBitmapFromFile);
  PEL_REGISTER_CLASS(TBitmapBlur);
  PEL_REGISTER_CLASS(TBitmapLoad);
  PEL_REGISTER_CLASS(TBitmapCombine);
  PEL_REGISTER_CLASS(TBitmapCells);
  PEL_REGISTER_CLASS(TBitmapDistort);
  PEL_REGISTER_CLASS(TBitmapPixels);
  PEL_REGISTER_CLASS(TBitmapConvolution);
  PEL_REGISTER_CLASS(TBitmapNoise);
  PEL_REGISTER_CLASS(TMesh);
  // Identifiers jump from 14 to 20 here, since 15 to 19 are model and material classes, which this
  // function does not register.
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
