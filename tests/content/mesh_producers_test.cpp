#include "content/mesh_producers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/registry.h"
#include "render/math.h"
#include "render/noise.h"
#include "tests/support/expect_math.h"

namespace pel {
namespace {

using test::ExpectVector;

TVector3 Centroid(const TMesh* m, int32_t first, int32_t count) {
  TVector3 sum = {0, 0, 0};
  for (int32_t i = first; i < first + count; ++i) sum = AddVector3(sum, m->Vertices[i]);
  return ScaleVector3(sum, 1.0f / static_cast<float>(count));
}

// Every index names a vertex and every face turns away from the centre of the mesh (for convex shapes
// around the origin).
void ExpectClosedOutwardFaces(const TMesh* m) {
  for (int32_t t = 0; t < m->IndexCount / 3; ++t) {
    const uint32_t* corner = &m->Indices[3 * t];
    for (int k = 0; k < 3; ++k) {
      ASSERT_LT(corner[k], static_cast<uint32_t>(m->VertexCount));
    }
    const TVector3 &a = m->Vertices[corner[0]], &b = m->Vertices[corner[1]], &c = m->Vertices[corner[2]];
    const TVector3 u = SubtractVector3(b, a), w = SubtractVector3(c, b);
    const TVector3 face = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    const TVector3 centre = ScaleVector3(AddVector3(AddVector3(a, b), c), 1.0f / 3);
    if (LengthSquaredVector3(face) > 1e-12f) {
      EXPECT_GT(DotVector3(face, centre), 0) << "triangle " << t;
    }
  }
}

// A mesh with its producers, regenerated on Prepare; destroyed with the fixture.
class MeshProducerTest : public ::testing::Test {
 protected:
  void TearDown() override { delete mesh_; }
  template <class T>
  T* Add(TPelComponentList* list = nullptr) {
    return CreateComponent<T>(list ? list : mesh_->Producers);
  }
  TMesh* Build() {
    Change(mesh_);
    mesh_->Prepare();
    return mesh_;
  }
  TMesh* mesh_ = NewMesh();
};

TEST_F(MeshProducerTest, BoxCountsAndFaces) {
  struct Case {
    int32_t cellsX, cellsY;
    bool flat;
    int32_t vertices, triangles;
  } cases[] = {
      {0, 0, false, 24, 12},
      {0, 0, true, 4, 2},
      {1, 2, false, 6 * 3 * 4, 6 * 2 * 2 * 3},
      {3, 0, true, 5 * 2, 2 * 4},
  };
  auto* box = Add<TMeshBox>();
  for (const Case& c : cases) {
    box->CellsX = c.cellsX;
    box->CellsY = c.cellsY;
    box->FlatGrid = c.flat ? 255 : 0;
    TMesh* m = Build();
    EXPECT_EQ(m->VertexCount, c.vertices);
    EXPECT_EQ(m->IndexCount, 3 * c.triangles);
    ASSERT_NE(m->TexCoords, nullptr);
    EXPECT_EQ(m->Colors, nullptr);
    if (!c.flat) ExpectClosedOutwardFaces(m);
  }
}

TEST_F(MeshProducerTest, BoxVerticesAndNormalsFaceByFace) {
  Add<TMeshBox>();
  TMesh* m = Build();
  // The first face is z = 1, then that face turned about y by quarter turns, then about x both ways.
  const TVector3 firstFour[] = {{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
  for (int i = 0; i < 4; ++i) ExpectVector(m->Vertices[i], firstFour[i]);
  ExpectVector(m->Vertices[4], {1, -1, 1});
  const TVector3 faceNormals[] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int face = 0; face < 6; ++face) {
    for (int i = 0; i < 4; ++i) ExpectVector(m->Normals[4 * face + i], faceNormals[face]);
    EXPECT_EQ(m->Indices[6 * face], static_cast<uint32_t>(4 * face));
  }
  EXPECT_FLOAT_EQ(m->TexCoords[5].x, 1);
  EXPECT_FLOAT_EQ(m->TexCoords[5].y, 0);

  auto* box = static_cast<TMeshBox*>(m->Producers->GetComponent(0));
  box->Scale = {1, 2, 3};
  m = Build();
  ExpectVector(m->Vertices[0], {-1, -2, 3});
  ExpectVector(m->Normals[0], {0, 0, 1});
}

TEST_F(MeshProducerTest, SphereCountsFirstVerticesAndCaps) {
  struct Case {
    int32_t latitude, longitude, vertices, triangles;
  } cases[] = {
      {10, 10, 90, 160},
      {3, 4, 7, 8},
      {5, 8, 29, 48},
      {64, 32, 62 * 33 + 2, 2 * 32 * 62},
  };
  auto* sphere = Add<TMeshSphere>();
  for (const Case& c : cases) {
    sphere->LatitudeSteps = c.latitude;
    sphere->LongitudeSteps = c.longitude;
    TMesh* m = Build();
    ASSERT_EQ(m->VertexCount, c.vertices);
    ASSERT_EQ(m->IndexCount, 3 * c.triangles);
    EXPECT_EQ(m->TexCoords, nullptr);
    const float z = 2.0f / static_cast<float>(c.latitude - 1) - 1;
    const float radius = std::sqrt(1 - z * z);
    ExpectVector(m->Vertices[0], {radius, 0, z});
    const float angle = 6.2831853f / static_cast<float>(c.longitude);
    ExpectVector(m->Vertices[1], {radius * std::cos(angle), radius * std::sin(angle), z});
    // The ring closes on a copy of its first vertex; the poles come last.
    ExpectVector(m->Vertices[c.longitude], m->Vertices[0], 0);
    ExpectVector(m->Vertices[c.vertices - 2], {0, 0, -1}, 0);
    ExpectVector(m->Vertices[c.vertices - 1], {0, 0, 1}, 0);
    for (int32_t i = 0; i < m->VertexCount; ++i) {
      ExpectVector(m->Normals[i], m->Vertices[i]);  // analytic normals of the unit sphere
    }
    ExpectClosedOutwardFaces(m);
  }
}

TEST_F(MeshProducerTest, SphereWithTooFewStepsIsEmpty) {
  auto* sphere = Add<TMeshSphere>();
  for (int32_t steps : {2, 1, 0, -3}) {
    sphere->LatitudeSteps = steps;
    TMesh* m = Build();
    EXPECT_EQ(m->VertexCount, 0);
    EXPECT_EQ(m->IndexCount, 0);
  }
  sphere->LatitudeSteps = 5;
  sphere->LongitudeSteps = 0;
  EXPECT_EQ(Build()->VertexCount, 0);
}

TEST_F(MeshProducerTest, CountsNoMeshCanHoldEndInTheFatalError) {
  // Vertex or index counts past 32 bits (or their products) must not wrap into small arrays that the
  // producer then writes past.
  struct Case {
    const char* name;
    bool sphere;
    int32_t first, second;
    bool flat;
  } cases[] = {
      {"box of 10^10 grid vertices", false, 100000, 100000, false},
      {"flat grid whose column count overflows", false, INT32_MAX, 0, true},
      {"sphere of 10^10 vertices", true, 100000, 100000, false},
      {"sphere whose ring size overflows", true, 3, INT32_MAX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mesh_->Producers->Clear();
    if (c.sphere) {
      auto* sphere = Add<TMeshSphere>();
      sphere->LatitudeSteps = c.first;
      sphere->LongitudeSteps = c.second;
    } else {
      auto* box = Add<TMeshBox>();
      box->CellsX = c.first;
      box->CellsY = c.second;
      box->FlatGrid = c.flat ? 255 : 0;
    }
    EXPECT_EXIT(Build(), ::testing::ExitedWithCode(1), "PELPAK Error: Out of memory for a mesh");
  }
}

TEST_F(MeshProducerTest, NoiseDisplacesAlongTheScaledNoise) {
  Add<TMeshSphere>();
  auto* noise = Add<TMeshNoise>();
  noise->NoiseScale = {2, 3, 4};
  noise->Displacement = {0.5f, 0.25f, 0};
  noise->SymmetricX = 255;

  TMesh* plain = NewMesh();
  CreateComponent<TMeshSphere>(plain->Producers);
  plain->Prepare();
  TMesh* m = Build();
  ASSERT_EQ(m->VertexCount, plain->VertexCount);
  for (int32_t i = 0; i < m->VertexCount; ++i) {
    const TVector3 p = plain->Vertices[i];
    const float n = SimplexNoise3(2 * std::fabs(p.x), 3 * p.y, 4 * p.z);
    ExpectVector(m->Vertices[i], {p.x * (n * 0.5f + 1), p.y * (n * 0.25f + 1), p.z});
    EXPECT_NEAR(LengthVector3(m->Normals[i]), 1, 1e-5f);
  }
  delete plain;
}

// ---- Import ----

struct TBlob {
  std::vector<uint8_t> bytes;
  void Int32(int32_t v) { Raw(&v, 4); }
  void Float(float v) { Raw(&v, 4); }
  void Int16(int v) {
    int16_t s = static_cast<int16_t>(v);
    Raw(&s, 2);
  }
  void Raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
};

// Four vertices of the unit square at z = 1 (corners quantised to 0 and 65535), triangles (0, 1, 2) and
// (1, 2, 3) stored as deltas (1, 1, 1), optional colours and texture coordinates.
TBlob SquareData(bool colors, bool texCoords, int lastDelta = 1) {
  TBlob b;
  b.Int32(4);
  b.Int32(2);
  b.Float(-1);
  b.Float(-1);
  b.Float(1);
  b.Float(2);
  b.Float(2);
  b.Float(0);
  const int q[4][3] = {{0, 0, 0}, {65535, 0, 0}, {0, 65535, 0}, {65535, 65535, 32768}};
  for (auto& v : q) {
    for (int c : v) b.Int16(c);
  }
  for (int i : {0, 1, 2, 1, 1, lastDelta}) b.Int16(i);
  if (colors) {
    for (uint32_t c : {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80808080u}) b.Raw(&c, 4);
  }
  if (texCoords) {
    for (int u : {0, 32767, -32767, 32767}) b.Int16(u);  // u: 0, 1, 0, 1
    for (int v : {0, 0, 32767, 0}) b.Int16(v);           // v: 0, 0, 1, 1
  }
  return b;
}

TEST_F(MeshProducerTest, ImportDecodesPositionsDeltaIndicesColoursAndTexCoords) {
  auto* import = Add<TMeshImport>();
  TBlob blob = SquareData(true, true);
  import->Data = {static_cast<int32_t>(blob.bytes.size()), blob.bytes.data()};
  import->HasColors = 255;
  import->HasTexCoords = 255;
  TMesh* m = Build();
  ASSERT_EQ(m->VertexCount, 4);
  ASSERT_EQ(m->IndexCount, 6);
  ExpectVector(m->Vertices[0], {-1, -1, 1});
  ExpectVector(m->Vertices[3], {1, 1, 1});
  const std::vector<uint32_t> indices(m->Indices, m->Indices + 6);
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 1, 2, 3}));
  EXPECT_EQ(m->Colors[1], 0xFF00FF00u);
  const float expectedU[] = {0, 1, 0, 1}, expectedV[] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(m->TexCoords[i].x, expectedU[i]);
    EXPECT_FLOAT_EQ(m->TexCoords[i].y, expectedV[i]);
  }
  // Normals are computed from the faces: (0, 1, 2) faces +z, (1, 2, 3) faces -z, so the shared
  // corners cancel out and the outer ones keep their face's normal.
  ExpectVector(m->Normals[0], {0, 0, 1});
  ExpectVector(m->Normals[3], {0, 0, -1});
  import->Data = {0, nullptr};
}

TEST_F(MeshProducerTest, ImportOfShortDataBuildsWhatIsThereWithOneWarning) {
  TBlob good = SquareData(false, false);
  TBlob badIndex = SquareData(false, false, 2);  // the last corner becomes vertex 4 of 4
  TBlob truncated = SquareData(false, false);
  truncated.bytes.pop_back();  // the second triangle's last corner is cut
  TBlob missingColors = SquareData(false, false);
  struct Case {
    TBlob* blob;
    bool colors;
    int32_t expectedVertices;  // -1: no mesh data at all
    int32_t expectedTriangles;
    bool warns;
  } cases[] = {{nullptr, false, -1, 0, false},
               {&badIndex, false, -1, 0, false},
               {&truncated, false, 4, 1, true},
               {&missingColors, true, 4, 2, true},
               {&good, false, 4, 2, false}};
  for (const Case& c : cases) {
    delete mesh_;
    mesh_ = NewMesh();
    auto* import = Add<TMeshImport>();
    if (c.blob) import->Data = {static_cast<int32_t>(c.blob->bytes.size()), c.blob->bytes.data()};
    import->HasColors = c.colors ? 255 : 0;
    testing::internal::CaptureStderr();
    TMesh* m = Build();
    // The same producer run again warns no more.
    if (c.blob) Build();
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m->HasData() ? m->VertexCount : -1, c.expectedVertices);
    if (m->HasData()) {
      EXPECT_EQ(m->IndexCount, 3 * c.expectedTriangles);
      EXPECT_EQ(m->Colors, nullptr);
    }
    EXPECT_EQ(warnings.find("PELPAK Warning: TMeshImport data") != std::string::npos, c.warns) << warnings;
    EXPECT_EQ(warnings.find("PELPAK Warning", 1), std::string::npos) << warnings;
    import->Data = {0, nullptr};
  }
}

TEST_F(MeshProducerTest, ImportTexCoordSumWrapsAroundInThirtyTwoBits) {
  // 65,539 u values of 32767: the running sum passes 2^31 - 1 at the last vertex and wraps around.
  const int32_t n = 65539;
  TBlob b;
  b.Int32(n);
  b.Int32(0);
  for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) b.Float(f);
  for (int32_t i = 0; i < 3 * n; ++i) b.Int16(0);
  for (int32_t i = 0; i < n; ++i) b.Int16(32767);
  for (int32_t i = 0; i < n; ++i) b.Int16(0);
  auto* import = Add<TMeshImport>();
  import->Data = {static_cast<int32_t>(b.bytes.size()), b.bytes.data()};
  import->HasTexCoords = 255;
  TMesh* m = Build();
  ASSERT_EQ(m->VertexCount, n);
  EXPECT_FLOAT_EQ(m->TexCoords[n - 2].x, static_cast<float>((n - 1) * 32767) / 32767.0f);
  const auto wrapped = static_cast<int32_t>(static_cast<uint32_t>(n) * 32767u);
  EXPECT_LT(wrapped, 0);
  EXPECT_FLOAT_EQ(m->TexCoords[n - 1].x, static_cast<float>(wrapped) / 32767.0f);
  import->Data = {0, nullptr};
}

// ---- Combine, load, transform ----

TEST_F(MeshProducerTest, CombinePutsTheLaterMeshFirst) {
  Add<TMeshBox>()->FlatGrid = 255;  // 4 vertices, 2 triangles, texture coordinates
  auto* sphere = Add<TMeshSphere>();
  sphere->LatitudeSteps = 3;
  sphere->LongitudeSteps = 4;  // 7 vertices, 8 triangles, no texture coordinates
  Add<TMeshCombine>();
  TMesh* m = Build();
  ASSERT_EQ(m->VertexCount, 11);
  ASSERT_EQ(m->IndexCount, 30);
  EXPECT_EQ(m->TexCoords, nullptr);  // only when both have them
  EXPECT_EQ(m->Colors, nullptr);
  ExpectVector(m->Vertices[5], {0, 0, -1});   // the sphere's south pole
  ExpectVector(m->Vertices[7], {-1, -1, 0});  // the grid's first corner
  EXPECT_EQ(m->Indices[24], 7u);              // the grid's first triangle, moved past the sphere
}

TEST(MeshCombineTest, ColoursComeFromEitherMesh) {
  TMesh* a = NewMesh();
  a->AllocateArrays(2, 0, true, true);
  a->Colors[0] = 0x11223344u;
  a->Colors[1] = 0x55667788u;
  TMesh* b = NewMesh();
  b->AllocateArrays(3, 1, true, false);
  for (int i = 0; i < 3; ++i) b->Indices[i] = 2 - i;
  TMesh* r = CombineMeshes(a, b);
  ASSERT_NE(r->Colors, nullptr);
  ASSERT_NE(r->TexCoords, nullptr);
  EXPECT_EQ(r->Colors[0], 0x11223344u);
  EXPECT_EQ(r->Colors[1], 0x55667788u);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(r->Colors[i], 0xFFFFFFFFu);
  EXPECT_EQ(r->Indices[0], 4u);
  EXPECT_EQ(r->Indices[2], 2u);
  delete a;
  delete b;
  delete r;
}

TEST_F(MeshProducerTest, LoadCopiesAnotherMeshProducingItFirst) {
  TMesh* source = NewMesh();
  CreateComponent<TMeshBox>(source->Producers);
  auto* load = Add<TMeshLoad>();
  load->Mesh = source;
  load->Scale = {2, 2, 2};
  TMesh* m = Build();
  ASSERT_TRUE(source->HasData());
  ASSERT_EQ(m->VertexCount, 24);
  EXPECT_NE(m->Vertices, source->Vertices);
  ExpectVector(m->Vertices[0], {-2, -2, 2});
  ExpectVector(source->Vertices[0], {-1, -1, 1});
  EXPECT_NE(m->TexCoords, nullptr);
  delete source;
  load->Mesh = nullptr;
  mesh_->FreeArrays();
  EXPECT_FALSE(Build()->HasData());
}

TEST_F(MeshProducerTest, TransformAccumulatesAcrossRunsWhenAsked) {
  Add<TMeshBox>();
  auto* transform = Add<TMeshTransform>();
  transform->Position = {1, 0, 0};
  transform->Rotation = {0, 0, 0.25f};
  transform->Scale = {2, 1, 1};
  TMesh* m = Build();
  // Scale, then a quarter turn about z, then the move: (-1, -1, 1) -> (-2, -1, 1) -> (1, -2, 1) -> (2, -2,
  // 1).
  ExpectVector(m->Vertices[0], {2, -2, 1});
  ExpectVector(m->Normals[0], {0, 0, 1});
  ExpectVector(m->Normals[4], {0, 1, 0});  // the +x face turned to +y
  ExpectVector(Build()->Vertices[0], {2, -2, 1});
}

TEST_F(MeshProducerTest, AccumulatingTransformContinuesInTheNextProduction) {
  Add<TMeshBox>();
  auto* transform = Add<TMeshTransform>();
  transform->Position = {1, 0, 0};
  transform->Accumulate = 255;
  ExpectVector(Build()->Vertices[0], {0, -1, 1});
  ExpectVector(Build()->Vertices[0], {1, -1, 1});
}

// ---- Loop ----

TEST_F(MeshProducerTest, LoopMergesItsPassesWithTheAccumulatedTransform) {
  auto* loop = Add<TMeshLoop>();
  loop->Count = 3;
  Add<TMeshBox>(loop->OnEachPass);
  loop->PositionStep = {2, 0, 0};
  TMesh* m = Build();
  ASSERT_EQ(m->VertexCount, 72);
  ASSERT_EQ(m->IndexCount, 3 * 36);
  ExpectVector(Centroid(m, 0, 24), {0, 0, 0});
  ExpectVector(Centroid(m, 24, 24), {2, 0, 0});
  ExpectVector(Centroid(m, 48, 24), {4, 0, 0});
  ExpectVector(m->Vertices[0], {-1, -1, 1});  // the first box is not transformed
  EXPECT_EQ(m->Indices[36 * 2], 48u);
  EXPECT_EQ(loop->PassNumber, 3);

  // Each step is scale, rotation, move, applied once more per pass: the third box is moved, turned a
  // quarter about z together with the second step, and moved again.
  loop->RotationStep = {0, 0, 0.25f};
  loop->Scale = {0.5f, 0.5f, 0.5f};
  m = Build();
  ExpectVector(Centroid(m, 24, 24), {2, 0, 0});
  ExpectVector(Centroid(m, 48, 24), {2, 1, 0});
  ExpectVector(m->Vertices[24], {2 + 0.5f, -0.5f, 0.5f});  // (-1, -1, 1) halved and turned
  ExpectVector(m->Normals[24], {0, 0, 1});                 // a turn about z keeps the +z face
}

TEST_F(MeshProducerTest, LoopMergesWithWhatWasBelowAndAccumulatingTransforms) {
  Add<TMeshBox>()->FlatGrid = 255;  // 4 vertices already on the stack
  auto* loop = Add<TMeshLoop>();
  loop->Count = 2;
  Add<TMeshBox>(loop->OnEachPass);
  auto* step = Add<TMeshTransform>(loop->OnEachPass);
  step->Position = {0, 10, 0};
  step->Accumulate = 255;
  TMesh* m = Build();
  ASSERT_EQ(m->VertexCount, 4 + 48);
  ExpectVector(Centroid(m, 0, 4), {0, 0, 0});
  // The k-th run of the accumulating transform applies its step k + 1 times.
  ExpectVector(Centroid(m, 4, 24), {0, 10, 0});
  ExpectVector(Centroid(m, 28, 24), {0, 20, 0});
}

TEST_F(MeshProducerTest, LoopRecursionEmbedsTheWholeMeshDeeperUntilTheLimit) {
  auto* loop = Add<TMeshLoop>();
  loop->Count = 2;
  loop->RecursionLimit = 2;
  loop->PositionStep = {3, 0, 0};
  Add<TMeshBox>(loop->OnEachPass);
  TMesh* m = Build();
  // Depth 2 stops before its last pass (one box); depth 1 adds that copy moved by 3; depth 0 again.
  ASSERT_EQ(m->VertexCount, 3 * 24);
  ExpectVector(Centroid(m, 0, 24), {0, 0, 0});
  ExpectVector(Centroid(m, 24, 24), {3, 0, 0});
  ExpectVector(Centroid(m, 48, 24), {6, 0, 0});
  EXPECT_EQ(m->RecursionDepth, 0);

  loop->RecursionLimit = 1;
  EXPECT_EQ(Build()->VertexCount, 2 * 24);
  // Already at the limit: the last pass is skipped.
  mesh_->RecursionDepth = 1;
  EXPECT_EQ(Build()->VertexCount, 24);
}

TEST_F(MeshProducerTest, LoopRecursionTooDeepForTheStackEndsInTheFatalError) {
  auto* loop = Add<TMeshLoop>();
  loop->Count = 1;  // every pass is the last: nothing but recursion
  loop->RecursionLimit = 1000000;
  EXPECT_EXIT(Build(), ::testing::ExitedWithCode(1),
              "PELPAK Error: A mesh loop recurses deeper than 1000 levels");
  loop->RecursionLimit = 1000;
  EXPECT_EQ(Build()->VertexCount, 0);
}

TEST_F(MeshProducerTest, LoopRecursionIntoAMeshThatLoadsItself) {
  // The deeper copy loads itself (the reference is redirected to the copy): it must see its own current
  // data, none yet, instead of regenerating itself without end.
  auto* loop = Add<TMeshLoop>();
  loop->Count = 2;
  loop->RecursionLimit = 1;
  Add<TMeshBox>(loop->OnEachPass);
  Add<TMeshLoad>(loop->OnEachPass)->Mesh = mesh_;
  Add<TMeshCombine>(loop->OnEachPass);
  // Depth 0: a box (with the empty copy of itself), then the depth-1 copy: a box likewise.
  EXPECT_EQ(Build()->VertexCount, 2 * 24);
}

}  // namespace
}  // namespace pel
