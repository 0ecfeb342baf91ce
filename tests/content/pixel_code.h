// Builds small per-pixel code lists for the bitmap-expression tests and benchmark, instruction by
// instruction, as the authoring tool would compile them.
#pragma once

#include "framework/registry.h"
#include "vm/builtins.h"
#include "vm/instructions.h"

namespace pel {

// Per-pixel code over the three arguments below the frame: X at slot -5, Y at -4, Pixel at -3.
class TPixelCode {
 public:
  enum Argument { kX = -5, kY = -4, kPixel = -3 };
  explicit TPixelCode(TPelComponentList* code, int32_t locals = 0) : code_(code) {
    CreateComponent<TExpStackFrame>(code_)->LocalCount = locals;
  }
  void Local(int32_t slot, TAccessMode mode) {
    auto* local = CreateComponent<TExpAccessLocal>(code_);
    local->Mode = mode;
    local->SlotIndex = slot;
  }
  // Pushes the address of Pixel[index].
  void PixelAddress(int32_t index) {
    CreateComponent<TExpConstantInt>(code_)->Value = index;
    Local(kPixel, amLoad);
    CreateComponent<TExpArrayGetElement>(code_);
  }
  void Constant(float value) { CreateComponent<TExpConstantFloat>(code_)->Value = value; }
  void Op(TFloatOperator op) { CreateComponent<TExpOpBinaryFloat>(code_)->Operator = op; }
  void Call(TFunctionKind kind) { CreateComponent<TExpFuncCall>(code_)->FunctionKind = kind; }
  void Store() { CreateComponent<TExpAssign4>(code_); }
  void End() { CreateComponent<TExpReturn>(code_)->DropFrame = 255; }

 private:
  TPelComponentList* code_;
};

// Pixel.r := X; Pixel.g := Y; Pixel.a := 1 (blue is left as it was).
inline void WriteGradientCode(TPelComponentList* list) {
  TPixelCode code(list);
  code.PixelAddress(0);
  code.Local(TPixelCode::kX, amLoad);
  code.Store();
  code.PixelAddress(1);
  code.Local(TPixelCode::kY, amLoad);
  code.Store();
  code.PixelAddress(3);
  code.Constant(1);
  code.Store();
  code.End();
}

// v := 0.5 + 0.5 * sin(X * 0.05 * (w - 1)) * cos(Y * 0.03 * (h - 1)), the waves of the pixel column and
// row; Pixel.r, g, b := v; Pixel.a := 1.
inline void WriteWavesCode(TPelComponentList* list, int32_t width, int32_t height) {
  TPixelCode code(list, 1);
  constexpr int32_t kValue = 0;  // the one local
  code.Local(kValue, amAddress);
  code.Local(TPixelCode::kX, amLoad);
  code.Constant(0.05f * static_cast<float>(width - 1));
  code.Op(opFloatMul);
  code.Call(kFnSin);
  code.Local(TPixelCode::kY, amLoad);
  code.Constant(0.03f * static_cast<float>(height - 1));
  code.Op(opFloatMul);
  code.Call(kFnCos);
  code.Op(opFloatMul);
  code.Constant(0.5f);
  code.Op(opFloatMul);
  code.Constant(0.5f);
  code.Op(opFloatAdd);
  code.Store();
  for (int32_t channel = 0; channel < 3; ++channel) {
    code.PixelAddress(channel);
    code.Local(kValue, amLoad);
    code.Store();
  }
  code.PixelAddress(3);
  code.Constant(1);
  code.Store();
  code.End();
}

}  // namespace pel
