/*
 * Exercises TDriverMatrices, which keeps separate model-view, projection and texture stacks, and
 * the functions that build projection matrices. A transform that changes the top of the selected
 * stack marks it dirty; asking for the model-view-projection product brings that up to date and
 * clears the flags. Since a fresh object holds zero matrices, the tests load an identity before
 * they transform anything.
 */
#include "render/driver_state.h"

#include <gtest/gtest.h>

#include <cstring>

#include "render/math.h"
#include "tests/support/expect_math.h"

namespace pel {
namespace {

using test::ExpectMatrix;
using test::ExpectVector;

constexpr int kMV = TDriverMatrices::kModelView;
constexpr int kP = TDriverMatrices::kProjection;
constexpr int kTex = TDriverMatrices::kTexture;

// Stricter than comparing floats, as 0 and -0 count as different. It suits values that were copied
// or computed by the same steps.
bool BitEqual(const TMatrix4& a, const TMatrix4& b) {
  return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

// Clears the dirty flags of both stacks the product depends on.
void Settle(TDriverMatrices& m) {
  // The product is asked for only for its side effect on the flags.
  m.ModelViewProjection();
}

// Projects a view-space point and divides by w.
TVector3 Project(const TMatrix4& m, const TVector3& p) {
  // Matrices are stored column by column, so elements 12 to 14 hold the translation.
  float x = m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12];
  float y = m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13];
  float z = m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14];
  float w = m.m[3] * p.x + m.m[7] * p.y + m.m[11] * p.z + m.m[15];
  // w must not be 0. An orthographic matrix leaves it at 1; for a perspective one it is the
  // distance in front of the camera, 5 for z = -5.
  return {x / w, y / w, z / w};
}

TEST(DriverMatricesTest, StartsZeroedOnTheModelViewStack) {
  TDriverMatrices m;
  EXPECT_EQ(m.Selected(), kMV);
  for (int s = 0; s < TDriverMatrices::kStackCount; ++s) {
    EXPECT_TRUE(BitEqual(m.Top(s), TMatrix4{}));
    EXPECT_FALSE(m.Dirty(s));
    EXPECT_EQ(m.Depth(s), 1);
  }
}

TEST(DriverMatricesTest, CallOrderScalesFirstLikeOpenGL) {
  TDriverMatrices m;
  m.LoadIdentity();
  m.Translate(10, 0, 0);
  m.Rotate(90, 0, 0, 1);
  m.Scale(2, 1, 1);
  // (1,0,0) scaled to (2,0,0), turned to (0,2,0), moved to (10,2,0).
  ExpectVector(TransformPoint({1, 0, 0}, m.Top()), {10, 2, 0});

  // The model transform order (translate, rotate z, y, x, scale) equals the baked ComposeTransform.
  TVector3 rotation{0.1f, -0.3f, 0.45f}, scale{2, 0.5f, 3}, position{1, -2, 5};
  m.LoadIdentity();
  m.Translate(position.x, position.y, position.z);
  // Rotations are stored in turns, hence the factor 360: 0.45 about z becomes 162 degrees.
  m.Rotate(rotation.z * 360, 0, 0, 1);
  m.Rotate(rotation.y * 360, 0, 1, 0);
  m.Rotate(rotation.x * 360, 1, 0, 0);
  m.Scale(scale.x, scale.y, scale.z);
  ExpectMatrix(m.Top(), ComposeTransform(rotation, scale, position));
}

TEST(DriverMatricesTest, RotateZeroAngleChangesNothing) {
  TDriverMatrices m;
  m.LoadIdentity();
  m.Translate(1, 2, 3);
  // Starts from clear flags, so one set afterwards can only come from the zero rotation.
  Settle(m);
  TMatrix4 before = m.Top();
  m.Rotate(0, 1, 0, 0);
  EXPECT_TRUE(BitEqual(m.Top(), before));
  EXPECT_FALSE(m.Dirty(kMV));
  // Negative zero compares equal to zero, so it is skipped as well.
  m.Rotate(-0.0f, 0, 0, 1);
  EXPECT_FALSE(m.Dirty(kMV));
}

TEST(DriverMatricesTest, RotateAppliesTheFullAngleForEveryNonZeroAxis) {
  TDriverMatrices a, b;
  a.LoadIdentity();
  // Two non-zero axes don't form a diagonal one: the call acts like 30 degrees about x followed by
  // a separate 30 about y.
  a.Rotate(30, 1, 1, 0);
  b.LoadIdentity();
  b.Rotate(30, 1, 0, 0);
  b.Rotate(30, 0, 1, 0);
  EXPECT_TRUE(BitEqual(a.Top(), b.Top()));
  // The axis length does not scale the angle.
  b.LoadIdentity();
  b.Rotate(30, 0.5f, 0, 0);
  a.LoadIdentity();
  a.Rotate(30, 1, 0, 0);
  EXPECT_TRUE(BitEqual(a.Top(), b.Top()));
}

TEST(DriverMatricesTest, PushCopiesAndPopRestoresExactly) {
  TDriverMatrices m;
  m.LoadIdentity();
  m.Rotate(33, 0, 1, 0);
  m.Translate(0.1f, 0.2f, 0.3f);
  TMatrix4 before = m.Top();
  m.Push();
  EXPECT_EQ(m.Depth(kMV), 2);
  EXPECT_TRUE(BitEqual(m.Top(), before));
  m.Scale(5, 5, 5);
  m.Rotate(12, 1, 0, 0);
  Settle(m);
  m.Pop();
  // The product was last computed with the scaled top, so a pop has to mark the stack dirty
  // although it brings back an old matrix.
  EXPECT_TRUE(m.Dirty(kMV));
  EXPECT_TRUE(BitEqual(m.Top(), before));
  // Popping the first entry keeps it.
  m.Pop();
  EXPECT_EQ(m.Depth(kMV), 1);
  EXPECT_TRUE(BitEqual(m.Top(), before));
}

TEST(DriverMatricesTest, DeepNestingStaysPaired) {
  TDriverMatrices m;
  m.LoadIdentity();
  const int depth = TDriverMatrices::kMaxDepth + 40;
  for (int i = 0; i < depth; ++i) {
    m.Push();
    m.Translate(1, 0, 0);
  }
  // Depth goes on counting past kMaxDepth, so an equal number of pops leads back to the first
  // entry.
  EXPECT_EQ(m.Depth(kMV), depth + 1);
  for (int i = 0; i < depth; ++i) m.Pop();
  EXPECT_TRUE(BitEqual(m.Top(), IdentityMatrix));
  // Growing past the reserved entries keeps earlier entries intact.
  m.Translate(7, 0, 0);
  TMatrix4 base = m.Top();
  for (int i = 0; i < TDriverMatrices::kInitialDepth * 3; ++i) m.Push();
  for (int i = 0; i < TDriverMatrices::kInitialDepth * 3; ++i) m.Pop();
  EXPECT_TRUE(BitEqual(m.Top(), base));
}

TEST(DriverMatricesTest, StacksAreIndependentAndSelectionIsKept) {
  TDriverMatrices m;
  m.LoadIdentity();
  m.Select(kTex);
  m.LoadIdentity();
  m.Scale(2, 2, 1);
  m.Select(kMV);
  // Replacing the texture top keeps the model-view stack selected.
  TMatrix4 texture = ScaleTranslateMatrix({1, 1, 1}, {0.5f, 0, 0});
  m.SetTop(kTex, texture);
  EXPECT_EQ(m.Selected(), kMV);
  EXPECT_TRUE(BitEqual(m.Top(kTex), texture));
  EXPECT_TRUE(BitEqual(m.Top(kMV), IdentityMatrix));
  // Out-of-range stack numbers are ignored.
  m.Select(3);
  m.Select(-1);
  EXPECT_EQ(m.Selected(), kMV);
  // Nothing is compared afterwards; the call merely has to return.
  m.SetTop(7, texture);
}

TEST(DriverMatricesTest, ProductIsProjectionTimesModelViewAndCachedUntilAChange) {
  TDriverMatrices m;
  m.Select(kP);
  m.LoadIdentity();
  m.Load(PerspectiveMatrix(60, 1.5f, 0.5f, 50));
  m.Select(kMV);
  m.LoadIdentity();
  m.Translate(0, 0, -5);
  // MultiplyMatrix applies its first argument first, so model-view comes before projection here.
  const TMatrix4 expected = MultiplyMatrix(m.Top(kMV), m.Top(kP));
  EXPECT_TRUE(BitEqual(m.ModelViewProjection(), expected));
  EXPECT_FALSE(m.Dirty(kMV));
  EXPECT_FALSE(m.Dirty(kP));
  // The point at the origin of the model ends up 5 in front of the camera.
  ExpectVector(Project(expected, {0, 0, 0}), Project(m.Top(kP), {0, 0, -5}));

  // A texture change does not invalidate the product; a model-view change does.
  m.SetTop(kTex, IdentityMatrix);
  EXPECT_FALSE(m.Dirty(kMV));
  m.Rotate(10, 0, 1, 0);
  EXPECT_TRUE(m.Dirty(kMV));
  EXPECT_TRUE(BitEqual(m.ModelViewProjection(), MultiplyMatrix(m.Top(kMV), m.Top(kP))));
}

TEST(DriverMatricesTest, NormalMatrixIsTheUpperLeftOfModelView) {
  TDriverMatrices m;
  m.LoadIdentity();
  m.Rotate(30, 0, 0, 1);
  m.Translate(4, 5, 6);
  m.Scale(1, 2, 3);
  m.CaptureNormalMatrix();
  // The captured matrix packs three floats per column where the source has four: for i = 1 and j =
  // 2, element 5 comes from element 6. The scale is included.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m.NormalMatrix()[3 * i + j], m.Top().m[4 * i + j]);
  // It changes only when captured again.
  float before = m.NormalMatrix()[0];
  m.LoadIdentity();
  EXPECT_EQ(m.NormalMatrix()[0], before);
}

TEST(ProjectionMatrixTest, PerspectiveAndOrthoMapToTheClipCube) {
  TMatrix4 p = PerspectiveMatrix(90, 1, 1, 100);
  EXPECT_EQ(p.m[5], 1.0f);  // f = 1 / tan(45 degrees)
  // At distance 1 a 90-degree view reaches from -1 to 1, so this is the top right corner of the
  // near plane.
  TVector3 corner = Project(p, {1, 1, -1});
  EXPECT_NEAR(corner.x, 1, 1e-6);
  EXPECT_NEAR(corner.y, 1, 1e-6);
  EXPECT_NEAR(corner.z, -1, 1e-6);  // the near plane
  EXPECT_NEAR(Project(p, {0, 0, -100}).z, 1, 1e-5);
  // An aspect of 2 doubles the visible width, moving the right edge at distance 1 to x = 2.
  TMatrix4 wide = PerspectiveMatrix(90, 2, 1, 100);
  EXPECT_NEAR(Project(wide, {2, 1, -1}).x, 1, 1e-6);

  struct OrthoCase {
    float l, r, b, t, n, f;
  } cases[] = {{-2, 2, -1, 1, 0.1f, 100}, {0, 640, 0, 480, -1, 1}, {5, -5, 3, -3, 1, 2}};
  for (const OrthoCase& c : cases) {
    TMatrix4 o = OrthoMatrix(c.l, c.r, c.b, c.t, c.n, c.f);
    // The camera looks down negative z, so n and f are negated: n = 0.1 puts the near corner at z
    // = -0.1, which maps to -1. The third case swaps left and right, and l must still map to -1.
    ExpectVector(Project(o, {c.l, c.b, -c.n}), {-1, -1, -1});
    ExpectVector(Project(o, {c.r, c.t, -c.f}), {1, 1, 1});
  }
}

}  // namespace
}  // namespace pel
