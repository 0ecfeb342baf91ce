// The fixed-function graphics driver: OpenGL keeps the matrix stacks, the current colour and lighting;
// every operation maps onto the matching glTranslatef, glRotatef, ... call and meshes are drawn through
// client arrays or buffer objects. Main thread only.
#pragma once

#include "render/gl_driver.h"

namespace pel {

class TGLDriverFixed : public TGLDriverBase {
 public:
  TGLDriverFixed() { Kind = kFixed; }

  void Translate(float x, float y, float z) override;
  void Rotate(float angle, float x, float y, float z) override;
  void Scale(float x, float y, float z) override;
  void MatrixMode(uint32_t mode) override;
  void LoadIdentity() override;
  void Ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane) override;
  void PushMatrix() override;
  void PopMatrix() override;
  void RenderMesh(TDrawableMesh* mesh) override;
  void DrawVertexArrays(uint32_t mode, int32_t count, int32_t components, const float* vertices,
                        const float* texCoords, const uint32_t* colors) override;
  void Perspective(float fieldOfView, float aspect, float nearPlane, float farPlane) override;
  void BindShader(const TShaderUniforms*) override {}
  void PrepareProgramLink(uint32_t) override {}
  void FinishProgramLink(uint32_t, TShaderUniforms&) override {}
  void SetColor(const TColorRGBA& color) override;
  void GetMatrix(int32_t which, TMatrix4& out) override;
  void SetMatrix(int32_t which, const TMatrix4& m) override;
  void CaptureNormalMatrix() override {}
};

}  // namespace pel
