// Meshes, render commands and lights on a real OpenGL context (run under Xvfb): each scene is drawn once
// through the fixed-function driver and once through the shader driver with a shader that lights the
// way the fixed pipeline does, and the two frames must agree. Skipped where no display can be opened.
// Set PEL_RENDER_TEST_OUT to a directory to keep the frames as PNG files for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "application/application.h"
#include "content/mesh.h"
#include "content/mesh_producers.h"
#include "framework/registry.h"
#include "platform/gl_api.h"
#include "platform/platform.h"
#include "render/commands/light.h"
#include "render/commands/render_commands.h"
#include "render/gl_driver.h"
#include "tests/render/context_fixture.h"

namespace pel {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Per-vertex lighting as the fixed pipeline computes it with colour-material tracking of ambient and
// diffuse: the global colour is the material colour, lights and the ambient term come from the
// fixed-function light state, normals go through the captured normal matrix.
const char* kVertexSource = R"(#version 120
attribute vec4 position;
attribute vec3 normal;
uniform mat4 modelViewProjectionMatrix;
uniform mat4 modelViewMatrix;
uniform mat3 normalMatrix;
uniform vec4 globalColor;
uniform int lightCount;
varying vec4 vColor;
void main() {
  vec3 eye = (modelViewMatrix * position).xyz;
  vec3 n = normalize(normalMatrix * normal);
  vec3 sum = gl_LightModel.ambient.rgb * globalColor.rgb;
  for (int i = 0; i < 8; ++i) {
    if (i >= lightCount) break;
    vec4 p = gl_LightSource[i].position;
    vec3 l = p.w == 0.0 ? normalize(p.xyz) : normalize(p.xyz - eye);
    float spot = 1.0;
    if (gl_LightSource[i].spotCutoff != 180.0) {
      float d = dot(-l, normalize(gl_LightSource[i].spotDirection));
      spot = d < gl_LightSource[i].spotCosCutoff ? 0.0 : pow(max(d, 0.0), gl_LightSource[i].spotExponent);
    }
    sum += spot * (gl_LightSource[i].ambient.rgb * globalColor.rgb +
                   max(dot(n, l), 0.0) * gl_LightSource[i].diffuse.rgb * globalColor.rgb);
  }
  vColor = vec4(sum, globalColor.a);
  gl_Position = modelViewProjectionMatrix * position;
})";
const char* kFragmentSource = R"(#version 120
varying vec4 vColor;
void main() { gl_FragColor = vColor; })";

// A scene: meshes in the application's Assets, lights in LightList, commands in OnRender. The camera sits
// at the origin, so the light positions mean the same to both drivers (the shader driver leaves
// OpenGL's own model-view matrix at the identity).
using SceneBuilder = std::function<void(TPelApplication* app)>;

TMesh* AddMesh(TPelApplication* app) {
  return CreateComponent<TMesh>(app->Assets);
}

TRenderTransformGroup* AddGroup(TPelComponentList* list, TVector3 position, TVector3 rotation = {0, 0, 0},
                                TVector3 scale = {1, 1, 1}) {
  auto* group = CreateComponent<TRenderTransformGroup>(list);
  group->Position = position;
  group->Rotation = rotation;
  group->Scale = scale;
  return group;
}

void AddDraw(TPelComponentList* list, TMesh* mesh, TColorRGBA color) {
  CreateComponent<TRenderSetColor>(list)->Color = color;
  CreateComponent<TRenderMesh>(list)->Mesh = mesh;
}

TLight* AddLight(TPelApplication* app, TVector3 position, TColorRGBA color) {
  auto* light = CreateComponent<TLight>(app->LightList);
  light->Position = position;
  light->Color = color;
  return light;
}

void LitBox(TPelApplication* app) {
  TMesh* box = AddMesh(app);
  auto* producer = CreateComponent<TMeshBox>(box->Producers);
  producer->CellsX = 3;
  producer->CellsY = 3;
  AddLight(app, {1, 2, 3}, {1, 1, 1, 1});
  AddDraw(AddGroup(app->OnRender, {0, 0, -6}, {0.08f, 0.12f, 0})->Children, box, {0.9f, 0.5f, 0.2f, 1});
}

void NoisySphere(TPelApplication* app) {
  TMesh* sphere = AddMesh(app);
  auto* shape = CreateComponent<TMeshSphere>(sphere->Producers);
  shape->LatitudeSteps = 48;
  shape->LongitudeSteps = 48;
  shape->Scale = {1.5f, 1.5f, 1.5f};
  auto* noise = CreateComponent<TMeshNoise>(sphere->Producers);
  noise->NoiseScale = {1.8f, 1.8f, 1.8f};
  noise->Displacement = {0.25f, 0.25f, 0.25f};
  AddLight(app, {-2, 1, 2}, {1, 1, 0.9f, 1});
  AddDraw(AddGroup(app->OnRender, {0, 0, -5})->Children, sphere, {0.3f, 0.7f, 1, 1});
}

void LoopStaircase(TPelApplication* app) {
  TMesh* stairs = AddMesh(app);
  auto* loop = CreateComponent<TMeshLoop>(stairs->Producers);
  loop->Count = 12;
  loop->RecursionLimit = 1;
  loop->PositionStep = {0.2f, 0.25f, 0};
  loop->RotationStep = {0, 1 / 12.0f, 0};
  loop->Scale = {0.97f, 0.97f, 0.97f};
  CreateComponent<TMeshBox>(loop->OnEachPass)->Scale = {0.7f, 0.12f, 0.3f};
  CreateComponent<TMeshTransform>(loop->OnEachPass)->Position = {1.4f, -1.5f, 0};
  AddLight(app, {1, 3, 2}, {1, 1, 1, 1});
  AddDraw(AddGroup(app->OnRender, {0, -1, -10}, {0.06f, 0, 0})->Children, stairs, {0.8f, 0.8f, 0.5f, 1});
}

void GroupsWithColours(TPelApplication* app) {
  TMesh* ball = AddMesh(app);
  auto* sphere = CreateComponent<TMeshSphere>(ball->Producers);
  sphere->LatitudeSteps = 24;
  sphere->LongitudeSteps = 24;
  TMesh* cube = AddMesh(app);
  CreateComponent<TMeshBox>(cube->Producers);
  AddLight(app, {0, 1, 2}, {0.9f, 0.9f, 0.9f, 1});
  TPelComponentList* row = AddGroup(app->OnRender, {-2.5f, 1.6f, -8}, {0, 0, 0.05f})->Children;
  AddDraw(row, ball, {1, 0.1f, 0.1f, 1});
  auto* move = CreateComponent<TRenderTransform>(row);
  move->Position = {2.5f, 0, 0};
  move->Scale = {0.8f, 0.8f, 0.8f};
  AddDraw(row, ball, {0.1f, 0.8f, 0.1f, 1});
  AddDraw(AddGroup(row, {3, 0, 0}, {0, 0, 0}, {0.6f, 0.6f, 0.6f})->Children, ball, {0.1f, 0.2f, 1, 1});
  AddDraw(AddGroup(app->OnRender, {0, -1.2f, -8}, {0.1f, 0.125f, 0})->Children, cube, {1, 0.8f, 0.1f, 1});
}

void TwoLightsWithSpot(TPelApplication* app) {
  TMesh* floor = AddMesh(app);
  auto* grid = CreateComponent<TMeshBox>(floor->Producers);
  grid->FlatGrid = 255;
  grid->CellsX = 59;
  grid->CellsY = 59;
  TMesh* ball = AddMesh(app);
  auto* sphere = CreateComponent<TMeshSphere>(ball->Producers);
  sphere->LatitudeSteps = 32;
  sphere->LongitudeSteps = 32;
  sphere->Scale = {0.8f, 0.8f, 0.8f};
  AddLight(app, {0, 0.3f, 1}, {0.15f, 0.15f, 0.4f, 1});
  TLight* spot = AddLight(app, {0.5f, 3, -6}, {1, 0.9f, 0.6f, 1});
  spot->LightKind = TLight::kSpot;
  spot->SpotDirection = {0, -1, 0};
  spot->SpotCutoff = 20;
  spot->SpotExponent = 4;
  TPelComponentList* view = AddGroup(app->OnRender, {0, 0, 0})->Children;
  AddDraw(AddGroup(view, {0, -1, -6}, {-0.25f, 0, 0}, {4, 4, 4})->Children, floor, {1, 1, 1, 1});
  AddDraw(AddGroup(view, {0, 0, -6})->Children, ball, {1, 1, 1, 1});
}

struct Frame {
  std::vector<uint8_t> rgba;
  int lit = 0;  // pixels that are not the background
};

class RenderCommandsOnContext : public test::GLContextTest {
 protected:
  void SetUp() override { OpenContext(kWidth, kHeight, "render commands test"); }

  // Draws one frame of the scene as the application does: camera, clear, ambient, lights, the render
  // list, lights reset.
  Frame Draw(const SceneBuilder& build, uint8_t kind, const char* name) {
    auto* app = CreateComponent<TPelApplication>();
    std::unique_ptr<TGLDriverBase> driver = CreateGLDriver(kind);
    InitRenderState(driver);
    EXPECT_EQ(driver->Kind, kind);
    TGLDriverBase* d = driver.get();
    app->Driver = driver.release();  // owned by the application from here
    build(app);

    TShaderUniforms uniforms;
    GLuint program = 0;
    if (kind == TGLDriverBase::kProgrammable) {
      program = test::BuildTestProgram(*d, uniforms, kVertexSource, kFragmentSource);
      gl.UseProgram(program);
      gl.Uniform1i(gl.GetUniformLocation(program, "lightCount"), app->LightList->Count);
      d->BindShader(&uniforms);
    }
    gl.Viewport(0, 0, kWidth, kHeight);
    gl.ClearColor(0.1f, 0.1f, 0.15f, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    d->MatrixMode(GL_PROJECTION);
    d->LoadIdentity();
    d->Perspective(45, static_cast<float>(kWidth) / kHeight, 0.1f, 100);
    d->MatrixMode(GL_MODELVIEW);
    d->LoadIdentity();
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    for (int32_t i = 0; i < app->LightList->Count; ++i) {
      ApplyLight(static_cast<TLight*>(app->LightList->GetComponent(i)), i);
    }
    app->OnRender->RunList();
    for (int32_t i = 0; i < app->LightList->Count; ++i) ResetLight(i);

    Frame frame;
    EXPECT_TRUE(ReadBackBuffer(kWidth, kHeight, frame.rgba));
    for (size_t i = 0; i + 3 < frame.rgba.size(); i += 4) {
      frame.lit += std::abs(frame.rgba[i] - 26) + std::abs(frame.rgba[i + 1] - 26) > 6;
    }
    if (const char* out = std::getenv("PEL_RENDER_TEST_OUT")) {
      std::string path = std::string(out) + "/" + name + (kind ? "_shader.png" : "_fixed.png");
      WritePng(path.c_str(), kWidth, kHeight, frame.rgba.data());
    }
    if (program) {
      d->BindShader(nullptr);
      gl.UseProgram(0);
      gl.DeleteProgram(program);
    }
    app->ReleaseGraphics();  // the meshes' buffers go before the next scene
    delete app;
    return frame;
  }
};

TEST_F(RenderCommandsOnContext, BothDriversDrawTheSameLitMeshes) {
  struct Scene {
    const char* name;
    SceneBuilder build;
  } scenes[] = {{"lit_box", LitBox},
                {"noisy_sphere", NoisySphere},
                {"loop_staircase", LoopStaircase},
                {"groups_with_colours", GroupsWithColours},
                {"two_lights_with_spot", TwoLightsWithSpot}};
  for (const Scene& scene : scenes) {
    Frame fixed = Draw(scene.build, TGLDriverBase::kFixed, scene.name);
    Frame shader = Draw(scene.build, TGLDriverBase::kProgrammable, scene.name);
    ASSERT_EQ(fixed.rgba.size(), shader.rgba.size());
    EXPECT_GT(fixed.lit, kWidth * kHeight / 50) << scene.name << ": the meshes cover part of the frame";
    int differing = 0;
    for (size_t i = 0; i < fixed.rgba.size(); i += 4) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(fixed.rgba[i + c] - shader.rgba[i + c]));
      differing += d > 6;
    }
    // Rasterisation may differ along a few edges; the lighting must not.
    EXPECT_LE(differing, kWidth * kHeight / 100) << scene.name;
  }
}

}  // namespace
}  // namespace pel
