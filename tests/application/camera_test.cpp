// The cameras' matrix calls: the built-in camera and TCamera in both kinds, the order of the rotations
// and the sign of the translation, and the ActiveCamera setter.
#include "application/camera.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "application/app_state.h"
#include "application/application.h"
#include "framework/registry.h"
#include "render/gl_driver.h"

namespace pel {
namespace {

// Writes every matrix call as text, so a test reads the sequence the camera issued.
class RecordingDriver final : public TGLDriverBase {
 public:
  std::vector<std::string> calls;

  // Takes up to six numbers and ignores those the format does not use, so calls with no arguments
  // share it too. With %g a float such as 0.1f prints as 0.1, which keeps the expected texts
  // short, but differences beyond six significant digits do not show.
  void Record(const char* format, double a = 0, double b = 0, double c = 0, double d = 0, double e = 0,
              double f = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d, e, f);
    calls.emplace_back(text);
  }
  void Translate(float x, float y, float z) override { Record("translate %g %g %g", x, y, z); }
  void Rotate(float angle, float x, float y, float z) override {
    Record("rotate %g about %g %g %g", angle, x, y, z);
  }
  void Scale(float x, float y, float z) override { Record("scale %g %g %g", x, y, z); }
  // Every mode other than GL_PROJECTION is written as modelview, so a texture matrix mode would
  // not stand out in the log.
  void MatrixMode(uint32_t mode) override { Record(mode == GL_PROJECTION ? "projection" : "modelview"); }
  void LoadIdentity() override { Record("identity"); }
  void Ortho(float l, float r, float b, float t, float n, float f) override {
    Record("ortho %g %g %g %g %g %g", l, r, b, t, n, f);
  }
  // This and the other empty overrides leave no text, so the expected sequences say nothing about
  // whether they were called.
  void PushMatrix() override {}
  void PopMatrix() override {}
  void RenderMesh(TDrawableMesh*) override {}
  void DrawVertexArrays(uint32_t, int32_t, int32_t, const float*, const float*, const uint32_t*) override {}
  void Perspective(float fov, float aspect, float n, float f) override {
    Record("perspective %g %g %g %g", fov, aspect, n, f);
  }
  void BindShader(const TShaderUniforms*) override {}
  void PrepareProgramLink(uint32_t) override {}
  void FinishProgramLink(uint32_t, TShaderUniforms&) override {}
  void SetColor(const TColorRGBA&) override {}
  void GetMatrix(int32_t, TMatrix4&) override {}
  void SetMatrix(int32_t, const TMatrix4&) override {}
  void CaptureNormalMatrix() override {}
};

// Gives each test a fresh application with a recording driver. The raw driver pointer is kept for
// reading the calls and must not be deleted here, because deleting the application releases it.
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = CreateComponent<TPelApplication>();
    driver = new RecordingDriver();
    app->Driver = driver;  // owned by the application from here on
    // Set by hand, as no window supplies a ratio here. It is the 2 in the expected perspective
    // calls and doubles the width of the orthographic view.
    app->ActualAspect = 2.0f;
  }
  void TearDown() override { delete app; }

  TPelApplication* app = nullptr;
  RecordingDriver* driver = nullptr;
};

TEST_F(CameraTest, BuiltInCameraFromTheApplicationsProperties) {
  app->FieldOfView = 60;
  app->NearPlane = 0.5f;
  app->FarPlane = 50;
  // Rotations are in whole turns and reach the driver in degrees: 0.25 becomes 90, 0.5 becomes 180
  // and -0.125 becomes -45. They are issued about x, y and z, followed by the negated position.
  app->ViewRotation = {0.25f, 0.5f, -0.125f};
  app->ViewPosition = {1, 2, 3};
  app->ApplyCamera();
  EXPECT_EQ(driver->calls,
            (std::vector<std::string>{"projection", "identity", "perspective 60 2 0.5 50", "modelview",
                                      "identity", "rotate 90 about 1 0 0", "rotate 180 about 0 1 0",
                                      "rotate -45 about 0 0 1", "translate -1 -2 -3"}));
}

TEST_F(CameraTest, ActiveCameraInBothKinds) {
  TCamera* camera = CreateComponent<TCamera>(app->OwnedItems);
  // Field of view and near plane keep their defaults of 45 and 0.1, so the expected call mixes
  // these with the far plane set here.
  camera->Position = {0, 0, 5};
  camera->Rotation = {0, 0.25f, 0};
  camera->FarPlane = 20;
  TPelProperty* property = app->Properties()->FindByName("ActiveCamera");
  // The setter stores the camera and applies it at once.
  property->Setter(app, property->PropNumber, reinterpret_cast<uintptr_t>(camera));
  EXPECT_EQ(app->ActiveCamera, camera);
  // Negating a zero coordinate gives negative zero, which %g prints as -0, so the expected
  // translation has to contain it.
  EXPECT_EQ(driver->calls,
            (std::vector<std::string>{"projection", "identity", "perspective 45 2 0.1 20", "modelview",
                                      "identity", "rotate 0 about 1 0 0", "rotate 90 about 0 1 0",
                                      "rotate 0 about 0 0 1", "translate -0 -0 -5"}));

  // Drops the calls made by the setter, so that index 2 below belongs to the next ApplyCamera.
  driver->calls.clear();
  // Kind 1 selects the orthographic projection. The half height of 3 gives -3 to 3 vertically, and
  // times the ratio of 2 it gives -6 to 6 horizontally.
  camera->Kind = 1;
  camera->OrthoHalfHeight = 3;
  app->ApplyCamera();
  ASSERT_GE(driver->calls.size(), 3u);
  EXPECT_EQ(driver->calls[2], "ortho -6 6 -3 3 0.1 20");
}

// A state is a component but not a camera, so the projection comes from the application's own
// defaults of 45, 0.1 and 100.
TEST_F(CameraTest, AReferenceToSomethingElseKeepsTheBuiltInCamera) {
  app->ActiveCamera = CreateComponent<TAppState>(app->OwnedItems);
  app->ApplyCamera();
  ASSERT_GE(driver->calls.size(), 3u);
  // The projection call is the third one, after the mode switch and the identity.
  EXPECT_EQ(driver->calls[2], "perspective 45 2 0.1 100");
}

}  // namespace
}  // namespace pel
