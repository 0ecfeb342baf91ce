#include "tools/classes/all_classes.h"

#include "app/register.h"
#include "content/register.h"
#include "files/register.h"
#include "framework/register.h"
#include "vm/register_native.h"

namespace pel {

void RegisterAllClasses() {
  // One line per subsystem, bottom to top.
  RegisterFrameworkClasses();
  RegisterVmNativeClasses();
  RegisterContentClasses();
  RegisterFilesClasses();
  RegisterAppClasses();
}

}  // namespace pel
