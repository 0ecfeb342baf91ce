// The one place that registers every component class of every subsystem with the class registry, so that
// the player and the tools know the same table. Call once at start-up, before a project is read. Main thread.
#pragma once

namespace pel {
void RegisterAllClasses();
}
