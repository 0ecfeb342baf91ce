// GoogleTest checks on vectors and matrices shared by the tests of every subsystem that computes them.
#pragma once

#include <gtest/gtest.h>

#include "framework/types.h"

namespace pel::test {

inline void ExpectVector(const TVector3& actual, const TVector3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void ExpectMatrix(const TMatrix4& actual, const TMatrix4& expected, float tolerance = 1e-5f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

}  // namespace pel::test
