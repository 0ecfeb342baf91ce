// The audio seam as the player fills it: the audio subsystem sits below the application's classes, so
// its table of frame-loop operations is put together here, over audio/engine.h. Start-up, main thread.
#pragma once

#include "application/seams.h"

namespace pel {

TAudioSeam AudioSeam();

}  // namespace pel
