/*
 * Gives the header's extern function pointers their storage. The null initialisers are constants,
 * so they take effect before any dynamic initialisation and cannot overwrite a hook that start-up
 * code has set.
 */
#include "app/hooks.h"

namespace pel {

void (*CreateModelsHook)(TPelApplication*) = nullptr;
void (*RemoveAllModelsHook)(TPelApplication*) = nullptr;
void (*DestroyModelsHook)(TPelApplication*) = nullptr;
void (*UpdateModelsHook)(TPelApplication*) = nullptr;
void (*RenderModelsHook)(TPelApplication*, TPelArrayList*) = nullptr;
void (*ReleaseModelGraphicsHook)(TPelApplication*) = nullptr;
void (*RunCollisionsHook)(TPelApplication*) = nullptr;
void (*ReapplyCurrentModelHook)(TPelApplication*) = nullptr;
void (*MusicUpdateHook)() = nullptr;
void (*ProcessNoteQueueHook)() = nullptr;
void (*OpenAudioHook)(TPelApplication*) = nullptr;
void (*CloseAudioHook)(TPelApplication*) = nullptr;
void (*RunCompletedDownloadsHook)() = nullptr;
void (*EnableLightHook)(TPelComponent*, int32_t) = nullptr;
void (*DisableLightHook)(TPelComponent*, int32_t) = nullptr;
void (*ApplyDefaultMaterialHook)(TGLDriverBase*) = nullptr;
// The one hook with a result: for null, a caller has to supply the answer itself.
bool (*IsRenderTargetActiveHook)() = nullptr;

}  // namespace pel
