// peltool: build, dump, inspect and fuse project files (see tools/peltool/peltool.h).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/classes/all_classes.h"
#include "framework/fatal.h"
#include "tools/peltool/peltool.h"
#include "tools/reference/reference.h"
#include "tools/script/project_scripts.h"
#include "tools/vm_text/vm_text.h"

// Error reporting is set up first, so a fatal error during the registrations below already reaches
// stderr with the tool's prefix. The registrations come before RunPeltool, whose result is the
// exit code.
int main(int argc, char** argv) {
  pel::SetFatalErrorHandler(
      [](const char* message) { std::fprintf(stderr, "peltool: error: %s\n", message); });
  pel::RegisterAllClasses();
  pel::RegisterVmTextHooks();
  pel::RegisterScriptCompiler();
  pel::RegisterReferenceCommands();
  // Skips the program's own name, so args holds just what the user typed after it.
  std::vector<std::string> args(argv + 1, argv + argc);
  return pel::RunPeltool(args, std::cout, std::cerr);
}
