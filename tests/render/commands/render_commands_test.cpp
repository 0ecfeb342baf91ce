/*
 * Checks render commands by what they issue: a recording driver and replacement OpenGL entry
 * points write operations as text to one shared log, gCalls, which the tests compare with an
 * expected list. The fixture gives an application the recording driver and adds commands to its
 * render list; running that list leads through the commands to the driver. The light tests bypass
 * the application and swap entries of the global gl table, which a TGLSaver puts back. The log
 * outlives a test, so it has to be cleared before calls are compared.
 */
#include "render/commands/render_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/application.h"
#include "framework/registry.h"
#include "platform/gl_api.h"
#include "render/commands/light.h"
#include "render/commands/register.h"
#include "render/commands/seam.h"
#include "render/gl_driver.h"

namespace pel {
namespace {

std::vector<std::string> gCalls;

// %g drops trailing zeros, so 1.0f is logged as 1 and 0.5f as 0.5. Each value brings its own
// leading space, which is why an empty name still gives a usable piece of text.
std::string Format(const char* name, std::initializer_list<float> values) {
  std::string s = name;
  for (float v : values) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, " %g", v);
    s += buffer;
  }
  return s;
}

// Records the operations render commands issue, in order.
class TRecordingDriver : public TGLDriverBase {
 public:
  void Translate(float x, float y, float z) override { gCalls.push_back(Format("Translate", {x, y, z})); }
  void Rotate(float a, float x, float y, float z) override {
    gCalls.push_back(Format("Rotate", {a, x, y, z}));
  }
  void Scale(float x, float y, float z) override { gCalls.push_back(Format("Scale", {x, y, z})); }
  void MatrixMode(uint32_t) override {}
  void LoadIdentity() override {}
  void Ortho(float, float, float, float, float, float) override {}
  void PushMatrix() override { gCalls.push_back("Push"); }
  void PopMatrix() override { gCalls.push_back("Pop"); }
  void RenderMesh(TDrawableMesh* mesh) override {
    gCalls.push_back("RenderMesh");
    mesh->PrepareForDraw();
  }
  void DrawVertexArrays(uint32_t mode, int32_t count, int32_t components, const float* vertices,
                        const float* texCoords, const uint32_t* colors) override {
    gCalls.push_back(Format(
        "Draw", {static_cast<float>(mode), static_cast<float>(count), static_cast<float>(components)}));
    // Copies the arrays so tests can read them after the call has returned. Both pointers must be
    // valid: 4 vertices of 2 components read 8 position floats and 8 texture coordinates.
    Vertices.assign(vertices, vertices + count * components);
    TexCoords.assign(texCoords, texCoords + 2 * count);
    HadColors = colors != nullptr;
  }
  void Perspective(float, float, float, float) override {}
  void BindShader(const TShaderUniforms*) override {}
  void PrepareProgramLink(uint32_t) override {}
  void FinishProgramLink(uint32_t, TShaderUniforms&) override {}
  void SetColor(const TColorRGBA& c) override { gCalls.push_back(Format("Color", {c.r, c.g, c.b, c.a})); }
  void GetMatrix(int32_t, TMatrix4&) override {}
  void SetMatrix(int32_t, const TMatrix4&) override {}
  void CaptureNormalMatrix() override { gCalls.push_back("CaptureNormal"); }

  std::vector<float> Vertices, TexCoords;
  bool HadColors = false;
};

// Needs both bases: a command's Mesh reference also accepts components that can't be drawn, while
// the driver takes a TDrawableMesh.
class TFakeMesh : public TPelComponent, public TDrawableMesh {
 public:
  TMeshDrawData PrepareForDraw() override {
    ++Prepared;
    return {};
  }
  int Prepared = 0;
};

class RenderCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    app_ = CreateComponent<TPelApplication>();
    driver_ = new TRecordingDriver();
    app_->Driver = driver_;  // the application owns and deletes it
  }
  // Deletes the driver too, so driver_ must not be freed here.
  void TearDown() override { delete app_; }
  template <class T>
  T* Add(TPelComponentList* list = nullptr) {
    return CreateComponent<T>(list ? list : app_->OnRender);
  }
  void Run() { app_->OnRender->RunList(); }

  TPelApplication* app_ = nullptr;
  TRecordingDriver* driver_ = nullptr;
};

// Rotations are stored in turns and issued in degrees, z before x: 0.25 becomes 90 and 0.5 becomes
// 180, while the zero y angle is left out. A unit scale issues nothing, but a zero position still
// gives Translate 0 0 0.
TEST_F(RenderCommandTest, TransformsAccumulateAndSkipUnitScaleAndZeroAngles) {
  auto* first = Add<TRenderTransform>();
  first->Position = {1, 2, 3};
  first->Rotation = {0.5f, 0, 0.25f};
  auto* second = Add<TRenderTransform>();
  second->Scale = {2, 1, 1};
  Run();
  const std::vector<std::string> expected = {"Translate 1 2 3", "Rotate 90 0 0 1", "Rotate 180 1 0 0",
                                             "Translate 0 0 0", "Scale 2 1 1"};
  EXPECT_EQ(gCalls, expected);
}

// The children run between the scale and the pop, so they inherit the group's transform. Capturing
// the normal matrix before the scale keeps the factor 3 out of it.
TEST_F(RenderCommandTest, GroupWrapsItsChildrenAndCapturesNormalsBeforeScaling) {
  auto* group = Add<TRenderTransformGroup>();
  group->Position = {0, 1, 0};
  group->Rotation = {0, 0.25f, 0};
  group->Scale = {3, 3, 3};
  Add<TRenderTransform>(group->Children)->Position = {5, 0, 0};
  Add<TRenderSetColor>()->Color = {1, 0.5f, 0, 1};  // after the group: outside its transform
  Run();
  const std::vector<std::string> expected = {"Push",          "Translate 0 1 0", "Rotate 90 0 1 0",
                                             "CaptureNormal", "Scale 3 3 3",     "Translate 5 0 0",
                                             "Pop",           "Color 1 0.5 0 1"};
  EXPECT_EQ(gCalls, expected);
}

// Counts updates, so the group's Update can be seen reaching its children.
class TUpdateCounter : public TPelComponent {
 public:
  void Update() override { ++Updates; }
  int Updates = 0;
};

TEST_F(RenderCommandTest, GroupUpdatesItsChildren) {
  auto* group = Add<TRenderTransformGroup>();
  auto* counter = Add<TUpdateCounter>(group->Children);
  // The counter is in the group's list, not in OnRender, so this update reaches it through the
  // group.
  app_->OnRender->UpdateList();
  Run();  // running the list updates non-command children too
  EXPECT_EQ(counter->Updates, 2);
}

TEST_F(RenderCommandTest, RenderMeshDrawsOnlyDrawableReferences) {
  auto* command = Add<TRenderMesh>();
  // A null reference and a component of the wrong type are both passed over without a driver call.
  Run();                 // no mesh
  command->Mesh = app_;  // not drawable
  Run();
  EXPECT_TRUE(gCalls.empty());
  TFakeMesh* mesh = CreateComponent<TFakeMesh>(app_->OwnedItems);
  command->Mesh = mesh;
  Run();
  EXPECT_EQ(gCalls, std::vector<std::string>{"RenderMesh"});
  EXPECT_EQ(mesh->Prepared, 1);
}

TEST_F(RenderCommandTest, CommandsWithoutADriverDoNothing) {
  // Cleared before the driver is deleted; otherwise TearDown would delete it a second time and the
  // commands would use freed memory.
  app_->Driver = nullptr;
  delete driver_;
  Add<TRenderTransformGroup>();
  Add<TRenderTransform>();
  Add<TRenderSetColor>();
  Add<TRenderMesh>()->Mesh = CreateComponent<TFakeMesh>(app_->OwnedItems);
  Run();
  EXPECT_TRUE(gCalls.empty());
}

// ---- Unit quad and lights, through recording OpenGL entry points ----

struct TGLSaver {
  // Copies the whole table and restores it when the scope ends, even if an ASSERT leaves the test
  // early. Create it before replacing an entry, or the replacement is what gets saved.
  TGLSaver() : saved(gl) {}
  ~TGLSaver() { gl = saved; }
  GLApi saved;
};

std::string LightName(GLenum light) {
  return "L" + std::to_string(light - GL_LIGHT0);
}

// Call with a TGLSaver alive, as the recorders stay in the global table. An unknown light
// parameter is logged as ?, so it shows up as a mismatch.
void InstallLightRecorders() {
  gl.Enable = [](GLenum cap) { gCalls.push_back("Enable " + LightName(cap)); };
  gl.Disable = [](GLenum cap) { gCalls.push_back("Disable " + LightName(cap)); };
  gl.Lightf = [](GLenum light, GLenum name, GLfloat v) {
    const char* what = name == GL_SPOT_CUTOFF ? "cutoff" : name == GL_SPOT_EXPONENT ? "exponent" : "?";
    gCalls.push_back(Format((LightName(light) + " " + what).c_str(), {v}));
  };
  gl.Lightfv = [](GLenum light, GLenum name, const GLfloat* v) {
    std::string what = name == GL_POSITION         ? "position"
                       : name == GL_DIFFUSE        ? "diffuse"
                       : name == GL_SPECULAR       ? "specular"
                       : name == GL_SPOT_DIRECTION ? "direction"
                                                   : "?";
    // A spot direction has three components and the other vectors here four; a fourth read from a
    // direction could run past its array.
    const int n = name == GL_SPOT_DIRECTION ? 3 : 4;
    std::string s = LightName(light) + " " + what;
    for (int i = 0; i < n; ++i) s += Format("", {v[i]});
    gCalls.push_back(s);
  };
}

TEST_F(RenderCommandTest, UnitQuadIsAFanWithTexCoordsAndAPlusZNormal) {
  TGLSaver saver;
  static float normal[3];
  gl.Normal3f = [](GLfloat x, GLfloat y, GLfloat z) {
    normal[0] = x;
    normal[1] = y;
    normal[2] = z;
  };
  RenderUnitQuad(driver_);
  EXPECT_EQ(gCalls, std::vector<std::string>{Format("Draw", {GL_TRIANGLE_FAN, 4, 2})});
  // The corners run anticlockwise from the bottom left of a unit square centred on the origin.
  EXPECT_EQ(driver_->Vertices, (std::vector<float>{-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f}));
  EXPECT_EQ(driver_->TexCoords, (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));
  EXPECT_FALSE(driver_->HadColors);
  EXPECT_EQ(normal[2], 1);
}

// One light is reused for the three kinds, so its spot values are there each time but go out for a
// spot only: a point light sends cutoff 180, not the stored 30. The fourth position component is 0
// for a directional light and 1 otherwise, which is how OpenGL tells a direction from a place. The
// spot case is disabled and still sends its full state.
TEST(LightTest, EachKindSendsItsOwnState) {
  TGLSaver saver;
  InstallLightRecorders();
  struct Case {
    uint8_t kind;
    bool enabled;
    std::vector<std::string> calls;
  } cases[] = {
      {TLight::kDirectional,
       true,
       {"Enable L2", "L2 position 1 2 3 0", "L2 diffuse 1 0.5 0 1", "L2 specular 1 0.5 0 1"}},
      {TLight::kPoint,
       true,
       {"Enable L2", "L2 cutoff 180", "L2 position 1 2 3 1", "L2 diffuse 1 0.5 0 1",
        "L2 specular 1 0.5 0 1"}},
      {TLight::kSpot,
       false,
       {"Disable L2", "L2 direction 0 -1 0", "L2 exponent 8", "L2 cutoff 30", "L2 position 1 2 3 1",
        "L2 diffuse 1 0.5 0 1", "L2 specular 1 0.5 0 1"}},
  };
  TLight* light = CreateComponent<TLight>();
  EXPECT_EQ(light->SpotCutoff, 45);
  EXPECT_TRUE(light->Enabled);
  light->Position = {1, 2, 3};
  light->Color = {1, 0.5f, 0, 1};
  light->SpotDirection = {0, -1, 0};
  light->SpotExponent = 8;
  light->SpotCutoff = 30;
  for (const Case& c : cases) {
    gCalls.clear();
    light->LightKind = c.kind;
    light->Enabled = c.enabled ? 255 : 0;
    ApplyLight(light, 2);
    EXPECT_EQ(gCalls, c.calls) << "kind " << int(c.kind);
  }
  delete light;
}

TEST(LightTest, ResetLeavesLightZeroOnInWhiteAndSwitchesTheOthersOff) {
  TGLSaver saver;
  InstallLightRecorders();
  gCalls.clear();
  ResetLight(0);
  ResetLight(3);
  const std::vector<std::string> expected = {"Enable L0", "L0 diffuse 1 1 1 1", "Disable L3"};
  EXPECT_EQ(gCalls, expected);
}

TEST(LightTest, TheLightsSeamAppliesLightsOfTheLightList) {
  TGLSaver saver;
  InstallLightRecorders();
  RegisterRenderCommandClasses();
  const TLightsSeam seam = LightsSeam();
  // Stops before the seam's functions are called if registration supplied no provider.
  ASSERT_NE(seam.Provider, nullptr);
  TLight* light = CreateComponent<TLight>();
  TRenderSetColor* notALight = CreateComponent<TRenderSetColor>();
  gCalls.clear();
  seam.Enable(notALight, 0);
  EXPECT_TRUE(gCalls.empty());
  seam.Enable(light, 1);
  // Looks at the first call alone; EachKindSendsItsOwnState covers the full sequence.
  EXPECT_EQ(gCalls.front(), "Enable L1");
  gCalls.clear();
  seam.Disable(light, 1);
  EXPECT_EQ(gCalls, std::vector<std::string>{"Disable L1"});
  delete light;
  delete notALight;
}

}  // namespace
}  // namespace pel
