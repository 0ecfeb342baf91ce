// The graphics driver: the one object through which render code changes matrices, sets the current colour
// and draws, so the same render code runs on the fixed-function pipeline and on shaders. The application
// creates one after the OpenGL context exists and owns it; the driver holds no OpenGL objects. Everything
// else (blending, depth, lights, textures, programs, framebuffers) callers set through OpenGL directly.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/types.h"

namespace pel {

class TMaterial;

// What a driver needs to draw a mesh: the memory arrays, and the buffer objects when the mesh has been
// uploaded. Positions and normals are three floats, texture coordinates two, colours packed RGBA bytes,
// indices 32-bit, three per triangle.
struct TMeshDrawData {
  const TVector3* Vertices = nullptr;
  const TVector3* Normals = nullptr;
  const TVector2* TexCoords = nullptr;  // null when the mesh has none
  const uint32_t* Colors = nullptr;     // null when the mesh has none
  const uint32_t* Indices = nullptr;
  int32_t VertexCount = 0;
  int32_t IndexCount = 0;
  bool DrawFromMemory = false;
  uint32_t VertexBuffer = 0;  // 0 = not uploaded; draw from the memory arrays
  uint32_t IndexBuffer = 0;
  int32_t NormalsOffset = 0;
  int32_t ColorsOffset = 0;
  int32_t TexCoordsOffset = 0;
};

// Implemented by the mesh: brings its content and buffers up to date (regenerating when stale, uploading
// once) and describes what is to be drawn.
class TDrawableMesh {
 public:
  virtual TMeshDrawData PrepareForDraw() = 0;

 protected:
  ~TDrawableMesh() = default;
};

// The built-in uniform locations of a linked program, filled by FinishProgramLink; -1 where the program
// lacks the uniform. A shader keeps one of these and hands it to BindShader.
struct TShaderUniforms {
  int32_t ModelViewProjectionMatrix = -1;
  int32_t ModelViewMatrix = -1;
  int32_t ProjectionMatrix = -1;
  int32_t TextureMatrix = -1;
  int32_t NormalMatrix = -1;
  int32_t GlobalColor = -1;
};

// Attribute locations bound before every link, so meshes and vertex arrays feed any project shader.
constexpr uint32_t kAttribPosition = 0;
constexpr uint32_t kAttribNormal = 1;
constexpr uint32_t kAttribColor = 2;
constexpr uint32_t kAttribTexCoord = 3;

class TGLDriverBase {
 public:
  static constexpr uint8_t kFixed = 0;
  static constexpr uint8_t kProgrammable = 1;

  virtual ~TGLDriverBase() = default;

  // The 18 operations. Angles in degrees; `mode` values are OpenGL enumerants. The top is the top entry
  // of the selected matrix stack; products are in the column-vector sense, so Translate, Rotate, Scale
  // scale a point first, as OpenGL's own stack does.
  virtual void Translate(float x, float y, float z) = 0;
  // Callers pass one of the unit axes.
  virtual void Rotate(float angle, float x, float y, float z) = 0;
  virtual void Scale(float x, float y, float z) = 0;
  // GL_MODELVIEW, GL_PROJECTION or GL_TEXTURE.
  virtual void MatrixMode(uint32_t mode) = 0;
  virtual void LoadIdentity() = 0;
  // Callers select the projection stack and load the identity first, so multiplying (fixed) and
  // replacing (programmable) give the same matrix.
  virtual void Ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane) = 0;
  virtual void PushMatrix() = 0;
  virtual void PopMatrix() = 0;
  // Draws the mesh as triangles after its PrepareForDraw; null draws nothing.
  virtual void RenderMesh(TDrawableMesh* mesh) = 0;
  // `count` vertices of `components` floats each, tightly packed; texture coordinates (two floats) and
  // packed colours are optional (null).
  virtual void DrawVertexArrays(uint32_t mode, int32_t count, int32_t components, const float* vertices,
                                const float* texCoords, const uint32_t* colors) = 0;
  virtual void Perspective(float fieldOfView, float aspect, float nearPlane, float farPlane) = 0;
  // Makes the shader's built-in uniforms the ones fed at every draw (null: none).
  virtual void BindShader(const TShaderUniforms* shader) = 0;
  // Before linking `program`: binds the attribute locations "position", "normal", "color", "texCoord".
  virtual void PrepareProgramLink(uint32_t program) = 0;
  // After linking `program`: looks up the built-in uniform locations into `uniforms`.
  virtual void FinishProgramLink(uint32_t program, TShaderUniforms& uniforms) = 0;
  virtual void SetColor(const TColorRGBA& color) = 0;
  // which: 0 model-view, 1 projection, 2 texture; another value leaves `out` unchanged.
  virtual void GetMatrix(int32_t which, TMatrix4& out) = 0;
  // Replaces the top of stack `which` and keeps the selected stack selected.
  virtual void SetMatrix(int32_t which, const TMatrix4& m) = 0;
  // Takes the normal matrix from the current model-view top (programmable only).
  virtual void CaptureNormalMatrix() = 0;

  // A shader about to be destroyed calls this so the driver does not keep a dangling reference.
  virtual void ForgetShader(const TShaderUniforms* shader) { (void)shader; }

  // The material last applied and the number of its texture units, written together by the material
  // code; the driver feeds texture coordinates to that many units.
  void SetCurrentMaterial(TMaterial* material, int32_t textureCount) {
    currentMaterial_ = material;
    currentTextureCount_ = material ? textureCount : 0;
  }
  TMaterial* CurrentMaterial() const { return currentMaterial_; }
  int32_t CurrentTextureCount() const { return currentTextureCount_; }

  // 0 fixed-function, 1 programmable.
  uint8_t Kind = kFixed;

 private:
  TMaterial* currentMaterial_ = nullptr;
  int32_t currentTextureCount_ = 0;
};

// Kind 1 creates the programmable driver, any other value the fixed-function one; the project's setting
// alone decides.
std::unique_ptr<TGLDriverBase> CreateGLDriver(uint8_t kind);

// Run once right after CreateGLDriver with the context current: loads the OpenGL entry points, enables
// depth testing and normal normalisation, clears the frame, sets up fixed-function lighting for the fixed
// kind and leaves no material current. A programmable driver on a context without shaders is replaced by
// a fixed-function one, which can still draw there. The caller then applies the default material.
void InitRenderState(std::unique_ptr<TGLDriverBase>& driver);

}  // namespace pel
