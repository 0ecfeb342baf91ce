// Shared by the tests that draw on a real OpenGL context (run under Xvfb): a batch-mode SDL window of a
// given size, skipped where no display can be opened, and a test program linked through a driver.
#pragma once

#include <gtest/gtest.h>

#include "platform/gl_api.h"
#include "platform/platform.h"
#include "render/gl_driver.h"

namespace pel::test {

class TQuietWindowClient : public WindowClient {
 public:
  bool ExitOnEscape() const override { return false; }
  bool WantStencil() const override { return false; }
  void OnWheel(int) override {}
};

class GLContextTest : public ::testing::Test {
 protected:
  // Call from SetUp; marks the test skipped when there is no display.
  void OpenContext(int width, int height, const char* title) {
    PlatformOptions options;
    options.backend = PlatformBackend::kSdl;
    options.batchMode = true;
    InitPlatform(options);
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    CreateGLWindow(width, height, false, title, &client_);
  }
  void TearDown() override {
    if (HasGLWindow()) DestroyGLWindow();
    ShutdownPlatform();
  }

  TQuietWindowClient client_;
};

// Compiles and links the two sources, with the driver's attribute bindings and uniform lookup around the
// link; a shader that does not compile fails the test with its log.
inline GLuint BuildTestProgram(TGLDriverBase& driver, TShaderUniforms& uniforms, const char* vertexSource,
                               const char* fragmentSource) {
  GLuint program = gl.CreateProgram();
  for (auto [type, source] :
       {std::pair{GL_VERTEX_SHADER, vertexSource}, {GL_FRAGMENT_SHADER, fragmentSource}}) {
    GLuint shader = gl.CreateShader(type);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint compiled = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
      char log[1024] = {};
      gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
      ADD_FAILURE() << log;
    }
    gl.AttachShader(program, shader);
  }
  driver.PrepareProgramLink(program);
  gl.LinkProgram(program);
  driver.FinishProgramLink(program, uniforms);
  return program;
}

}  // namespace pel::test
