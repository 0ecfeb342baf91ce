// Builds small per-vertex code lists for the mesh-expression tests and benchmark, instruction by
// instruction, as the authoring tool would compile them.
#pragma once

#include "framework/registry.h"
#include "vm/instructions.h"

namespace pel {

// Builds vertex code over the four arguments, which sit below the frame at slots -6 (Vertex), -5
// (Normal), -4 (Color) and -3 (TexCoord).
class TVertexCode {
 public:
  enum Argument { kVertex = -6, kNormal = -5, kColor = -4, kTexCoord = -3 };
  explicit TVertexCode(TPelComponentList* code) : code_(code) { CreateComponent<TExpStackFrame>(code_); }
  // Pushes the address of element `index` of an argument.
  void Address(Argument argument, int32_t index) {
    CreateComponent<TExpConstantInt>(code_)->Value = index;
    auto* local = CreateComponent<TExpAccessLocal>(code_);
    local->Mode = amLoad;
    local->SlotIndex = argument;
    CreateComponent<TExpArrayGetElement>(code_);
  }
  void Load(Argument argument, int32_t index) {
    Address(argument, index);
    CreateComponent<TExpMisc>(code_)->Operation = moLoad32;
  }
  void Constant(float value) { CreateComponent<TExpConstantFloat>(code_)->Value = value; }
  void Op(TFloatOperator op) { CreateComponent<TExpOpBinaryFloat>(code_)->Operator = op; }
  void Store() { CreateComponent<TExpAssign4>(code_); }
  void End() { CreateComponent<TExpReturn>(code_)->DropFrame = 255; }

 private:
  TPelComponentList* code_;
};

// Vertex.x := Vertex.x * 2 + Normal.y; Color.r := Vertex.z * 0.5 + 0.5; TexCoord.u := Vertex.y.
inline void WriteDeformCode(TPelComponentList* list) {
  TVertexCode code(list);
  code.Address(TVertexCode::kVertex, 0);
  code.Load(TVertexCode::kVertex, 0);
  code.Constant(2);
  code.Op(opFloatMul);
  code.Load(TVertexCode::kNormal, 1);
  code.Op(opFloatAdd);
  code.Store();
  code.Address(TVertexCode::kColor, 0);
  code.Load(TVertexCode::kVertex, 2);
  code.Constant(0.5f);
  code.Op(opFloatMul);
  code.Constant(0.5f);
  code.Op(opFloatAdd);
  code.Store();
  code.Address(TVertexCode::kTexCoord, 0);
  code.Load(TVertexCode::kVertex, 1);
  code.Store();
  code.End();
}

}  // namespace pel
