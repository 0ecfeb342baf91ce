// The player's window icon, drawn at start-up (no image file to ship or lose). Main thread.
#pragma once

#include <SDL.h>

namespace pel {

// Gives the window the player's icon: a clear, lit bead. Does nothing when SDL cannot make the image.
void SetWindowIcon(SDL_Window* window);

}  // namespace pel
