// What the audio subsystem offers the player: the audio seam (output, music update, note hand-over,
// offline rendering, underrun count). Called once by the player at start-up. Main thread.
#pragma once

#include "application/seams.h"

namespace pel {

TAudioSeam AudioSeam();

}  // namespace pel
