// pelpak: the program's entry. Reads the command line, registers every component class, starts the
// platform, loads the project and runs its application until the project or the user ends it.
#include <cstdio>
#include <string>
#include <vector>

#include "app/classes/all_classes.h"
#include "app/command_line.h"
#include "app/player.h"
#include "app/scripted_input.h"
#include "app/startup.h"
#include "app/subsystems.h"
#include "app/watch.h"
#include "app/watchdog.h"
#include "application/application.h"
#include "application/seams.h"
#include "framework/fatal.h"
#include "platform/platform.h"
#include "vm/thread_component.h"

#ifndef PEL_VERSION
#define PEL_VERSION "0"
#endif

int main(int argc, char** argv) {
  using namespace pel;
  TCommandLine commandLine;
  std::string error;
  if (!ParseCommandLine(argc, argv, commandLine, &error)) {
    std::fprintf(stderr, "PELPAK Error: %s\n", error.c_str());
    return 1;
  }
  if (commandLine.ShowHelp) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  RegisterAllClasses();
  InstallSubsystems();
  if (commandLine.ShowVersion) {
    std::printf("pelpak %s\n%s", PEL_VERSION, SeamReport().c_str());
    return 0;
  }

  MaskFloatingPointExceptions();

  SetPlayerOptions(commandLine.Options);
  std::vector<const char*> switches;
  for (const std::string& arg : commandLine.SwitchArguments) switches.push_back(arg.c_str());
  PlatformOptions platformOptions;
  platformOptions.backend = PlatformBackend::kSdl;
  platformOptions.argc = static_cast<int>(switches.size());
  platformOptions.argv = switches.data();
  platformOptions.batchMode = commandLine.Options.Batch;
  platformOptions.display = commandLine.Display;
  InitPlatform(platformOptions);
  SetFatalErrorHandler(&ReportFatalError);
  // Without a display an interactive run would go on where nobody can see or end it.
  if (!commandLine.Options.Batch && !HasDisplay()) {
    FatalError("No display to open the window on (is DISPLAY set?); batch runs (--frames, --step, "
               "--screenshot, --audio-out) need none");
  }

  if (!commandLine.ProjectPath.empty()) SetBaseDirectory(ProjectBaseDirectory(commandLine.ProjectPath));
  TPelApplication* app = commandLine.Options.Watch ? StartWatchedProject(commandLine.ProjectPath)
                                                   : LoadPlayerProject(commandLine.ProjectPath);
  if (!commandLine.Options.InputPath.empty()) LoadScriptedInput(commandLine.Options.InputPath);
  app = RunApplication(app);
  // Thread components still running stop at their next branch or call; one that does not (stuck in a
  // native call) keeps the tree it may use, which the process then leaves behind.
  if (StopThreadComponents(2.0)) {
    delete app;
  } else {
    ShutdownApplication(app);
  }
  StopWatchdog();
  PrintStatsIfRequested();
  ShutdownPlatform();
  return 0;
}
