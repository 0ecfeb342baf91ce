// TRenderNet, a render command that draws a flat grid mesh whose vertices a script may move, recolour and
// re-map every frame: the grid is rebuilt, the per-vertex code runs over it and the mesh is drawn from
// memory. The net owns its mesh. Main thread only.
#pragma once

#include <cstdint>

#include "framework/types.h"
#include "render/commands/render_commands.h"

namespace pel {

class TMesh;

class TRenderNet : public TRenderCommand {
 public:
  static constexpr uint8_t kClassId = 50;

  ~TRenderNet() override;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  // Rebuilds the grid and runs OnVertex over it; the mesh as it will be drawn.
  TMesh* ShapeMesh();

  int32_t CellsX = 0;
  int32_t CellsY = 0;
  TPelComponentList* OnVertex = nullptr;
  uint8_t WithVertexColors = 0;
  // Not stored: the vertex being visited, for OnVertex (also handed to it as Vertex, TexCoord, Color).
  TVector3 Vertex = {0, 0, 0};
  TVector3 TexCoord = {0, 0, 0};
  TColorRGBA Color = {0, 0, 0, 0};

 private:
  void RunVertexCode();

  TMesh* Mesh = nullptr;
};

}  // namespace pel
