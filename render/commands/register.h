// Registration of the geometry render commands and the light with the class registry; also connects the
// application's light hooks. Called once at start-up, before a project is read. Main thread.
#pragma once

namespace pel {
void RegisterRenderCommandClasses();
}
