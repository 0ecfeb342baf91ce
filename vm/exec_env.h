// The execution environment of the expression VM: the value stack, frame pointer and code position that
// one run of compiled script code works on, the five stack primitives, the script data types, TExpBase
// (the base of every instruction) and the entry points that run a code list.
// An environment lives on the native stack of the thread that runs it and is used by one thread at a time.
#pragma once

#include <cstdint>

#include "framework/component.h"

namespace pel {

// Script data types: the one-byte type that compiled code and typed components describe values with.
enum TDataType : uint8_t {
  dtFloat = 0,
  dtInt = 1,
  dtString = 2,
  dtModel = 3,
  dtByte = 4,
  dtMat4 = 5,
  dtVec2 = 6,
  dtVec3 = 7,
  dtVec4 = 8,
  dtOpaquePointer9 = 9,
  dtVoid = 10,
  dtOpaque32 = 11,
  dtOpaquePointer12 = 12,
  dtOpaquePointer13 = 13,
  dtManaged = 14,  // a managed reference: array elements of this type are heap roots
};

// Bytes a value of the type takes in memory (array elements, external call results); 4 for unknown types.
int DataTypeWidth(int dataType);
// True for the types whose array elements keep what they refer to alive (texts and type 14).
inline bool IsManagedDataType(int dataType) {
  return dataType == dtString || dataType == dtManaged;
}

constexpr int kStackSlots = 2049;

// One 8-byte stack slot. A 32-bit value occupies the low half; a 32-bit push leaves the high half as it was.
union TStackSlot {
  uint64_t Word;
  uint32_t Half[2];
  int32_t Int;
  float Float;
  void* Pointer;
};
static_assert(sizeof(TStackSlot) == 8);

struct TExecEnv {
  // The item of the running code list being executed (an entry of its Items array); null ends the run.
  TPelComponent** CodePos;
  // Slot index of local slot 0 of the current function.
  int32_t FramePointer;
  TStackSlot Stack[kStackSlots];
  // The first free slot.
  TStackSlot* StackTop;
};

// Sets FramePointer to 0 and StackTop to slot 0. Nothing else is cleared: an environment is a plain value.
inline void InitEnv(TExecEnv* env) {
  env->FramePointer = 0;
  env->StackTop = env->Stack;
}

// The five stack primitives; none of them checks the stack bounds.
inline void PushInt32(TExecEnv* env, uint32_t value) {
  env->StackTop->Half[0] = value;
  ++env->StackTop;
}
inline void PushInt64(TExecEnv* env, uint64_t value) {
  env->StackTop->Word = value;
  ++env->StackTop;
}
inline uint32_t PopInt32(TExecEnv* env) {
  --env->StackTop;
  return env->StackTop->Half[0];
}
inline uint64_t PopInt64(TExecEnv* env) {
  --env->StackTop;
  return env->StackTop->Word;
}
inline float PopFloat(TExecEnv* env) {
  --env->StackTop;
  return env->StackTop->Float;
}

// Reports a run that needs more than kStackSlots slots (runaway recursion) through the fatal-error path;
// calls and frames check, since the environment lives on the native stack it would otherwise overrun.
[[noreturn]] void ScriptStackOverflow(const TPelComponent* instruction);

// Typed conveniences over the primitives.
inline void PushFloat(TExecEnv* env, float value) {
  env->StackTop->Float = value;
  ++env->StackTop;
}
inline void PushPointer(TExecEnv* env, const void* value) {
  env->StackTop->Pointer = const_cast<void*>(value);
  ++env->StackTop;
}
inline int32_t PopInt(TExecEnv* env) {
  return static_cast<int32_t>(PopInt32(env));
}
template <class T = void>
inline T* PopPointer(TExecEnv* env) {
  --env->StackTop;
  return static_cast<T*>(env->StackTop->Pointer);
}
// Number of slots in use.
inline int32_t StackDepth(const TExecEnv* env) {
  return static_cast<int32_t>(env->StackTop - env->Stack);
}

// Base of every instruction. Instructions are components (stored, loaded and copied like any other) but
// never run through RunList; the run loop calls Execute.
class TExpBase : public TPelComponent {
 public:
  virtual void Execute(TExecEnv* env) = 0;
};

// Runs a code list to its end and returns the one slot left in use, or 0 when the run ends with another
// number of slots in use (the stack is then left as it is). With env null a fresh environment is used.
// An empty list runs nothing and leaves env untouched. Runs the list's pre-decoded form (built on first run).
uint64_t RunCode(TPelComponentList* code, TExecEnv* env = nullptr);
// RunCode without an environment; the low 32 bits of the result read as a float.
float RunCodeFloat(TPelComponentList* code);
// RunCode without an environment; the whole result read as a reference.
void* RunCodePointer(TPelComponentList* code);
// The same run, one virtual Execute per instruction: the reference the pre-decoded form must agree with.
uint64_t RunCodeReference(TPelComponentList* code, TExecEnv* env = nullptr);

}  // namespace pel
