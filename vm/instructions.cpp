#include "vm/instructions.h"

#include <cmath>
#include <cstring>
#include <string>

#include "framework/text.h"
#include "vm/code_check.h"
#include "vm/library.h"
#include "vm/user_class.h"

namespace pel {

namespace {
std::atomic<TPelComponent*> gCurrentModel{nullptr};

// The entry of `code` before entry `index`: the run loop's advance then lands on entry `index`.
inline TPelComponent** EntryBefore(TPelComponentList* code, int32_t index) {
  return reinterpret_cast<TPelComponent**>(code->Items) + index - 1;
}
}  // namespace

TPelComponent* CurrentModel() {
  return gCurrentModel.load(std::memory_order_relaxed);
}
void SetCurrentModel(TPelComponent* model) {
  gCurrentModel.store(model, std::memory_order_relaxed);
}

// ---- Constants and arithmetic ----

void TExpConstantFloat::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, Value, ptFloat);
}
// pushes Value (32 bits)
void TExpConstantFloat::Execute(TExecEnv* env) {
  PushFloat(env, Value);
}

void TExpConstantInt::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, Value, ptInteger);
}
// pushes Value (32 bits)
void TExpConstantInt::Execute(TExecEnv* env) {
  PushInt32(env, static_cast<uint32_t>(Value));
}

void TExpOpBinaryBase::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, Operator, ptByte);
}

float FloatBinary(uint8_t op, float a, float b) {
  switch (op) {
    case opFloatAdd:
      return a + b;
    case opFloatSub:
      return a - b;
    case opFloatMul:
      return a * b;
    case opFloatDiv:
      return a / b;
    default:
      return a;
  }
}

int32_t IntBinary(uint8_t op, int32_t a, int32_t b) {
  // Arithmetic is done on unsigned values so that overflow wraps instead of being undefined.
  const uint32_t ua = static_cast<uint32_t>(a);
  const uint32_t ub = static_cast<uint32_t>(b);
  switch (op) {
    case opIntAdd:
      return static_cast<int32_t>(ua + ub);
    case opIntSub:
      return static_cast<int32_t>(ua - ub);
    case opIntMul:
      return static_cast<int32_t>(ua * ub);
    case opIntDiv:
      // 64-bit operands make -2147483648 div -1 representable; the cut to 32 bits gives it back. Division
      // by zero yields 0 instead of a processor fault.
      return b == 0 ? 0 : static_cast<int32_t>(static_cast<uint64_t>(int64_t{a} / int64_t{b}));
    case opIntOr:
      return static_cast<int32_t>(ua | ub);
    case opIntAnd:
      return static_cast<int32_t>(ua & ub);
    case opIntShl:
      return static_cast<int32_t>(ua << (ub & 31));
    case opIntShr:
      return static_cast<int32_t>(ua >> (ub & 31));
    case opIntXor:
      return static_cast<int32_t>(ua ^ ub);
    case opIntMod:
      return b == 0 ? 0 : static_cast<int32_t>(int64_t{a} % int64_t{b});
    default:
      return a;
  }
}

// pops b, pops a, pushes a op b (32-bit float)
void TExpOpBinaryFloat::Execute(TExecEnv* env) {
  float b = PopFloat(env);
  float a = PopFloat(env);
  PushFloat(env, FloatBinary(Operator, a, b));
}

// pops b, pops a, pushes a op b (32-bit integer)
void TExpOpBinaryInt::Execute(TExecEnv* env) {
  int32_t b = PopInt(env);
  int32_t a = PopInt(env);
  PushInt32(env, static_cast<uint32_t>(IntBinary(Operator, a, b)));
}

// ---- Branches ----

void TExpJump::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, Condition, ptByte);
  PEL_PROPERTY(list, Offset, ptInteger);
  PEL_PROPERTY(list, OperandType, ptByte);
}

bool FloatCondition(uint8_t condition, float a, float b) {
  // The C++ comparisons are the IEEE ordered ones: false with a NaN, except != which is true.
  switch (condition) {
    case jcLess:
      return a < b;
    case jcGreater:
      return a > b;
    case jcLessEqual:
      return a <= b;
    case jcGreaterEqual:
      return a >= b;
    case jcNotEqual:
      return a != b;
    case jcEqual:
      return a == b;
    default:
      return false;
  }
}

bool IntCondition(uint8_t condition, int32_t a, int32_t b) {
  switch (condition) {
    case jcLess:
      return a < b;
    case jcGreater:
      return a > b;
    case jcLessEqual:
      return a <= b;
    case jcGreaterEqual:
      return a >= b;
    case jcNotEqual:
      return a != b;
    case jcEqual:
      return a == b;
    default:
      return false;
  }
}

bool TextCondition(uint8_t condition, const char* a, const char* b) {
  // Texts are only tested for equality; a null text equals only another null text.
  bool equal = (a == nullptr || b == nullptr) ? a == b : std::strcmp(a, b) == 0;
  return condition == jcNotEqual ? !equal : equal;
}

bool ReferenceCondition(uint8_t condition, const void* a, const void* b) {
  return condition == jcNotEqual ? a != b : a == b;
}

// condition 0: no stack effect; otherwise pops b, pops a; moves CodePos by Offset when the test holds
void TExpJump::Execute(TExecEnv* env) {
  bool taken = true;
  if (Condition != jcAlways) {
    switch (OperandType) {
      case joFloat: {
        float b = PopFloat(env);
        float a = PopFloat(env);
        taken = FloatCondition(Condition, a, b);
        break;
      }
      case joInt: {
        int32_t b = PopInt(env);
        int32_t a = PopInt(env);
        taken = IntCondition(Condition, a, b);
        break;
      }
      case joText: {
        const char* b = PopPointer<const char>(env);
        const char* a = PopPointer<const char>(env);
        taken = TextCondition(Condition, a, b);
        break;
      }
      case joReference: {
        void* b = PopPointer(env);
        void* a = PopPointer(env);
        taken = ReferenceCondition(Condition, a, b);
        break;
      }
      default:
        // An unknown operand type still consumes both operands and does not branch.
        env->StackTop -= 2;
        taken = false;
        break;
    }
  }
  if (taken) env->CodePos += Offset;
}

void TExpSwitchTable::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, MinValue, ptInteger);
  PEL_PROPERTY(list, MaxValue, ptInteger);
  PEL_PROPERTY(list, DefaultOffset, ptInteger);
  PEL_PROPERTY(list, Offsets, ptBinary);
}

int32_t TExpSwitchTable::DistanceFor(int32_t v) const {
  if (v < MinValue || v > MaxValue) return DefaultOffset;
  int64_t entry = int64_t{v} - MinValue;
  // A table shorter than its range (damaged data) takes the default for the missing entries.
  if (!Offsets.Data || (entry + 1) * 4 > Offsets.Size) return DefaultOffset;
  int32_t distance;
  std::memcpy(&distance, Offsets.Data + entry * 4, 4);
  return distance;
}

// pops v (32-bit integer); moves CodePos by the distance the table gives for v
void TExpSwitchTable::Execute(TExecEnv* env) {
  env->CodePos += DistanceFor(PopInt(env));
}

// ---- Functions, frames, locals and globals ----

void TExpStackFrame::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, LocalCount, ptInteger);
}
// pushes FramePointer (32 bits), FramePointer := top, pushes LocalCount zero slots
void TExpStackFrame::Execute(TExecEnv* env) {
  if (LocalCount > kStackSlots || StackDepth(env) + 1 + LocalCount > kStackSlots) ScriptStackOverflow(this);
  PushInt32(env, static_cast<uint32_t>(env->FramePointer));
  env->FramePointer = StackDepth(env);
  if (LocalCount > 0) {
    std::memset(env->StackTop, 0, sizeof(TStackSlot) * static_cast<size_t>(LocalCount));
    env->StackTop += LocalCount;
  }
}

void TExpAccessLocal::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, Mode, ptByte);
  PEL_PROPERTY(list, SlotIndex, ptInteger);
}
// The three access modes shared by locals and globals, on one 64-bit cell.
static void AccessCell(TExecEnv* env, TStackSlot* cell, uint8_t mode) {
  switch (mode) {
    case amLoad:
      PushInt64(env, cell->Word);
      break;
    case amStore:
      cell->Word = PopInt64(env);
      break;
    case amAddress:
      PushPointer(env, cell);
      break;
    default:
      break;
  }
}

// load: pushes the slot (64 bits); store: pops 64 bits into it; address: pushes its address
void TExpAccessLocal::Execute(TExecEnv* env) {
  AccessCell(env, env->Stack + env->FramePointer + SlotIndex, Mode);
}

void TExpAccessGlobal::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, Mode, ptByte);
  PEL_PROPERTY(list, ByteOffset, ptInteger);
  PEL_PROPERTY(list, Library, ptComponentRef);
}
TStackSlot* TExpAccessGlobal::Cell() const {
  return reinterpret_cast<TStackSlot*>(Library->Globals + static_cast<uint32_t>(ByteOffset));
}
// load: pushes the global cell (64 bits); store: pops 64 bits into it; address: pushes its address
void TExpAccessGlobal::Execute(TExecEnv* env) {
  AccessCell(env, Cell(), Mode);
}

void TExpUserFuncCall::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, Library, ptComponentRef);
  PEL_PROPERTY(list, EntryIndex, ptInteger);
}
// pushes the return position (64 bits) and continues at entry EntryIndex of Library.Code
void TExpUserFuncCall::Execute(TExecEnv* env) {
  if (StackDepth(env) + 1 > kStackSlots) ScriptStackOverflow(this);
  if (Library->Exclusive) Library->EnterLibraryLock();
  PushPointer(env, env->CodePos);
  env->CodePos = EntryBefore(Library->Code, EntryIndex);
}

void TExpReturn::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, DropFrame, ptBoolean);
  PEL_PROPERTY(list, ReturnsValue, ptBoolean);
  PEL_PROPERTY(list, ArgumentCount, ptInteger);
  PEL_PROPERTY(list, Library, ptComponentRef);
}
// drops the frame, pops the return position (64 bits), drops ArgumentCount slots, pushes local 0 if any
void TExpReturn::Execute(TExecEnv* env) {
  uint64_t result = 0;
  if (ReturnsValue) result = env->Stack[env->FramePointer].Word;
  if (DropFrame) {
    env->StackTop = env->Stack + env->FramePointer;
    env->FramePointer = PopInt(env);
  }
  env->CodePos = PopPointer<TPelComponent*>(env);
  env->StackTop -= ArgumentCount;
  if (env->StackTop < env->Stack) {
    ScriptFault(this, "returns past the bottom of the stack: it removes more arguments than were passed");
  }
  if (ReturnsValue) PushInt64(env, result);
  if (Library && Library->Exclusive) Library->LeaveLibraryLock();
}

// ---- Stack operations, conversions and stores ----

void TExpMisc::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, Operation, ptByte);
}

namespace {
// The property numbered `propId` of `component`; no component or no such property is a fatal error.
TPelProperty* FindComponentProperty(const TExpBase* instruction, TPelComponent* component, int32_t propId) {
  if (!component)
    ScriptFault(instruction, "uses property number " + std::to_string(propId) + " of no component");
  TPelProperty* property = FindPropertyById(component->Properties(), propId);
  if (!property) {
    ScriptFault(instruction, "uses property number " + std::to_string(propId) + " of a " +
                                 DescribeComponent(component) + ", which has no such property");
  }
  return property;
}
}  // namespace

// stack effect by Operation: see TMiscOperation (drop, dup, loads through an address, setter call, ...)
void TExpMisc::Execute(TExecEnv* env) {
  switch (Operation) {
    case moDrop:
      --env->StackTop;
      break;
    case moDup32: {
      uint32_t v = PopInt32(env);
      PushInt32(env, v);
      PushInt32(env, v);
      break;
    }
    case moCurrentModel:
      PushPointer(env, CurrentModel());
      break;
    case moLoad32: {
      const void* address = PopPointer(env);
      uint32_t v;
      std::memcpy(&v, address, 4);
      PushInt32(env, v);
      break;
    }
    case moLoadByte: {
      const uint8_t* address = PopPointer<const uint8_t>(env);
      PushInt32(env, *address);
      break;
    }
    case moLoad64: {
      const void* address = PopPointer(env);
      uint64_t v;
      std::memcpy(&v, address, 8);
      PushInt64(env, v);
      break;
    }
    case moCallSetter: {
      int32_t propId = PopInt(env);
      TPelComponent* component = PopPointer<TPelComponent>(env);
      uint64_t value = PopInt64(env);
      TPelProperty* property = FindComponentProperty(this, component, propId);
      if (property->Setter) property->Setter(component, propId, value);
      break;
    }
    case moPushNull:
      PushInt64(env, 0);
      break;
    case moNothing:
      break;
    case moNot:
      PushInt32(env, ~PopInt32(env));
      break;
    case moIsZero:
      PushInt32(env, PopInt32(env) == 0 ? 1 : 0);
      break;
    case moInstanceData: {
      TUserClassInstance* instance = PopPointer<TUserClassInstance>(env);
      if (!instance) ScriptFault(this, "reads the fields of no instance");
      PushPointer(env, &instance->Data);
      break;
    }
    case moPropertyAddress: {
      int32_t propId = PopInt(env);
      TPelComponent* component = PopPointer<TPelComponent>(env);
      PushPointer(env, GetPropertyAddress(component, FindComponentProperty(this, component, propId), 0));
      break;
    }
    default:
      break;
  }
}

void TExpConvert::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, Conversion, ptByte);
}

int32_t TruncateToInt(float value) {
  if (!(value > -2147483649.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// pops a 32-bit value, pops an address, stores the 4 bytes there
void TExpAssign4::Execute(TExecEnv* env) {
  uint32_t v = PopInt32(env);
  void* address = PopPointer(env);
  std::memcpy(address, &v, 4);
}

// pops a 32-bit value, pops an address, stores its low byte there
void TExpAssign1::Execute(TExecEnv* env) {
  uint32_t v = PopInt32(env);
  uint8_t* address = PopPointer<uint8_t>(env);
  *address = static_cast<uint8_t>(v);
}

// pops a 64-bit value, pops an address, stores the 8 bytes there
void TExpAssignPointer::Execute(TExecEnv* env) {
  uint64_t v = PopInt64(env);
  void* address = PopPointer(env);
  std::memcpy(address, &v, 8);
}

}  // namespace pel
