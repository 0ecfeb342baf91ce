// TMeshImplicit, the mesh producer that polygonizes the zero level of an implicit function (the first
// entry of its Functions list) into a new mesh. A field that runs script code is copied once per extra
// processor for the run, so that every thread evaluates a tree of its own. Produce: main thread only.
#pragma once

#include <cstdint>

#include "content/mesh.h"

namespace pel {

class TImplicitFunction;
class TTasks;
struct TPolygonizerSettings;

class TMeshImplicit : public TMeshProducer {
 public:
  static constexpr uint8_t kClassId = 29;
  void DeclareProperties(TPelPropertyList* list) override;
  // Pushes one new mesh, empty when there is no surface to be found. Scale is not applied.
  void Produce(TContent* content, TPelArrayList* stack) override;

  TPelComponentList* Functions = nullptr;
  float CellSize;
  int32_t Bounds;
  uint8_t AllCubes = 0;
};

// Prepares the field and polygonizes its surface round the origin into `mesh` on `tasks`, with a copy of
// the field per processor when it runs script code. The seed of the shared random generator is the
// caller's choice.
void PolygonizeFunction(TImplicitFunction* field, const TPolygonizerSettings& settings, TTasks* tasks,
                        TMesh* mesh);

}  // namespace pel
