/*
 * Registers the file component and its two commands, identifiers 119 to 121.
 */
#include "files/register.h"

#include "files/file.h"
#include "framework/registry.h"

namespace pel {

void RegisterFilesClasses() {
  PEL_REGISTER_CLASS(TPelFile);
  PEL_REGISTER_CLASS(TFileAction);
  PEL_REGISTER_CLASS(TFileMoveData);
}

}  // namespace pel
