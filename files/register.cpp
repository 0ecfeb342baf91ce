#include "files/register.h"

#include "files/file.h"
#include "framework/registry.h"

namespace pel {

void RegisterFilesClasses() {
  // id  class
  PEL_REGISTER_CLASS(119, TPelFile);
  PEL_REGISTER_CLASS(120, TFileAction);
  PEL_REGISTER_CLASS(121, TFileMoveData);
}

}  // namespace pel
