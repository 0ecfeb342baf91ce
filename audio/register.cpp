/*
 * Enters the audio subsystem's eight component classes into the framework's registry, one macro
 * call for each, and keeps no state of its own.
 */
#include "audio/register.h"

#include "audio/music.h"
#include "audio/sample.h"
#include "audio/sound.h"
#include "framework/registry.h"

namespace pel {

void RegisterAudioClasses() {
  PEL_REGISTER_CLASS(TSound);
  PEL_REGISTER_CLASS(TPlaySound);
  PEL_REGISTER_CLASS(TAudioMixer);
  PEL_REGISTER_CLASS(TMusic);
  PEL_REGISTER_CLASS(TMusicControl);
  PEL_REGISTER_CLASS(TSample);
  PEL_REGISTER_CLASS(TSampleExpression);
  PEL_REGISTER_CLASS(TSampleImport);
}

}  // namespace pel
