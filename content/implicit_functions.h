// The implicit-function components: a scalar field over space, negative inside a shape and positive
// outside, built as a tree of primitives (sphere, torus, rounded cube), script-defined fields, smooth
// boolean combinations of two functions and space warps of one. Each function is placed in the world by
// its own position, rotation and scale. PrepareFunction runs on the main thread; Evaluate and
// EvaluateAt may run on several threads at once as long as no two threads share a TImplicitExpression.
#pragma once

#include <cstdint>

#include "framework/component.h"
#include "framework/types.h"
#include "render/math.h"

namespace pel {

class TImplicitFunction : public TPelComponent {
 public:
  void DeclareProperties(TPelPropertyList* list) override;
  // The field in the function's local space.
  virtual float Evaluate(float x, float y, float z) = 0;
  // The same for n <= kImplicitBatch points at once, with the same values; the base calls Evaluate.
  virtual void EvaluateMany(const float* x, const float* y, const float* z, float* out, int n);
  // Computes InverseMatrix from the placement; the combining classes prepare their children too.
  virtual void PrepareFunction();
  // True when evaluating runs script code, so that one tree must not be evaluated on two threads.
  virtual bool RunsScript() { return false; }

  TVector3 Position = {0, 0, 0};
  TVector3 Scale;
  TVector3 Rotation = {0, 0, 0};
  TMatrix4 InverseMatrix = {};
};

// The most points one EvaluateMany call takes.
constexpr int kImplicitBatch = 64;

// f.Evaluate of the world point (x, y, z) taken into f's local space; 1 (outside) when f is null, so a
// missing child reads as empty space.
inline float EvaluateAt(TImplicitFunction* f, float x, float y, float z) {
  if (!f) return 1.0f;
  const TVector3 p = TransformPoint({x, y, z}, f->InverseMatrix);
  return f->Evaluate(p.x, p.y, p.z);
}
// EvaluateAt for n <= kImplicitBatch points, through EvaluateMany: the same values, fewer calls.
void EvaluateManyAt(TImplicitFunction* f, const float* x, const float* y, const float* z, float* out, int n);

class TImplicitPrimitive : public TImplicitFunction {
 public:
  static constexpr uint8_t kClassId = 30;
  enum Kind : uint8_t { kSphere = 0, kTorus = 1, kRoundedCube = 2 };
  void DeclareProperties(TPelPropertyList* list) override;
  float Evaluate(float x, float y, float z) override;
  void EvaluateMany(const float* x, const float* y, const float* z, float* out, int n) override;

  uint8_t PrimitiveKind = 0;
  float TorusRadius = 0;
  float TubeRadius = 0;
};

// Runs its code for every point; the code reads the point from the component's own X, Y and Z.
class TImplicitExpression : public TImplicitFunction {
 public:
  static constexpr uint8_t kClassId = 31;
  void DeclareProperties(TPelPropertyList* list) override;
  float Evaluate(float x, float y, float z) override;
  bool RunsScript() override { return true; }

  TPelComponentList* Expression = nullptr;
  float X = 0;
  float Y = 0;
  float Z = 0;
};

class TImplicitCombine : public TImplicitFunction {
 public:
  static constexpr uint8_t kClassId = 32;
  enum Kind : uint8_t { kUnion = 0, kIntersection = 1, kDifference = 2 };
  void DeclareProperties(TPelPropertyList* list) override;
  float Evaluate(float x, float y, float z) override;
  void EvaluateMany(const float* x, const float* y, const float* z, float* out, int n) override;
  void PrepareFunction() override;
  bool RunsScript() override;

  uint8_t CombineKind = 0;
  float Blending = 0;
  TPelComponentList* Children = nullptr;
};

class TImplicitWarp : public TImplicitFunction {
 public:
  static constexpr uint8_t kClassId = 33;
  enum Kind : uint8_t { kTwist = 0, kBend = 1, kTaper = 2 };
  void DeclareProperties(TPelPropertyList* list) override;
  float Evaluate(float x, float y, float z) override;
  void EvaluateMany(const float* x, const float* y, const float* z, float* out, int n) override;
  void PrepareFunction() override;
  bool RunsScript() override;

  uint8_t WarpKind = 0;
  TPelComponentList* Children = nullptr;
  float Amount = 0;
};

// The amount by which a blended union lowers min(a, b) where the two fields are within k / 4 of each
// other (at most k / 16, where they are equal); 0 elsewhere and for k = 0.
float ImplicitBlend(float d, float k);

// Entry `index` of a function list when it is a function, else null.
TImplicitFunction* FunctionAt(const TPelComponentList* list, int32_t index);

}  // namespace pel
