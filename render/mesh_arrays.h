// Where a mesh's arrays lie for one draw call, shared by both drivers: byte offsets into the mesh's buffer
// objects, or client memory. Main thread (it binds buffers).
#pragma once

#include "render/gl_driver.h"

namespace pel {

struct TMeshArrays {
  const void* Vertices = nullptr;
  const void* Normals = nullptr;
  const void* TexCoords = nullptr;
  const void* Colors = nullptr;
  const void* Indices = nullptr;
  bool FromBuffers = false;
  // Whether the mesh has these arrays at all (a buffer offset may be any number, so the pointer cannot say).
  bool HasTexCoords = false;
  bool HasColors = false;
};

// Fills `arrays` for `data`; false when there is nothing to draw. Touches no OpenGL state.
bool ResolveMeshArrays(const TMeshDrawData& data, TMeshArrays& arrays);
// Binds the mesh's buffers for a buffer draw; for a memory draw binds none, since a buffer left bound by an
// upload elsewhere would turn the client pointers into offsets.
void BindMeshBuffers(const TMeshDrawData& data, const TMeshArrays& arrays);
// Unbinds both buffer targets (when the context has buffer objects).
void UnbindMeshBuffers();

}  // namespace pel
