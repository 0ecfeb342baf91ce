// What the render commands offer the player: the lights seam, which applies the application's LightList
// around each render pass, and the materials seam, which makes the default material current around it and
// tells whether a render target is bound. Called once by the player at start-up. Main thread.
#pragma once

#include "application/seams.h"

namespace pel {

TLightsSeam LightsSeam();
TMaterialsSeam MaterialsSeam();

}  // namespace pel
