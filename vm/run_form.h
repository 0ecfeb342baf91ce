// Internal to the VM: the records of the pre-decoded run form, the numbering of their handlers and the
// form of one code list. Shared by the interpreter (compiled.cpp) and the decoder that builds forms
// (run_form.cpp); nothing outside vm/ includes it.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/exec_env.h"

namespace pel::runform {

class TRunForm;

struct TOp {
  const void* Handler;
  int32_t A;      // first local slot, entry index, local count, global offset or the record's own index
  int32_t B;      // second local slot or argument count
  int32_t D;      // destination local slot of the fused stores, or the offset of a fused property access
  uint8_t Code;   // operator, condition or return flags
  uint8_t Span;   // instructions this record covers
  uint8_t Free;   // runs the same wherever it sits (explicit targets): a jump to it may run a copy
  int32_t E;      // third local slot of the chained forms, or the entries of a switch table
  TStackSlot K;   // constant, component, library, user class or switch table
  TStackSlot K2;  // third constant of the chained forms
  TOp* Target;    // branch taken
  TOp* Next;      // branch not taken
  void* Aux;      // TExpLoadPropOffset of the fused property access
  TExpBase* Instr;
  TPelComponent** Entry;
  TRunForm* Form;
};

// Handlers that are not operator forms.
#define PEL_FIXED_HANDLERS(X)                                                                                \
  X(Fallback)                                                                                                \
  X(EndOfCode)                                                                                               \
  X(BadTarget)                                                                                               \
  X(NotInstruction)                                                                                          \
  X(Push32)                                                                                                  \
  X(LocalLoad)                                                                                               \
  X(LocalStore) X(LocalAddr) X(GlobalLoad) X(GlobalStore) X(GlobalAddr) X(StackFrame) X(Call) X(Return)      \
      X(Jump) X(JumpText) X(JumpRef) X(Drop2) X(Switch) X(Drop) X(Dup32) X(Load32) X(LoadByte) X(Load64)     \
          X(PushNull) X(Nop) X(Not) X(IsZero) X(FloatToInt) X(IntToFloat) X(Assign4) X(Assign1) X(AssignPtr) \
              X(LoadComponent) X(LoadPropOffset) X(AddToPointer) X(PropAddr) X(PropLoad32) X(LocalMove)      \
                  X(LocalSetK) X(FOpAssign4) X(NewInstance) X(VirtualCall) X(CallSelf) X(CallFrame)          \
                      X(CallArgFrame) X(ReturnValueDrop) X(MathF) X(MathFI) X(MathFF) X(MathFFF) X(Abs)      \
                          X(Clamp) X(TextInt) X(TextFind) X(IntText) X(TextCopy) X(Concat) X(ArrayElem)      \
                              X(ArrayElemK) X(ArrayElemL) X(ArrayLoad32K) X(ArrayLoad32L) X(InstanceData)    \
                                  X(LocalInstanceData) X(LocalField) X(LocalFieldLoad32) X(AddK)             \
                                      X(AddKLoad32) X(CurrentModel) X(ArrayStorage) X(BinaryData)            \
                                          X(ArrayView) X(MathFL) X(ClampKK)

// Binary operator families; the float ones first, in operator order.
#define PEL_BIN_FAMILIES(X) \
  X(FAdd) X(FSub) X(FMul) X(FDiv) X(IAdd) X(ISub) X(IMul) X(IAnd) X(IOr) X(IXor) X(IShl) X(IShr) X(IGen)
// Operand forms: S stack, L local, K constant; a third letter L stores the result into a local.
#define PEL_BIN_FORMS(X, F) \
  X(F, SS)                  \
  X(F, LK) X(F, LL) X(F, KL) X(F, SK) X(F, SL) X(F, SSL) X(F, LKL) X(F, LLL) X(F, KLL) X(F, SKL) X(F, SLL)
enum TBinForm { bfSS, bfLK, bfLL, bfKL, bfSK, bfSL, bfSSL, bfLKL, bfLLL, bfKLL, bfSKL, bfSLL, kBinForms };
constexpr int kBinSpan[kBinForms] = {1, 3, 3, 3, 2, 2, 2, 4, 4, 4, 3, 3};

// Compare-and-branch families, condition 1..6 for floats then integers.
#define PEL_CMP_FAMILIES(X) \
  X(FLt) X(FGt) X(FLe) X(FGe) X(FNe) X(FEq) X(ILt) X(IGt) X(ILe) X(IGe) X(INe) X(IEq)
#define PEL_CMP_FORMS(X, F) X(F, SS) X(F, LK) X(F, LL) X(F, SK) X(F, SL)
enum TCmpForm { cfSS, cfLK, cfLL, cfSK, cfSL, kCmpForms };
constexpr int kCmpSpan[kCmpForms] = {1, 3, 3, 2, 2};

// Counted-loop step: local += constant, then the loop's test against a constant or a local.
#define PEL_CONDS(X) X(Lt) X(Gt) X(Le) X(Ge) X(Ne) X(Eq)
// Two chained float operators, (X op1 Y) op2 Z, each operand a local or a constant; the result is
// pushed (P) or stored into a local (S).
#define PEL_FOPS_1(X, ...) X(FAdd, __VA_ARGS__) X(FSub, __VA_ARGS__) X(FMul, __VA_ARGS__) X(FDiv, __VA_ARGS__)
#define PEL_FOPS_2(X, ...) X(FAdd, __VA_ARGS__) X(FSub, __VA_ARGS__) X(FMul, __VA_ARGS__) X(FDiv, __VA_ARGS__)
#define PEL_CHAIN_FORMS(X, ...) \
  X(LKK, __VA_ARGS__)           \
  X(LKL, __VA_ARGS__) X(LLK, __VA_ARGS__) X(LLL, __VA_ARGS__) X(KLK, __VA_ARGS__) X(KLL, __VA_ARGS__)
enum TChainForm { chLKK, chLKL, chLLK, chLLL, chKLK, chKLL, kChainForms };
// Operator then compare-and-branch, (X op Y) cmp Z, for floats (CF) and integers (CI).
#define PEL_CC_FORMS(X, ...) X(LKK, __VA_ARGS__) X(LKL, __VA_ARGS__) X(LLK, __VA_ARGS__) X(LLL, __VA_ARGS__)
enum TCcForm { ccLKK, ccLKL, ccLLK, ccLLL, kCcForms };

#define PEL_ENUM_ITEM(n) h##n,
enum THandler : int { PEL_FIXED_HANDLERS(PEL_ENUM_ITEM) kFixedHandlers };
#undef PEL_ENUM_ITEM
constexpr int kBinFamilies = 13;
constexpr int kConditions = 6;  // less, greater, less-or-equal, greater-or-equal, not equal, equal
constexpr int kIntCompareFirst = kConditions;  // compare families: the float conditions, then the integer
constexpr int kCmpFamilies = 2 * kConditions;
constexpr int kForForms = 2;  // loop bound a constant or a local
constexpr int kFloatOperators = 4;
constexpr int kChainOutputs = 2;  // pushed or stored
constexpr int kCcTypes = 2;       // float, integer
constexpr int kBinBase = kFixedHandlers;
constexpr int kCmpBase = kBinBase + kBinFamilies * kBinForms;
constexpr int kForBase = kCmpBase + kCmpFamilies * kCmpForms;
constexpr int kChainBase = kForBase + kConditions * kForForms;
constexpr int kCcBase = kChainBase + kFloatOperators * kFloatOperators * kChainForms * kChainOutputs;
constexpr int kHandlerCount = kCcBase + kCcTypes * kConditions * kCcForms;

// Return flags.
constexpr uint8_t kReturnValue = 1;
constexpr uint8_t kReturnDrop = 2;

// The form of one code list. Forms it replaced stay alive until the list goes: another thread may still
// be running one of them.
class TRunForm : public TPelObject {
 public:
  ~TRunForm() override { delete Retired; }
  TOp* At(int64_t index) { return index >= 0 && index <= Count ? &Ops[index] : &Ops[Count + 1]; }

  std::vector<TOp> Ops;  // Count records, then the end-of-code and bad-target sentinels
  std::vector<TOp*> SwitchTargets;
  int32_t Count = 0;
  void** Items = nullptr;  // the list's item array when the form was built
  TPelComponentList* List = nullptr;
  uint64_t Fingerprint = 0;
  // Argument slots the host must have pushed before the end marker (the checker's finding).
  int32_t HostArguments = 0;
  // False for the record of a list's first run: checked, but run on the per-instruction loop, with no
  // records built (a list that runs once, such as a spawned model's activation, never needs them).
  bool Built = true;
  TRunForm* Retired = nullptr;
};

// The label of handler `id` in the interpreter.
const void* HandlerAddress(int id);
// A new form of `list`; `fingerprint` identifies the code it was built from.
TRunForm* Compile(TPelComponentList* list, uint64_t fingerprint);
// Identifies the list's items and their stored properties.
uint64_t Fingerprint(TPelComponentList* list);

}  // namespace pel::runform
