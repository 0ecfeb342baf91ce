// The small value records that every subsystem exchanges and that component properties hold: vectors,
// colours, rectangles and 4x4 matrices. Plain values with no constructor logic; the functions on them
// live in render/math.h. Any thread.
#pragma once

#include <cstdint>

namespace pel {

struct TVector2 {
  float x, y;
};
struct TVector3 {
  float x, y, z;
};
struct TVector4 {
  float x, y, z, w;
};
struct TColorRGBA {
  float r, g, b, a;
};
// Two opposite corners; each user says which corner is which.
struct TRectF {
  float x1, y1, x2, y2;
};
// OpenGL order: element 4 * column + row.
struct TMatrix4 {
  float m[16];
};

// A ptBinary property: a byte count and the bytes.
struct TPelBinary {
  int32_t Size;
  uint8_t* Data;
};

static_assert(sizeof(TVector3) == 12 && sizeof(TColorRGBA) == 16 && sizeof(TRectF) == 16);
static_assert(sizeof(TPelBinary) == 16);

}  // namespace pel
