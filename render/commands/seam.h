// What the render commands offer the player: the lights seam, which applies the application's LightList
// around each render pass. Called once by the player at start-up. Main thread.
#pragma once

#include "application/seams.h"

namespace pel {

TLightsSeam LightsSeam();

}  // namespace pel
