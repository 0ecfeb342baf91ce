// Materials, shaders and render targets on a real OpenGL context (run under Xvfb): the state ApplyMaterial
// leaves, what it skips for an unchanged material, texture units switched off again, shader builds and
// their inputs, and render targets with their mipmaps. Skipped where no display can be opened.
#include <gtest/gtest.h>

#include "application/application.h"
#include "content/bitmap.h"
#include "content/bitmap_producers.h"
#include "framework/registry.h"
#include "platform/gl_api.h"
#include "render/commands/material.h"
#include "render/commands/render_target.h"
#include "render/commands/shader.h"
#include "render/gl_driver.h"
#include "tests/render/context_fixture.h"
#include "vm/variables.h"

namespace pel {
namespace {

GLint Integer(GLenum name) {
  GLint value = 0;
  gl.GetIntegerv(name, &value);
  return value;
}

float Float(GLenum name) {
  float value = 0;
  gl.GetFloatv(name, &value);
  return value;
}

class MaterialOnContext : public test::GLContextTest {
 protected:
  void SetUp() override {
    OpenContext(64, 64, "material test");
    if (IsSkipped()) return;
    app_ = CreateComponent<TPelApplication>();
    driver_ = CreateGLDriver(TGLDriverBase::kFixed);
    InitRenderState(driver_);
    app_->ClientWidth = app_->ClientHeight = 64;
  }
  void TearDown() override {
    delete app_;
    driver_.reset();
    test::GLContextTest::TearDown();
  }

  TMaterial* NewMaterial() { return CreateComponent<TMaterial>(app_->Assets); }
  TPelBitmap* NewBitmap(TColorRGBA color) {
    auto* bitmap = CreateComponent<TPelBitmap>(app_->Assets);
    bitmap->Width = bitmap->Height = 4;
    auto* rect = CreateComponent<TBitmapRect>(bitmap->Producers);
    rect->Area = {-1, -1, 1, 1};
    rect->Color = color;
    return bitmap;
  }
  TMaterialTexture* AddUnit(TMaterial* material, TPelComponent* texture) {
    auto* unit = CreateComponent<TMaterialTexture>(material->TextureUnits);
    unit->Texture = texture;
    return unit;
  }
  TShader* NewShader(const char* vertex, const char* fragment) {
    auto* shader = CreateComponent<TShader>(app_->Assets);
    shader->VertexShaderSource = StrNew(vertex);
    shader->FragmentShaderSource = StrNew(fragment);
    return shader;
  }
  // Texts that live as long as the program: the managed heap frees only what it made.
  static char* StrNew(const char* text) { return const_cast<char*>(text); }

  TPelApplication* app_ = nullptr;
  std::unique_ptr<TGLDriverBase> driver_;
};

TEST_F(MaterialOnContext, TheSameMaterialAgainOnlyRestoresItsColour) {
  TMaterial* m = NewMaterial();
  m->Color = {0.25f, 0.5f, 0.75f, 1};
  ApplyMaterial(driver_.get(), m);
  EXPECT_EQ(driver_->CurrentMaterial(), m);
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_TRUE(gl.IsEnabled(GL_CULL_FACE));
  driver_->SetColor({1, 0, 0, 1});
  gl.DepthFunc(GL_NEVER);
  ApplyMaterial(driver_.get(), m);
  float color[4] = {};
  gl.GetFloatv(GL_CURRENT_COLOR, color);
  EXPECT_FLOAT_EQ(color[1], 0.5f);
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_NEVER);  // skipped: nothing but the colour was applied

  // No material clears the current one; the next material then sets every setting again.
  ApplyMaterial(driver_.get(), nullptr);
  EXPECT_EQ(driver_->CurrentMaterial(), nullptr);
  ApplyMaterial(driver_.get(), m);
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
}

TEST_F(MaterialOnContext, UnitsThePreviousMaterialUsedAreSwitchedOff) {
  if (!glCaps.HasMultiTexture) GTEST_SKIP() << "one texture unit";
  TMaterial* a = NewMaterial();
  for (int i = 0; i < 3; ++i) AddUnit(a, NewBitmap({1, 0, 0, 1}));
  TMaterial* b = NewMaterial();
  TPelBitmap* texture = NewBitmap({0, 1, 0, 1});
  AddUnit(b, texture);
  ApplyMaterial(driver_.get(), a);
  for (GLenum unit : {2, 1, 0}) {
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    EXPECT_TRUE(gl.IsEnabled(GL_TEXTURE_2D)) << unit;
  }
  ApplyMaterial(driver_.get(), b);
  EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  EXPECT_TRUE(gl.IsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), texture->TextureHandle);
  for (GLenum unit : {2, 1}) {
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    EXPECT_FALSE(gl.IsEnabled(GL_TEXTURE_2D)) << unit;
  }
  gl.ActiveTexture(GL_TEXTURE0);
  // After no material an untextured one switches unit 0 off as well.
  ApplyMaterial(driver_.get(), nullptr);
  ApplyMaterial(driver_.get(), NewMaterial());
  EXPECT_FALSE(gl.IsEnabled(GL_TEXTURE_2D));
}

TEST_F(MaterialOnContext, BlendModes) {
  const struct {
    uint8_t Mode;
    GLenum Source, Destination;
  } cases[] = {{1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, {2, GL_SRC_ALPHA, GL_ONE},
               {3, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR}, {4, GL_SRC_ALPHA_SATURATE, GL_ONE},
               {5, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},  {6, GL_ONE, GL_ONE_MINUS_SRC_ALPHA}};
  for (const auto& c : cases) {
    TMaterial* m = NewMaterial();
    m->BlendMode = c.Mode;
    ApplyMaterial(driver_.get(), m);
    EXPECT_TRUE(gl.IsEnabled(GL_BLEND)) << int(c.Mode);
    EXPECT_EQ(Integer(GL_BLEND_SRC), static_cast<GLint>(c.Source)) << int(c.Mode);
    EXPECT_EQ(Integer(GL_BLEND_DST), static_cast<GLint>(c.Destination)) << int(c.Mode);
  }
  // Mode 7 enables blending and keeps the function; mode 0 disables it.
  gl.BlendFunc(GL_DST_COLOR, GL_ZERO);
  TMaterial* seven = NewMaterial();
  seven->BlendMode = 7;
  ApplyMaterial(driver_.get(), seven);
  EXPECT_TRUE(gl.IsEnabled(GL_BLEND));
  EXPECT_EQ(Integer(GL_BLEND_SRC), GL_DST_COLOR);
  ApplyMaterial(driver_.get(), NewMaterial());
  EXPECT_FALSE(gl.IsEnabled(GL_BLEND));
}

TEST_F(MaterialOnContext, WireframeThenSmoothRestoresFilledPolygonsAndLineWidth) {
  TMaterial* wire = NewMaterial();
  wire->Shading = TMaterial::kWireframe;
  wire->LineWidth = 3;
  TMaterial* smooth = NewMaterial();
  smooth->LineWidth = 3;
  ApplyMaterial(driver_.get(), wire);
  GLint modes[2] = {};
  gl.GetIntegerv(GL_POLYGON_MODE, modes);
  EXPECT_EQ(modes[0], GL_LINE);
  EXPECT_FLOAT_EQ(Float(GL_LINE_WIDTH), 3);
  ApplyMaterial(driver_.get(), smooth);
  gl.GetIntegerv(GL_POLYGON_MODE, modes);
  EXPECT_EQ(modes[0], GL_FILL);
  // Reset to 1 on leaving the wireframe; the equal LineWidth is then not set again.
  EXPECT_FLOAT_EQ(Float(GL_LINE_WIDTH), 1);
  EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_SMOOTH);
}

TEST_F(MaterialOnContext, CoordRotationTurnsTheTextureAboutItsOrigin) {
  TMaterial* m = NewMaterial();
  TMaterialTexture* unit = AddUnit(m, NewBitmap({1, 1, 1, 1}));
  unit->CoordRotation = 0.25f;
  unit->CoordOffsetX = 0.125f;
  ApplyMaterial(driver_.get(), m);
  TMatrix4 t;
  driver_->GetMatrix(2, t);
  // c' = Origin + offset + R (c - Origin): (1, 0.5) turns to (0.5, 1), then moves 0.125 along s.
  const float s = t.m[0] * 1 + t.m[4] * 0.5f + t.m[12];
  const float tt = t.m[1] * 1 + t.m[5] * 0.5f + t.m[13];
  EXPECT_NEAR(s, 0.625f, 1e-6f);
  EXPECT_NEAR(tt, 1, 1e-6f);
  EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
}

TEST_F(MaterialOnContext, ShaderBuildsOnFirstUseAndAfterAChangeAndUploadsInputsOncePerFrame) {
  if (!glCaps.HasShaders) GTEST_SKIP() << "no shaders";
  // Only a fragment stage: links without the others.
  TShader* shader = NewShader(nullptr, "uniform float level;\nuniform sampler2D tex1;\n"
                                        "void main() { gl_FragColor = vec4(level) + texture2D(tex1, vec2(0.0)); }\n");
  auto* input = CreateComponent<TShaderVariable>(shader->UniformInputs);
  input->UniformName = StrNew("level");
  auto* variable = CreateComponent<TDefineVariable>(app_->Assets);
  variable->DataType = dtFloat;
  variable->FloatValue = 0.5f;
  input->SourceVariable = variable;
  TMaterial* m = NewMaterial();
  m->Shader = shader;
  app_->Time = 1;
  ApplyMaterial(driver_.get(), m);
  const GLint program = shader->ProgramHandle;
  ASSERT_NE(program, 0);
  GLint linked = 0;
  gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_TRUE(linked);
  EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), program);
  float level = 0;
  auto readLevel = [&] {
    gl.GetUniformfv(program, input->Location, &level);
    return level;
  };
  EXPECT_FLOAT_EQ(readLevel(), 0.5f);

  // Within the same frame the inputs stay as uploaded, unless asked for at every use.
  variable->FloatValue = 0.75f;
  ApplyMaterial(driver_.get(), nullptr);
  ApplyMaterial(driver_.get(), m);
  EXPECT_FLOAT_EQ(readLevel(), 0.5f);
  shader->RefreshInputsEveryUse = 255;
  ApplyMaterial(driver_.get(), nullptr);
  ApplyMaterial(driver_.get(), m);
  EXPECT_FLOAT_EQ(readLevel(), 0.75f);

  // A changed shader is built again: a new program with its inputs.
  Change(shader);
  ApplyMaterial(driver_.get(), nullptr);
  ApplyMaterial(driver_.get(), m);
  EXPECT_NE(shader->ProgramHandle, 0);
  EXPECT_FALSE(shader->Dirty);
  // Materials without a shader switch the program off.
  ApplyMaterial(driver_.get(), NewMaterial());
  EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), 0);
}

TEST_F(MaterialOnContext, RenderTargetSizesAndMipmapsOnLeaving) {
  if (!glCaps.HasFramebuffers) GTEST_SKIP() << "no framebuffer objects";
  auto* target = CreateComponent<TRenderTarget>(app_->Assets);
  target->FixedWidth = 4;
  target->FixedHeight = 4;
  target->Filter = 2;
  target->BackgroundColor = {1, 0, 0, 1};
  SelectRenderTarget(app_, target);
  EXPECT_TRUE(IsRenderTargetActive());
  EXPECT_EQ(app_->ViewWidth, 4);
  EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(target->Framebuffer));
  // Drawing into the target: clear it green, then leave it; its mipmaps are made again from level 0.
  gl.ClearColor(0, 1, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  SelectRenderTarget(app_, nullptr);
  EXPECT_FALSE(IsRenderTargetActive());
  EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING), 0);
  EXPECT_EQ(app_->ViewWidth, 64);
  BindRenderTargetTexture(target);
  uint8_t smallest[4] = {};
  gl.GetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, smallest);
  EXPECT_EQ(smallest[0], 0);
  EXPECT_EQ(smallest[1], 255);
  delete target;
  EXPECT_FALSE(IsRenderTargetActive());
}

}  // namespace
}  // namespace pel
