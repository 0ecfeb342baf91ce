/*
 * Builds GLSL programs and feeds them their uniforms. UseShader drives the work: it builds the
 * program when needed, makes it current, uploads the inputs unless this frame's upload still
 * holds, and hands the built-in uniform block to the driver. EndShader then switches off the
 * texture units that the upload took. The two static block pointers let a shader be destroyed
 * while the driver still refers to its uniform block.
 */
#include "render/commands/shader.h"

#include <cstdio>
#include <cstring>

#include "application/application.h"
#include "platform/gl_api.h"
#include "vm/exec_env.h"
#include "vm/variables.h"

namespace pel {

namespace {

// The uniform block the driver was last handed, and one whose shader was destroyed while the driver
// still pointed at it: that one is kept (with every location -1, so nothing is uploaded through it)
// until another shader is bound.
TShaderUniforms* gBoundUniforms = nullptr;
TShaderUniforms* gRetiredUniforms = nullptr;

// Prints only on failure. The object's kind must be passed in, because shaders and programs have
// separate status and log calls. A log longer than the buffer is cut off.
void ReportBuildLog(GLuint object, bool program, const char* what) {
  GLint ok = 0;
  if (program) {
    gl.GetProgramiv(object, GL_LINK_STATUS, &ok);
  } else {
    gl.GetShaderiv(object, GL_COMPILE_STATUS, &ok);
  }
  if (ok) return;
  char log[2048] = {};
  if (program) {
    gl.GetProgramInfoLog(object, sizeof log, nullptr, log);
  } else {
    gl.GetShaderInfoLog(object, sizeof log, nullptr, log);
  }
  std::fprintf(stderr, "pelpak: the %s of a TShader failed: %s\n", what, log);
}

bool HasText(const char* text) {
  return text && *text;
}

}  // namespace

// ---- TShaderVariable ----

TShaderVariable::~TShaderVariable() {
  ReleaseGraphics();
}

void TShaderVariable::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, UniformName, ptString);
  PEL_PROPERTY(list, Value, ptFloat);
  PEL_PROPERTY(list, ValueCode, ptExpression);
  PEL_PROPERTY(list, SourceArray, ptComponentRef);
  PEL_PROPERTY(list, ArrayShape, ptByte);
  PEL_PROPERTY(list, SourceVariable, ptComponentRef);
}

void TShaderVariable::ReleaseGraphics() {
  if (ArrayTexture != 0 && gl.DeleteTextures) gl.DeleteTextures(1, &ArrayTexture);
  ArrayTexture = 0;
  TPelComponent::ReleaseGraphics();
}

// ---- TShader ----

TShader::~TShader() {
  DeleteProgram();
  if (Uniforms && Uniforms == gBoundUniforms) {
    *Uniforms = TShaderUniforms{};
    // The driver now points at the block being retired here, so one kept from earlier is no longer
    // needed; deleting null is harmless.
    delete gRetiredUniforms;
    gRetiredUniforms = Uniforms;
    gBoundUniforms = nullptr;
  } else {
    delete Uniforms;
  }
}

void TShader::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, VertexShaderSource, ptString);
  PEL_PROPERTY(list, GeometryShaderSource, ptString);
  PEL_PROPERTY(list, FragmentShaderSource, ptString);
  PEL_PROPERTY(list, UniformInputs, ptComponentList);
  PEL_PROPERTY(list, RefreshInputsEveryUse, ptBoolean);
  PEL_PROPERTY(list, PreLinkCode, ptExpression);
  PEL_PROPERTY(list, ProgramHandle, ptInteger)->MakeTransient();
}

void TShader::DeleteProgram() {
  // With no program, or no loaded delete function, only the handle is reset. A zero handle makes
  // the next UseShader build again.
  if (ProgramHandle == 0 || !gl.DeleteProgram) {
    ProgramHandle = 0;
    return;
  }
  const auto program = static_cast<GLuint>(ProgramHandle);
  for (uint32_t& stage : Stages) {
    if (stage == 0) continue;
    gl.DetachShader(program, stage);
    gl.DeleteShader(stage);
    stage = 0;
  }
  gl.DeleteProgram(program);
  ProgramHandle = 0;
}

void TShader::ReleaseGraphics() {
  DeleteProgram();
  TPelComponent::ReleaseGraphics();
}

void BuildShader(TGLDriverBase* driver, TShader* shader) {
  shader->DeleteProgram();
  // A rebuild reuses the block, so a pointer the driver already holds stays valid.
  if (!shader->Uniforms) shader->Uniforms = new TShaderUniforms();
  const GLuint program = gl.CreateProgram();
  shader->ProgramHandle = static_cast<int32_t>(program);
  const struct {
    const char* Source;
    GLenum Type;
    const char* Name;
  } stages[3] = {{shader->VertexShaderSource, GL_VERTEX_SHADER, "vertex stage"},
                 {shader->FragmentShaderSource, GL_FRAGMENT_SHADER, "fragment stage"},
                 {shader->GeometryShaderSource, GL_GEOMETRY_SHADER, "geometry stage"}};
  for (int i = 0; i < 3; ++i) {
    // A stage without text is left out, so its entry in Stages stays 0 and DeleteProgram passes
    // over it.
    if (!HasText(stages[i].Source)) continue;
    const GLuint stage = gl.CreateShader(stages[i].Type);
    if (stage == 0) continue;
    gl.ShaderSource(stage, 1, &stages[i].Source, nullptr);
    gl.CompileShader(stage);
    ReportBuildLog(stage, false, stages[i].Name);
    gl.AttachShader(program, stage);
    shader->Stages[i] = stage;
  }
  driver->PrepareProgramLink(program);
  // Runs after the stages are attached and before the link, because program settings made here
  // take effect only when linking. ProgramHandle is already set for the code to use.
  if (shader->PreLinkCode->Count > 0) RunCode(shader->PreLinkCode);
  gl.LinkProgram(program);
  ReportBuildLog(program, true, "link");
  driver->FinishProgramLink(program, *shader->Uniforms);

  // Uniform1i writes to the program in use, so the new one must be current before its samplers are
  // set.
  gl.UseProgram(program);
  for (int unit = 0; unit < 8; ++unit) {
    // Sampler names count from 1 and units from 0: unit 0 serves "tex1" and unit 7 serves "tex8".
    // Names the program does not use give -1 and are skipped.
    const char name[5] = {'t', 'e', 'x', static_cast<char>('1' + unit), '\0'};
    const GLint location = gl.GetUniformLocation(program, name);
    if (location >= 0) gl.Uniform1i(location, unit);
  }
  shader->Dirty = 0;
}

namespace {

void UploadArrayTexture(TShaderVariable* variable, TDefineArray* array, GLint unit) {
  const int32_t count = array->ElementCount();
  const void* data = array->GetStorage();
  gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  gl.Enable(GL_TEXTURE_2D);
  // TexSubImage2D cannot resize a texture, so a changed element count drops the old one and a new
  // one is created below. With the same count the data is replaced in place.
  if (count != variable->ArrayTextureCount) {
    variable->ArrayTextureCount = count;
    if (variable->ArrayTexture != 0) gl.DeleteTextures(1, &variable->ArrayTexture);
    variable->ArrayTexture = 0;
  }
  const GLenum type = array->DataType == dtInt ? GL_INT : GL_FLOAT;
  if (variable->ArrayTexture != 0) {
    gl.BindTexture(GL_TEXTURE_2D, variable->ArrayTexture);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, count, 1, GL_RED, type, data);
  } else {
    gl.GenTextures(1, &variable->ArrayTexture);
    gl.BindTexture(GL_TEXTURE_2D, variable->ArrayTexture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R32F, count, 1, 0, GL_RED, type, data);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The texture has a single level, and the default minifying filter expects mipmaps, which
    // would leave it incomplete. Nearest also keeps neighbouring elements from being blended.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  gl.Uniform1i(variable->Location, unit);
}

// Scalars come from FloatValue, vectors and matrices from the array behind PointerValue. Without
// that array, or for a type not listed, nothing is sent and the uniform keeps its last value.
void UploadVariableValue(const TShaderVariable* variable, TPelComponent* source) {
  auto* value = dynamic_cast<TDefineVariable*>(source);
  if (!value) return;
  const GLint location = variable->Location;
  auto* array = static_cast<TDefineArray*>(value->PointerValue);
  const auto* floats = array ? reinterpret_cast<const float*>(array->GetStorage()) : nullptr;
  switch (value->DataType) {
    case dtFloat:
      gl.Uniform1f(location, value->FloatValue);
      break;
    case dtMat4:
      if (floats) gl.UniformMatrix4fv(location, 1, GL_FALSE, floats);
      break;
    case dtVec2:
      if (floats) gl.Uniform2fv(location, 1, floats);
      break;
    case dtVec3:
      if (floats) gl.Uniform3fv(location, 1, floats);
      break;
    case dtVec4:
      if (floats) gl.Uniform4fv(location, 1, floats);
      break;
    default:
      break;
  }
}

void UploadVariables(TGLDriverBase* driver, TShader* shader) {
  // Array textures take the units after the material's own: with two material textures, the first
  // array goes to unit 2 and the next to unit 3. EndShader relies on both counters.
  shader->FirstArrayUnit = driver->CurrentMaterial() ? driver->CurrentTextureCount() : 0;
  shader->ArrayUnitCount = 0;
  TPelComponentList* inputs = shader->UniformInputs;
  for (int32_t i = 0; i < inputs->Count; ++i) {
    auto* variable = dynamic_cast<TShaderVariable*>(inputs->GetComponent(i));
    if (!variable) continue;
    // Sources have a fixed precedence: array, then script variable, then code, then the constant.
    // An array with an unknown shape sends nothing and does not fall through to the others.
    if (auto* array = dynamic_cast<TDefineArray*>(variable->SourceArray)) {
      if (variable->ArrayShape == TShaderVariable::kArrayAsTexture) {
        UploadArrayTexture(variable, array, shader->FirstArrayUnit + shader->ArrayUnitCount);
        ++shader->ArrayUnitCount;
      } else if (variable->ArrayShape == TShaderVariable::kArrayOfMatrices) {
        const int64_t bytes = int64_t{array->ElementCount()} * array->ElementWidth();
        // A 4 x 4 float matrix takes 64 bytes, and an incomplete one at the end is dropped: 160
        // bytes give 2 matrices. The product is 64-bit so that large arrays do not overflow it.
        const auto matrices = static_cast<GLsizei>(bytes / 64);
        if (matrices > 0)
          gl.UniformMatrix4fv(variable->Location, matrices, GL_FALSE,
                              reinterpret_cast<const float*>(array->GetStorage()));
      }
    } else if (variable->SourceVariable) {
      UploadVariableValue(variable, variable->SourceVariable);
    } else {
      const float value = variable->ValueCode->Count > 0 ? RunCodeFloat(variable->ValueCode) : variable->Value;
      gl.Uniform1f(variable->Location, value);
    }
  }
  // Later texture binds go to unit 0 again, not to the last array texture's unit.
  if (shader->ArrayUnitCount > 0) gl.ActiveTexture(GL_TEXTURE0);
}

}  // namespace

void UseShader(TGLDriverBase* driver, TShader* shader) {
  bool built = false;
  if (shader->ProgramHandle == 0 || shader->Dirty || !shader->Uniforms) {
    BuildShader(driver, shader);
    built = true;
  }
  const auto program = static_cast<GLuint>(shader->ProgramHandle);
  // Must come before the uploads, which write to the current program.
  gl.UseProgram(program);
  if (shader->UniformInputs->Count > 0) {
    TPelApplication* app = ApplicationOf(shader);
    // Time 0 counts as not yet uploaded, so without an application, or while its clock reads 0,
    // the inputs are sent at every use.
    const float time = app ? app->Time : 0;
    // A program built just now has none of its inputs yet, whenever in the frame that happens.
    const bool uploaded = shader->LastUpdateTime != 0 && shader->LastUpdateTime == time &&
                          !shader->RefreshInputsEveryUse && !built;
    if (!uploaded) {
      // Linking can move uniforms, so locations are looked up again after each build. OpenGL
      // ignores uploads to location -1, so a name the program lacks does no harm.
      if (built) {
        for (int32_t i = 0; i < shader->UniformInputs->Count; ++i) {
          auto* variable = dynamic_cast<TShaderVariable*>(shader->UniformInputs->GetComponent(i));
          if (variable)
            variable->Location = gl.GetUniformLocation(program, variable->UniformName ? variable->UniformName : "");
        }
      }
      UploadVariables(driver, shader);
      shader->LastUpdateTime = time;
    }
  }
  // The driver is handed another block just below, so the retired one can go.
  if (gRetiredUniforms && gRetiredUniforms != shader->Uniforms) {
    delete gRetiredUniforms;
    gRetiredUniforms = nullptr;
  }
  // Lets the destructor tell whether the driver still points at its block.
  gBoundUniforms = shader->Uniforms;
  driver->BindShader(shader->Uniforms);
}

void EndShader(TShader* shader) {
  if (shader->ArrayUnitCount <= 0) return;
  // Runs over exactly the units counted by the last upload; with first unit 2 and two arrays it
  // disables 3, then 2, leaving the material's units alone.
  for (int32_t i = shader->ArrayUnitCount - 1; i >= 0; --i) {
    gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(shader->FirstArrayUnit + i));
    gl.Disable(GL_TEXTURE_2D);
  }
  gl.ActiveTexture(GL_TEXTURE0);
}

}  // namespace pel
