// Temporary registration of the classes that exist so far (see all_classes_adapter.h).
#include "app/all_classes_adapter.h"
#include "app/register.h"
#include "framework/register.h"

namespace pel {

void RegisterAllClasses() {
  RegisterFrameworkClasses();
  RegisterAppClasses();
}

}  // namespace pel
