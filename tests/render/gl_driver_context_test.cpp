// Both drivers on a real OpenGL context (run under Xvfb): the same camera, clear and draw calls must give
// the same picture whichever driver runs them. Skipped where no display can be opened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/gl_api.h"
#include "platform/platform.h"
#include "render/gl_driver.h"
#include "render/math.h"
#include "tests/render/context_fixture.h"

namespace pel {
namespace {

constexpr int kSize = 64;

// Stands for a project shader: vertex colour times the global colour, positions through the product.
const char* kVertexSource = R"(#version 120
attribute vec4 position;
attribute vec4 color;
uniform mat4 modelViewProjectionMatrix;
uniform vec4 globalColor;
varying vec4 vColor;
void main() {
  vColor = color * globalColor;
  gl_Position = modelViewProjectionMatrix * position;
})";
const char* kFragmentSource = R"(#version 120
varying vec4 vColor;
void main() { gl_FragColor = vColor; })";

struct Pixel {
  int r, g, b;
};

class DriverOnContext : public test::GLContextTest {
 protected:
  void SetUp() override { OpenContext(kSize, kSize, "render test"); }

  // Draws the test scene with a driver of `kind` and returns the frame, top row first.
  std::vector<uint8_t> DrawScene(uint8_t kind) {
    std::unique_ptr<TGLDriverBase> driver = CreateGLDriver(kind);
    InitRenderState(driver);
    EXPECT_EQ(driver->Kind, kind);
    TShaderUniforms uniforms;
    GLuint program = 0;
    if (kind == TGLDriverBase::kProgrammable) {
      program = test::BuildTestProgram(*driver, uniforms, kVertexSource, kFragmentSource);
      EXPECT_GE(uniforms.ModelViewProjectionMatrix, 0);
      EXPECT_GE(uniforms.GlobalColor, 0);
      EXPECT_EQ(uniforms.NormalMatrix, -1);
      gl.UseProgram(program);
      driver->BindShader(&uniforms);
    } else {
      gl.Disable(GL_LIGHTING);  // plain vertex colours, as the shader gives
    }
    gl.Viewport(0, 0, kSize, kSize);
    gl.ClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // The camera as the application sets it: 90 degrees, two units back from the origin.
    driver->MatrixMode(GL_PROJECTION);
    driver->LoadIdentity();
    driver->Perspective(90, 1, 1, 100);
    driver->MatrixMode(GL_MODELVIEW);
    driver->LoadIdentity();
    driver->Rotate(0, 1, 0, 0);
    driver->Translate(0, 0, -2);
    driver->SetColor({1, 1, 1, 1});

    const float triangle[6] = {-1, -1, 1, -1, 0, 1};
    const uint32_t red[3] = {PackColor({1, 0, 0, 1}), PackColor({1, 0, 0, 1}), PackColor({1, 0, 0, 1})};
    const uint32_t green[3] = {PackColor({0, 1, 0, 1}), PackColor({0, 1, 0, 1}), PackColor({0, 1, 0, 1})};
    driver->DrawVertexArrays(GL_TRIANGLES, 3, 2, triangle, nullptr, red);
    // A small copy up and to the right, turned half a turn, inside a push and pop.
    driver->PushMatrix();
    driver->Translate(1.5f, 1.5f, 0);
    driver->Rotate(180, 0, 0, 1);
    driver->Scale(0.2f, 0.2f, 1);
    driver->DrawVertexArrays(GL_TRIANGLES, 3, 2, triangle, nullptr, green);
    driver->PopMatrix();
    TMatrix4 view{};
    driver->GetMatrix(0, view);
    EXPECT_NEAR(view.m[14], -2, 1e-6) << "the pop restored the view";

    std::vector<uint8_t> rgba;
    EXPECT_TRUE(ReadBackBuffer(kSize, kSize, rgba));
    if (program) {
      driver->BindShader(nullptr);
      gl.UseProgram(0);
    }
    return rgba;
  }

  static Pixel At(const std::vector<uint8_t>& rgba, int x, int yFromTop) {
    const uint8_t* p = &rgba[(yFromTop * kSize + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

void ExpectPixel(Pixel actual, Pixel expected, const char* what) {
  EXPECT_NEAR(actual.r, expected.r, 2) << what;
  EXPECT_NEAR(actual.g, expected.g, 2) << what;
  EXPECT_NEAR(actual.b, expected.b, 2) << what;
}

TEST_F(DriverOnContext, BothDriversClearAndDrawTheSamePicture) {
  std::vector<uint8_t> frames[2] = {DrawScene(0), DrawScene(1)};
  for (int kind = 0; kind < 2; ++kind) {
    const std::vector<uint8_t>& f = frames[kind];
    ASSERT_EQ(f.size(), static_cast<size_t>(kSize * kSize * 4)) << "kind " << kind;
    ExpectPixel(At(f, 2, 2), {51, 102, 153}, "clear colour in the top-left corner");
    ExpectPixel(At(f, 32, 40), {255, 0, 0}, "big triangle below the centre");
    // The small triangle's centre, (1.5, 1.5) in the world, is three quarters of the way to the edges.
    ExpectPixel(At(f, 56, 8), {0, 255, 0}, "small triangle top right");
    ExpectPixel(At(f, 8, 56), {51, 102, 153}, "nothing bottom left");
  }
  // Beyond the samples, the two frames differ at most along a few triangle edges.
  int differing = 0;
  for (size_t i = 0; i < frames[0].size(); ++i) differing += std::abs(frames[0][i] - frames[1][i]) > 2;
  EXPECT_LE(differing, 4 * kSize);
}

}  // namespace
}  // namespace pel
