// Sections: box, sphere, noise, import, combine and copy, load, transform, loop.
#include "content/mesh_producers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/fatal.h"
#include "framework/registry.h"
#include "render/math.h"
#include "render/noise.h"

namespace pel {

namespace {

// Appends a copy of g, transformed as points, after `base` vertices and `firstIndex` indices of m.
void AppendTransformed(TMesh* m, const TMesh* g, const TMatrix4& transform, int32_t base,
                       int32_t firstIndex) {
  for (int32_t i = 0; i < g->VertexCount; ++i) {
    m->Vertices[base + i] = TransformPoint(g->Vertices[i], transform);
    m->TexCoords[base + i] = g->TexCoords[i];
  }
  for (int32_t i = 0; i < g->IndexCount; ++i) {
    m->Indices[firstIndex + i] = g->Indices[i] + static_cast<uint32_t>(base);
  }
}

}  // namespace

// ---- Box ----

void TMeshBox::DeclareProperties(TPelPropertyList* list) {
  TMeshProducer::DeclareProperties(list);
  PEL_PROPERTY(list, CellsX, ptInteger);
  PEL_PROPERTY(list, CellsY, ptInteger);
  PEL_PROPERTY(list, FlatGrid, ptBoolean);
}

void TMeshBox::Produce(TContent*, TPelArrayList* stack) {
  if (!stack) return;
  TMesh* m = NewMesh();
  if (FlatGrid) {
    BuildGrid(m, CellsX, CellsY);
    m->ApplyScale({2, 2, 1});
  } else {
    TMesh* g = NewMesh();
    BuildGrid(g, CellsX, CellsY);
    m->AllocateArrays(6 * static_cast<int64_t>(g->VertexCount), 2 * static_cast<int64_t>(g->IndexCount), true,
                      false);
    // The grid spans -0.5..0.5; this makes it the face z = 1 of the cube from -1 to 1.
    const TMatrix4 face = ScaleTranslateMatrix({2, 2, 1}, {0, 0, 1});
    TMatrix4 rotations[6];
    for (int i = 0; i < 4; ++i) rotations[i] = RotationYMatrix(static_cast<float>(i * 3.141592653589793 / 2));
    rotations[4] = RotationXMatrix(static_cast<float>(-3.141592653589793 / 2));
    rotations[5] = RotationXMatrix(static_cast<float>(3.141592653589793 / 2));
    for (int i = 0; i < 6; ++i) {
      AppendTransformed(m, g, MultiplyMatrix(face, rotations[i]), i * g->VertexCount, i * g->IndexCount);
    }
    delete g;
  }
  m->ApplyScale(Scale);
  m->ComputeNormals();
  stack->Push(m);
}

// ---- Sphere ----

void TMeshSphere::DeclareProperties(TPelPropertyList* list) {
  TMeshProducer::DeclareProperties(list);
  PEL_PROPERTY(list, LatitudeSteps, ptInteger)->SetDefaultInt(10);
  PEL_PROPERTY(list, LongitudeSteps, ptInteger)->SetDefaultInt(10);
}

void TMeshSphere::Produce(TContent*, TPelArrayList* stack) {
  if (!stack) return;
  TMesh* m = NewMesh();
  const int32_t a = LatitudeSteps;
  const int32_t b = LongitudeSteps;
  // The caps need at least one ring and the rings at least one step; with fewer the counts below would
  // not cover the triangles written, so such a sphere is an empty mesh.
  if (a < 3 || b < 1) {
    m->AllocateArrays(0, 0, false, false);
    stack->Push(m);
    return;
  }
  // Counted in 64 bits: the allocation ends in the fatal error for counts no mesh can hold, so that the
  // 32-bit index arithmetic below never wraps.
  m->AllocateArrays((static_cast<int64_t>(a) - 2) * (static_cast<int64_t>(b) + 1) + 2,
                    2 * static_cast<int64_t>(b) * (a - 2), false, false);
  const int32_t ringSize = b + 1;
  const int32_t pole = (a - 2) * ringSize;

  std::vector<float> cosines(static_cast<size_t>(b) + 1), sines(static_cast<size_t>(b) + 1);
  for (int32_t k = 0; k < b; ++k) {
    const float angle = static_cast<float>((1.0 / b) * 6.283185307179586 * k);
    SinCos(angle, sines[k], cosines[k]);
  }
  cosines[b] = cosines[0];
  sines[b] = sines[0];

  TVector3* v = m->Vertices;
  TVector3* n = m->Normals;
  for (int32_t j = 1; j <= a - 2; ++j) {
    const float z = 2.0f * static_cast<float>(j) / static_cast<float>(a - 1) - 1.0f;
    const float radius = std::sqrt(std::fabs(1.0f - z * z));
    TVector3* ringStart = v;
    for (int32_t k = 0; k < b; ++k) {
      *v = {radius * cosines[k], radius * sines[k], z};
      *n = *v;
      NormalizeVector3(*n);
      ++v;
      ++n;
    }
    // The ring closes on a copy of its first vertex, so the last step's triangles need no wrap-around.
    *v++ = ringStart[0];
    *n = *(n - b);
    ++n;
  }
  *v++ = {0, 0, -1};
  *n++ = {0, 0, -1};
  *v++ = {0, 0, 1};
  *n++ = {0, 0, 1};

  uint32_t* index = m->Indices;
  auto triangle = [&index](int32_t i0, int32_t i1, int32_t i2) {
    *index++ = static_cast<uint32_t>(i0);
    *index++ = static_cast<uint32_t>(i1);
    *index++ = static_cast<uint32_t>(i2);
  };
  for (int32_t ring = 0; ring < a - 3; ++ring) {
    const int32_t s = ring * ringSize;
    for (int32_t k = 0; k < b; ++k) {
      triangle(s + k, s + k + 1, s + ringSize + k);
      triangle(s + k + 1, s + ringSize + 1 + k, s + ringSize + k);
    }
  }
  for (int32_t k = 0; k < b; ++k) triangle(k, pole, k + 1);
  const int32_t last = (a - 3) * ringSize;
  for (int32_t k = 0; k < b; ++k) triangle(pole + 1, last + k, last + k + 1);

  m->ApplyScale(Scale);
  stack->Push(m);
}

// ---- Noise ----

void TMeshNoise::DeclareProperties(TPelPropertyList* list) {
  TMeshProducer::DeclareProperties(list);
  PEL_PROPERTY(list, NoiseScale, ptVector3);
  PEL_PROPERTY(list, Displacement, ptVector3);
  PEL_PROPERTY(list, SymmetricX, ptBoolean);
  PEL_PROPERTY(list, SymmetricY, ptBoolean);
  PEL_PROPERTY(list, SymmetricZ, ptBoolean);
}

void TMeshNoise::Produce(TContent*, TPelArrayList* stack) {
  TMesh* m = PopMesh(stack);
  if (!m) return;
  for (int32_t i = 0; i < m->VertexCount; ++i) {
    TVector3& v = m->Vertices[i];
    TVector3 s = v;
    if (SymmetricX) s.x = std::fabs(s.x);
    if (SymmetricY) s.y = std::fabs(s.y);
    if (SymmetricZ) s.z = std::fabs(s.z);
    const float noise = SimplexNoise3(NoiseScale.x * s.x, NoiseScale.y * s.y, NoiseScale.z * s.z);
    const TVector3 factor = {noise * Displacement.x + 1, noise * Displacement.y + 1,
                             noise * Displacement.z + 1};
    MultiplyVector3(v, factor);
    if (m->Normals) {
      MultiplyVector3(m->Normals[i], factor);
      NormalizeVector3(m->Normals[i]);
    }
  }
  m->ApplyScale(Scale);
  stack->Push(m);
}

// ---- Import ----

namespace {

// Little-endian reads over the stored bytes; the caller has checked the size, so reads stay inside.
class TDataReader {
 public:
  explicit TDataReader(const uint8_t* data) : data_(data) {}
  int32_t Int32() {
    uint32_t v = 0;
    std::memcpy(&v, data_ + pos_, 4);
    pos_ += 4;
    return static_cast<int32_t>(v);
  }
  float Float() {
    float f = 0;
    std::memcpy(&f, data_ + pos_, 4);
    pos_ += 4;
    return f;
  }
  uint16_t UInt16() {
    uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  int16_t Int16() { return static_cast<int16_t>(UInt16()); }
  uint32_t UInt32() { return static_cast<uint32_t>(Int32()); }

 private:
  const uint8_t* data_;
  int64_t pos_ = 0;
};

// Reads one delta-coded texture-coordinate stream of `count` values into every second float at `out`.
void ReadCoordinateStream(TDataReader& reader, int32_t count, float* out) {
  // A 32-bit sum that wraps around, as the tool that wrote the stream computed it.
  uint32_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    sum += static_cast<uint32_t>(static_cast<int32_t>(reader.Int16()));  // the first value is absolute
    out[2 * i] = static_cast<float>(static_cast<int32_t>(sum)) / 32767.0f;
  }
}

}  // namespace

void TMeshImport::DeclareProperties(TPelPropertyList* list) {
  TMeshProducer::DeclareProperties(list);
  PEL_PROPERTY(list, Data, ptBinary);
  PEL_PROPERTY(list, HasColors, ptBoolean);
  PEL_PROPERTY(list, HasTexCoords, ptBoolean);
}

void TMeshImport::Produce(TContent*, TPelArrayList* stack) {
  if (!stack || Data.Size <= 0 || !Data.Data) return;
  if (Data.Size < 32) return;
  TDataReader reader(Data.Data);
  const int32_t storedVertices = reader.Int32();
  const int32_t storedTriangles = reader.Int32();
  // Negative counts are damage. Data shorter than its counts and flags ask for gives the mesh that the
  // data holds: the vertices whose positions are there, the triangles whose corners are there, and colours
  // and texture coordinates only when all of them are there (one warning says so).
  if (storedVertices < 0 || storedTriangles < 0) return;
  int64_t left = int64_t{Data.Size} - 32;
  const int32_t vertexCount = static_cast<int32_t>(std::min<int64_t>(storedVertices, left / 6));
  left -= 6 * int64_t{vertexCount};
  const int32_t triangleCount = static_cast<int32_t>(std::min<int64_t>(storedTriangles, left / 6));
  left -= 6 * int64_t{triangleCount};
  const bool colors = HasColors && left >= 4 * int64_t{vertexCount};
  if (colors) left -= 4 * int64_t{vertexCount};
  const bool texCoords = HasTexCoords && left >= 4 * int64_t{vertexCount};
  if ((vertexCount < storedVertices || triangleCount < storedTriangles || colors != (HasColors != 0) ||
       texCoords != (HasTexCoords != 0)) &&
      !WarnedShortData) {
    WarnedShortData = 1;
    std::fprintf(
        stderr,
        "PELPAK Warning: TMeshImport data of %d bytes is shorter than its %d vertices, %d triangles%s%s "
        "need: the mesh has %d vertices, %d triangles%s%s\n",
        Data.Size, storedVertices, storedTriangles, HasColors ? ", colours" : "",
        HasTexCoords ? ", texture coordinates" : "", vertexCount, triangleCount, colors ? ", colours" : "",
        texCoords ? ", texture coordinates" : "");
  }

  const TVector3 minimum = {reader.Float(), reader.Float(), reader.Float()};
  const TVector3 extent = {reader.Float(), reader.Float(), reader.Float()};
  TMesh* m = NewMesh();
  m->AllocateArrays(vertexCount, triangleCount, texCoords, colors);
  for (int32_t i = 0; i < vertexCount; ++i) {
    float* p = &m->Vertices[i].x;
    const float* lo = &minimum.x;
    const float* size = &extent.x;
    for (int axis = 0; axis < 3; ++axis) {
      const float fraction = static_cast<float>(static_cast<double>(reader.UInt16()) / 65535.0);
      p[axis] = lo[axis] + fraction * size[axis];
    }
  }
  const int32_t indexCount = 3 * triangleCount;
  for (int32_t k = 0; k < indexCount; ++k) {
    const int32_t value = reader.Int16();
    // Each corner is stored relative to the same corner of the previous triangle.
    const int32_t index = k < 3 ? value : static_cast<int32_t>(m->Indices[k - 3]) + value;
    if (index < 0 || index >= vertexCount) {
      delete m;
      return;
    }
    m->Indices[k] = static_cast<uint32_t>(index);
  }
  if (colors) {
    for (int32_t i = 0; i < vertexCount; ++i) m->Colors[i] = reader.UInt32();
  }
  if (texCoords) {
    ReadCoordinateStream(reader, vertexCount, &m->TexCoords[0].x);
    ReadCoordinateStream(reader, vertexCount, &m->TexCoords[0].y);
  }
  m->ApplyScale(Scale);
  m->ComputeNormals();
  stack->Push(m);
}

// ---- Combine and copy ----

TMesh* CombineMeshes(const TMesh* a, const TMesh* b) {
  const int32_t va = a->VertexCount, vb = b->VertexCount;
  TMesh* r = NewMesh();
  const bool texCoords = a->TexCoords && b->TexCoords;
  const bool colors = a->Colors || b->Colors;
  r->AllocateArrays(static_cast<int64_t>(va) + vb, (static_cast<int64_t>(a->IndexCount) + b->IndexCount) / 3,
                    texCoords, colors);
  std::copy_n(a->Vertices, va, r->Vertices);
  std::copy_n(b->Vertices, vb, r->Vertices + va);
  std::copy_n(a->Normals, va, r->Normals);
  std::copy_n(b->Normals, vb, r->Normals + va);
  std::copy_n(a->Indices, a->IndexCount, r->Indices);
  for (int32_t i = 0; i < b->IndexCount; ++i) r->Indices[a->IndexCount + i] = b->Indices[i] + va;
  if (colors) {
    // Vertices from a mesh without colours draw in white, as an uncoloured mesh would under a white light.
    if (a->Colors) {
      std::copy_n(a->Colors, va, r->Colors);
    } else {
      std::fill_n(r->Colors, va, 0xFFFFFFFFu);
    }
    if (b->Colors) {
      std::copy_n(b->Colors, vb, r->Colors + va);
    } else {
      std::fill_n(r->Colors + va, vb, 0xFFFFFFFFu);
    }
  }
  if (texCoords) {
    std::copy_n(a->TexCoords, va, r->TexCoords);
    std::copy_n(b->TexCoords, vb, r->TexCoords + va);
  }
  return r;
}

TMesh* CopyMesh(const TMesh* source) {
  TMesh* m = NewMesh();
  const int32_t n = source->VertexCount;
  m->AllocateArrays(n, source->IndexCount / 3, source->TexCoords != nullptr, source->Colors != nullptr);
  std::copy_n(source->Vertices, n, m->Vertices);
  std::copy_n(source->Normals, n, m->Normals);
  std::copy_n(source->Indices, m->IndexCount, m->Indices);
  if (source->TexCoords) std::copy_n(source->TexCoords, n, m->TexCoords);
  if (source->Colors) std::copy_n(source->Colors, n, m->Colors);
  return m;
}

void TMeshCombine::Produce(TContent*, TPelArrayList* stack) {
  if (!PeekMesh(stack, 0) || !PeekMesh(stack, 1)) return;
  TMesh* a = PopMesh(stack);  // the later one comes first in the result
  TMesh* b = PopMesh(stack);
  stack->Push(CombineMeshes(a, b));
  delete a;
  delete b;
}

// ---- Load ----

void TMeshLoad::DeclareProperties(TPelPropertyList* list) {
  TMeshProducer::DeclareProperties(list);
  PEL_PROPERTY(list, Mesh, ptComponentRef);
}

void TMeshLoad::Produce(TContent*, TPelArrayList* stack) {
  auto* source = dynamic_cast<TMesh*>(Mesh);
  if (!stack || !source) return;
  source->Prepare();
  TMesh* m = CopyMesh(source);
  m->ApplyScale(Scale);
  stack->Push(m);
}

// ---- Transform ----

void TMeshTransform::DeclareProperties(TPelPropertyList* list) {
  TMeshProducer::DeclareProperties(list);
  PEL_PROPERTY(list, Position, ptVector3);
  PEL_PROPERTY(list, Rotation, ptVector3);
  PEL_PROPERTY(list, Accumulate, ptBoolean);
}

void TMeshTransform::Produce(TContent*, TPelArrayList* stack) {
  TMesh* m = PopMesh(stack);
  if (!m) return;
  if (!Accumulate) {
    VertexMatrix = IdentityMatrix;
    NormalMatrix = IdentityMatrix;
  }
  // The new step acts before the kept matrix.
  VertexMatrix = MultiplyMatrix(ComposeTransform(Rotation, Scale, Position), VertexMatrix);
  NormalMatrix = MultiplyMatrix(ComposeTransform(Rotation, {1, 1, 1}, {0, 0, 0}), NormalMatrix);
  m->TransformBy(VertexMatrix, NormalMatrix);
  stack->Push(m);
}

// ---- Loop ----

namespace {

constexpr int32_t kMaxLoopRecursion = 1000;

}  // namespace

void TMeshLoop::DeclareProperties(TPelPropertyList* list) {
  TMeshProducer::DeclareProperties(list);
  PEL_PROPERTY(list, Count, ptInteger);
  PEL_PROPERTY(list, RecursionLimit, ptInteger);
  PEL_PROPERTY(list, OnEachPass, ptComponentList);
  PEL_PROPERTY(list, PassNumber, ptInteger)->MakeTransient();
  PEL_PROPERTY(list, PositionStep, ptVector3);
  PEL_PROPERTY(list, RotationStep, ptVector3);
}

void TMeshLoop::Produce(TContent* content, TPelArrayList* stack) {
  if (!stack) return;
  TMatrix4 vertexMatrix = IdentityMatrix;
  TMatrix4 normalMatrix = IdentityMatrix;
  auto* refreshed = dynamic_cast<TMesh*>(content);
  PassNumber = 0;
  for (int32_t iteration = 0; iteration < Count; ++iteration) {
    if (RecursionLimit > 0 && Count - 1 == PassNumber) {
      if (!refreshed || refreshed->RecursionDepth >= RecursionLimit) break;
      // Each level is a nested regeneration on the native stack; far below the depth that would exhaust
      // it, and far beyond any shape a project builds this way.
      if (refreshed->RecursionDepth >= kMaxLoopRecursion) {
        FatalError(
            ("A mesh loop recurses deeper than " + std::to_string(kMaxLoopRecursion) + " levels").c_str());
      }
      // The last pass embeds the whole mesh once more, built one level deeper by a copy of it.
      auto* copy = static_cast<TMesh*>(Clone(refreshed, nullptr));
      copy->RecursionDepth = refreshed->RecursionDepth + 1;
      copy->RegenerateNow();
      stack->Push(copy);
    } else {
      OnEachPass->RunList();
    }
    PassNumber += 1;
    if (TMesh* s = PopMesh(stack)) {
      s->TransformBy(vertexMatrix, normalMatrix);
      if (TMesh* below = PopMesh(stack)) {
        stack->Push(CombineMeshes(below, s));
        delete below;
        delete s;
      } else {
        stack->Push(s);
      }
    }
    // Read every pass: code in the pass list may change the steps as the loop runs.
    vertexMatrix = MultiplyMatrix(ComposeTransform(RotationStep, Scale, PositionStep), vertexMatrix);
    normalMatrix = MultiplyMatrix(ComposeTransform(RotationStep, {1, 1, 1}, {0, 0, 0}), normalMatrix);
  }
}

}  // namespace pel
