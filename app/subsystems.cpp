#include "app/subsystems.h"

#include "app/audio_seam.h"
#include "app/player.h"
#include "application/seams.h"
#include "render/commands/seam.h"
#include "scene/seam.h"
#include "vm/builtins_host.h"

namespace pel {

void InstallSubsystems() {
  // A seam not listed here stays absent (Provider null): `pelpak --version` names it.
  TSeams seams;
  seams.Models = ModelsSeam();
  seams.Collisions = CollisionsSeam();
  seams.Lights = LightsSeam();
  seams.Audio = AudioSeam();
  seams.Materials = MaterialsSeam();
  seams.Downloads = DownloadsSeam();
  seams.Window = PlayerWindowSeam();
  InstallSeams(seams);

  TBuiltinHost host = PlayerBuiltinHost();
  host.Models = SceneModelServices();
  SetBuiltinHost(host);
}

}  // namespace pel
