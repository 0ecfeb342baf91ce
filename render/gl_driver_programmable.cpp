/*
 * Keeps matrices and colour on the CPU and feeds them to shaders as uniforms, with geometry passed
 * as generic vertex attributes. Matrix and colour calls only change Matrices; the values reach
 * OpenGL when UpdateUniforms runs, which BindShader and both draw methods trigger. Uniform uploads
 * go to the program in use, so the program belonging to the bound TShaderUniforms must be the
 * active one at those moments. A program passes through PrepareProgramLink, the link and
 * FinishProgramLink, in that order, before its locations can be used.
 */
#include "render/gl_driver_programmable.h"

#include <cstdint>

#include "platform/gl_api.h"
#include "render/mesh_arrays.h"

namespace pel {

namespace {

// Covers all four locations, whichever of them the draw enabled, and relies on their constants
// being consecutive from 0 to 3.
void DisableAllAttributes() {
  for (uint32_t attribute = kAttribPosition; attribute <= kAttribTexCoord; ++attribute)
    gl.DisableVertexAttribArray(attribute);
}

}  // namespace

void TGLDriverProgrammable::MatrixMode(uint32_t mode) {
  // The modes are consecutive, so GL_MODELVIEW gives 0, GL_PROJECTION 1 and GL_TEXTURE 2; other
  // modes fall outside that range and Select ignores them.
  Matrices.Select(static_cast<int32_t>(mode) - GL_MODELVIEW);
}

void TGLDriverProgrammable::Ortho(float left, float right, float bottom, float top, float nearPlane,
                                  float farPlane) {
  Matrices.Load(OrthoMatrix(left, right, bottom, top, nearPlane, farPlane));
}

void TGLDriverProgrammable::Perspective(float fieldOfView, float aspect, float nearPlane, float farPlane) {
  // Replaces the top, whereas the fixed driver multiplies onto it; the two agree when the identity
  // was loaded first.
  Matrices.Load(PerspectiveMatrix(fieldOfView, aspect, nearPlane, farPlane));
}

void TGLDriverProgrammable::GetMatrix(int32_t which, TMatrix4& out) {
  // Top indexes the stacks without a check, so the range has to be tested here.
  if (which < 0 || which >= TDriverMatrices::kStackCount) return;
  out = Matrices.Top(which);
}

void TGLDriverProgrammable::BindShader(const TShaderUniforms* shader) {
  // Only the pointer is kept, so the struct must stay alive until another shader is bound or
  // ForgetShader is called.
  currentShader_ = shader;
  UpdateUniforms();
}

void TGLDriverProgrammable::ForgetShader(const TShaderUniforms* shader) {
  // Destroying a shader that isn't current leaves the bound one in place.
  if (currentShader_ == shader) currentShader_ = nullptr;
}

// OpenGL applies these bindings at the next link only, and a name the program doesn't use is no
// error.
void TGLDriverProgrammable::PrepareProgramLink(uint32_t program) {
  gl.BindAttribLocation(program, kAttribPosition, "position");
  gl.BindAttribLocation(program, kAttribNormal, "normal");
  gl.BindAttribLocation(program, kAttribColor, "color");
  gl.BindAttribLocation(program, kAttribTexCoord, "texCoord");
}

void TGLDriverProgrammable::FinishProgramLink(uint32_t program, TShaderUniforms& uniforms) {
  // Locations hold for this link alone; after a relink they have to be looked up again.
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
  // Sent whether or not the stack changed, because uniform values belong to each program and this
  // one may still hold older matrices. Location 0 is valid, hence the test for >= 0.
  if (shader->ModelViewMatrix >= 0)
    gl.UniformMatrix4fv(shader->ModelViewMatrix, 1, GL_FALSE, Matrices.Top(TDriverMatrices::kModelView).m);
  if (shader->ProjectionMatrix >= 0)
    gl.UniformMatrix4fv(shader->ProjectionMatrix, 1, GL_FALSE, Matrices.Top(TDriverMatrices::kProjection).m);
  if (shader->TextureMatrix >= 0)
    gl.UniformMatrix4fv(shader->TextureMatrix, 1, GL_FALSE, Matrices.Top(TDriverMatrices::kTexture).m);
  // Holds the values of the last CaptureNormalMatrix; later model-view changes don't show until it
  // is called again.
  if (shader->NormalMatrix >= 0)
    gl.UniformMatrix3fv(shader->NormalMatrix, 1, GL_FALSE, Matrices.NormalMatrix());
  if (shader->GlobalColor >= 0) gl.Uniform4fv(shader->GlobalColor, 1, &Matrices.GlobalColor.r);
}

void TGLDriverProgrammable::DrawVertexArrays(uint32_t mode, int32_t count, int32_t components,
                                             const float* vertices, const float* texCoords,
                                             const uint32_t* colors) {
  if (count <= 0 || !vertices) return;
  UnbindMeshBuffers();
  UpdateUniforms();
  gl.EnableVertexAttribArray(kAttribPosition);
  gl.VertexAttribPointer(kAttribPosition, components, GL_FLOAT, GL_FALSE, 0, vertices);
  if (colors) {
    gl.EnableVertexAttribArray(kAttribColor);
    // GL_TRUE scales the bytes to 0..1, so 255 reaches the shader as 1.0.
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
  TMeshArrays arrays;
  if (!ResolveMeshArrays(data, arrays)) return;
  UpdateUniforms();
  // Must precede the pointer calls, since each attribute remembers the array buffer bound when its
  // pointer is set.
  BindMeshBuffers(data, arrays);
  gl.EnableVertexAttribArray(kAttribPosition);
  gl.VertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, 0, arrays.Vertices);
  gl.EnableVertexAttribArray(kAttribNormal);
  gl.VertexAttribPointer(kAttribNormal, 3, GL_FLOAT, GL_FALSE, 0, arrays.Normals);
  if (arrays.HasColors) {
    gl.EnableVertexAttribArray(kAttribColor);
    gl.VertexAttribPointer(kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, arrays.Colors);
  }
  if (arrays.HasTexCoords) {
    gl.EnableVertexAttribArray(kAttribTexCoord);
    gl.VertexAttribPointer(kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, 0, arrays.TexCoords);
  }
  gl.DrawElements(GL_TRIANGLES, data.IndexCount, GL_UNSIGNED_INT, arrays.Indices);
  if (arrays.FromBuffers) UnbindMeshBuffers();
  DisableAllAttributes();
}

}  // namespace pel
