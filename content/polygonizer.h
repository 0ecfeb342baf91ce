// The continuation polygonizer behind implicit meshes: from one cube on the zero level of a scalar field
// it walks from cube to neighbouring cube through the faces the surface crosses, splits every cube into
// six tetrahedra, places a vertex on each tetrahedron edge whose ends differ in sign (by bisection) and
// takes its normal from the field's gradient. Field values are cached per lattice corner and vertices per
// lattice edge. The walk runs on the calling thread; field evaluation and the triangle and vertex passes
// run on the task pool, and the mesh is the same whatever the number of processors.
// Polygonize: one caller at a time per sampler (the main thread for producers).
#pragma once

#include <cstdint>

#include "framework/types.h"

namespace pel {

class TMesh;
class TTasks;

// The most points one SampleMany call takes.
constexpr int kSampleBatch = 64;

// The field the polygonizer samples: value > 0 outside, <= 0 inside. Sample(slot, ...) is called from
// several threads at once, but never with the same slot on two threads at the same time.
class TImplicitSampler {
 public:
  virtual ~TImplicitSampler() = default;
  virtual float Sample(int32_t slot, float x, float y, float z) = 0;
  // Sample at n <= kSampleBatch points (x[i], y[i], z[i]) into out[i], with the same values as Sample;
  // the base calls Sample for each.
  virtual void SampleMany(int32_t slot, const float* x, const float* y, const float* z, float* out, int n);
  // How many slots may be used at once (at least 1).
  virtual int32_t SlotCount() const = 0;
};

// The most cubes one walk visits by default; a larger surface ends in the fatal error instead of
// exhausting memory.
constexpr int64_t kMaxImplicitCubes = int64_t{1} << 25;

struct TPolygonizerSettings {
  float CubeSize = 0;
  // The walk stays in the cubes whose lattice indices are all within -Bounds .. Bounds.
  int32_t Bounds = 0;
  // Visit every cube reachable from the origin, crossed by the surface or not, and start at the origin.
  bool AllCubes = false;
  int64_t MaxCubes = kMaxImplicitCubes;
};

// Polygonizes the surface near (x, y, z) into `mesh` (new arrays; triangles wound counter-clockwise seen
// from outside, normals pointing outside). The mesh is left empty when no start cube is found (no
// positive or no non-positive value near the point) or the cube size is not a positive number. The start
// search draws from the shared random generator; the caller decides its seed.
void Polygonize(TImplicitSampler& field, const TPolygonizerSettings& settings, const TVector3& near,
                TTasks* tasks, TMesh* mesh);

}  // namespace pel
