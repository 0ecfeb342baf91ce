// Registration of the scene runtime's component classes (models, model commands, flow-control commands)
// and of its services to the rest of the player: the application's model-registry and download hooks and
// the script built-ins that spawn and collect models. Call once during start-up, before a project is read.
#pragma once

namespace pel {
void RegisterSceneClasses();
}
