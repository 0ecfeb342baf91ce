// What the scene subsystem offers the player: the models seam (the live-model registry in the frame), the
// collisions seam (scene/collisions.h, the frame's collision step), the downloads seam (completed web downloads), and the model registry's services for script built-ins.
// Called once by the player at start-up; the tables hold plain functions. Main thread.
#pragma once

#include "application/seams.h"
#include "vm/builtins_host.h"

namespace pel {

TModelsSeam ModelsSeam();
TCollisionsSeam CollisionsSeam();
TDownloadsSeam DownloadsSeam();
TModelServices SceneModelServices();

}  // namespace pel
