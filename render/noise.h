// Simplex noise: the hardware-oriented 3D simplex noise with the bit-shuffle hash (no permutation table),
// evaluated in single precision so bitmaps, meshes and scripts built on it come out identical everywhere.
// Pure and stateless: any thread.
#pragma once

namespace pel {

// Roughly -1..1; 0 at the origin. The same arguments always give the same value.
float SimplexNoise3(float x, float y, float z);
// SimplexNoise3 (x, y, 0).
float SimplexNoise2(float x, float y);

}  // namespace pel
