// The player's frame: time, pointer, the update step, the render passes, frame counting, heap collection
// and the frame-rate limiter. The frame reaches the subsystems beside the application only through the
// seams (application/seams.h). Runs as the message loop's idle callback on the main thread.
#pragma once

#include <cstdint>

namespace pel {

class TPelApplication;

// One frame; false ends the loop.
bool RunFrame(TPelApplication* app);
// A window resized by the user or the window manager: the client size and the viewport (and with them
// the pointer mapping and captures) take the window's new size in pixels. Nothing when it did not change.
void FollowWindowSize(TPelApplication* app);
// Music, the current state, OnUpdate, the render lists' updates, models, collisions, notes, downloads.
void UpdateStep(TPelApplication* app);
// Every render pass, the capture for a requested screenshot, the buffer swap.
void RenderStep(TPelApplication* app);
// One pass: OnPassStart, camera, clear, lights, default material, models and render lists in DrawOrder.
void RenderPass(TPelApplication* app, int32_t pass);

}  // namespace pel
