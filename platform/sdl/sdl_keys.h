// SDL key codes to the Windows virtual-key numbers of the key tables. Pure; any thread.
#pragma once

#include <cstdint>

namespace pel {

// The virtual key of an SDL key event (keycode first, the physical scancode when the layout's keycode has
// no virtual key, as for letters of non-Latin layouts); 0 when the key has none.
int VirtualKeyFromSdl(int32_t keycode, int32_t scancode);

}  // namespace pel
