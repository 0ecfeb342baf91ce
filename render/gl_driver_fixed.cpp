/*
 * Hands matrix, colour and draw operations to OpenGL's own fixed-function state, so no matrix is
 * stored on this side. Both draw paths enable client arrays, point them at the data, draw, and
 * switch the arrays off again, so that a later draw doesn't read old pointers. RenderMesh first
 * lets the mesh prepare itself, then resolves and binds its arrays. That binding has to come
 * before the pointer calls, since OpenGL notes the bound buffer when a pointer is set. The
 * material's texture count, kept in the base class, decides how many units receive texture
 * coordinates.
 */
#include "render/gl_driver_fixed.h"

#include <cmath>
#include <cstdint>

#include "platform/gl_api.h"
#include "render/mesh_arrays.h"

namespace pel {

namespace {

// Selects texture unit `unit` for client arrays when the context has more than one.
void SelectClientUnit(int32_t unit) {
  if (glCaps.HasMultiTexture) gl.ClientActiveTexture(GL_TEXTURE0 + unit);
}

// Points the texture-coordinate array of units n-1 down to 0 at the same coordinates, leaving unit 0
// client-active.
void EnableTexCoordUnits(int32_t units, const void* texCoords) {
  for (int32_t unit = units - 1; unit >= 0; --unit) {
    SelectClientUnit(unit);
    gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.TexCoordPointer(2, GL_FLOAT, 0, texCoords);
  }
}

// Counts down like the enabling loop, so unit 0 ends up client-active here too; with 0 units
// nothing happens.
void DisableTexCoordUnits(int32_t units) {
  for (int32_t unit = units - 1; unit >= 0; --unit) {
    SelectClientUnit(unit);
    gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
}

bool ValidMatrix(int32_t which) {
  return which >= 0 && which <= 2;
}

}  // namespace

void TGLDriverFixed::Translate(float x, float y, float z) {
  gl.Translatef(x, y, z);
}

void TGLDriverFixed::Rotate(float angle, float x, float y, float z) {
  gl.Rotatef(angle, x, y, z);
}

void TGLDriverFixed::Scale(float x, float y, float z) {
  gl.Scalef(x, y, z);
}

void TGLDriverFixed::MatrixMode(uint32_t mode) {
  gl.MatrixMode(mode);
}

void TGLDriverFixed::LoadIdentity() {
  gl.LoadIdentity();
}

void TGLDriverFixed::Ortho(float left, float right, float bottom, float top, float nearPlane,
                           float farPlane) {
  gl.Ortho(left, right, bottom, top, nearPlane, farPlane);
}

void TGLDriverFixed::PushMatrix() {
  gl.PushMatrix();
}

void TGLDriverFixed::PopMatrix() {
  gl.PopMatrix();
}

void TGLDriverFixed::Perspective(float fieldOfView, float aspect, float nearPlane, float farPlane) {
  // Dividing by 360 instead of 180 halves the angle while converting it to radians: 90 degrees
  // with a near plane of 1 gives h = 1, and an aspect of 2 then gives w = 2.
  double h = std::tan(fieldOfView * 3.141592653589793 / 360.0) * nearPlane;
  double w = h * aspect;
  gl.Frustum(-w, w, -h, h, nearPlane, farPlane);
}

void TGLDriverFixed::SetColor(const TColorRGBA& color) {
  gl.Color4fv(&color.r);
}

void TGLDriverFixed::GetMatrix(int32_t which, TMatrix4& out) {
  if (!ValidMatrix(which)) return;
  // The three matrix queries are consecutive enumerants, as are the three matrix modes used in
  // SetMatrix, so `which` can simply be added: 1 reads the projection matrix.
  gl.GetFloatv(GL_MODELVIEW_MATRIX + which, out.m);
}

void TGLDriverFixed::SetMatrix(int32_t which, const TMatrix4& m) {
  if (!ValidMatrix(which)) return;
  GLint previousMode = GL_MODELVIEW;
  gl.GetIntegerv(GL_MATRIX_MODE, &previousMode);
  gl.MatrixMode(GL_MODELVIEW + which);
  gl.LoadMatrixf(m.m);
  // Translate, Rotate and the other operations act on the selected stack, so the caller's mode has
  // to come back.
  gl.MatrixMode(previousMode);
}

void TGLDriverFixed::DrawVertexArrays(uint32_t mode, int32_t count, int32_t components, const float* vertices,
                                      const float* texCoords, const uint32_t* colors) {
  if (count <= 0 || !vertices) return;
  // With an array buffer bound, OpenGL would take the memory pointers below as offsets into it.
  UnbindMeshBuffers();
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.VertexPointer(components, GL_FLOAT, 0, vertices);
  // Every unit the material textures gets the same coordinates; without a material, unit 0 only.
  int32_t units = CurrentTextureCount() > 1 ? CurrentTextureCount() : 1;
  if (texCoords) EnableTexCoordUnits(units, texCoords);
  if (colors) {
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
  }
  gl.DrawArrays(mode, 0, count);
  gl.DisableClientState(GL_VERTEX_ARRAY);
  if (texCoords) DisableTexCoordUnits(units);
  if (colors) gl.DisableClientState(GL_COLOR_ARRAY);
}

void TGLDriverFixed::RenderMesh(TDrawableMesh* mesh) {
  if (!mesh) return;
  TMeshDrawData data = mesh->PrepareForDraw();
  TMeshArrays arrays;
  // Leaving here is harmless to later draws, because no client state has been enabled yet.
  if (!ResolveMeshArrays(data, arrays)) return;
  BindMeshBuffers(data, arrays);
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.VertexPointer(3, GL_FLOAT, 0, arrays.Vertices);
  gl.EnableClientState(GL_NORMAL_ARRAY);
  gl.NormalPointer(GL_FLOAT, 0, arrays.Normals);
  // Without a material no unit gets coordinates, unlike DrawVertexArrays, which feeds at least
  // unit 0.
  int32_t units = CurrentMaterial() ? CurrentTextureCount() : 0;
  if (arrays.HasTexCoords) EnableTexCoordUnits(units, arrays.TexCoords);
  if (arrays.HasColors) {
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, arrays.Colors);
  }
  gl.DrawElements(GL_TRIANGLES, data.IndexCount, GL_UNSIGNED_INT, arrays.Indices);
  if (arrays.FromBuffers) UnbindMeshBuffers();
  gl.DisableClientState(GL_VERTEX_ARRAY);
  gl.DisableClientState(GL_NORMAL_ARRAY);
  // Runs even if the mesh had no coordinates; disabling an array that is already off has no
  // effect.
  DisableTexCoordUnits(units);
  gl.DisableClientState(GL_COLOR_ARRAY);
}

}  // namespace pel
