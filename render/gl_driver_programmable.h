// The programmable graphics driver: the driver keeps the matrix stacks itself (TDriverMatrices) and hands
// them, the normal matrix and the global colour to the current shader as uniforms at every draw; geometry
// goes in through the fixed attribute locations. It has no shaders of its own: it draws through the
// project's. Main thread only.
#pragma once

#include "render/driver_state.h"
#include "render/gl_driver.h"

namespace pel {

class TGLDriverProgrammable : public TGLDriverBase {
 public:
  TGLDriverProgrammable() { Kind = kProgrammable; }

  void Translate(float x, float y, float z) override { Matrices.Translate(x, y, z); }
  void Rotate(float angle, float x, float y, float z) override { Matrices.Rotate(angle, x, y, z); }
  void Scale(float x, float y, float z) override { Matrices.Scale(x, y, z); }
  void MatrixMode(uint32_t mode) override;
  void LoadIdentity() override { Matrices.LoadIdentity(); }
  void Ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane) override;
  void PushMatrix() override { Matrices.Push(); }
  void PopMatrix() override { Matrices.Pop(); }
  void RenderMesh(TDrawableMesh* mesh) override;
  void DrawVertexArrays(uint32_t mode, int32_t count, int32_t components, const float* vertices,
                        const float* texCoords, const uint32_t* colors) override;
  void Perspective(float fieldOfView, float aspect, float nearPlane, float farPlane) override;
  void BindShader(const TShaderUniforms* shader) override;
  void PrepareProgramLink(uint32_t program) override;
  void FinishProgramLink(uint32_t program, TShaderUniforms& uniforms) override;
  // Uploaded at the next draw.
  void SetColor(const TColorRGBA& color) override { Matrices.GlobalColor = color; }
  void GetMatrix(int32_t which, TMatrix4& out) override;
  void SetMatrix(int32_t which, const TMatrix4& m) override { Matrices.SetTop(which, m); }
  void CaptureNormalMatrix() override { Matrices.CaptureNormalMatrix(); }
  void ForgetShader(const TShaderUniforms* shader) override;

  // Uploads the built-in uniforms the current shader has, to whatever program is in use. The
  // model-view-projection product is recomputed only when one of its stacks changed.
  void UpdateUniforms();

  const TShaderUniforms* CurrentShader() const { return currentShader_; }

  TDriverMatrices Matrices;

 private:
  const TShaderUniforms* currentShader_ = nullptr;
};

}  // namespace pel
