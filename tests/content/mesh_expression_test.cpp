#include "content/mesh_expression.h"

#include <gtest/gtest.h>

#include <cstring>

#include "content/mesh_producers.h"
#include "framework/registry.h"
#include "framework/tasks.h"
#include "render/math.h"
#include "tests/content/vertex_code.h"

namespace pel {
namespace {

// A sphere with colours and texture coordinates, copied from one made once.
TMesh* MakeSphere(int32_t latitude, int32_t longitude) {
  TMesh* source = NewMesh();
  auto* sphere = CreateComponent<TMeshSphere>(source->Producers);
  sphere->LatitudeSteps = latitude;
  sphere->LongitudeSteps = longitude;
  source->Prepare();
  TMesh* m = CopyMesh(source);
  delete source;
  m->AddColors();
  m->AddTexCoords();
  return m;
}

bool SameArrays(const TMesh* a, const TMesh* b) {
  const size_t n = static_cast<size_t>(a->VertexCount);
  return a->VertexCount == b->VertexCount && std::memcmp(a->Vertices, b->Vertices, 12 * n) == 0 &&
         std::memcmp(a->Normals, b->Normals, 12 * n) == 0 && std::memcmp(a->Colors, b->Colors, 4 * n) == 0 &&
         std::memcmp(a->TexCoords, b->TexCoords, 8 * n) == 0;
}

TEST(MeshExpressionTest, SameMeshOnOneThreadAndOnThePool) {
  TPelComponentList code;
  WriteDeformCode(&code);
  TTasks single(1);
  TTasks pool(8);
  // Vertex counts that split unevenly: 4,032 into 8 chunks, 2,049 into 5 of 410 (the last 409), 90 into 1.
  for (auto [latitude, longitude] : {std::pair{64, 64}, std::pair{25, 88}, std::pair{10, 10}}) {
    TMesh* alone = MakeSphere(latitude, longitude);
    TMesh* shared = MakeSphere(latitude, longitude);
    TMesh* original = MakeSphere(latitude, longitude);
    RunVertexExpression(alone, &code, true, true, &single);
    RunVertexExpression(shared, &code, true, true, &pool);
    EXPECT_TRUE(SameArrays(alone, shared)) << latitude << " x " << longitude;
    for (int32_t i = 0; i < original->VertexCount; ++i) {
      const TVector3 p = original->Vertices[i];
      ASSERT_EQ(shared->Vertices[i].x, p.x * 2 + original->Normals[i].y) << "vertex " << i;
      ASSERT_EQ(shared->Vertices[i].z, p.z);
      ASSERT_EQ(shared->Colors[i] & 0xFFu, PackColor({p.z * 0.5f + 0.5f, 0, 0, 0}) & 0xFFu);
      ASSERT_EQ(shared->Colors[i] >> 8, 0xFFFFFFu);  // green, blue and alpha came back unchanged
      ASSERT_EQ(shared->TexCoords[i].x, p.y);
      ASSERT_EQ(shared->TexCoords[i].y, 0);
    }
    delete alone;
    delete shared;
    delete original;
  }
}

TEST(MeshExpressionTest, ProducerAddsColoursScalesAndRecomputesNormals) {
  TMesh* mesh = NewMesh();
  CreateComponent<TMeshBox>(mesh->Producers)->FlatGrid = 255;
  auto* expression = CreateComponent<TMeshExpression>(mesh->Producers);
  EXPECT_TRUE(expression->RecomputeNormals);
  expression->UseColors = 255;
  expression->Scale = {1, 1, -1};
  WriteDeformCode(expression->Expression);
  mesh->Prepare();
  ASSERT_EQ(mesh->VertexCount, 4);
  ASSERT_NE(mesh->Colors, nullptr);
  // The grid corner (-1, -1, 0) with normal (0, 0, 1): x doubles; red is 0.5 from z = 0, the rest white.
  EXPECT_FLOAT_EQ(mesh->Vertices[0].x, -2);
  EXPECT_EQ(mesh->Colors[0], 0xFFFFFF80u);
  // The texture coordinates were not asked for: they keep the grid's values.
  EXPECT_FLOAT_EQ(mesh->TexCoords[0].x, 0);
  // Flipping z does not change a flat grid's positions, but the recomputed normals face +z again.
  EXPECT_FLOAT_EQ(mesh->Normals[0].z, 1);

  expression->RecomputeNormals = 0;
  Change(mesh);
  mesh->Prepare();
  EXPECT_FLOAT_EQ(mesh->Normals[0].z, -1);  // only scaled
  delete mesh;
}

}  // namespace
}  // namespace pel
