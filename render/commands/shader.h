// Shaders: TShader holds the GLSL texts of a program, built on first use and again after any change, and
// TShaderVariable the inputs it receives as uniforms (a constant, the result of code, a script variable
// or a script array passed as a one-row texture or a matrix array), uploaded once per frame or at every
// use. The shader owns its program and stage objects, a variable its array texture. Main thread only.
#pragma once

#include <cstdint>

#include "framework/component.h"
#include "render/gl_driver.h"

namespace pel {

class TShaderVariable : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 53;
  static constexpr uint8_t kArrayAsTexture = 0;
  static constexpr uint8_t kArrayOfMatrices = 1;

  ~TShaderVariable() override;
  void DeclareProperties(TPelPropertyList* list) override;
  // Deletes the array texture.
  void ReleaseGraphics() override;

  char* UniformName = nullptr;
  float Value = 0;
  TPelComponentList* ValueCode = nullptr;
  TPelComponent* SourceArray = nullptr;
  uint8_t ArrayShape = 0;
  TPelComponent* SourceVariable = nullptr;

  // Not stored.
  int32_t Location = -1;
  uint32_t ArrayTexture = 0;
  int32_t ArrayTextureCount = 0;
};

class TShader : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 52;
  ~TShader() override;
  void DeclareProperties(TPelPropertyList* list) override;
  // Deletes the program and its stages (the variables' textures through the list walk).
  void ReleaseGraphics() override;

  char* VertexShaderSource = nullptr;
  char* GeometryShaderSource = nullptr;
  char* FragmentShaderSource = nullptr;
  TPelComponentList* UniformInputs = nullptr;
  uint8_t RefreshInputsEveryUse = 0;
  TPelComponentList* PreLinkCode = nullptr;
  int32_t ProgramHandle = 0;

  // Not stored.
  uint32_t Stages[3] = {0, 0, 0};
  float LastUpdateTime = 0;
  int32_t FirstArrayUnit = 0;
  int32_t ArrayUnitCount = 0;
  // The built-in uniform locations; the driver reads them at every draw while the shader is bound, so
  // they live apart from the shader and outlast it while the driver may still hold them.
  TShaderUniforms* Uniforms = nullptr;

  // Detaches and deletes the stages, deletes the program; ProgramHandle becomes 0.
  void DeleteProgram();
};

// (Re)builds the program from the texts: stages compiled and attached, attribute locations bound, the
// pre-link code run, linked, built-in uniform locations looked up, samplers "tex1".."tex8" bound to units
// 0..7. Compile and link failures are reported on standard error; such a shader draws wrongly.
void BuildShader(TGLDriverBase* driver, TShader* shader);
// Builds when needed, uses the program, uploads the variables (once per frame unless asked for at every
// use) and binds the shader on the driver.
void UseShader(TGLDriverBase* driver, TShader* shader);
// Switches off the array textures of the shader's last upload and makes unit 0 active.
void EndShader(TShader* shader);

}  // namespace pel
