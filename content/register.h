// Registration of the content subsystem's component classes (bitmaps, meshes, implicit surfaces) with the
// class registry. Called once at start-up, before a project is read. Main thread.
#pragma once

namespace pel {
void RegisterContentClasses();
}
