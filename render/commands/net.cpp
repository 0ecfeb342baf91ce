#include "render/commands/net.h"

#include "content/mesh.h"
#include "framework/property.h"
#include "render/gl_driver.h"
#include "render/math.h"
#include "vm/exec_env.h"
#include "vm/variables.h"

namespace pel {

TRenderNet::~TRenderNet() {
  delete Mesh;
}

void TRenderNet::DeclareProperties(TPelPropertyList* list) {
  TRenderCommand::DeclareProperties(list);
  PEL_PROPERTY(list, CellsX, ptInteger);
  PEL_PROPERTY(list, CellsY, ptInteger);
  PEL_PROPERTY(list, OnVertex, ptExpression);
  PEL_PROPERTY(list, WithVertexColors, ptBoolean);
  PEL_PROPERTY(list, Vertex, ptVector3)->MakeTransient();
  PEL_PROPERTY(list, TexCoord, ptVector3)->MakeTransient();
  PEL_PROPERTY(list, Color, ptColor)->MakeTransient();
}

TMesh* TRenderNet::ShapeMesh() {
  if (!Mesh) Mesh = NewMesh();
  BuildGrid(Mesh, CellsX, CellsY);
  // The shape changes every frame: no buffer objects.
  Mesh->DrawFromMemory = 1;
  if (WithVertexColors && !Mesh->Colors) Mesh->AddColors();
  RunVertexCode();
  Mesh->ComputeNormals();
  return Mesh;
}

// The code sees the vertex through the net's own properties and, as per-vertex code does, as its
// arguments Vertex, TexCoord and Color, which are views of the same three properties. Color carries over
// from one vertex to the next.
void TRenderNet::RunVertexCode() {
  const bool colors = WithVertexColors && Mesh->Colors;
  const bool code = OnVertex->Count > 0;
  if (!code && !colors) return;
  TDefineArray* vertexArg = code ? NewArrayValue(dtVec3, &Vertex) : nullptr;
  TDefineArray* texCoordArg = code ? NewArrayValue(dtVec2, &TexCoord) : nullptr;
  TDefineArray* colorArg = code ? NewArrayValue(dtVec4, &Color) : nullptr;
  TExecEnv env;
  for (int32_t i = 0; i < Mesh->VertexCount; ++i) {
    if (code) {
      Vertex = Mesh->Vertices[i];
      TexCoord.x = Mesh->TexCoords[i].x;
      TexCoord.y = Mesh->TexCoords[i].y;
      // Pushed afresh for every vertex, so that code which disturbs its arguments cannot shift the next run.
      InitEnv(&env);
      PushPointer(&env, vertexArg);
      PushPointer(&env, texCoordArg);
      PushPointer(&env, colorArg);
      RunCode(OnVertex, &env);
      Mesh->TexCoords[i] = {TexCoord.x, TexCoord.y};
      Mesh->Vertices[i] = Vertex;
    }
    if (colors) Mesh->Colors[i] = PackColor(Color);
  }
}

void TRenderNet::Execute() {
  TGLDriverBase* driver = DriverOf(this);
  if (!driver) return;
  driver->RenderMesh(ShapeMesh());
}

}  // namespace pel
