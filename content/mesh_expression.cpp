#include "content/mesh_expression.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/tasks.h"
#include "render/math.h"
#include "vm/exec_env.h"
#include "vm/variables.h"

namespace pel {

namespace {

// One band of vertices with the four argument arrays its task pushes: Vertex, Normal, Color, TexCoord.
struct TVertexChunk {
  TMesh* Mesh;
  TPelComponentList* Code;
  int32_t First;
  int32_t Count;
  bool UseColors;
  bool UseTexCoords;
  TDefineArray* Vertex;
  TDefineArray* Normal;
  TDefineArray* Color;
  TDefineArray* TexCoord;
  float* ColorStorage;
};

void RunChunk(TVertexChunk& chunk) {
  TMesh* mesh = chunk.Mesh;
  TExecEnv env;
  for (int32_t i = chunk.First; i < chunk.First + chunk.Count; ++i) {
    // Vertex and Normal are views of the mesh's own memory, so the code writes the mesh directly.
    chunk.Vertex->SetExternalStorage(&mesh->Vertices[i]);
    chunk.Normal->SetExternalStorage(&mesh->Normals[i]);
    if (chunk.UseTexCoords) chunk.TexCoord->SetExternalStorage(&mesh->TexCoords[i]);
    if (chunk.UseColors) {
      const TColorRGBA color = UnpackColor(mesh->Colors[i]);
      std::memcpy(chunk.ColorStorage, &color, sizeof color);
    }
    // Pushed afresh for every vertex, so that code which disturbs its arguments cannot shift the next run.
    InitEnv(&env);
    PushPointer(&env, chunk.Vertex);
    PushPointer(&env, chunk.Normal);
    PushPointer(&env, chunk.Color);
    PushPointer(&env, chunk.TexCoord);
    RunCode(chunk.Code, &env);
    if (chunk.UseColors) {
      TColorRGBA color;
      std::memcpy(&color, chunk.ColorStorage, sizeof color);
      mesh->Colors[i] = PackColor(color);
    }
  }
}

}  // namespace

void RunVertexExpression(TMesh* mesh, TPelComponentList* code, bool useColors, bool useTexCoords,
                         TTasks* tasks) {
  const int32_t vertexCount = mesh->VertexCount;
  if (!code || code->Count == 0 || vertexCount <= 0) return;
  // Several chunks per processor, taken by whichever thread is free, so that a processor slowed by other
  // work does not hold the whole batch back; no chunk for fewer than 512 vertices' worth of work.
  constexpr int32_t kChunksPerProcessor = 8;
  const int32_t chunks = MinInt(vertexCount / 512 + 1, tasks->ProcessorCount * kChunksPerProcessor);
  const int32_t perChunk =
      static_cast<int32_t>(std::nearbyint(static_cast<double>(vertexCount) / chunks + 0.5));

  // The argument arrays are made here, on the calling thread: creating components is not thread-safe.
  std::vector<TVertexChunk> work(static_cast<size_t>(chunks));
  int32_t first = 0;
  for (TVertexChunk& chunk : work) {
    chunk.Mesh = mesh;
    chunk.Code = code;
    chunk.First = first;
    chunk.Count = MaxInt(0, MinInt(perChunk, vertexCount - first));
    first += chunk.Count;
    chunk.UseColors = useColors && mesh->Colors;
    chunk.UseTexCoords = useTexCoords && mesh->TexCoords;
    chunk.Vertex = NewArrayValue(dtVec3);
    chunk.Normal = NewArrayValue(dtVec3);
    chunk.Color = NewArrayValue(dtVec4);
    chunk.TexCoord = NewArrayValue(dtVec2);
    chunk.ColorStorage = reinterpret_cast<float*>(chunk.Color->GetStorage());
    // Without UseTexCoords the code must not use TexCoord; it keeps storage of its own so that a stray
    // access touches no vertex.
    chunk.TexCoord->GetStorage();
  }
  auto run = [](TVertexChunk& chunk) { RunChunk(chunk); };
  tasks->RunItems(work.data(), chunks, run);
}

void TMeshExpression::DeclareProperties(TPelPropertyList* list) {
  TMeshProducer::DeclareProperties(list);
  PEL_PROPERTY(list, Expression, ptExpression);
  PEL_PROPERTY(list, RecomputeNormals, ptBoolean)->SetDefaultBool(true);
  PEL_PROPERTY(list, UseColors, ptBoolean);
  PEL_PROPERTY(list, UseTexCoords, ptBoolean);
}

void TMeshExpression::Produce(TContent*, TPelArrayList* stack) {
  TMesh* m = PopMesh(stack);
  if (!m) return;
  if (UseColors) m->AddColors();
  if (UseTexCoords) m->AddTexCoords();
  RunVertexExpression(m, Expression, UseColors != 0, UseTexCoords != 0, GetTasks());
  m->ApplyScale(Scale);
  if (RecomputeNormals) m->ComputeNormals();
  stack->Push(m);
}

}  // namespace pel
