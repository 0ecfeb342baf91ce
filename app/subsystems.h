// The one place where the player joins its subsystems: every subsystem's seam table and the VM's host
// table are gathered here and handed over in one call each. Call once at start-up, after the classes are
// registered and the platform is up, before a project loads. Main thread.
#pragma once

namespace pel {

// Installs the seams (application/seams.h) and the script built-ins' host (vm/builtins_host.h).
void InstallSubsystems();

}  // namespace pel
