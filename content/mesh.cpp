/*
 * Keeps triangle arrays in memory, copies them into OpenGL buffers for drawing and helps producers
 * fill them. A draw goes through PrepareForDraw to Prepare, which first regenerates an empty or
 * stale mesh and then uploads it. Two markers steer this: a null Vertices means there is no data,
 * and a VertexBuffer of 0 means nothing is uploaded. AdoptProduct moves a produced mesh's arrays
 * into the mesh that keeps them and clears the old buffers, so the next Prepare uploads the new
 * data.
 */
#include "content/mesh.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "framework/fatal.h"
#include "framework/registry.h"
#include "platform/gl_api.h"
#include "render/math.h"

namespace pel {

namespace {

TVector3 Cross(const TVector3& a, const TVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool BufferObjectsSupported() {
  return glCaps.HasBufferObjects;
}

[[noreturn]] void MeshTooLarge() {
  FatalError("Out of memory for a mesh");
}

// A mesh array of `count` entries; value-initialised (zeros) when asked.
template <class T>
T* NewArray(int64_t count, bool zeroed) {
  const auto n = static_cast<size_t>(count);
  // The nothrow form returns null on failure, which leads to the fatal error instead of an
  // exception. A count of 0 still gives a non-null pointer, so a mesh with no vertices can have
  // data in the sense of HasData.
  T* array = zeroed ? new (std::nothrow) T[n]() : new (std::nothrow) T[n];
  if (!array) MeshTooLarge();
  return array;
}

}  // namespace

// ---- TMesh ----

TMesh::~TMesh() {
  FreeArrays();
}

void TMesh::DeclareProperties(TPelPropertyList* list) {
  TContent::DeclareProperties(list);
  PEL_PROPERTY(list, RecursionDepth, ptInteger)->MakeTransient();
}

void TMesh::DeleteBuffers() {
  // Upload creates both names together, so testing one is enough. Setting them to 0 afterwards
  // lets Prepare upload again.
  if (!BufferObjectsSupported() || VertexBuffer == 0) return;
  GLuint names[2] = {VertexBuffer, IndexBuffer};
  gl.DeleteBuffers(2, names);
  VertexBuffer = 0;
  IndexBuffer = 0;
}

void TMesh::ReleaseGraphics() {
  // The arrays are left alone here, so a later Prepare can fill new buffers from them.
  DeleteBuffers();
  TContent::ReleaseGraphics();
}

void TMesh::FreeArrays() {
  delete[] Vertices;
  delete[] Normals;
  delete[] Indices;
  delete[] TexCoords;
  delete[] Colors;
  // Null pointers make HasData false and let FreeArrays run again without effect, as it does when
  // the destructor follows an earlier call.
  Vertices = nullptr;
  Normals = nullptr;
  Indices = nullptr;
  TexCoords = nullptr;
  Colors = nullptr;
  VertexCount = 0;
  IndexCount = 0;
  DeleteBuffers();
}

void TMesh::AllocateArrays(int64_t vertexCount, int64_t triangleCount, bool withTexCoords, bool withColors) {
  // Index count and optional arrays are not compared, so a caller that may reuse a mesh has to
  // check them itself, as BuildGrid does.
  if (HasData() && vertexCount == VertexCount) return;
  FreeArrays();
  // Producers compute counts from project values; a negative count would be an enormous allocation.
  if (vertexCount < 0) vertexCount = 0;
  if (triangleCount < 0) triangleCount = 0;
  // Each triangle takes three indices, so the limit is 715827882 triangles, or 2147483646 indices.
  // Checking before the casts keeps both 32-bit counts from wrapping.
  if (vertexCount > INT32_MAX || triangleCount > INT32_MAX / 3) MeshTooLarge();
  VertexCount = static_cast<int32_t>(vertexCount);
  IndexCount = static_cast<int32_t>(3 * triangleCount);
  Vertices = NewArray<TVector3>(VertexCount, false);
  Normals = NewArray<TVector3>(VertexCount, true);
  Indices = NewArray<uint32_t>(IndexCount, false);
  if (withTexCoords) TexCoords = NewArray<TVector2>(VertexCount, false);
  if (withColors) Colors = NewArray<uint32_t>(VertexCount, false);
  // A producer that wants its mesh drawn from memory has to set this after allocating.
  DrawFromMemory = 0;
}

void TMesh::AddColors() {
  // Colours that already exist are kept, so repeated calls do no harm to them.
  if (Colors || !HasData()) return;
  Colors = NewArray<uint32_t>(VertexCount, false);
  for (int32_t i = 0; i < VertexCount; ++i) Colors[i] = 0xFFFFFFFFu;
}

void TMesh::AddTexCoords() {
  if (TexCoords || !HasData()) return;
  TexCoords = NewArray<TVector2>(VertexCount, true);
}

void TMesh::ComputeNormals() {
  if (!Normals) return;
  for (int32_t i = 0; i < VertexCount; ++i) Normals[i] = {0, 0, 0};
  const int32_t triangles = IndexCount / 3;
  for (int32_t t = 0; t < triangles; ++t) {
    // The indices are used unchecked and must be below VertexCount.
    const uint32_t ia = Indices[3 * t], ib = Indices[3 * t + 1], ic = Indices[3 * t + 2];
    const TVector3& a = Vertices[ia];
    const TVector3& b = Vertices[ib];
    const TVector3& c = Vertices[ic];
    // Not normalised: larger faces weigh more in the corner normals.
    const TVector3 face = Cross(SubtractVector3(b, a), SubtractVector3(c, b));
    // The cross product is twice the triangle's area long and points to the side from which the
    // corners run counter-clockwise: (0,0,0), (1,0,0), (0,1,0) add (0, 0, 1). Faces that share a
    // vertex index are smoothed together, while duplicated vertices keep separate normals.
    Normals[ia] = AddVector3(Normals[ia], face);
    Normals[ib] = AddVector3(Normals[ib], face);
    Normals[ic] = AddVector3(Normals[ic], face);
  }
  for (int32_t i = 0; i < VertexCount; ++i) NormalizeVector3(Normals[i]);
}

void TMesh::ApplyScale(const TVector3& scale) {
  if (IsUnitScale(scale)) return;
  for (int32_t i = 0; i < VertexCount; ++i) MultiplyVector3(Vertices[i], scale);
  if (!Normals) return;
  for (int32_t i = 0; i < VertexCount; ++i) {
    MultiplyVector3(Normals[i], scale);
    NormalizeVector3(Normals[i]);
  }
}

void TMesh::TransformBy(const TMatrix4& vertexMatrix, const TMatrix4& normalMatrix) {
  for (int32_t i = 0; i < VertexCount; ++i) Vertices[i] = TransformPoint(Vertices[i], vertexMatrix);
  if (!Normals) return;
  // TransformPoint adds the matrix's translation too, so a normalMatrix that had one would shift
  // the directions.
  for (int32_t i = 0; i < VertexCount; ++i) Normals[i] = TransformPoint(Normals[i], normalMatrix);
}

void TMesh::AdoptProduct(TPelObject* produced) {
  auto* source = dynamic_cast<TMesh*>(produced);
  if (!source) {
    // Another family's product (a producer out of place): the mesh keeps what it had.
    delete produced;
    return;
  }
  // Also deletes this mesh's buffers, which still hold the old shape. `produced` must be another
  // object than this mesh, since it is destroyed below.
  FreeArrays();
  Vertices = source->Vertices;
  Normals = source->Normals;
  Indices = source->Indices;
  TexCoords = source->TexCoords;
  Colors = source->Colors;
  VertexCount = source->VertexCount;
  IndexCount = source->IndexCount;
  DrawFromMemory = source->DrawFromMemory;
  // The source's destructor frees whatever it still points to, so without these resets the adopted
  // arrays would be deleted with it.
  source->Vertices = nullptr;
  source->Normals = nullptr;
  source->Indices = nullptr;
  source->TexCoords = nullptr;
  source->Colors = nullptr;
  source->VertexCount = 0;
  source->IndexCount = 0;
  delete source;
}

void TMesh::RegenerateNow() {
  // Stops loops between meshes: if A loads B and B loads A, the inner request for A returns here
  // and B works with A's present data.
  if (Regenerating) return;
  Regenerating = true;
  Regenerate(this);
  Regenerating = false;
}

void TMesh::Prepare() {
  if (!HasData() || NeedsRegenerate()) RegenerateNow();
  // Has to follow the regeneration, which can replace the arrays. HasData is tested again because
  // the producers may have left no mesh. A nonzero VertexBuffer counts as current, whatever has
  // been written to the arrays since.
  if (BufferObjectsSupported() && !DrawFromMemory && VertexBuffer == 0 && HasData()) Upload();
}

TMeshDrawData TMesh::PrepareForDraw() {
  // Comes before the copying because it can replace the arrays, the buffers and the offsets. The
  // pointers handed out still belong to the mesh and go stale at the next FreeArrays.
  Prepare();
  TMeshDrawData data;
  data.Vertices = Vertices;
  data.Normals = Normals;
  data.TexCoords = TexCoords;
  data.Colors = Colors;
  data.Indices = Indices;
  data.VertexCount = VertexCount;
  data.IndexCount = IndexCount;
  data.DrawFromMemory = DrawFromMemory != 0;
  data.VertexBuffer = VertexBuffer;
  data.IndexBuffer = IndexBuffer;
  data.NormalsOffset = NormalsOffset;
  data.ColorsOffset = ColorsOffset;
  data.TexCoordsOffset = TexCoordsOffset;
  return data;
}

void TMesh::Upload() {
  GLuint names[2] = {0, 0};
  gl.GenBuffers(2, names);
  VertexBuffer = names[0];
  IndexBuffer = names[1];

  // The vertex buffer holds whole arrays one after another: 12 bytes per position, 12 per normal,
  // 4 per colour and 8 per texture coordinate. For 100 vertices with everything present, normals
  // start at 1200, colours at 2400 and texture coordinates at 2800, 3600 bytes in all.
  const GLsizeiptr n = VertexCount;
  const GLsizeiptr colorBytes = Colors ? 4 * n : 0;
  const GLsizeiptr texBytes = TexCoords ? 8 * n : 0;
  gl.BindBuffer(GL_ARRAY_BUFFER, VertexBuffer);
  // The null pointer only reserves the storage; the calls below fill it part by part.
  gl.BufferData(GL_ARRAY_BUFFER, 24 * n + colorBytes + texBytes, nullptr, GL_STATIC_DRAW);
  gl.BufferSubData(GL_ARRAY_BUFFER, 0, 12 * n, Vertices);
  NormalsOffset = static_cast<int32_t>(12 * n);
  gl.BufferSubData(GL_ARRAY_BUFFER, NormalsOffset, 12 * n, Normals);
  ColorsOffset = static_cast<int32_t>(24 * n);
  if (colorBytes > 0) gl.BufferSubData(GL_ARRAY_BUFFER, ColorsOffset, colorBytes, Colors);
  // Without colours this equals ColorsOffset, so the offsets alone do not tell which optional
  // arrays exist.
  TexCoordsOffset = static_cast<int32_t>(24 * n + colorBytes);
  if (texBytes > 0) gl.BufferSubData(GL_ARRAY_BUFFER, TexCoordsOffset, texBytes, TexCoords);

  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, IndexBuffer);
  gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, 4 * static_cast<GLsizeiptr>(IndexCount), Indices, GL_STATIC_DRAW);
  // Left bound, the buffers would turn the client-array pointers of the next memory draw into offsets.
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

TMesh* NewMesh() {
  return CreateComponent<TMesh>(nullptr);
}

// ---- TMeshProducer ----

void TMeshProducer::DeclareProperties(TPelPropertyList* list) {
  TContentProducer::DeclareProperties(list);
  PEL_PROPERTY(list, Scale, ptVector3)->SetDefaultVector(1, 1, 1);
}

TMesh* PeekMesh(TPelArrayList* stack, int32_t fromTop) {
  if (!stack || fromTop < 0 || fromTop >= stack->Count) return nullptr;
  // Counts from the end: in a stack of 3, fromTop = 0 reads item 2. The dynamic_cast turns any
  // other kind of object into null.
  return dynamic_cast<TMesh*>(static_cast<TPelObject*>(stack->GetItem(stack->Count - 1 - fromTop)));
}

TMesh* PopMesh(TPelArrayList* stack) {
  TMesh* mesh = PeekMesh(stack, 0);
  // The type is checked before popping, so an object that is not a mesh stays on the stack.
  if (mesh) stack->Pop();
  return mesh;
}

// ---- BuildGrid ----

void BuildGrid(TMesh* mesh, int32_t nx, int32_t ny) {
  // A negative count would make the vertex and triangle counts disagree with the rows written below.
  if (nx < 0) nx = 0;
  if (ny < 0) ny = 0;
  // In 64 bits: the allocation ends in the fatal error for counts no mesh can hold, so that the 32-bit
  // arithmetic below never wraps.
  const int64_t vertices = (static_cast<int64_t>(nx) + 2) * (static_cast<int64_t>(ny) + 2);
  // nx and ny count the lines between the edges, so there is one more cell and two more vertices
  // each way. nx = 1, ny = 0 gives 3 x 2 = 6 vertices and 2 * 2 * 1 = 4 triangles.
  const int64_t triangles = 2 * (static_cast<int64_t>(nx) + 1) * (static_cast<int64_t>(ny) + 1);
  mesh->AllocateArrays(vertices, triangles, true, false);
  // A reused mesh keeps its arrays when only the vertex count matches; another grid of the same vertex
  // count may need more triangles, and the rows below always write texture coordinates.
  if (mesh->IndexCount != 3 * triangles || !mesh->TexCoords) {
    // The arrays must go first: with the vertex count unchanged, AllocateArrays would return early
    // again.
    mesh->FreeArrays();
    mesh->AllocateArrays(vertices, triangles, true, false);
  }
  const int32_t columns = nx + 2;
  // For nx = 1 the step is 0.5, giving x = -0.5, 0, 0.5 and texture u = 0, 0.5, 1. Positions are
  // summed step by step, so the last column can miss 0.5 by a rounding error.
  const float stepX = static_cast<float>(1.0 / (nx + 1));
  const float stepY = static_cast<float>(1.0 / (ny + 1));
  TVector3* v = mesh->Vertices;
  TVector2* t = mesh->TexCoords;
  float y = -0.5f;
  for (int32_t r = 0; r <= ny + 1; ++r) {
    float x = -0.5f;
    for (int32_t c = 0; c <= nx + 1; ++c) {
      *v++ = {x, y, 0};
      *t++ = {x + 0.5f, 1 - (0.5f - y)};
      x += stepX;
    }
    y += stepY;
  }
  uint32_t* index = mesh->Indices;
  for (int32_t r = 0; r <= ny; ++r) {
    for (int32_t c = 0; c <= nx; ++c) {
      // b is the cell's corner with the lowest x and y, and b + w lies one row up. With 3 columns
      // the first cell gives 0, 1, 3 and 1, 4, 3; both run counter-clockwise seen from +z, which
      // makes the normals point that way.
      const uint32_t b = static_cast<uint32_t>(r * columns + c);
      const uint32_t w = static_cast<uint32_t>(columns);
      *index++ = b;
      *index++ = b + 1;
      *index++ = b + w;
      *index++ = b + 1;
      *index++ = b + w + 1;
      *index++ = b + w;
    }
  }
  // Runs last because it reads both the positions and the indices written above.
  mesh->ComputeNormals();
}

}  // namespace pel
