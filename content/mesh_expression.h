// TMeshExpression, the producer that runs a script once per vertex of the mesh on top of the producer
// stack, with the vertex's position, normal, colour and texture coordinates as its four array arguments.
// The vertices are split into chunks that run on the task pool's workers and on the calling thread, each
// chunk with its own environment and argument arrays over disjoint vertices. Produce: main thread only.
#pragma once

#include <cstdint>

#include "content/mesh.h"

namespace pel {

class TTasks;

class TMeshExpression : public TMeshProducer {
 public:
  static constexpr uint8_t kClassId = 23;
  void DeclareProperties(TPelPropertyList* list) override;
  void Produce(TContent* content, TPelArrayList* stack) override;

  TPelComponentList* Expression = nullptr;
  uint8_t RecomputeNormals;
  uint8_t UseColors = 0;
  uint8_t UseTexCoords = 0;
};

// Runs `code` for every vertex of `mesh` in chunks on `tasks`. With useColors the mesh must have colours
// and with useTexCoords texture coordinates. Called from the thread that owns `tasks` batches.
void RunVertexExpression(TMesh* mesh, TPelComponentList* code, bool useColors, bool useTexCoords,
                         TTasks* tasks);

}  // namespace pel
