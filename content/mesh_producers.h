// The mesh producers that need nothing beyond the mesh itself: boxes, spheres, stored mesh data and copies
// of other meshes generate; noise and transforms deform the mesh on top of the producer stack; combine
// merges the two on top; the loop repeats a producer list with a growing transform and may recurse into
// the mesh being built. Each producer owns only its properties (and a transform's kept matrices).
// Main thread only.
#pragma once

#include <cstdint>

#include "content/mesh.h"
#include "render/math.h"

namespace pel {

class TMeshBox : public TMeshProducer {
 public:
  static constexpr uint8_t kClassId = 20;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  int32_t CellsX = 0;
  int32_t CellsY = 0;
  uint8_t FlatGrid = 0;
};

class TMeshSphere : public TMeshProducer {
 public:
  static constexpr uint8_t kClassId = 21;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  int32_t LatitudeSteps;
  int32_t LongitudeSteps;
};

class TMeshNoise : public TMeshProducer {
 public:
  static constexpr uint8_t kClassId = 22;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  TVector3 NoiseScale = {0, 0, 0};
  TVector3 Displacement = {0, 0, 0};
  uint8_t SymmetricX = 0;
  uint8_t SymmetricY = 0;
  uint8_t SymmetricZ = 0;
};

class TMeshImport : public TMeshProducer {
 public:
  static constexpr uint8_t kClassId = 34;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  TPelBinary Data = {0, nullptr};
  uint8_t HasColors = 0;
  uint8_t HasTexCoords = 0;
  // Run-time: short data was reported once already.
  uint8_t WarnedShortData = 0;
};

class TMeshCombine : public TMeshProducer {
 public:
  static constexpr uint8_t kClassId = 24;
  void Produce(TContent* content, TPelArrayList* stack) override;
};

class TMeshLoad : public TMeshProducer {
 public:
  static constexpr uint8_t kClassId = 25;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  TPelComponent* Mesh = nullptr;
};

class TMeshTransform : public TMeshProducer {
 public:
  static constexpr uint8_t kClassId = 26;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  TVector3 Position = {0, 0, 0};
  TVector3 Rotation = {0, 0, 0};
  uint8_t Accumulate = 0;
  // Kept between runs: with Accumulate set every run applies its step once more.
  TMatrix4 VertexMatrix = IdentityMatrix;
  TMatrix4 NormalMatrix = IdentityMatrix;
};

class TMeshLoop : public TMeshProducer {
 public:
  static constexpr uint8_t kClassId = 27;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  int32_t Count = 0;
  int32_t RecursionLimit = 0;
  TPelComponentList* OnEachPass = nullptr;
  int32_t PassNumber = 0;
  TVector3 PositionStep = {0, 0, 0};
  TVector3 RotationStep = {0, 0, 0};
};

// A new mesh holding a's vertices and triangles followed by b's. Colours when either has them (white
// where the source had none), texture coordinates only when both have them. Neither input is changed.
TMesh* CombineMeshes(const TMesh* a, const TMesh* b);

// A new mesh with the same arrays as the source.
TMesh* CopyMesh(const TMesh* source);

}  // namespace pel
