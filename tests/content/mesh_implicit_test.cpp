#include "content/mesh_implicit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "content/implicit_functions.h"
#include "content/polygonizer.h"
#include "framework/registry.h"
#include "framework/tasks.h"
#include "render/math.h"
#include "render/random.h"
#include "vm/instructions.h"

namespace pel {
namespace {

TImplicitPrimitive* Sphere(TPelComponentList* list, TVector3 position = {0, 0, 0}, float radius = 1) {
  auto* sphere = CreateComponent<TImplicitPrimitive>(list);
  sphere->Position = position;
  sphere->Scale = {radius, radius, radius};
  return sphere;
}

// Two spheres joined by a smooth union, the second one to the side and smaller.
TImplicitCombine* TwoBlobs(TPelComponentList* list) {
  auto* combine = CreateComponent<TImplicitCombine>(list);
  combine->Blending = 2;
  Sphere(combine->Children, {-0.4f, 0, 0}, 0.7f);
  Sphere(combine->Children, {0.5f, 0.1f, 0}, 0.5f);
  return combine;
}

// Pushes the value of one of the point's coordinates, read from the expression's own property.
void PushCoordinate(TImplicitExpression* f, const char* name) {
  CreateComponent<TExpLoadComponent>(f->Expression)->Target = f;
  CreateComponent<TExpLoadPropOffset>(f->Expression)->PropNumber =
      f->Properties()->FindByName(name)->PropNumber;
  CreateComponent<TExpAddToPointer>(f->Expression);
  CreateComponent<TExpMisc>(f->Expression)->Operation = moLoad32;
}

void Square(TImplicitExpression* f, const char* name) {
  PushCoordinate(f, name);
  PushCoordinate(f, name);
  CreateComponent<TExpOpBinaryFloat>(f->Expression)->Operator = opFloatMul;
}

// X * X + Y * Y + Z * Z - 1, the unit sphere written as script code: computed into local 0 and returned.
TImplicitExpression* ScriptSphere(TPelComponentList* list) {
  auto* f = CreateComponent<TImplicitExpression>(list);
  CreateComponent<TExpStackFrame>(f->Expression)->LocalCount = 1;
  Square(f, "X");
  Square(f, "Y");
  CreateComponent<TExpOpBinaryFloat>(f->Expression)->Operator = opFloatAdd;
  Square(f, "Z");
  CreateComponent<TExpOpBinaryFloat>(f->Expression)->Operator = opFloatAdd;
  CreateComponent<TExpConstantFloat>(f->Expression)->Value = 1;
  CreateComponent<TExpOpBinaryFloat>(f->Expression)->Operator = opFloatSub;
  auto* store = CreateComponent<TExpAccessLocal>(f->Expression);
  store->Mode = amStore;
  store->SlotIndex = 0;
  auto* end = CreateComponent<TExpReturn>(f->Expression);
  end->DropFrame = 255;
  end->ReturnsValue = 255;
  return f;
}

TMesh* Polygonized(TImplicitFunction* field, float cellSize, TTasks* tasks, int32_t bounds = 100,
                   bool allCubes = false) {
  TPolygonizerSettings settings;
  settings.CubeSize = cellSize;
  settings.Bounds = bounds;
  settings.AllCubes = allCubes;
  TMesh* mesh = NewMesh();
  TSeedScope seed(0);
  PolygonizeFunction(field, settings, tasks, mesh);
  return mesh;
}

bool SameMesh(const TMesh* a, const TMesh* b) {
  const auto n = static_cast<size_t>(a->VertexCount);
  return a->VertexCount == b->VertexCount && a->IndexCount == b->IndexCount &&
         std::memcmp(a->Vertices, b->Vertices, 12 * n) == 0 &&
         std::memcmp(a->Normals, b->Normals, 12 * n) == 0 &&
         std::memcmp(a->Indices, b->Indices, 4 * static_cast<size_t>(a->IndexCount)) == 0;
}

// Edges used by exactly one triangle (open borders) and edges used twice the same way round (a
// triangle wound against its neighbours). A closed, consistently wound mesh has neither.
std::pair<int, int> OpenAndMisWoundEdges(const TMesh* m) {
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (int32_t t = 0; t < m->IndexCount; t += 3) {
    for (int c = 0; c < 3; ++c) ++directed[{m->Indices[t + c], m->Indices[t + (c + 1) % 3]}];
  }
  int open = 0, misWound = 0;
  for (const auto& [edge, count] : directed) {
    if (count > 1) ++misWound;
    if (!directed.count({edge.second, edge.first})) ++open;
  }
  return {open, misWound};
}

// The volume enclosed, positive when the triangles turn counter-clockwise seen from outside.
double SignedVolume(const TMesh* m) {
  double volume = 0;
  for (int32_t t = 0; t < m->IndexCount; t += 3) {
    const TVector3 a = m->Vertices[m->Indices[t]], b = m->Vertices[m->Indices[t + 1]],
                   c = m->Vertices[m->Indices[t + 2]];
    volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
               double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
               double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
              6;
  }
  return volume;
}

TEST(MeshImplicitTest, UnitSphereIsClosedOnTheSurfaceAndFacesOutward) {
  TPelComponentList functions;
  TMesh* mesh = Polygonized(Sphere(&functions), 0.05f, GetTasks());
  ASSERT_GT(mesh->VertexCount, 1000);
  for (int32_t i = 0; i < mesh->VertexCount; ++i) {
    const TVector3 v = mesh->Vertices[i];
    ASSERT_NEAR(LengthVector3(v), 1.0f, 0.004f) << "vertex " << i;
    ASSERT_NEAR(LengthVector3(mesh->Normals[i]), 1.0f, 1e-5f);
    ASSERT_GT(DotVector3(mesh->Normals[i], v) / LengthVector3(v), 0.99f) << "normal " << i;
  }
  // Counter-clockwise seen from outside, every triangle turned like its neighbours, nothing open.
  EXPECT_NEAR(SignedVolume(mesh), 4 * 3.14159265 / 3, 0.02);
  EXPECT_EQ(OpenAndMisWoundEdges(mesh), std::make_pair(0, 0));
  delete mesh;
}

TEST(MeshImplicitTest, SameMeshOnOneProcessorAndOnThePool) {
  TPelComponentList functions;
  TTasks single(1);
  TTasks pool(8);
  auto* torus = CreateComponent<TImplicitPrimitive>(&functions);
  torus->PrimitiveKind = TImplicitPrimitive::kTorus;
  torus->TorusRadius = 1;
  torus->TubeRadius = 0.3f;
  torus->Rotation = {0.1f, 0.05f, 0};
  TImplicitFunction* fields[] = {torus, TwoBlobs(&functions), ScriptSphere(&functions)};
  for (TImplicitFunction* field : fields) {
    TMesh* alone = Polygonized(field, 0.04f, &single);
    TMesh* shared = Polygonized(field, 0.04f, &pool);
    EXPECT_GT(alone->IndexCount, 3000) << field->ClassName();
    EXPECT_TRUE(SameMesh(alone, shared)) << field->ClassName();
    EXPECT_EQ(OpenAndMisWoundEdges(shared), std::make_pair(0, 0)) << field->ClassName();
    delete alone;
    delete shared;
  }
}

TImplicitWarp* Warped(TPelComponentList* list, uint8_t kind, float amount, TVector3 scale) {
  auto* warp = CreateComponent<TImplicitWarp>(list);
  warp->WarpKind = kind;
  warp->Amount = amount;
  auto* cube = CreateComponent<TImplicitPrimitive>(warp->Children);
  cube->PrimitiveKind = TImplicitPrimitive::kRoundedCube;
  cube->Scale = scale;
  return warp;
}

// Every field: a closed mesh, each vertex within a cell of the surface along its normal (outside one cell
// out, inside one cell in).
TEST(MeshImplicitTest, WarpedBlendedAndScriptedSurfacesAreClosedWithVerticesOnThem) {
  TPelComponentList functions;
  TImplicitFunction* fields[] = {
      Warped(&functions, TImplicitWarp::kTwist, 1.5f, {0.5f, 1, 0.5f}),
      Warped(&functions, TImplicitWarp::kBend, 0.6f, {1, 0.3f, 0.3f}),
      Warped(&functions, TImplicitWarp::kTaper, 0.5f, {0.6f, 0.8f, 0.6f}),
      TwoBlobs(&functions),
      ScriptSphere(&functions),
  };
  constexpr float kCell = 0.04f;
  for (TImplicitFunction* field : fields) {
    TMesh* mesh = Polygonized(field, kCell, GetTasks());
    ASSERT_GT(mesh->VertexCount, 500) << field->ClassName();
    EXPECT_EQ(OpenAndMisWoundEdges(mesh), std::make_pair(0, 0)) << field->ClassName();
    EXPECT_GT(SignedVolume(mesh), 0.05) << field->ClassName();
    for (int32_t i = 0; i < mesh->VertexCount; ++i) {
      const TVector3 v = mesh->Vertices[i], n = mesh->Normals[i];
      const TVector3 out = AddVector3(v, ScaleVector3(n, kCell)),
                     in = SubtractVector3(v, ScaleVector3(n, kCell));
      ASSERT_GT(EvaluateAt(field, out.x, out.y, out.z), 0) << field->ClassName() << " vertex " << i;
      ASSERT_LE(EvaluateAt(field, in.x, in.y, in.z), 0) << field->ClassName() << " vertex " << i;
    }
    delete mesh;
  }
}

TEST(MeshImplicitTest, ScriptFieldGivesTheSameSurfaceAsThePrimitive) {
  TPelComponentList functions;
  TTasks pool(8);
  TMesh* fromScript = Polygonized(ScriptSphere(&functions), 0.1f, &pool);
  TMesh* fromPrimitive = Polygonized(Sphere(&functions), 0.1f, &pool);
  EXPECT_GT(fromScript->VertexCount, 100);
  EXPECT_TRUE(SameMesh(fromScript, fromPrimitive));
  // The copies made for the other processors are gone; the component evaluates as before.
  EXPECT_EQ(functions.Count, 2);
  EXPECT_FLOAT_EQ(EvaluateAt(static_cast<TImplicitFunction*>(functions.GetComponent(0)), 0, 2, 0), 3);
  delete fromScript;
  delete fromPrimitive;
}

TEST(MeshImplicitTest, FieldsOfEachKind) {
  TPelComponentList functions;
  auto* sphere = Sphere(&functions, {1, 0, 0}, 2);
  sphere->PrepareFunction();
  EXPECT_FLOAT_EQ(EvaluateAt(sphere, 3, 0, 0), 0);  // placed by its own position and scale
  EXPECT_FLOAT_EQ(EvaluateAt(sphere, 1, 0, 0), -1);
  auto* torus = CreateComponent<TImplicitPrimitive>(&functions);
  torus->PrimitiveKind = TImplicitPrimitive::kTorus;
  torus->TorusRadius = 1;
  torus->TubeRadius = 0.25f;
  EXPECT_FLOAT_EQ(torus->Evaluate(1.25f, 0, 0), 0);
  EXPECT_FLOAT_EQ(torus->Evaluate(0, 1, 0.25f), 0);
  EXPECT_LT(torus->Evaluate(0, -1, 0), 0);
  EXPECT_GT(torus->Evaluate(0, 0, 0), 0);
  auto* cube = CreateComponent<TImplicitPrimitive>(&functions);
  cube->PrimitiveKind = TImplicitPrimitive::kRoundedCube;
  EXPECT_FLOAT_EQ(cube->Evaluate(0.5f, 0.5f, 0.5f), 3 * std::pow(0.5f, 8) - 1);
  cube->PrimitiveKind = 3;  // not a shape: empty space
  EXPECT_EQ(cube->Evaluate(0, 0, 0), 1);

  auto* warp = CreateComponent<TImplicitWarp>(&functions);
  auto* inner = CreateComponent<TImplicitPrimitive>(warp->Children);
  inner->PrimitiveKind = TImplicitPrimitive::kRoundedCube;
  warp->PrepareFunction();
  warp->Amount = 0.25f;
  // Twist turns the slice at height y by y k radians about the y axis.
  const float t = 2 * 0.25f;
  EXPECT_FLOAT_EQ(warp->Evaluate(0.7f, 2, 0.1f), inner->Evaluate(0.7f * std::cos(t) - 0.1f * std::sin(t), 2,
                                                                 0.7f * std::sin(t) + 0.1f * std::cos(t)));
  warp->WarpKind = TImplicitWarp::kTaper;
  EXPECT_FLOAT_EQ(warp->Evaluate(0.7f, 2, 0.1f), inner->Evaluate(0.7f * 1.5f, 2, 0.1f));
  warp->WarpKind = TImplicitWarp::kBend;
  EXPECT_FLOAT_EQ(warp->Evaluate(0, 0.3f, 0.1f), inner->Evaluate(0, 0.3f, 0.1f));  // x = 0 stays put
  EXPECT_FLOAT_EQ(warp->Evaluate(2, 0, 0), inner->Evaluate(-4 * std::sin(0.5f), 4 - 4 * std::cos(0.5f), 0));
  warp->Amount = 0;  // no bend leaves space as it is instead of dividing by zero
  EXPECT_FLOAT_EQ(warp->Evaluate(0.7f, 2, 0.1f), inner->Evaluate(0.7f, 2, 0.1f));
  warp->Children->Clear();
  EXPECT_EQ(warp->Evaluate(0, 0, 0), 1);
}

TEST(MeshImplicitTest, CombinationsBlendOnlyNearTheSeam) {
  TPelComponentList functions;
  auto* combine = CreateComponent<TImplicitCombine>(&functions);
  Sphere(combine->Children, {-1, 0, 0});
  Sphere(combine->Children, {1, 0, 0});
  combine->PrepareFunction();
  auto value = [&](float x, float y) { return combine->Evaluate(x, y, 0); };
  // Sphere values at a point: a = |p - (-1, 0, 0)|^2 - 1, b = |p - (1, 0, 0)|^2 - 1.
  struct TCase {
    uint8_t Kind;
    float Blending, X, Y, Expected;
  };
  const TCase cases[] = {
      {TImplicitCombine::kUnion, 0, 0, 0, 0},                     // a = b = 0: min
      {TImplicitCombine::kUnion, 0, 0.5f, 0, -0.75f},             // min(1.25, -0.75)
      {TImplicitCombine::kUnion, 1, 0, 0.3f, 0.09f - 1.0f / 16},  // a = b: lowered by k / 16
      {TImplicitCombine::kUnion, 1, 0.5f, 0, -0.75f},             // |a - b| = 2 >= k / 4: no blend
      {TImplicitCombine::kIntersection, 0, 0.5f, 0, 1.25f},
      {TImplicitCombine::kIntersection, 1, 0, 0.3f, 0.09f + 1.0f / 16},
      {TImplicitCombine::kDifference, 0, 0.5f, 0, 1.25f},  // max(a, -b)
      {TImplicitCombine::kDifference, 0, 1, 0, 3},         // inside the second sphere: max(3, 1)
      {9, 0, 0, 0, 1},                                     // not a combination: empty space
  };
  for (const TCase& c : cases) {
    combine->CombineKind = c.Kind;
    combine->Blending = c.Blending;
    EXPECT_NEAR(value(c.X, c.Y), c.Expected, 1e-6f) << int(c.Kind) << " k " << c.Blending << " at " << c.X;
  }
  // The blend is k (d / k - 1/4)^2 below d = k / 4 and nothing from there on.
  EXPECT_FLOAT_EQ(ImplicitBlend(0.1f, 1), 0.0225f);
  EXPECT_EQ(ImplicitBlend(0.25f, 1), 0);
  EXPECT_EQ(ImplicitBlend(0, 0), 0);
}

TEST(MeshImplicitTest, SmoothUnionFillsTheSeam) {
  TPelComponentList functions;
  TImplicitCombine* blobs = TwoBlobs(&functions);
  TMesh* blended = Polygonized(blobs, 0.03f, GetTasks());
  blobs->Blending = 0;
  TMesh* sharp = Polygonized(blobs, 0.03f, GetTasks());
  EXPECT_EQ(OpenAndMisWoundEdges(blended), std::make_pair(0, 0));
  // The blend adds a fillet where the spheres meet and leaves the rest alone.
  EXPECT_GT(SignedVolume(blended), SignedVolume(sharp) + 0.004);
  EXPECT_LT(SignedVolume(blended), SignedVolume(sharp) + 0.2);
  delete blended;
  delete sharp;
}

TEST(MeshImplicitTest, NoSurfaceToFindGivesAnEmptyMesh) {
  TPelComponentList functions;
  auto* nothing = CreateComponent<TImplicitPrimitive>(&functions);
  nothing->PrimitiveKind = 7;  // positive everywhere: the start search fails
  TImplicitPrimitive* faraway = Sphere(&functions, {10, 0, 0});
  TImplicitPrimitive* unit = Sphere(&functions);
  struct TCase {
    TImplicitFunction* Field;
    float CellSize;
    int32_t Bounds;
    bool AllCubes;
  };
  const TCase cases[] = {
      {nothing, 0.05f, 100, false}, {faraway, 0.05f, 100, false},  // beyond the start search
      {faraway, 0.05f, 40, true},  // every cube within the bounds, none of them on the surface
      {unit, 0, 100, false},        {unit, -0.05f, 100, false},   {unit, NAN, 100, false},
  };
  for (const TCase& c : cases) {
    TMesh* mesh = Polygonized(c.Field, c.CellSize, GetTasks(), c.Bounds, c.AllCubes);
    EXPECT_TRUE(mesh->HasData());
    EXPECT_EQ(mesh->VertexCount, 0) << c.CellSize;
    EXPECT_EQ(mesh->IndexCount, 0);
    delete mesh;
  }
}

TEST(MeshImplicitTest, BoundsCutTheSurfaceOpen) {
  TPelComponentList functions;
  TImplicitPrimitive* unit = Sphere(&functions);
  TMesh* cut = Polygonized(unit, 0.05f, GetTasks(), 6);
  ASSERT_GT(cut->VertexCount, 0);
  EXPECT_GT(OpenAndMisWoundEdges(cut).first, 0);
  EXPECT_EQ(OpenAndMisWoundEdges(cut).second, 0);
  // All of it lies within 6.5 cells of the start point, which is on the surface.
  TVector3 low = cut->Vertices[0], high = cut->Vertices[0];
  for (int32_t i = 0; i < cut->VertexCount; ++i) {
    low = {std::min(low.x, cut->Vertices[i].x), std::min(low.y, cut->Vertices[i].y),
           std::min(low.z, cut->Vertices[i].z)};
    high = {std::max(high.x, cut->Vertices[i].x), std::max(high.y, cut->Vertices[i].y),
            std::max(high.z, cut->Vertices[i].z)};
  }
  EXPECT_LE(high.x - low.x, 13 * 0.05f + 1e-4f);
  EXPECT_LE(high.z - low.z, 13 * 0.05f + 1e-4f);
  delete cut;
  // With AllCubes the walk starts at the origin, inside the sphere, and the whole sphere is within the
  // bounds: closed again.
  TMesh* all = Polygonized(unit, 0.1f, GetTasks(), 12, true);
  EXPECT_GT(all->VertexCount, 0);
  EXPECT_EQ(OpenAndMisWoundEdges(all), std::make_pair(0, 0));
  delete all;
}

TEST(MeshImplicitTest, ProducerPushesTheMeshAndKeepsTheProjectSeed) {
  TMesh* mesh = NewMesh();
  auto* producer = CreateComponent<TMeshImplicit>(mesh->Producers);
  EXPECT_FLOAT_EQ(producer->CellSize, 0.05f);
  EXPECT_EQ(producer->Bounds, 100);
  producer->CellSize = 0.1f;
  producer->Scale = {3, 3, 3};  // not applied
  Sphere(producer->Functions);
  SetRandomSeed(1234);
  mesh->Prepare();
  EXPECT_EQ(GetRandomSeed(), 1234u);
  ASSERT_GT(mesh->VertexCount, 100);
  EXPECT_NEAR(LengthVector3(mesh->Vertices[0]), 1, 0.01f);
  // The same mesh every time.
  const int32_t vertices = mesh->VertexCount;
  const TVector3 first = mesh->Vertices[0];
  Change(mesh);
  mesh->Prepare();
  EXPECT_EQ(mesh->VertexCount, vertices);
  EXPECT_TRUE(SameVector3(mesh->Vertices[0], first));
  // An empty function list still pushes a mesh, with nothing in it.
  producer->Functions->Clear();
  Change(mesh);
  mesh->Prepare();
  EXPECT_TRUE(mesh->HasData());
  EXPECT_EQ(mesh->VertexCount, 0);
  delete mesh;
}

TEST(MeshImplicitDeathTest, SurfaceBeyondTheCellLimitIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TPelComponentList functions;
  TImplicitPrimitive* unit = Sphere(&functions);
  TPolygonizerSettings settings;
  settings.CubeSize = 0.01f;
  settings.Bounds = 1000;
  settings.MaxCubes = 5000;
  TMesh* mesh = NewMesh();
  EXPECT_EXIT(PolygonizeFunction(unit, settings, GetTasks(), mesh), ::testing::ExitedWithCode(1),
              "Implicit mesh too large: the surface crosses more than 5000 cells");
  delete mesh;
}

}  // namespace
}  // namespace pel
