// TMesh, the content component holding one triangle mesh (positions, normals, optional colours and texture
// coordinates, 32-bit triangle indices), and TMeshProducer, the base of every mesh producer. The mesh owns
// its five arrays and its two buffer objects; producers fill the arrays, the drivers draw them.
// Main thread only (TMeshExpression lets worker threads write vertices of a mesh it holds).
#pragma once

#include <cstdint>

#include "framework/content.h"
#include "framework/types.h"
#include "render/gl_driver.h"

namespace pel {

// Drawn by the drivers through TDrawableMesh, so that they need nothing of the content subsystem.
class TMesh : public TContent, public TDrawableMesh {
 public:
  static constexpr uint8_t kClassId = 14;
  ~TMesh() override;
  void DeclareProperties(TPelPropertyList* list) override;
  void ReleaseGraphics() override;
  // Takes over the arrays of a produced TMesh and destroys it; buffers are made again on the next use.
  void AdoptProduct(TPelObject* produced) override;

  // Frees the old data and allocates new arrays, unless the mesh already has data with exactly this
  // vertex count, in which case nothing changes (not even the index count or the optional arrays).
  // Normals start as zeros, everything else uninitialised. The counts are 64-bit so that producers can
  // pass products of project values unwrapped: more vertices or indices than 32 bits hold, like memory
  // that cannot be had, end in the fatal error.
  void AllocateArrays(int64_t vertexCount, int64_t triangleCount, bool withTexCoords, bool withColors);
  // Frees all arrays and both buffer objects.
  void FreeArrays();
  // Area-weighted face normals summed at the corners, then normalised.
  void ComputeNormals();
  // Scales positions component-wise; normals are scaled the same way and renormalised.
  void ApplyScale(const TVector3& scale);
  // Positions and normals transformed as points (normals by a rotation-only matrix, not renormalised).
  void TransformBy(const TMatrix4& vertexMatrix, const TMatrix4& normalMatrix);
  // Adds colours (white) or texture coordinates (zero) when the mesh has none; the code that fills them
  // may read them first, so they start defined.
  void AddColors();
  void AddTexCoords();
  // Runs the producers now. While they run, a producer list that loads this mesh (directly or through
  // other meshes) sees its current data instead of regenerating it again.
  void RegenerateNow();
  // Regenerates when stale, then uploads into buffer objects when they are supported and wanted.
  void Prepare();
  // Prepare, then the arrays and buffers as the drivers read them.
  TMeshDrawData PrepareForDraw() override;
  bool HasData() const { return Vertices != nullptr; }

  TVector3* Vertices = nullptr;
  int32_t VertexCount = 0;
  uint32_t* Indices = nullptr;
  int32_t IndexCount = 0;
  TVector3* Normals = nullptr;
  TVector2* TexCoords = nullptr;
  uint32_t* Colors = nullptr;
  int32_t RecursionDepth = 0;
  uint8_t DrawFromMemory = 0;
  uint32_t VertexBuffer = 0;
  uint32_t IndexBuffer = 0;
  int32_t NormalsOffset = 0;
  int32_t ColorsOffset = 0;
  int32_t TexCoordsOffset = 0;

 private:
  void Upload();
  void DeleteBuffers();
  // Set while this mesh's producers run (RegenerateNow).
  bool Regenerating = false;
};

// A mesh that belongs to no list, for producers to fill and push.
TMesh* NewMesh();

class TMeshProducer : public TContentProducer {
 public:
  void DeclareProperties(TPelPropertyList* list) override;

  TVector3 Scale;
};

// The producer stack holds TPelObjects. PeekMesh returns the mesh `fromTop` places below the top (0 = the
// top) and PopMesh pops the top mesh; both return null, leaving the stack alone, when the stack is absent
// (outside a regeneration), too short, or holds something other than a mesh there.
TMesh* PeekMesh(TPelArrayList* stack, int32_t fromTop);
TMesh* PopMesh(TPelArrayList* stack);

// A flat grid of (nx + 1) x (ny + 1) cells from -0.5 to 0.5 in the z = 0 plane, with texture coordinates
// and normals (0, 0, 1). Negative cell counts count as 0. Also used by the net render command.
void BuildGrid(TMesh* mesh, int32_t nx, int32_t ny);

}  // namespace pel
