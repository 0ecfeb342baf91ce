#include "render/gl_driver_programmable.h"

#include <cstdint>

#include "platform/gl_api.h"

namespace pel {

namespace {

const void* BufferOffset(int32_t offset) {
  return reinterpret_cast<const void*>(static_cast<intptr_t>(offset));
}

void DisableAllAttributes() {
  for (uint32_t attribute = kAttribPosition; attribute <= kAttribTexCoord; ++attribute)
    gl.DisableVertexAttribArray(attribute);
}

// Client-memory pointers are read as offsets while a buffer is bound, and a mesh upload elsewhere may
// have left one bound, so the memory paths bind none first.
void UnbindBuffers() {
  if (!glCaps.HasBufferObjects) return;
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace

void TGLDriverProgrammable::MatrixMode(uint32_t mode) {
  Matrices.Select(static_cast<int32_t>(mode) - GL_MODELVIEW);
}

void TGLDriverProgrammable::Ortho(float left, float right, float bottom, float top, float nearPlane,
                                  float farPlane) {
  Matrices.Load(OrthoMatrix(left, right, bottom, top, nearPlane, farPlane));
}

void TGLDriverProgrammable::Perspective(float fieldOfView, float aspect, float nearPlane, float farPlane) {
  Matrices.Load(PerspectiveMatrix(fieldOfView, aspect, nearPlane, farPlane));
}

void TGLDriverProgrammable::GetMatrix(int32_t which, TMatrix4& out) {
  if (which < 0 || which >= TDriverMatrices::kStackCount) return;
  out = Matrices.Top(which);
}

void TGLDriverProgrammable::BindShader(const TShaderUniforms* shader) {
  currentShader_ = shader;
  UpdateUniforms();
}

void TGLDriverProgrammable::ForgetShader(const TShaderUniforms* shader) {
  if (currentShader_ == shader) currentShader_ = nullptr;
}

void TGLDriverProgrammable::PrepareProgramLink(uint32_t program) {
  gl.BindAttribLocation(program, kAttribPosition, "position");
  gl.BindAttribLocation(program, kAttribNormal, "normal");
  gl.BindAttribLocation(program, kAttribColor, "color");
  gl.BindAttribLocation(program, kAttribTexCoord, "texCoord");
}

void TGLDriverProgrammable::FinishProgramLink(uint32_t program, TShaderUniforms& uniforms) {
  uniforms.ModelViewProjectionMatrix = gl.GetUniformLocation(program, "modelViewProjectionMatrix");
  uniforms.ModelViewMatrix = gl.GetUniformLocation(program, "modelViewMatrix");
  uniforms.ProjectionMatrix = gl.GetUniformLocation(program, "projectionMatrix");
  uniforms.TextureMatrix = gl.GetUniformLocation(program, "textureMatrix");
  uniforms.NormalMatrix = gl.GetUniformLocation(program, "normalMatrix");
  uniforms.GlobalColor = gl.GetUniformLocation(program, "globalColor");
}

void TGLDriverProgrammable::UpdateUniforms() {
  const TShaderUniforms* shader = currentShader_;
  if (!shader) return;
  // Without the uniform the flags stay set, so a later shader that has it still gets a fresh product.
  if (shader->ModelViewProjectionMatrix >= 0)
    gl.UniformMatrix4fv(shader->ModelViewProjectionMatrix, 1, GL_FALSE, Matrices.ModelViewProjection().m);
  if (shader->ModelViewMatrix >= 0)
    gl.UniformMatrix4fv(shader->ModelViewMatrix, 1, GL_FALSE, Matrices.Top(TDriverMatrices::kModelView).m);
  if (shader->ProjectionMatrix >= 0)
    gl.UniformMatrix4fv(shader->ProjectionMatrix, 1, GL_FALSE, Matrices.Top(TDriverMatrices::kProjection).m);
  if (shader->TextureMatrix >= 0)
    gl.UniformMatrix4fv(shader->TextureMatrix, 1, GL_FALSE, Matrices.Top(TDriverMatrices::kTexture).m);
  if (shader->NormalMatrix >= 0)
    gl.UniformMatrix3fv(shader->NormalMatrix, 1, GL_FALSE, Matrices.NormalMatrix());
  if (shader->GlobalColor >= 0) gl.Uniform4fv(shader->GlobalColor, 1, &Matrices.GlobalColor.r);
}

void TGLDriverProgrammable::DrawVertexArrays(uint32_t mode, int32_t count, int32_t components,
                                             const float* vertices, const float* texCoords,
                                             const uint32_t* colors) {
  if (count <= 0 || !vertices) return;
  UnbindBuffers();
  UpdateUniforms();
  gl.EnableVertexAttribArray(kAttribPosition);
  gl.VertexAttribPointer(kAttribPosition, components, GL_FLOAT, GL_FALSE, 0, vertices);
  if (colors) {
    gl.EnableVertexAttribArray(kAttribColor);
    gl.VertexAttribPointer(kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colors);
  }
  if (texCoords) {
    gl.EnableVertexAttribArray(kAttribTexCoord);
    gl.VertexAttribPointer(kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
  }
  gl.DrawArrays(mode, 0, count);
  DisableAllAttributes();
}

void TGLDriverProgrammable::RenderMesh(TDrawableMesh* mesh) {
  if (!mesh) return;
  TMeshDrawData data = mesh->PrepareForDraw();
  bool fromBuffers = glCaps.HasBufferObjects && !data.DrawFromMemory && data.VertexBuffer != 0;
  if (data.IndexCount <= 0 || (!fromBuffers && (!data.Vertices || !data.Normals || !data.Indices))) return;
  UpdateUniforms();

  const void* vertices = data.Vertices;
  const void* normals = data.Normals;
  const void* texCoords = data.TexCoords;
  const void* colors = data.Colors;
  const void* indices = data.Indices;
  if (fromBuffers) {
    gl.BindBuffer(GL_ARRAY_BUFFER, data.VertexBuffer);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, data.IndexBuffer);
    vertices = BufferOffset(0);
    normals = BufferOffset(data.NormalsOffset);
    texCoords = BufferOffset(data.TexCoordsOffset);
    colors = BufferOffset(data.ColorsOffset);
    indices = BufferOffset(0);
  } else {
    UnbindBuffers();
  }
  gl.EnableVertexAttribArray(kAttribPosition);
  gl.VertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, 0, vertices);
  gl.EnableVertexAttribArray(kAttribNormal);
  gl.VertexAttribPointer(kAttribNormal, 3, GL_FLOAT, GL_FALSE, 0, normals);
  if (data.Colors) {
    gl.EnableVertexAttribArray(kAttribColor);
    gl.VertexAttribPointer(kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colors);
  }
  if (data.TexCoords) {
    gl.EnableVertexAttribArray(kAttribTexCoord);
    gl.VertexAttribPointer(kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
  }
  gl.DrawElements(GL_TRIANGLES, data.IndexCount, GL_UNSIGNED_INT, indices);
  if (fromBuffers) UnbindBuffers();
  DisableAllAttributes();
}

}  // namespace pel
