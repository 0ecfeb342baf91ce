// Fuzz target of the player: every input that reads as a project runs a few frames on the display-less
// back end, with the subsystems the player installs. Damaged data and faulty code must end in the fatal
// error (which this target turns into an early return); a signal, a sanitizer report or a hang is a finding.
// Components that reach outside the process (native libraries, the browser, downloads) and thread
// components are left out: what they run is the system's, not the player's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/classes/all_classes.h"
#include "app/player.h"
#include "app/subsystems.h"
#include "app/watchdog.h"
#include "application/application.h"
#include "application/seams.h"
#include "framework/fatal.h"
#include "framework/reader.h"
#include "framework/registry.h"
#include "platform/platform.h"
#include "vm/builtins_host.h"
#include "vm/run_control.h"
#include "vm/thread_component.h"

namespace {

// The fatal-error path of an input: unwinds back to LLVMFuzzerTestOneInput, which ends the input there.
struct TFatalReached {};

constexpr int kFrames = 4;
std::thread::id gMainThread;

void Init() {
  gMainThread = std::this_thread::get_id();
  pel::RegisterAllClasses();
  // Batches run on this thread alone, so that a fatal error unwinds past no worker still in a batch.
  pel::SetTaskProcessorCount(1);
  const char* switches[] = {"pelpak", "-s"};
  pel::PlatformOptions platform;
  platform.backend = pel::PlatformBackend::kNull;
  platform.batchMode = true;
  platform.argc = 2;
  platform.argv = switches;
  pel::InitPlatform(platform);
  pel::InstallSubsystems();
  // No downloads and no threads of the project's own.
  pel::TSeams seams = pel::Seams();
  seams.Downloads = pel::TDownloadsSeam();
  pel::InstallSeams(seams);
  pel::TBuiltinHost host = pel::BuiltinHost();
  host.StartThreadComponent = nullptr;
  pel::SetBuiltinHost(host);
  pel::TPlayerOptions options;
  options.Batch = true;
  options.FrameLimit = kFrames;
  options.Step = 0.02;
  // A project that loops for ever ends through the time limit's fatal error, like any other fault.
  options.Timeout = 2;
  pel::SetPlayerOptions(options);
  // Files the projects write land in a folder of this run's own.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "pel_player_fuzz";
  std::filesystem::create_directories(folder);
  pel::SetBaseDirectory(folder.string() + "/");
  pel::SetFatalErrorHandler([](const char* message) {
    // Only the main thread can unwind to the input's end; the watchdog's own fatal errors are findings.
    if (std::this_thread::get_id() != gMainThread) {
      std::fprintf(stderr, "fatal error off the main thread: %s\n", message);
      std::abort();
    }
    throw TFatalReached();
  });
}

bool ReachesOutside(const pel::TPelComponent* c) {
  const pel::TPelComponentInfo* info = c->ClassInfo();
  const int id = info ? info->ClassId : -1;
  // TWebOpen, TExpExternalFuncCall, TPelExternalLibrary, TPelThreadComponent.
  if (id == 62 || id == 76 || id == 107 || id == 122) return true;
  pel::TPelPropertyList* props = c->Properties();
  for (int32_t i = 0; props && i < props->Count; ++i) {
    const pel::TPelProperty* p = props->Get(i);
    if (p->PropertyType != pel::ptComponentList && p->PropertyType != pel::ptExpression) continue;
    const pel::TPelComponentList* list = pel::GetProperty(c, p).List;
    for (int32_t k = 0; list && k < list->Count; ++k) {
      if (ReachesOutside(list->GetComponent(k))) return true;
    }
  }
  return false;
}

void RunProject(pel::TPelApplication* app) {
  try {
    pel::RunApplication(app);
    pel::ShutdownApplication(app);
  } catch (const TFatalReached&) {
    // The fatal error is the sound end of a faulty project.
  }
  pel::StopWatchdog();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = (Init(), true);
  (void)initialised;
  std::string error;
  pel::TPelComponent* root = nullptr;
  try {
    root = pel::ReadProjectBlock(data, size, &error);
  } catch (const TFatalReached&) {
    root = nullptr;
  }
  if (root && root->IsApplication() && !ReachesOutside(root))
    RunProject(static_cast<pel::TPelApplication*>(root));
  if (root) {
    try {
      delete root;
    } catch (const TFatalReached&) {
    }
  }
  pel::SetRunningApplication(nullptr);
  pel::ResumeRuns();
  pel::ReleaseProjectData();
  return 0;
}
