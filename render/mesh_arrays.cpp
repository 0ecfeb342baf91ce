#include "render/mesh_arrays.h"

#include <cstdint>

#include "platform/gl_api.h"

namespace pel {
namespace {

// A byte offset inside the bound buffer, in the pointer argument that the array calls take.
const void* BufferOffset(int32_t offset) {
  return reinterpret_cast<const void*>(static_cast<intptr_t>(offset));
}

}  // namespace

bool ResolveMeshArrays(const TMeshDrawData& data, TMeshArrays& arrays) {
  // A mesh is drawn from its buffers only once it has some; otherwise the array pointers would be read
  // as offsets into no buffer at all.
  arrays.FromBuffers = glCaps.HasBufferObjects && !data.DrawFromMemory && data.VertexBuffer != 0;
  arrays.HasTexCoords = data.TexCoords != nullptr;
  arrays.HasColors = data.Colors != nullptr;
  if (data.IndexCount <= 0) return false;
  if (arrays.FromBuffers) {
    arrays.Vertices = BufferOffset(0);
    arrays.Normals = BufferOffset(data.NormalsOffset);
    arrays.TexCoords = data.TexCoords ? BufferOffset(data.TexCoordsOffset) : nullptr;
    arrays.Colors = data.Colors ? BufferOffset(data.ColorsOffset) : nullptr;
    arrays.Indices = BufferOffset(0);
    return true;
  }
  if (!data.Vertices || !data.Normals || !data.Indices) return false;
  arrays.Vertices = data.Vertices;
  arrays.Normals = data.Normals;
  arrays.TexCoords = data.TexCoords;
  arrays.Colors = data.Colors;
  arrays.Indices = data.Indices;
  return true;
}

void BindMeshBuffers(const TMeshDrawData& data, const TMeshArrays& arrays) {
  if (!arrays.FromBuffers) {
    UnbindMeshBuffers();
    return;
  }
  gl.BindBuffer(GL_ARRAY_BUFFER, data.VertexBuffer);
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, data.IndexBuffer);
}

void UnbindMeshBuffers() {
  if (!glCaps.HasBufferObjects) return;
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace pel
