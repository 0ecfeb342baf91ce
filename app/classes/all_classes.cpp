/*
 * Calls ten register functions in a fixed order, framework first and application last. Nothing
 * here remembers an earlier call, so calling RegisterAllClasses twice would run each of them
 * again.
 */
#include "app/classes/all_classes.h"

#include "application/register.h"
#include "audio/register.h"
#include "content/register.h"
#include "files/register.h"
#include "framework/register.h"
#include "render/commands/register.h"
#include "scene/register.h"
#include "vm/builtins.h"
#include "vm/register.h"
#include "vm/register_native.h"

namespace pel {

void RegisterAllClasses() {
  // One line per subsystem's table, bottom to top.
  RegisterFrameworkClasses();
  RegisterVmClasses();
  RegisterVmBuiltinClasses();
  RegisterVmNativeClasses();
  RegisterRenderCommandClasses();
  RegisterContentClasses();
  RegisterSceneClasses();
  RegisterFilesClasses();
  RegisterAudioClasses();
  RegisterApplicationClasses();
}

}  // namespace pel
