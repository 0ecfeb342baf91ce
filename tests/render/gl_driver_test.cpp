// Both drivers against a recording OpenGL table: which calls they make, with which arguments, in which
// order. No context is needed; the table's entries are replaced by recorders.
#include "render/gl_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gl_api.h"
#include "render/gl_driver_programmable.h"
#include "render/math.h"

namespace pel {
namespace {

// One intercepted call. Numeric arguments of different types are widened to double so that a
// single vector can hold them. A payload is copied into data, while pointer keeps only the address
// the driver passed, for comparing and not for reading.
struct Call {
  std::string name;
  std::vector<double> args;
  std::vector<float> data;  // matrix or vector payload
  const void* pointer = nullptr;
};

// The recorders capture nothing, so whatever they share has to live in globals like this log. It
// grows with each recorded call, which makes earlier pointers and references into it invalid.
std::vector<Call> gCalls;
// Plays the part of OpenGL's current matrix mode: the MatrixMode recorder writes it, and
// LoadMatrixf and GetIntegerv read it back.
GLint gMatrixMode = GL_MODELVIEW;
// One matrix per mode, with no stack behind it, indexed by mode minus GL_MODELVIEW: 0 model-view,
// 1 projection, 2 texture. SetUp does not clear them, so a test has to load a matrix before
// reading it.
TMatrix4 gFixedMatrices[3];

void Record(const char* name, std::vector<double> args, const float* data = nullptr, int count = 0,
            const void* pointer = nullptr) {
  // The braces fill the fields of Call in declaration order; the empty pair leaves data empty for
  // calls that carry no payload.
  Call call{name, std::move(args), {}, pointer};
  // The floats are copied now because the caller's array may be gone or changed by the time a test
  // looks at it.
  if (data) call.data.assign(data, data + count);
  gCalls.push_back(std::move(call));
}

int CountCalls(const std::string& name) {
  int n = 0;
  // Each comparison adds 0 or 1, so a name that was never recorded gives 0.
  for (const Call& c : gCalls) n += c.name == name;
  return n;
}

// Returns the earliest call with this name and this first argument, or null. Looking for
// BindBuffer with GL_ARRAY_BUFFER therefore skips bindings of the index buffer. Calls recorded
// without arguments can't be found this way. The result points into gCalls and must be looked up
// again after a clear or another recorded call.
const Call* FindCall(const std::string& name, double firstArg) {
  for (const Call& c : gCalls)
    if (c.name == name && !c.args.empty() && c.args[0] == firstArg) return &c;
  return nullptr;
}

// Names alone, in call order, for tests that compare a whole sequence at once.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const Call& c : gCalls) names.push_back(c.name);
  return names;
}

void InstallRecorders() {
  // The whole table is replaced first, so no entry from before the test remains reachable through
  // it.
  gl = GLApi{};
  // Besides recording, this changes the simulated mode, which decides the slot the next
  // LoadMatrixf writes.
  gl.MatrixMode = [](GLenum mode) {
    gMatrixMode = static_cast<GLint>(mode);
    Record("MatrixMode", {double(mode)});
  };
  gl.Translatef = [](GLfloat x, GLfloat y, GLfloat z) { Record("Translatef", {x, y, z}); };
  gl.Rotatef = [](GLfloat a, GLfloat x, GLfloat y, GLfloat z) { Record("Rotatef", {a, x, y, z}); };
  gl.Scalef = [](GLfloat x, GLfloat y, GLfloat z) { Record("Scalef", {x, y, z}); };
  gl.LoadIdentity = [] { Record("LoadIdentity", {}); };
  // Answers only the matrix mode query and leaves the output alone for other names. It records
  // nothing, so a driver that asks for the mode adds no entry to the log.
  gl.GetIntegerv = [](GLenum name, GLint* out) {
    if (name == GL_MATRIX_MODE) *out = gMatrixMode;
  };
  gl.LoadMatrixf = [](const GLfloat* m) {
    // GL_MODELVIEW, GL_PROJECTION and GL_TEXTURE are consecutive values, so the difference is a
    // slot number: with GL_TEXTURE selected the matrix goes into slot 2.
    std::memcpy(gFixedMatrices[gMatrixMode - GL_MODELVIEW].m, m, sizeof(TMatrix4));
    Record("LoadMatrixf", {}, m, 16);
  };
  gl.GetFloatv = [](GLenum name, GLfloat* out) {
    Record("GetFloatv", {double(name)});
    // The three matrix query names are consecutive too, in the same order as the modes, so a query
    // reads the slot LoadMatrixf filled. Other names would index outside the array.
    std::memcpy(out, gFixedMatrices[name - GL_MODELVIEW_MATRIX].m, sizeof(TMatrix4));
  };
  gl.Frustum = [](GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    Record("Frustum", {l, r, b, t, n, f});
  };
  gl.Color4fv = [](const GLfloat* c) { Record("Color4fv", {}, c, 4); };
  gl.EnableClientState = [](GLenum a) { Record("EnableClientState", {double(a)}); };
  gl.DisableClientState = [](GLenum a) { Record("DisableClientState", {double(a)}); };
  // Stored relative to GL_TEXTURE0, so tests compare plain unit numbers 0, 1, 2.
  gl.ClientActiveTexture = [](GLenum unit) { Record("ClientActiveTexture", {double(unit - GL_TEXTURE0)}); };
  gl.VertexPointer = [](GLint size, GLenum, GLsizei, const void* p) {
    Record("VertexPointer", {double(size)}, nullptr, 0, p);
  };
  // This call has no size argument, so its entry has no arguments and can be counted but not found
  // with FindCall.
  gl.NormalPointer = [](GLenum, GLsizei, const void* p) { Record("NormalPointer", {}, nullptr, 0, p); };
  gl.TexCoordPointer = [](GLint size, GLenum, GLsizei, const void* p) {
    Record("TexCoordPointer", {double(size)}, nullptr, 0, p);
  };
  // The type is kept as well as the size, so a test can tell packed byte colours from float ones.
  gl.ColorPointer = [](GLint size, GLenum type, GLsizei, const void* p) {
    Record("ColorPointer", {double(size), double(type)}, nullptr, 0, p);
  };
  gl.DrawArrays = [](GLenum mode, GLint first, GLsizei count) {
    Record("DrawArrays", {double(mode), double(first), double(count)});
  };
  gl.DrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* p) {
    Record("DrawElements", {double(mode), double(count), double(type)}, nullptr, 0, p);
  };
  gl.BindBuffer = [](GLenum target, GLuint buffer) {
    Record("BindBuffer", {double(target), double(buffer)});
  };
  // Copies a single matrix of 16 floats whatever count says, so the payload is complete only for
  // uploads of one matrix.
  gl.UniformMatrix4fv = [](GLint loc, GLsizei count, GLboolean transpose, const GLfloat* m) {
    Record("UniformMatrix4fv", {double(loc), double(count), double(transpose)}, m, 16);
  };
  gl.UniformMatrix3fv = [](GLint loc, GLsizei count, GLboolean transpose, const GLfloat* m) {
    Record("UniformMatrix3fv", {double(loc), double(count), double(transpose)}, m, 9);
  };
  gl.Uniform4fv = [](GLint loc, GLsizei count, const GLfloat* v) {
    Record("Uniform4fv", {double(loc), double(count)}, v, 4);
  };
  gl.BindAttribLocation = [](GLuint program, GLuint index, const GLchar* name) {
    // Arguments are numbers only, so the attribute name becomes part of the call name. With the
    // index first, one FindCall checks name and location together. The temporary string outlives
    // the call to Record, which makes its own copy.
    Record(("BindAttribLocation " + std::string(name)).c_str(), {double(index), double(program)});
  };
  gl.GetUniformLocation = [](GLuint, const GLchar* name) -> GLint {
    // The test program has every built-in uniform except the normal matrix.
    static const char* names[] = {"modelViewProjectionMatrix",
                                  "modelViewMatrix",
                                  "projectionMatrix",
                                  "textureMatrix",
                                  "normalMatrix",
                                  "globalColor"};
    // A known name yields 10 plus its position, for example 12 for projectionMatrix, so a location
    // stored in the wrong field shows up. Position 4 answers -1, which is how OpenGL reports a
    // uniform the program does not have.
    for (int i = 0; i < 6; ++i)
      if (std::strcmp(name, names[i]) == 0) return i == 4 ? -1 : 10 + i;
    return -1;
  };
  gl.EnableVertexAttribArray = [](GLuint index) { Record("EnableVertexAttribArray", {double(index)}); };
  gl.DisableVertexAttribArray = [](GLuint index) { Record("DisableVertexAttribArray", {double(index)}); };
  gl.VertexAttribPointer = [](GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei,
                              const void* p) {
    Record("VertexAttribPointer", {double(index), double(size), double(type), double(normalized)}, nullptr, 0,
           p);
  };
}

// The function table and the capabilities are globals, so the fixture saves both, puts recorders
// and known capabilities in their place, and restores them after each test.
class GLDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy has to be taken before InstallRecorders overwrites the table.
    savedGl_ = gl;
    savedCaps_ = glCaps;
    InstallRecorders();
    glCaps = GLCaps{};
    // Tests start with these features on and switch one off where they need the fallback path.
    glCaps.HasShaders = glCaps.HasMultiTexture = glCaps.HasBufferObjects = true;
    gCalls.clear();
    gMatrixMode = GL_MODELVIEW;
  }
  void TearDown() override {
    gl = savedGl_;
    glCaps = savedCaps_;
  }

 private:
  GLApi savedGl_;
  GLCaps savedCaps_;
};

// A one-triangle mesh that can describe itself as uploaded or as memory-only.
class FakeMesh : public TDrawableMesh {
 public:
  TVector3 vertices[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  TVector3 normals[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  TVector2 texCoords[3] = {{0, 0}, {1, 0}, {0, 1}};
  // Red sits in the lowest byte, so these are opaque red, green and blue.
  uint32_t colors[3] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
  uint32_t indices[3] = {0, 1, 2};
  bool withTexCoords = true, withColors = true;
  // Zero means not uploaded. Any other value is reported as the vertex buffer, and the index
  // buffer gets the next number.
  uint32_t vertexBuffer = 0;
  // Lets a test check that RenderMesh asked for the data exactly once.
  int prepared = 0;

  // Describes the memory arrays and the buffer layout together and leaves the choice between them
  // to the driver. A null TexCoords or Colors marks an absent attribute; the offsets are filled in
  // regardless.
  TMeshDrawData PrepareForDraw() override {
    ++prepared;
    TMeshDrawData d;
    d.Vertices = vertices;
    d.Normals = normals;
    d.TexCoords = withTexCoords ? texCoords : nullptr;
    d.Colors = withColors ? colors : nullptr;
    d.Indices = indices;
    d.VertexCount = 3;
    d.IndexCount = 3;
    d.VertexBuffer = vertexBuffer;
    d.IndexBuffer = vertexBuffer ? vertexBuffer + 1 : 0;
    // The arrays follow one another in the buffer: three positions of 12 bytes end at 36, three
    // normals end at 72, and three 4-byte colours end at 84.
    d.NormalsOffset = 36;
    d.ColorsOffset = 72;
    d.TexCoordsOffset = 84;
    return d;
  }
};

TEST_F(GLDriverTest, FactoryChoosesByKindAlone) {
  // Only kind 1 selects the programmable driver; the unknown kinds 2 and 255 fall back to the
  // fixed one.
  struct Case {
    uint8_t kind, expected;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {255, 0}};
  for (const Case& c : cases) {
    std::unique_ptr<TGLDriverBase> driver = CreateGLDriver(c.kind);
    EXPECT_EQ(driver->Kind, c.expected);
    // Checks the concrete class as well, since Kind is only a number the object reports about
    // itself.
    EXPECT_EQ(dynamic_cast<TGLDriverProgrammable*>(driver.get()) != nullptr, c.expected == 1);
    EXPECT_EQ(driver->CurrentMaterial(), nullptr);
  }
  EXPECT_TRUE(gCalls.empty());  // creating a driver issues no OpenGL call
}

TEST_F(GLDriverTest, SetMatrixKeepsTheSelectedModeInBothDrivers) {
  const TMatrix4 texture = ScaleTranslateMatrix({2, 2, 1}, {0.5f, 0, 0});
  for (uint8_t kind : {0, 1}) {
    std::unique_ptr<TGLDriverBase> driver = CreateGLDriver(kind);
    driver->MatrixMode(GL_MODELVIEW);
    driver->LoadIdentity();
    // Index 2 is the texture matrix, set here while the model-view mode is selected.
    driver->SetMatrix(2, texture);
    TMatrix4 back{};
    driver->GetMatrix(2, back);
    EXPECT_EQ(std::memcmp(back.m, texture.m, sizeof back.m), 0) << "kind " << int(kind);
    // Still on the model-view stack: a translation lands there, not on the texture matrix.
    driver->Translate(1, 2, 3);
    driver->GetMatrix(2, back);
    EXPECT_EQ(std::memcmp(back.m, texture.m, sizeof back.m), 0) << "kind " << int(kind);
  }
  // The Translatef recorder changes no stored matrix, so for the fixed driver it is this mode that
  // shows the model-view stack was selected again.
  EXPECT_EQ(gMatrixMode, GL_MODELVIEW);
  TMatrix4 untouched = IdentityMatrix;
  // Index 5 names no matrix; the output has to keep the identity it came with.
  CreateGLDriver(1)->GetMatrix(5, untouched);
  EXPECT_EQ(std::memcmp(untouched.m, IdentityMatrix.m, sizeof untouched.m), 0);
}

TEST_F(GLDriverTest, FixedPerspectiveIsTheMatchingFrustum) {
  CreateGLDriver(0)->Perspective(90, 2, 1, 100);
  ASSERT_EQ(CountCalls("Frustum"), 1);
  // Reading entry 0 also requires that Perspective issues no recorded call before Frustum.
  const std::vector<double>& a = gCalls[0].args;
  // With a vertical angle of 90 degrees and the near plane at 1, the top edge is 1 * tan(45) = 1.
  // The aspect ratio of 2 widens that to 2 on the right, and the other two edges mirror these.
  EXPECT_NEAR(a[0], -2, 1e-9);
  EXPECT_NEAR(a[1], 2, 1e-9);
  EXPECT_NEAR(a[2], -1, 1e-9);
  EXPECT_NEAR(a[3], 1, 1e-9);
  EXPECT_EQ(a[4], 1);
  EXPECT_EQ(a[5], 100);
}

TEST_F(GLDriverTest, FixedVertexArraysFeedEveryTextureUnitOfTheMaterial) {
  std::unique_ptr<TGLDriverBase> driver = CreateGLDriver(0);
  float vertices[6] = {0, 0, 1, 0, 0, 1};
  float texCoords[6] = {0, 0, 1, 0, 0, 1};
  uint32_t colors[3] = {1, 2, 3};
  struct Case {
    bool withMaterial;
    // At least one unit is fed even without a material or textures, so the expected number is the
    // larger of 1 and the texture count.
    int textures, expectedUnits;
  } cases[] = {{false, 0, 1}, {true, 0, 1}, {true, 1, 1}, {true, 3, 3}};
  int materialStandIn = 0;  // the driver only compares the material with none
  TMaterial* material = reinterpret_cast<TMaterial*>(&materialStandIn);
  for (const Case& c : cases) {
    gCalls.clear();
    driver->SetCurrentMaterial(c.withMaterial ? material : nullptr, c.textures);
    // Three vertices with two components each.
    driver->DrawVertexArrays(GL_TRIANGLES, 3, 2, vertices, texCoords, colors);
    EXPECT_EQ(CountCalls("TexCoordPointer"), c.expectedUnits);
    for (const Call& call : gCalls) {
      if (call.name == "TexCoordPointer") {
        EXPECT_EQ(call.pointer, texCoords);
      }
    }
    // Units are walked from the highest down, so unit 0 is left client-active.
    std::vector<double> units;
    for (const Call& call : gCalls)
      if (call.name == "ClientActiveTexture") units.push_back(call.args[0]);
    // Every unit is selected twice in a draw. Three units give six entries, the first being 2 and
    // the last 0.
    ASSERT_EQ(units.size(), 2u * c.expectedUnits);
    EXPECT_EQ(units.front(), c.expectedUnits - 1);
    EXPECT_EQ(units.back(), 0);
    const Call* colorPointer = FindCall("ColorPointer", 4);
    ASSERT_NE(colorPointer, nullptr);
    EXPECT_EQ(colorPointer->args[1], GL_UNSIGNED_BYTE);
    const Call* draw = FindCall("DrawArrays", GL_TRIANGLES);
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args[2], 3);
    // Equal counts mean that no more arrays are switched on than are switched off again.
    EXPECT_EQ(CountCalls("EnableClientState"), CountCalls("DisableClientState"));
  }
  // Without multitexturing no unit is selected.
  glCaps.HasMultiTexture = false;
  gCalls.clear();
  // The last case left three textures current, so only the missing capability can keep the driver
  // from selecting units. The null colours also have to suppress ColorPointer.
  driver->DrawVertexArrays(GL_TRIANGLES, 3, 2, vertices, texCoords, nullptr);
  EXPECT_EQ(CountCalls("ClientActiveTexture"), 0);
  EXPECT_EQ(CountCalls("ColorPointer"), 0);
}

TEST_F(GLDriverTest, MeshesDrawFromBuffersOnlyWhenUploaded) {
  for (uint8_t kind : {0, 1}) {
    std::unique_ptr<TGLDriverBase> driver = CreateGLDriver(kind);
    FakeMesh mesh;
    // Not uploaded yet: memory arrays, with no buffer bound while pointers are set.
    gCalls.clear();
    driver->RenderMesh(&mesh);
    EXPECT_EQ(mesh.prepared, 1);
    const Call* draw = FindCall("DrawElements", GL_TRIANGLES);
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args[1], 3);
    EXPECT_EQ(draw->args[2], GL_UNSIGNED_INT);
    EXPECT_EQ(draw->pointer, mesh.indices);
    // Buffer 0 must be bound here: with another buffer bound, OpenGL would take the memory
    // addresses as offsets into it.
    EXPECT_EQ(FindCall("BindBuffer", GL_ARRAY_BUFFER)->args[1], 0);

    // Uploaded: offsets inside the buffers.
    mesh.vertexBuffer = 7;
    gCalls.clear();
    driver->RenderMesh(&mesh);
    // The clear above invalidated the earlier result, so the call is looked up afresh.
    draw = FindCall("DrawElements", GL_TRIANGLES);
    ASSERT_NE(draw, nullptr);
    // With an index buffer bound, this argument is a byte offset, and null stands for offset 0.
    EXPECT_EQ(draw->pointer, nullptr);
    EXPECT_EQ(FindCall("BindBuffer", GL_ARRAY_BUFFER)->args[1], 7);
    EXPECT_EQ(FindCall("BindBuffer", GL_ELEMENT_ARRAY_BUFFER)->args[1], 8);
    // The last call must switch off an array, so nothing else that is recorded may follow it.
    EXPECT_EQ(gCalls.back().name, kind == 0 ? "DisableClientState" : "DisableVertexAttribArray");

    // Without buffer objects the memory arrays are used whatever the mesh says.
    glCaps.HasBufferObjects = false;
    gCalls.clear();
    driver->RenderMesh(&mesh);
    // The mesh still reports buffer 7, yet the indices have to come from memory.
    EXPECT_EQ(FindCall("DrawElements", GL_TRIANGLES)->pointer, mesh.indices);
    EXPECT_EQ(CountCalls("BindBuffer"), 0);
    // The flag is global, and the second pass of the loop needs it on again.
    glCaps.HasBufferObjects = true;

    gCalls.clear();
    driver->RenderMesh(nullptr);
    EXPECT_TRUE(gCalls.empty());
  }
}

TEST_F(GLDriverTest, ProgrammableMeshFeedsTheFixedAttributeLocations) {
  std::unique_ptr<TGLDriverBase> driver = CreateGLDriver(1);
  FakeMesh mesh;
  mesh.vertexBuffer = 3;
  driver->RenderMesh(&mesh);
  // One row per attribute location: 0 position, 1 normal, 2 colour, 3 texture coordinate. Colours
  // are four bytes with normalisation on, so 255 reaches the shader as 1.0. The offsets are those
  // FakeMesh reports.
  struct Expect {
    double index, size, type, normalized;
    uintptr_t offset;
  } expected[] = {{0, 3, GL_FLOAT, 0, 0},
                  {1, 3, GL_FLOAT, 0, 36},
                  {2, 4, GL_UNSIGNED_BYTE, 1, 72},
                  {3, 2, GL_FLOAT, 0, 84}};
  for (const Expect& e : expected) {
    const Call* c = FindCall("VertexAttribPointer", e.index);
    ASSERT_NE(c, nullptr) << "attribute " << e.index;
    EXPECT_EQ(c->args[1], e.size);
    EXPECT_EQ(c->args[2], e.type);
    EXPECT_EQ(c->args[3], e.normalized);
    // For a mesh in a buffer the pointer argument carries a byte offset, so it is compared as an
    // integer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c->pointer), e.offset);
  }
  EXPECT_EQ(CountCalls("DisableVertexAttribArray"), 4);

  // A mesh without colours or texture coordinates enables only positions and normals.
  mesh.withColors = mesh.withTexCoords = false;
  gCalls.clear();
  driver->RenderMesh(&mesh);
  EXPECT_EQ(CountCalls("EnableVertexAttribArray"), 2);
  // All four locations are switched off even though only two were switched on, so the cleanup does
  // not depend on the mesh.
  EXPECT_EQ(CountCalls("DisableVertexAttribArray"), 4);
}

TEST_F(GLDriverTest, ProgramLinkBindsAttributesAndFindsUniforms) {
  std::unique_ptr<TGLDriverBase> driver = CreateGLDriver(1);
  // Attribute locations take effect at the next link, so this step comes before linking and the
  // uniform lookup after it.
  driver->PrepareProgramLink(42);
  const char* names[] = {"position", "normal", "color", "texCoord"};
  for (int i = 0; i < 4; ++i) {
    const Call* c = FindCall(std::string("BindAttribLocation ") + names[i], i);
    ASSERT_NE(c, nullptr) << names[i];
    EXPECT_EQ(c->args[1], 42);
  }
  TShaderUniforms uniforms;
  driver->FinishProgramLink(42, uniforms);
  // The expected values are 10 plus the position in the GetUniformLocation recorder's list.
  EXPECT_EQ(uniforms.ModelViewProjectionMatrix, 10);
  EXPECT_EQ(uniforms.ModelViewMatrix, 11);
  EXPECT_EQ(uniforms.ProjectionMatrix, 12);
  EXPECT_EQ(uniforms.TextureMatrix, 13);
  EXPECT_EQ(uniforms.NormalMatrix, -1);
  EXPECT_EQ(uniforms.GlobalColor, 15);

  // The fixed driver leaves programs alone.
  gCalls.clear();
  std::unique_ptr<TGLDriverBase> fixed = CreateGLDriver(0);
  // A new TShaderUniforms starts with -1, which the last check relies on to see that the fixed
  // driver wrote nothing.
  TShaderUniforms untouched;
  fixed->PrepareProgramLink(42);
  fixed->FinishProgramLink(42, untouched);
  fixed->BindShader(&uniforms);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(untouched.ModelViewProjectionMatrix, -1);
}

TEST_F(GLDriverTest, UniformsFollowTheStacksAndSkipMissingLocations) {
  // The concrete class is used instead of the factory because the test looks into Matrices and
  // CurrentShader.
  TGLDriverProgrammable driver;
  driver.MatrixMode(GL_PROJECTION);
  driver.LoadIdentity();
  driver.Perspective(60, 1.25f, 0.1f, 100);
  driver.MatrixMode(GL_MODELVIEW);
  driver.LoadIdentity();
  driver.Translate(0, 0, -4);
  driver.CaptureNormalMatrix();
  driver.SetColor({0.25f, 0.5f, 0.75f, 1});

  // No shader: nothing is uploaded and nothing is cleared.
  driver.BindShader(nullptr);
  EXPECT_TRUE(gCalls.empty());

  // Six valid, distinct locations, so binding this shader uploads every built-in uniform.
  TShaderUniforms all{1, 2, 3, 4, 5, 6};
  driver.BindShader(&all);
  EXPECT_EQ(Names(), (std::vector<std::string>{"UniformMatrix4fv", "UniformMatrix4fv", "UniformMatrix4fv",
                                               "UniformMatrix4fv", "UniformMatrix3fv", "Uniform4fv"}));
  // MultiplyMatrix applies its first argument first, so this is model-view (0) followed by
  // projection (1). The uploaded product must match it bit for bit.
  TMatrix4 expected = MultiplyMatrix(driver.Matrices.Top(0), driver.Matrices.Top(1));
  ASSERT_EQ(gCalls[0].args[0], 1);
  EXPECT_EQ(gCalls[0].args[2], GL_FALSE);
  EXPECT_EQ(std::memcmp(gCalls[0].data.data(), expected.m, sizeof expected.m), 0);
  EXPECT_EQ(gCalls[4].data,
            std::vector<float>(driver.Matrices.NormalMatrix(), driver.Matrices.NormalMatrix() + 9));
  EXPECT_EQ(gCalls[5].data, (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
  // Uploading the matrices clears the flag that marks the model-view as changed.
  EXPECT_FALSE(driver.Matrices.Dirty(0));

  // A shader with only a colour: the matrix flags stay set for the next shader that needs the product.
  TShaderUniforms colourOnly;
  colourOnly.GlobalColor = 9;
  driver.BindShader(&colourOnly);
  // Changes the model-view while the current shader has no location for any matrix.
  driver.Rotate(45, 0, 1, 0);
  gCalls.clear();
  float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // The draw itself sends the uniforms. The colour goes up again although it has not changed since
  // the shader was bound.
  driver.DrawVertexArrays(GL_TRIANGLES, 3, 3, vertices, nullptr, nullptr);
  EXPECT_EQ(CountCalls("UniformMatrix4fv"), 0);
  EXPECT_EQ(CountCalls("Uniform4fv"), 1);
  // Were the flag cleared here, the next shader would keep a product from before the rotation.
  EXPECT_TRUE(driver.Matrices.Dirty(0));
  EXPECT_EQ(CountCalls("EnableVertexAttribArray"), 1);
  EXPECT_EQ(CountCalls("DisableVertexAttribArray"), 4);
  gCalls.clear();
  driver.BindShader(&all);
  expected = MultiplyMatrix(driver.Matrices.Top(0), driver.Matrices.Top(1));
  // The product must now include the 45 degree rotation made under the other shader.
  EXPECT_EQ(std::memcmp(gCalls[0].data.data(), expected.m, sizeof expected.m), 0);

  // A destroyed shader is forgotten; another shader's forgetting changes nothing.
  driver.ForgetShader(&colourOnly);
  EXPECT_EQ(driver.CurrentShader(), &all);
  driver.ForgetShader(&all);
  EXPECT_EQ(driver.CurrentShader(), nullptr);
}

TEST_F(GLDriverTest, ColourGoesStraightToOpenGLInTheFixedDriver) {
  std::unique_ptr<TGLDriverBase> driver = CreateGLDriver(0);
  driver->SetColor({1, 0, 0.5f, 0.25f});
  // One call is expected right after SetColor, with no shader bound and nothing drawn.
  ASSERT_EQ(CountCalls("Color4fv"), 1);
  EXPECT_EQ(gCalls[0].data, (std::vector<float>{1, 0, 0.5f, 0.25f}));
}

}  // namespace
}  // namespace pel
