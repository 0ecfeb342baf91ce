#include "content/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "content/mesh_producers.h"
#include "framework/registry.h"
#include "platform/gl_api.h"
#include "render/math.h"
#include "tests/support/expect_math.h"

namespace pel {
namespace {

using test::ExpectVector;

// A mesh of one triangle per entry of `triangles`, over the given positions.
TMesh* MakeMesh(const std::vector<TVector3>& positions, const std::vector<uint32_t>& indices) {
  TMesh* m = NewMesh();
  m->AllocateArrays(static_cast<int32_t>(positions.size()), static_cast<int32_t>(indices.size() / 3), false,
                    false);
  for (size_t i = 0; i < positions.size(); ++i) m->Vertices[i] = positions[i];
  for (size_t i = 0; i < indices.size(); ++i) m->Indices[i] = indices[i];
  return m;
}

TEST(MeshArraysTest, AllocateWithTheCurrentVertexCountKeepsEverything) {
  TMesh* m = NewMesh();
  m->AllocateArrays(4, 2, true, true);
  EXPECT_EQ(m->VertexCount, 4);
  EXPECT_EQ(m->IndexCount, 6);
  ASSERT_NE(m->TexCoords, nullptr);
  ASSERT_NE(m->Colors, nullptr);
  for (int i = 0; i < 4; ++i) ExpectVector(m->Normals[i], {0, 0, 0}, 0);
  TVector3* vertices = m->Vertices;
  m->DrawFromMemory = 1;

  m->AllocateArrays(4, 7, false, false);
  EXPECT_EQ(m->IndexCount, 6);
  EXPECT_EQ(m->Vertices, vertices);
  EXPECT_NE(m->TexCoords, nullptr);
  EXPECT_NE(m->Colors, nullptr);
  EXPECT_EQ(m->DrawFromMemory, 1);

  m->AllocateArrays(5, 1, false, false);
  EXPECT_EQ(m->VertexCount, 5);
  EXPECT_EQ(m->IndexCount, 3);
  EXPECT_EQ(m->TexCoords, nullptr);
  EXPECT_EQ(m->Colors, nullptr);
  EXPECT_EQ(m->DrawFromMemory, 0);

  m->FreeArrays();
  EXPECT_FALSE(m->HasData());
  EXPECT_EQ(m->VertexCount, 0);
  EXPECT_EQ(m->IndexCount, 0);
  delete m;
}

TEST(MeshNormalsTest, FlatGridFacesPlusZ) {
  TMesh* m = NewMesh();
  BuildGrid(m, 2, 1);
  EXPECT_EQ(m->VertexCount, 4 * 3);
  EXPECT_EQ(m->IndexCount, 3 * 2 * 3 * 2);
  for (int i = 0; i < m->VertexCount; ++i) ExpectVector(m->Normals[i], {0, 0, 1});
  ExpectVector(m->Vertices[0], {-0.5f, -0.5f, 0});
  ExpectVector(m->Vertices[m->VertexCount - 1], {0.5f, 0.5f, 0});
  EXPECT_FLOAT_EQ(m->TexCoords[0].x, 0);
  EXPECT_FLOAT_EQ(m->TexCoords[0].y, 0);
  EXPECT_FLOAT_EQ(m->TexCoords[m->VertexCount - 1].x, 1);
  EXPECT_FLOAT_EQ(m->TexCoords[m->VertexCount - 1].y, 1);
  delete m;
}

TEST(MeshNormalsTest, LargerFacesWeighMoreAndDegenerateFacesAddNothing) {
  // Vertex 0 is shared by a large face in z = 0 and a small face in x = 0; vertex 5 only by a triangle
  // with two equal corners.
  TMesh* m = MakeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 1}, {0, 1, 0}, {7, 7, 7}},
                      {0, 1, 2, 0, 4, 3, 5, 5, 1});
  m->ComputeNormals();
  // Face normals: (0, 0, 16) and (1, 0, 0) before normalising.
  TVector3 expected = {1, 0, 16};
  NormalizeVector3(expected);
  ExpectVector(m->Normals[0], expected);
  ExpectVector(m->Normals[2], {0, 0, 1});
  ExpectVector(m->Normals[3], {1, 0, 0});
  ExpectVector(m->Normals[5], {0, 0, 0}, 0);
  delete m;
}

TEST(MeshNormalsTest, CurvedMeshNormalsFollowTheSurface) {
  // Recomputed normals of a fine sphere point away from its centre.
  TMesh* target = NewMesh();
  TMeshSphere* sphere = CreateComponent<TMeshSphere>(target->Producers);
  sphere->LatitudeSteps = 40;
  sphere->LongitudeSteps = 40;
  target->Prepare();
  ASSERT_TRUE(target->HasData());
  target->ComputeNormals();
  for (int i = 0; i < target->VertexCount; ++i) {
    TVector3 radial = target->Vertices[i];
    NormalizeVector3(radial);
    EXPECT_GT(DotVector3(radial, target->Normals[i]), 0.99f) << "vertex " << i;
  }
  delete target;
}

TEST(MeshScaleTest, UnitScaleLeavesNormalsAloneOtherScalesRenormalise) {
  TMesh* m = MakeMesh({{1, 2, 3}}, {});
  m->Normals[0] = {0, 3, 4};  // not unit length: a unit scale must not touch it
  m->ApplyScale({1, 1, 1});
  ExpectVector(m->Normals[0], {0, 3, 4}, 0);
  ExpectVector(m->Vertices[0], {1, 2, 3}, 0);

  m->Normals[0] = {1, 1, 0};
  m->ApplyScale({2, -1, 5});
  ExpectVector(m->Vertices[0], {2, -2, 15});
  ExpectVector(m->Normals[0], {2 / std::sqrt(5.0f), -1 / std::sqrt(5.0f), 0});

  m->Normals[0] = {0, 0, 0};
  m->ApplyScale({3, 3, 3});
  ExpectVector(m->Normals[0], {0, 0, 0}, 0);
  delete m;
}

TEST(MeshTransformTest, PointsAndNormalsUseTheirOwnMatrices) {
  TMesh* m = MakeMesh({{1, 0, 0}}, {});
  m->Normals[0] = {1, 0, 0};
  const TMatrix4 rotation = RotationZMatrix(static_cast<float>(3.141592653589793 / 2));
  const TMatrix4 vertexMatrix = MultiplyMatrix(rotation, ScaleTranslateMatrix({1, 1, 1}, {5, 0, 0}));
  m->TransformBy(vertexMatrix, rotation);
  ExpectVector(m->Vertices[0], {5, 1, 0});
  ExpectVector(m->Normals[0], {0, 1, 0});
  delete m;
}

TEST(MeshAdoptTest, TakesTheArraysAndDestroysTheSource) {
  TMesh* target = NewMesh();
  target->AllocateArrays(3, 1, true, true);
  TMesh* source = MakeMesh({{1, 1, 1}, {2, 2, 2}}, {0, 1, 1});
  source->DrawFromMemory = 1;
  TVector3* vertices = source->Vertices;
  target->AdoptProduct(source);  // source is destroyed here
  EXPECT_EQ(target->Vertices, vertices);
  EXPECT_EQ(target->VertexCount, 2);
  EXPECT_EQ(target->IndexCount, 3);
  EXPECT_EQ(target->TexCoords, nullptr);
  EXPECT_EQ(target->Colors, nullptr);
  EXPECT_EQ(target->DrawFromMemory, 1);
  delete target;
}

// Counts the runs of its producer by pushing a one-vertex mesh each time.
class TCountingProducer : public TMeshProducer {
 public:
  void Produce(TContent*, TPelArrayList* stack) override {
    ++Runs;
    if (!PushNothing) stack->Push(MakeMesh({{static_cast<float>(Runs), 0, 0}}, {}));
  }
  int Runs = 0;
  bool PushNothing = false;
};

TEST(MeshPrepareTest, RegeneratesWhenMissingOrChangedOnly) {
  TMesh* mesh = NewMesh();
  auto* producer = CreateComponent<TCountingProducer>(mesh->Producers);
  mesh->Prepare();
  mesh->Prepare();
  EXPECT_EQ(producer->Runs, 1);
  Change(producer);  // a property write below the mesh
  mesh->Prepare();
  EXPECT_EQ(producer->Runs, 2);
  EXPECT_FLOAT_EQ(mesh->Vertices[0].x, 2);

  // A producer list that leaves nothing keeps the previous data.
  producer->PushNothing = true;
  Change(mesh);
  mesh->Prepare();
  EXPECT_EQ(producer->Runs, 3);
  ASSERT_TRUE(mesh->HasData());
  EXPECT_FLOAT_EQ(mesh->Vertices[0].x, 2);
  delete mesh;

  // Without data it tries again on every use.
  TMesh* empty = NewMesh();
  auto* none = CreateComponent<TCountingProducer>(empty->Producers);
  none->PushNothing = true;
  empty->Prepare();
  empty->Prepare();
  EXPECT_EQ(none->Runs, 2);
  EXPECT_FALSE(empty->HasData());
  delete empty;
}

TEST(MeshPrepareTest, MeshLoadingItselfUsesItsCurrentData) {
  TMesh* mesh = NewMesh();
  CreateComponent<TMeshBox>(mesh->Producers);
  auto* load = CreateComponent<TMeshLoad>(mesh->Producers);
  load->Mesh = mesh;
  CreateComponent<TMeshCombine>(mesh->Producers);
  mesh->Prepare();  // first run: no data yet, so the load copies an empty mesh
  EXPECT_EQ(mesh->VertexCount, 24);
  Change(mesh);
  mesh->Prepare();  // second run: the box combined with the previous box
  EXPECT_EQ(mesh->VertexCount, 48);
  delete mesh;
}

// Pushes an object of another content family, as a producer put in the wrong list would.
class TForeignProducer : public TMeshProducer {
 public:
  void Produce(TContent*, TPelArrayList* stack) override { stack->Push(new TPelArrayList()); }
};

TEST(MeshPrepareTest, ForeignProductsAreDestroyedAndNeverTakenForMeshes) {
  TMesh* mesh = NewMesh();
  CreateComponent<TMeshBox>(mesh->Producers);
  CreateComponent<TForeignProducer>(mesh->Producers);
  CreateComponent<TMeshCombine>(mesh->Producers);  // the top is not a mesh: nothing to combine
  CreateComponent<TMeshTransform>(mesh->Producers);
  mesh->Prepare();
  EXPECT_FALSE(mesh->HasData());  // the foreign object was on top; the box below it was destroyed

  delete mesh->Producers->GetComponent(1);  // leaves the list as it goes
  Change(mesh);
  mesh->Prepare();
  EXPECT_EQ(mesh->VertexCount, 24);
  delete mesh;
}

// ---- Buffer objects, through a recording stand-in for the OpenGL entry points ----

struct TBufferLog {
  std::vector<GLuint> deleted;
  std::vector<std::pair<GLenum, GLuint>> binds;
  std::vector<std::pair<GLenum, GLsizeiptr>> allocations;  // target, size
  std::vector<std::pair<GLintptr, GLsizeiptr>> writes;     // offset, size
  GLuint nextName = 7;
};
TBufferLog gLog;

class MeshBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog = TBufferLog();
    saved_ = gl;
    savedCaps_ = glCaps;
    gl.GenBuffers = [](GLsizei n, GLuint* names) {
      for (GLsizei i = 0; i < n; ++i) names[i] = gLog.nextName++;
    };
    gl.DeleteBuffers = [](GLsizei n, const GLuint* names) {
      for (GLsizei i = 0; i < n; ++i) gLog.deleted.push_back(names[i]);
    };
    gl.BindBuffer = [](GLenum target, GLuint name) { gLog.binds.push_back({target, name}); };
    gl.BufferData = [](GLenum target, GLsizeiptr size, const void*, GLenum usage) {
      EXPECT_EQ(usage, static_cast<GLenum>(GL_STATIC_DRAW));
      gLog.allocations.push_back({target, size});
    };
    gl.BufferSubData = [](GLenum, GLintptr offset, GLsizeiptr size, const void*) {
      gLog.writes.push_back({offset, size});
    };
    glCaps.HasBufferObjects = true;
  }
  void TearDown() override {
    gl = saved_;
    glCaps = savedCaps_;
  }
  GLApi saved_;
  GLCaps savedCaps_;
};

TEST_F(MeshBufferTest, UploadLaysOutPositionsNormalsColoursAndTexCoords) {
  TMesh* mesh = NewMesh();
  CreateComponent<TMeshBox>(mesh->Producers);  // 24 vertices with texture coordinates, no colours
  mesh->Prepare();
  EXPECT_EQ(mesh->VertexBuffer, 7u);
  EXPECT_EQ(mesh->IndexBuffer, 8u);
  const int n = 24;
  ASSERT_EQ(gLog.allocations.size(), 2u);
  EXPECT_EQ(gLog.allocations[0], (std::pair<GLenum, GLsizeiptr>(GL_ARRAY_BUFFER, 24 * n + 8 * n)));
  EXPECT_EQ(gLog.allocations[1], (std::pair<GLenum, GLsizeiptr>(GL_ELEMENT_ARRAY_BUFFER, 4 * 36)));
  std::vector<std::pair<GLintptr, GLsizeiptr>> expectedWrites = {
      {0, 12 * n}, {12 * n, 12 * n}, {24 * n, 8 * n}};
  EXPECT_EQ(gLog.writes, expectedWrites);
  EXPECT_EQ(mesh->NormalsOffset, 12 * n);
  EXPECT_EQ(mesh->ColorsOffset, 24 * n);
  EXPECT_EQ(mesh->TexCoordsOffset, 24 * n);
  // Nothing stays bound for the client-array draws that follow.
  ASSERT_GE(gLog.binds.size(), 2u);
  EXPECT_EQ(gLog.binds.back().second, 0u);
  EXPECT_EQ(gLog.binds[gLog.binds.size() - 2].second, 0u);

  // Uploaded once; the memory arrays stay.
  mesh->Prepare();
  EXPECT_EQ(gLog.allocations.size(), 2u);
  EXPECT_TRUE(mesh->HasData());

  mesh->ReleaseGraphics();
  EXPECT_EQ(gLog.deleted, (std::vector<GLuint>{7, 8}));
  EXPECT_EQ(mesh->VertexBuffer, 0u);
  mesh->Prepare();  // the context came back: upload again from memory
  EXPECT_EQ(mesh->VertexBuffer, 9u);

  // A new production frees the old buffers; the next use uploads the new data.
  Change(mesh);
  mesh->Prepare();
  EXPECT_EQ(gLog.deleted, (std::vector<GLuint>{7, 8, 9, 10}));
  EXPECT_EQ(mesh->VertexBuffer, 11u);
  delete mesh;
  EXPECT_EQ(gLog.deleted.size(), 6u);
}

TEST_F(MeshBufferTest, ColoursSitBetweenNormalsAndTexCoords) {
  TMesh* mesh = NewMesh();
  mesh->AllocateArrays(3, 1, true, true);
  for (int i = 0; i < 3; ++i) mesh->Indices[i] = i;
  mesh->Prepare();
  std::vector<std::pair<GLintptr, GLsizeiptr>> expectedWrites = {{0, 36}, {36, 36}, {72, 12}, {84, 24}};
  EXPECT_EQ(gLog.writes, expectedWrites);
  EXPECT_EQ(mesh->TexCoordsOffset, 84);
  delete mesh;
}

TEST_F(MeshBufferTest, MemoryMeshesAndMissingBufferSupportTouchNoBuffers) {
  TMesh* memory = NewMesh();
  CreateComponent<TMeshBox>(memory->Producers);
  memory->Prepare();
  memory->DrawFromMemory = 1;
  memory->ReleaseGraphics();
  gLog = TBufferLog();
  memory->Prepare();
  EXPECT_TRUE(gLog.allocations.empty());
  delete memory;

  glCaps.HasBufferObjects = false;
  TMesh* mesh = NewMesh();
  CreateComponent<TMeshBox>(mesh->Producers);
  mesh->Prepare();
  mesh->ReleaseGraphics();
  delete mesh;
  EXPECT_TRUE(gLog.allocations.empty());
  EXPECT_TRUE(gLog.deleted.empty());
  EXPECT_TRUE(gLog.binds.empty());
}

}  // namespace
}  // namespace pel
