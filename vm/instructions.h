// The instruction set of the expression VM (all but the built-in calls and the user-class instructions):
// constants, arithmetic, branches, frames, locals and globals, calls and returns, stack operations,
// conversions, stores, component and property access, arrays, raw memory and text concatenation.
// Instructions are immutable once loaded, except the first-execution caches, which are filled once with
// atomics so that several threads may run the same code.
#pragma once

#include <atomic>
#include <cstdint>

#include "vm/exec_env.h"

namespace pel {

class TPelLibrary;

// The model whose command lists are running; null when none. Set by the scene's model code on the main
// thread, read by scripts on any thread.
TPelComponent* CurrentModel();
void SetCurrentModel(TPelComponent* model);

// ---- Constants and arithmetic ----

class TExpConstantFloat : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 69;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  float Value = 0;
};

class TExpConstantInt : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 70;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  int32_t Value = 0;
};

enum TFloatOperator : uint8_t { opFloatAdd = 0, opFloatSub = 1, opFloatMul = 2, opFloatDiv = 3 };
enum TIntOperator : uint8_t {
  opIntAdd = 0,
  opIntSub = 1,
  opIntMul = 2,
  opIntDiv = 3,
  opIntOr = 4,
  opIntAnd = 5,
  opIntShl = 6,
  opIntShr = 7,
  opIntXor = 8,
  opIntMod = 9,
};

class TExpOpBinaryBase : public TExpBase {
 public:
  void DeclareProperties(TPelPropertyList* list) override;
  uint8_t Operator = 0;
};

class TExpOpBinaryFloat : public TExpOpBinaryBase {
 public:
  static constexpr uint8_t kClassId = 71;
  void Execute(TExecEnv* env) override;
};

class TExpOpBinaryInt : public TExpOpBinaryBase {
 public:
  static constexpr uint8_t kClassId = 72;
  void Execute(TExecEnv* env) override;
};

// The float operators; a code outside 0..3 yields a (a unknown operator leaves the first operand).
float FloatBinary(uint8_t op, float a, float b);
// The integer operators with their wrap-around, truncation and remainder rules.
int32_t IntBinary(uint8_t op, int32_t a, int32_t b);

// ---- Branches ----

enum TJumpCondition : uint8_t {
  jcAlways = 0,
  jcLess = 1,
  jcGreater = 2,
  jcLessEqual = 3,
  jcGreaterEqual = 4,
  jcNotEqual = 5,
  jcEqual = 6,
};
enum TJumpOperand : uint8_t { joFloat = 0, joInt = 1, joText = 2, joReference = 3 };

class TExpJump : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 73;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  uint8_t Condition = 0;
  int32_t Offset = 0;
  uint8_t OperandType = 0;
};

// The tests of TExpJump for each operand type (condition 0 is handled by the caller).
bool FloatCondition(uint8_t condition, float a, float b);
bool IntCondition(uint8_t condition, int32_t a, int32_t b);
bool TextCondition(uint8_t condition, const char* a, const char* b);
bool ReferenceCondition(uint8_t condition, const void* a, const void* b);

class TExpSwitchTable : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 99;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  // The branch distance for v.
  int32_t DistanceFor(int32_t v) const;
  int32_t MinValue = 0;
  int32_t MaxValue = 0;
  int32_t DefaultOffset = 0;
  TPelBinary Offsets{};
};

// ---- Functions, frames, locals and globals ----

class TExpStackFrame : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 78;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  int32_t LocalCount = 0;
};

enum TAccessMode : uint8_t { amLoad = 0, amStore = 1, amAddress = 2 };

class TExpAccessLocal : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 79;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  uint8_t Mode = 0;
  int32_t SlotIndex = 0;
};

class TExpAccessGlobal : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 100;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  // The 8-byte cell this instruction reaches.
  TStackSlot* Cell() const;
  uint8_t Mode = 0;
  int32_t ByteOffset = 0;
  TPelLibrary* Library = nullptr;
};

class TExpUserFuncCall : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 82;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  TPelLibrary* Library = nullptr;
  int32_t EntryIndex = 0;
};

class TExpReturn : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 80;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  uint8_t DropFrame = 0;
  uint8_t ReturnsValue = 0;
  int32_t ArgumentCount = 0;
  TPelLibrary* Library = nullptr;
};

// ---- Stack operations, conversions and stores ----

enum TMiscOperation : uint8_t {
  moDrop = 0,
  moDup32 = 1,
  moCurrentModel = 2,
  moLoad32 = 3,
  moLoadByte = 4,
  moLoad64 = 5,
  moCallSetter = 6,
  moPushNull = 7,
  moNothing = 8,
  moNot = 9,
  moIsZero = 10,
  moInstanceData = 11,
  moPropertyAddress = 12,
};

class TExpMisc : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 81;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  uint8_t Operation = 0;
};

class TExpConvert : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 83;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  uint8_t Conversion = 0;
};

// Float to integer truncated toward zero; NaN and values outside the 32-bit range give -2147483648 (the
// x86 "integer indefinite" value), never undefined behaviour.
int32_t TruncateToInt(float value);

class TExpAssign4 : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 84;
  void Execute(TExecEnv* env) override;
};

class TExpAssign1 : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 85;
  void Execute(TExecEnv* env) override;
};

class TExpAssignPointer : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 86;
  void Execute(TExecEnv* env) override;
};

// ---- Component and property access ----

class TExpLoadComponent : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 90;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  TPelComponent* Target = nullptr;
};

class TExpLoadPropOffset : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 91;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  bool Resolved() const { return ResolvedOffset.load(std::memory_order_acquire) != 0; }
  int32_t CachedOffset() const {
    return static_cast<int32_t>(static_cast<uint32_t>(ResolvedOffset.load(std::memory_order_acquire)));
  }
  // The offset of the property in `component`: the cached one when the component is of the class it was
  // resolved from (the cost of every run), else Resolve.
  int32_t OffsetFor(TPelComponent* component) {
    if (component && component->ClassInfo() == ResolvedClass.load(std::memory_order_acquire)) {
      return static_cast<int32_t>(static_cast<uint32_t>(ResolvedOffset.load(std::memory_order_relaxed)));
    }
    return Resolve(component);
  }
  // Resolves the offset from the class of `component` unless another execution already did, and returns
  // the offset in force. A missing component, a class without the property, or one that keeps it at
  // another offset than the class first met would read or write the wrong memory: a fatal error.
  int32_t Resolve(TPelComponent* component);
  int32_t PropNumber = 0;
  // Zero while unresolved; otherwise bit 32 set and the low 32 bits the offset. One word, so that the
  // first resolution wins and every thread sees the flag and the offset together.
  std::atomic<uint64_t> ResolvedOffset{0};
  // The class the offset was resolved from, published after it.
  std::atomic<const TPelComponentInfo*> ResolvedClass{nullptr};
};

class TExpAddToPointer : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 93;
  void Execute(TExecEnv* env) override;
};

class TExpLoadModelDefined : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 92;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  int32_t DefinitionIndex = 0;
};

class TExpInvokeComponent : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 94;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  int32_t ClassId = 0;
  int32_t ArgumentCount = 0;
  TPelComponentList* Instances = nullptr;
  uint8_t PushComponent = 0;
  // The component created on the first execution, reused by every later one.
  std::atomic<TPelComponent*> Instance{nullptr};
};

// ---- Arrays, raw memory and texts ----

class TExpInitArray : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 95;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  uint8_t Dimensions = 0;
  uint8_t DataType = 0;
  int32_t Size1 = 0;
  int32_t Size2 = 0;
  int32_t Size3 = 0;
};

class TExpArrayGetElement : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 77;
  void Execute(TExecEnv* env) override;
};

class TDefineArray;
// The fatal errors of element access (shared by the instruction and the run form): no array or another
// component where an array belongs, fewer indexes on the stack than the array has dimensions, and an
// element outside the array.
[[noreturn, gnu::cold]] void NoArrayFault(const TPelComponent* instruction, const TPelComponent* value);
[[noreturn, gnu::cold]] void ArrayIndexesFault(const TPelComponent* instruction, const TDefineArray* array, int64_t depth);
[[noreturn, gnu::cold]] void ArrayElementFault(const TPelComponent* instruction, const TDefineArray* array, int64_t element);

class TExpGetRawMemElement : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 97;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  uint8_t DataType = 0;
};

class TExpStringConCat : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 88;
  void Execute(TExecEnv* env) override;
};

// A new managed text holding a followed by b; null counts as the empty text.
char* ConcatTexts(const char* a, const char* b);

}  // namespace pel
