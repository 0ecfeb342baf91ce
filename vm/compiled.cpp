// The interpreter of the run form (direct-threaded: one label per handler, each ending in its own
// indirect jump) and the cache of forms on their code lists. Records are built by run_form.cpp.
//
// A record's handler may cover several instructions (its span); it then continues at its index + span.
// Fused handlers leave the same values, stack depth, frame and memory outside the stack as the
// instructions they replace. They do not write the intermediate values into slots above the stack top,
// and they do not reproduce the high half of a slot that holds a 32-bit value, which is not part of it.
#include "vm/compiled.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "framework/fatal.h"
#include "framework/registry.h"
#include "render/math.h"
#include "vm/builtins_text.h"
#include "vm/code_check.h"
#include "vm/instructions.h"
#include "vm/library.h"
#include "vm/run_control.h"
#include "vm/run_form.h"
#include "vm/user_class.h"
#include "vm/variables.h"

namespace pel {

using namespace runform;

namespace {

// The list's form (built, or only checked when `build` is false), made anew when the code changed.
TRunForm* BuildForm(TPelComponentList* list, bool build);

// The list's form while it is current, else null. A list that was edited without being marked changed
// (children appended or removed directly) is caught by its count and item array, which the form remembers.
inline TRunForm* CurrentForm(TPelComponentList* list) {
  auto* form =
      static_cast<TRunForm*>(std::atomic_ref<TPelObject*>(list->RunForm).load(std::memory_order_acquire));
  if (form && !std::atomic_ref<uint8_t>(list->Dirty).load(std::memory_order_relaxed) &&
      form->Count == list->Count && form->Items == list->Items) {
    return form;
  }
  return nullptr;
}

// The list's built form, for a call into it.
inline TRunForm* FormFor(TPelComponentList* list) {
  TRunForm* form = CurrentForm(list);
  return form && form->Built ? form : BuildForm(list, true);
}

inline int32_t ResolveOffset(void* loadPropOffset, void* component) {
  return static_cast<TExpLoadPropOffset*>(loadPropOffset)->OffsetFor(static_cast<TPelComponent*>(component));
}

[[noreturn]] void MissingHostArguments(TPelComponentList* code, const TRunForm* form, const TExecEnv* env) {
  FatalError(("Script code of " + DescribeCodeList(code) + " reads " + std::to_string(form->HostArguments) +
              " arguments from its host, which passed " + std::to_string(StackDepth(env)))
                 .c_str());
}

[[noreturn]] void NoInstanceFault(const TPelComponent* instruction) {
  ScriptFault(instruction, "reads the fields of no instance");
}

// A return that removed more slots than the stack holds (arguments the host did not pass).
[[noreturn]] void ReturnBelowStack(const TPelComponent* instruction) {
  ScriptFault(instruction,
              "returns past the bottom of the stack: it removes more arguments than were passed");
}

// The address of an array element, popping its indices (the last first) as TExpArrayGetElement does;
// `instr` is that instruction. A missing array, indexes the stack lacks and an element outside the array
// are fatal errors.
inline uint8_t* ElementAddress(TDefineArray* array, TStackSlot*& sp, const TPelComponent* instr,
                               const TStackSlot* stackBase) {
  if (!array) [[unlikely]]
    NoArrayFault(instr, nullptr);
  // The checker counted the indexes of an array named by the code; one from a local may have any shape.
  if (stackBase && sp - stackBase <= array->Dimensions && sp - stackBase < 3) [[unlikely]] {
    ArrayIndexesFault(instr, array, sp - stackBase);
  }
  int64_t element = (--sp)->Int;
  if (array->Dimensions >= 1) {
    const int64_t j = (--sp)->Int;
    if (array->Dimensions >= 2) {
      const int64_t i = (--sp)->Int;
      element += i * array->Size2 * array->Size3 + j * array->Size3;
    } else {
      element += j * array->Size2;
    }
  }
  const int64_t width = array->DataType <= dtInt ? 4 : array->ElementWidth();
  uint8_t* storage = array->ReadyStorage();
  // The count the storage was sized for, which ReadyStorage has just made the shape's.
  if (static_cast<uint64_t>(element) >= static_cast<uint32_t>(array->AllocatedCount)) [[unlikely]] {
    ArrayElementFault(instr, array, element);
  }
  return storage + element * width;
}

template <class Fn>
inline Fn FunctionAt(void* address) {
  return reinterpret_cast<Fn>(address);
}

// Where a fallback instruction moved CodePos within its own list.
[[noreturn]] void BadCodePosition() {
  FatalError("A script instruction moved the code position out of its code list");
}

// ---- The interpreter ----

#define FLD_FAdd Float
#define FLD_FSub Float
#define FLD_FMul Float
#define FLD_FDiv Float
#define FLD_IAdd Int
#define FLD_ISub Int
#define FLD_IMul Int
#define FLD_IAnd Int
#define FLD_IOr Int
#define FLD_IXor Int
#define FLD_IShl Int
#define FLD_IShr Int
#define FLD_IGen Int
#define FLD_FLt Float
#define FLD_FGt Float
#define FLD_FLe Float
#define FLD_FGe Float
#define FLD_FNe Float
#define FLD_FEq Float
#define FLD_ILt Int
#define FLD_IGt Int
#define FLD_ILe Int
#define FLD_IGe Int
#define FLD_INe Int
#define FLD_IEq Int
#define FLD(F) FLD_##F

#define U32(x) static_cast<uint32_t>(x)
#define I32(x) static_cast<int32_t>(x)
#define OP_FAdd(a, b) ((a) + (b))
#define OP_FSub(a, b) ((a) - (b))
#define OP_FMul(a, b) ((a) * (b))
#define OP_FDiv(a, b) ((a) / (b))
#define OP_IAdd(a, b) I32(U32(a) + U32(b))
#define OP_ISub(a, b) I32(U32(a) - U32(b))
#define OP_IMul(a, b) I32(U32(a) * U32(b))
#define OP_IAnd(a, b) I32(U32(a) & U32(b))
#define OP_IOr(a, b) I32(U32(a) | U32(b))
#define OP_IXor(a, b) I32(U32(a) ^ U32(b))
#define OP_IShl(a, b) I32(U32(a) << (U32(b) & 31))
#define OP_IShr(a, b) I32(U32(a) >> (U32(b) & 31))
#define OP_IGen(a, b) IntBinary(pc->Code, (a), (b))
#define OP(F, a, b) OP_##F(a, b)
#define CMP_FLt(a, b) ((a) < (b))
#define CMP_FGt(a, b) ((a) > (b))
#define CMP_FLe(a, b) ((a) <= (b))
#define CMP_FGe(a, b) ((a) >= (b))
#define CMP_FNe(a, b) ((a) != (b))
#define CMP_FEq(a, b) ((a) == (b))
#define CMP_ILt CMP_FLt
#define CMP_IGt CMP_FGt
#define CMP_ILe CMP_FLe
#define CMP_IGe CMP_FGe
#define CMP_INe CMP_FNe
#define CMP_IEq CMP_FEq
#define CMP(F, a, b) CMP_##F(a, b)

#define DISPATCH() goto * pc->Handler
#define ADVANCE(n) \
  do {             \
    pc += (n);     \
    DISPATCH();    \
  } while (0)
// Every branch and call looks at the interrupt flag, so that a stop reaches a run that loops or recurses.
#define JUMP(t)                         \
  do {                                  \
    pc = (t);                           \
    if (RunsInterrupted()) [[unlikely]] \
      goto interrupted;                 \
    DISPATCH();                         \
  } while (0)

// One label per operand form of a binary operator family F: SS ( a b -- a op b ); LK, LL, KL ( -- x op y )
// with x local A or constant K, y constant K or local B; SK, SL ( a -- a op y ); a final L stores the
// result into local D instead of pushing it.
#define BIN_BODIES(F)                                             \
  L_##F##_SS : {                                                  \
    auto b = sp[-1].FLD(F);                                       \
    auto a = sp[-2].FLD(F);                                       \
    sp[-2].FLD(F) = OP(F, a, b);                                  \
    --sp;                                                         \
    ADVANCE(1);                                                   \
  }                                                               \
  L_##F##_LK : {                                                  \
    sp->FLD(F) = OP(F, fp[pc->A].FLD(F), pc->K.FLD(F));           \
    ++sp;                                                         \
    ADVANCE(3);                                                   \
  }                                                               \
  L_##F##_LL : {                                                  \
    sp->FLD(F) = OP(F, fp[pc->A].FLD(F), fp[pc->B].FLD(F));       \
    ++sp;                                                         \
    ADVANCE(3);                                                   \
  }                                                               \
  L_##F##_KL : {                                                  \
    sp->FLD(F) = OP(F, pc->K.FLD(F), fp[pc->B].FLD(F));           \
    ++sp;                                                         \
    ADVANCE(3);                                                   \
  }                                                               \
  L_##F##_SK : {                                                  \
    sp[-1].FLD(F) = OP(F, sp[-1].FLD(F), pc->K.FLD(F));           \
    ADVANCE(2);                                                   \
  }                                                               \
  L_##F##_SL : {                                                  \
    sp[-1].FLD(F) = OP(F, sp[-1].FLD(F), fp[pc->B].FLD(F));       \
    ADVANCE(2);                                                   \
  }                                                               \
  L_##F##_SSL : {                                                 \
    auto b = sp[-1].FLD(F);                                       \
    auto a = sp[-2].FLD(F);                                       \
    sp -= 2;                                                      \
    fp[pc->D].FLD(F) = OP(F, a, b);                               \
    ADVANCE(2);                                                   \
  }                                                               \
  L_##F##_LKL : {                                                 \
    fp[pc->D].FLD(F) = OP(F, fp[pc->A].FLD(F), pc->K.FLD(F));     \
    ADVANCE(4);                                                   \
  }                                                               \
  L_##F##_LLL : {                                                 \
    fp[pc->D].FLD(F) = OP(F, fp[pc->A].FLD(F), fp[pc->B].FLD(F)); \
    ADVANCE(4);                                                   \
  }                                                               \
  L_##F##_KLL : {                                                 \
    fp[pc->D].FLD(F) = OP(F, pc->K.FLD(F), fp[pc->B].FLD(F));     \
    ADVANCE(4);                                                   \
  }                                                               \
  L_##F##_SKL : {                                                 \
    auto a = sp[-1].FLD(F);                                       \
    --sp;                                                         \
    fp[pc->D].FLD(F) = OP(F, a, pc->K.FLD(F));                    \
    ADVANCE(3);                                                   \
  }                                                               \
  L_##F##_SLL : {                                                 \
    auto a = sp[-1].FLD(F);                                       \
    --sp;                                                         \
    fp[pc->D].FLD(F) = OP(F, a, fp[pc->B].FLD(F));                \
    ADVANCE(3);                                                   \
  }

// Compare and branch, family F: SS ( a b -- ); LK, LL ( -- ) local A against constant K or local B; SK,
// SL ( a -- ) against constant K or local B. Target taken, Next not.
#define CMP_BODIES(F)                                                                    \
  L_##F##_SS : {                                                                         \
    auto b = sp[-1].FLD(F);                                                              \
    auto a = sp[-2].FLD(F);                                                              \
    sp -= 2;                                                                             \
    JUMP(CMP(F, a, b) ? pc->Target : pc->Next);                                          \
  }                                                                                      \
  L_##F##_LK : JUMP(CMP(F, fp[pc->A].FLD(F), pc->K.FLD(F)) ? pc->Target : pc->Next);     \
  L_##F##_LL : JUMP(CMP(F, fp[pc->A].FLD(F), fp[pc->B].FLD(F)) ? pc->Target : pc->Next); \
  L_##F##_SK : {                                                                         \
    auto a = sp[-1].FLD(F);                                                              \
    --sp;                                                                                \
    JUMP(CMP(F, a, pc->K.FLD(F)) ? pc->Target : pc->Next);                               \
  }                                                                                      \
  L_##F##_SL : {                                                                         \
    auto a = sp[-1].FLD(F);                                                              \
    --sp;                                                                                \
    JUMP(CMP(F, a, fp[pc->B].FLD(F)) ? pc->Target : pc->Next);                           \
  }

// Counted-loop step ( -- ): local A += K, then the test C against constant D (K form) or local B (L form).
#define FOR_BODIES(C)                                         \
  L_For_##C##_K : {                                           \
    int32_t v = OP_IAdd(fp[pc->A].Int, pc->K.Int);            \
    fp[pc->A].Int = v;                                        \
    JUMP(CMP_F##C(v, pc->D) ? pc->Target : pc->Next);         \
  }                                                           \
  L_For_##C##_L : {                                           \
    int32_t v = OP_IAdd(fp[pc->A].Int, pc->K.Int);            \
    fp[pc->A].Int = v;                                        \
    JUMP(CMP_F##C(v, fp[pc->B].Int) ? pc->Target : pc->Next); \
  }

// Operand sources of the chained forms by letter position.
#define CH_X_L fp[pc->A].Float
#define CH_X_K pc->K.Float
#define CH_Y_L fp[pc->B].Float
#define CH_Y_K pc->K.Float
#define CH_Z_L fp[pc->E].Float
#define CH_Z_K pc->K2.Float
#define CH_SRC_LKK(x, y, z) \
  x = CH_X_L;               \
  y = CH_Y_K;               \
  z = CH_Z_K
#define CH_SRC_LKL(x, y, z) \
  x = CH_X_L;               \
  y = CH_Y_K;               \
  z = CH_Z_L
#define CH_SRC_LLK(x, y, z) \
  x = CH_X_L;               \
  y = CH_Y_L;               \
  z = CH_Z_K
#define CH_SRC_LLL(x, y, z) \
  x = CH_X_L;               \
  y = CH_Y_L;               \
  z = CH_Z_L
#define CH_SRC_KLK(x, y, z) \
  x = CH_X_K;               \
  y = CH_Y_L;               \
  z = CH_Z_K
#define CH_SRC_KLL(x, y, z) \
  x = CH_X_K;               \
  y = CH_Y_L;               \
  z = CH_Z_L
// Two chained float operators ( -- (x op1 y) op2 z ), operands by form (local A / constant K, local B /
// constant K, local E / constant K2); P pushes the result, S stores it into local D.
#define CHAIN_BODY(form, op2, op1)               \
  L_Ch_##op1##_##op2##_##form##_P : {            \
    float x, y, z;                               \
    CH_SRC_##form(x, y, z);                      \
    sp->Float = OP(op2, OP(op1, x, y), z);       \
    ++sp;                                        \
    ADVANCE(5);                                  \
  }                                              \
  L_Ch_##op1##_##op2##_##form##_S : {            \
    float x, y, z;                               \
    CH_SRC_##form(x, y, z);                      \
    fp[pc->D].Float = OP(op2, OP(op1, x, y), z); \
    ADVANCE(6);                                  \
  }
#define CHAIN_OP2(op2, op1) PEL_CHAIN_FORMS(CHAIN_BODY, op2, op1)
#define CHAIN_OP1(op1, unused) PEL_FOPS_2(CHAIN_OP2, op1)

#define CC_X_L(T) fp[pc->A].T
// Operator then compare and branch ( -- ): (local A op y) C z, y constant K or local B, z constant K2 or
// local E; Code the operator, Target taken, Next not.
#define CC_BODY(form, C, T, FIELD, FN)                             \
  L_CC##T##_##C##_##form : {                                       \
    auto x = fp[pc->A].FIELD;                                      \
    auto y = (#form[1] == 'K') ? pc->K.FIELD : fp[pc->B].FIELD;    \
    auto z = (#form[2] == 'K') ? pc->K2.FIELD : fp[pc->E].FIELD;   \
    JUMP(CMP_F##C(FN(pc->Code, x, y), z) ? pc->Target : pc->Next); \
  }
#define CC_COND_F(C) PEL_CC_FORMS(CC_BODY, C, F, Float, FloatBinary)
#define CC_COND_I(C) PEL_CC_FORMS(CC_BODY, C, I, Int, IntBinary)

#define LABEL_ADDR(n) &&L_##n,
#define FOR_ADDRS(C) &&L_For_##C##_K, &&L_For_##C##_L,
#define CHAIN_ADDR(form, op2, op1) &&L_Ch_##op1##_##op2##_##form##_P, &&L_Ch_##op1##_##op2##_##form##_S,
#define CHAIN_ADDR_OP2(op2, op1) PEL_CHAIN_FORMS(CHAIN_ADDR, op2, op1)
#define CHAIN_ADDR_OP1(op1, unused) PEL_FOPS_2(CHAIN_ADDR_OP2, op1)
#define CC_ADDR(form, C, T) &&L_CC##T##_##C##_##form,
#define CC_ADDRS_F(C) PEL_CC_FORMS(CC_ADDR, C, F)
#define CC_ADDRS_I(C) PEL_CC_FORMS(CC_ADDR, C, I)
#define BIN_ADDR1(F, form) &&L_##F##_##form,
#define BIN_ADDRS(F) PEL_BIN_FORMS(BIN_ADDR1, F)
#define CMP_ADDRS(F) PEL_CMP_FORMS(BIN_ADDR1, F)

// Pushes the return position `call` (a call record), then opens a frame of pc->E locals as StackFrame
// does; `library` is entered when exclusive.
#define OPEN_CALL_FRAME(call, library)                                                                    \
  do {                                                                                                    \
    if (pc->E > kStackSlots || sp + 2 + pc->E > env->Stack + kStackSlots) ScriptStackOverflow(pc->Instr); \
    auto* calleeLibrary = static_cast<TPelLibrary*>(library);                                             \
    if (calleeLibrary->Exclusive) calleeLibrary->EnterLibraryLock();                                      \
    sp[0].Pointer = (call);                                                                               \
    sp[1].Half[0] = U32(env->FramePointer);                                                               \
    sp += 2;                                                                                              \
    env->FramePointer = static_cast<int32_t>(sp - env->Stack);                                            \
    fp = sp;                                                                                              \
    for (int32_t local = 0; local < pc->E; ++local) sp[local].Word = 0;                                   \
    sp += pc->E;                                                                                          \
  } while (0)

const void* const* gHandlers = nullptr;

// With pc null, publishes the label table in gHandlers and returns.
void Interpret(TOp* pc, TExecEnv* env) {
  static const void* const kLabels[] = {
      PEL_FIXED_HANDLERS(LABEL_ADDR) PEL_BIN_FAMILIES(BIN_ADDRS) PEL_CMP_FAMILIES(CMP_ADDRS)
          PEL_CONDS(FOR_ADDRS) PEL_FOPS_1(CHAIN_ADDR_OP1, 0) PEL_CONDS(CC_ADDRS_F) PEL_CONDS(CC_ADDRS_I)};
  static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == kHandlerCount);
  if (!pc) {
    gHandlers = kLabels;
    return;
  }
  TStackSlot* sp = env->StackTop;
  TStackSlot* fp = env->Stack + env->FramePointer;
  DISPATCH();

// ( ... -- ... ) the instruction's own Execute; A the record's index, Instr and Entry its instruction.
L_Fallback : {
  env->StackTop = sp;
  env->CodePos = pc->Entry;
  pc->Instr->Execute(env);
  sp = env->StackTop;
  fp = env->Stack + env->FramePointer;
  TPelComponent** pos = env->CodePos;
  if (pos == pc->Entry) ADVANCE(1);
  if (!pos) goto finished;
  // A branch within the list: the instruction left CodePos on the entry before the next one.
  intptr_t delta = reinterpret_cast<intptr_t>(pos) - reinterpret_cast<intptr_t>(pc->Entry);
  int64_t index = pc->A + delta / static_cast<intptr_t>(sizeof(TPelComponent*));
  if (index < -1 || index >= pc->Form->Count) BadCodePosition();
  JUMP(&pc->Form->Ops[index + 1]);
}
// The sentinels past the last record: running off the list, a branch outside it, a non-instruction.
L_EndOfCode:
  FatalError("Script code ran past the last instruction of its code list");
L_BadTarget:
  FatalError("Script code branched outside its code list");
L_NotInstruction:
  FatalError("A code list holds a component that is not an instruction");
// ( -- k ) K the 32-bit constant.
L_Push32 : {
  sp->Half[0] = pc->K.Half[0];
  ++sp;
  ADVANCE(1);
}
// ( -- local ) A the slot.
L_LocalLoad : {
  sp->Word = fp[pc->A].Word;
  ++sp;
  ADVANCE(1);
}
// ( v -- ) A the slot.
L_LocalStore : {
  --sp;
  fp[pc->A].Word = sp->Word;
  ADVANCE(1);
}
// ( -- &local ) A the slot.
L_LocalAddr : {
  sp->Pointer = fp + pc->A;
  ++sp;
  ADVANCE(1);
}
// ( -- global ) K the library, A the byte offset.
L_GlobalLoad : {
  auto* cell = reinterpret_cast<TStackSlot*>(static_cast<TPelLibrary*>(pc->K.Pointer)->Globals + U32(pc->A));
  sp->Word = cell->Word;
  ++sp;
  ADVANCE(1);
}
// ( v -- ) K the library, A the byte offset.
L_GlobalStore : {
  auto* cell = reinterpret_cast<TStackSlot*>(static_cast<TPelLibrary*>(pc->K.Pointer)->Globals + U32(pc->A));
  --sp;
  cell->Word = sp->Word;
  ADVANCE(1);
}
// ( -- &global ) K the library, A the byte offset.
L_GlobalAddr : {
  sp->Pointer = static_cast<TPelLibrary*>(pc->K.Pointer)->Globals + U32(pc->A);
  ++sp;
  ADVANCE(1);
}
// ( -- oldfp locals... ) A the local count.
L_StackFrame : {
  if (pc->A > kStackSlots || sp + 1 + pc->A > env->Stack + kStackSlots) ScriptStackOverflow(pc->Instr);
  sp->Half[0] = U32(env->FramePointer);
  ++sp;
  env->FramePointer = static_cast<int32_t>(sp - env->Stack);
  fp = sp;
  if (pc->A > 0) {
    std::memset(sp, 0, sizeof(TStackSlot) * static_cast<size_t>(pc->A));
    sp += pc->A;
  }
  ADVANCE(1);
}
// ( -- return ) K the library, A the entry.
L_Call : {
  if (sp + 1 > env->Stack + kStackSlots) ScriptStackOverflow(pc->Instr);
  auto* library = static_cast<TPelLibrary*>(pc->K.Pointer);
  if (library->Exclusive) library->EnterLibraryLock();
  TRunForm* callee = FormFor(library->Code);
  sp->Pointer = pc;
  ++sp;
  JUMP(callee->At(pc->A));
}
// Call into the own list: ( -- return ) K library, Target the entry record.
L_CallSelf : {
  if (sp + 1 > env->Stack + kStackSlots) ScriptStackOverflow(pc->Instr);
  if (static_cast<TPelLibrary*>(pc->K.Pointer)->Exclusive)
    static_cast<TPelLibrary*>(pc->K.Pointer)->EnterLibraryLock();
  sp->Pointer = pc;
  ++sp;
  JUMP(pc->Target);
}
// Call into the own list and the callee's frame: ( -- return oldfp locals... ) K library, E local count,
// Target the record after the entry's frame.
L_CallFrame : {
  OPEN_CALL_FRAME(pc, pc->K.Pointer);
  JUMP(pc->Target);
}
// Local A + K as the argument, then CallFrame: ( -- arg return oldfp locals... ) Aux the call's record,
// K2 library, E local count, Target the record after the entry's frame.
L_CallArgFrame : {
  sp->Int = OP_IAdd(fp[pc->A].Int, pc->K.Int);
  ++sp;
  OPEN_CALL_FRAME(static_cast<TOp*>(pc->Aux), pc->K2.Pointer);
  JUMP(pc->Target);
}
// Return with a value and the frame dropped: ( args... return oldfp locals... -- value ) B argument
// count, K library to leave or null.
L_ReturnValueDrop : {
  const uint64_t result = fp[0].Word;
  sp = fp - 1;
  env->FramePointer = sp->Int;
  fp = env->Stack + env->FramePointer;
  --sp;
  TOp* back = static_cast<TOp*>(sp->Pointer);
  sp -= pc->B;
  sp->Word = result;
  ++sp;
  auto* library = static_cast<TPelLibrary*>(pc->K.Pointer);
  if (library && library->Exclusive) library->LeaveLibraryLock();
  if (!back) goto finished;
  JUMP(back + 1);
}
// ( x -- f(x) ) K the float function.
L_MathF : {
  sp[-1].Float = FunctionAt<float (*)(float)>(pc->K.Pointer)(sp[-1].Float);
  ADVANCE(1);
}
// ( x -- f(x) ) K the float-to-integer function.
L_MathFI : {
  sp[-1].Int = FunctionAt<int32_t (*)(float)>(pc->K.Pointer)(sp[-1].Float);
  ADVANCE(1);
}
// ( a b -- f(a, b) ) K the function of two floats.
L_MathFF : {
  sp[-2].Float = FunctionAt<float (*)(float, float)>(pc->K.Pointer)(sp[-2].Float, sp[-1].Float);
  --sp;
  ADVANCE(1);
}
// ( a b c -- f(a, b, c) ) K the function of three floats.
L_MathFFF : {
  sp[-3].Float =
      FunctionAt<float (*)(float, float, float)>(pc->K.Pointer)(sp[-3].Float, sp[-2].Float, sp[-1].Float);
  sp -= 2;
  ADVANCE(1);
}
// ( -- f(local) ) A the local, K the float function.
L_MathFL : {
  sp->Float = FunctionAt<float (*)(float)>(pc->K.Pointer)(fp[pc->A].Float);
  ++sp;
  ADVANCE(2);
}
// ( x -- clamped ) K the low bound, K2 the high bound.
L_ClampKK : {
  sp[-1].Float = Clamp(sp[-1].Float, pc->K.Float, pc->K2.Float);
  ADVANCE(3);
}
// ( x -- abs(x) ) the sign bit cleared.
L_Abs : {
  sp[-1].Half[0] &= 0x7fffffffu;
  ADVANCE(1);
}
// ( x low high -- clamped )
L_Clamp : {
  sp[-3].Float = Clamp(sp[-3].Float, sp[-2].Float, sp[-1].Float);
  sp -= 2;
  ADVANCE(1);
}
// ( text -- f(text) ) K the text-to-integer function.
L_TextInt : {
  sp[-1].Int = FunctionAt<int32_t (*)(const char*)>(pc->K.Pointer)(static_cast<const char*>(sp[-1].Pointer));
  ADVANCE(1);
}
// ( pattern text start -- position )
L_TextFind : {
  sp[-3].Int = FindText(static_cast<const char*>(sp[-3].Pointer), static_cast<const char*>(sp[-2].Pointer),
                        sp[-1].Int);
  sp -= 2;
  ADVANCE(1);
}
// ( i -- text ) K the integer-to-text function.
L_IntText : {
  sp[-1].Pointer = FunctionAt<char* (*)(int32_t)>(pc->K.Pointer)(sp[-1].Int);
  ADVANCE(1);
}
// ( text start count -- part )
L_TextCopy : {
  sp[-3].Pointer = CopyText(static_cast<const char*>(sp[-3].Pointer), sp[-2].Int, sp[-1].Int);
  sp -= 2;
  ADVANCE(1);
}
// ( a b -- a+b ) a new managed text.
L_Concat : {
  sp[-2].Pointer =
      ConcatTexts(static_cast<const char*>(sp[-2].Pointer), static_cast<const char*>(sp[-1].Pointer));
  --sp;
  ADVANCE(1);
}
// ( indices... array -- address )
L_ArrayElem : {
  auto* array = static_cast<TDefineArray*>((--sp)->Pointer);
  uint8_t* address = ElementAddress(array, sp, pc->Instr, env->Stack);
  sp->Pointer = address;
  ++sp;
  ADVANCE(1);
}
// ( indices... -- address ) K the array.
L_ArrayElemK : {
  uint8_t* address = ElementAddress(static_cast<TDefineArray*>(pc->K.Pointer), sp, pc->Entry[1], nullptr);
  sp->Pointer = address;
  ++sp;
  ADVANCE(2);
}
// ( indices... -- address ) A the local holding the array.
L_ArrayElemL : {
  uint8_t* address =
      ElementAddress(static_cast<TDefineArray*>(fp[pc->A].Pointer), sp, pc->Entry[1], env->Stack);
  sp->Pointer = address;
  ++sp;
  ADVANCE(2);
}
// ( indices... -- value32 ) K the array.
L_ArrayLoad32K : {
  uint8_t* address = ElementAddress(static_cast<TDefineArray*>(pc->K.Pointer), sp, pc->Entry[1], nullptr);
  std::memcpy(&sp->Half[0], address, 4);
  ++sp;
  ADVANCE(3);
}
// ( indices... -- value32 ) A the local holding the array.
L_ArrayLoad32L : {
  uint8_t* address =
      ElementAddress(static_cast<TDefineArray*>(fp[pc->A].Pointer), sp, pc->Entry[1], env->Stack);
  std::memcpy(&sp->Half[0], address, 4);
  ++sp;
  ADVANCE(3);
}
// ( instance -- &instance.Data )
L_InstanceData : {
  if (!sp[-1].Pointer) [[unlikely]]
    NoInstanceFault(pc->Instr);
  sp[-1].Pointer = &static_cast<TUserClassInstance*>(sp[-1].Pointer)->Data;
  ADVANCE(1);
}
// ( -- data ) A the local holding the instance.
L_LocalInstanceData : {
  if (!fp[pc->A].Pointer) [[unlikely]]
    NoInstanceFault(pc->Instr);
  std::memcpy(&sp->Word, &static_cast<TUserClassInstance*>(fp[pc->A].Pointer)->Data, 8);
  ++sp;
  ADVANCE(3);
}
// ( -- field address ) A the local holding the instance, K the field offset.
L_LocalField : {
  uint8_t* data;
  if (!fp[pc->A].Pointer) [[unlikely]]
    NoInstanceFault(pc->Instr);
  std::memcpy(&data, &static_cast<TUserClassInstance*>(fp[pc->A].Pointer)->Data, 8);
  sp->Pointer = data + pc->K.Int;
  ++sp;
  ADVANCE(5);
}
// ( -- field value32 ) A the local holding the instance, K the field offset.
L_LocalFieldLoad32 : {
  uint8_t* data;
  if (!fp[pc->A].Pointer) [[unlikely]]
    NoInstanceFault(pc->Instr);
  std::memcpy(&data, &static_cast<TUserClassInstance*>(fp[pc->A].Pointer)->Data, 8);
  std::memcpy(&sp->Half[0], data + pc->K.Int, 4);
  ++sp;
  ADVANCE(6);
}
// ( address -- address+K )
L_AddK : {
  sp[-1].Pointer = static_cast<uint8_t*>(sp[-1].Pointer) + pc->K.Int;
  ADVANCE(2);
}
// ( address -- value32 at address+K )
L_AddKLoad32 : {
  std::memcpy(&sp[-1].Half[0], static_cast<uint8_t*>(sp[-1].Pointer) + pc->K.Int, 4);
  ADVANCE(3);
}
// ( -- model )
L_CurrentModel : {
  sp->Pointer = CurrentModel();
  ++sp;
  ADVANCE(1);
}
// ( array -- storage )
L_ArrayStorage : {
  if (!sp[-1].Pointer) [[unlikely]]
    NoArrayFault(pc->Instr, nullptr);
  sp[-1].Pointer = static_cast<TDefineArray*>(sp[-1].Pointer)->GetStorage();
  ADVANCE(1);
}
// ( binary -- data )
L_BinaryData : {
  if (!sp[-1].Pointer) [[unlikely]]
    ScriptFault(pc->Instr, "reads the bytes of no binary value");
  sp[-1].Pointer = static_cast<TPelBinary*>(sp[-1].Pointer)->Data;
  ADVANCE(1);
}
// ( address -- view ) A the vector type of the new array value viewing the floats at address.
L_ArrayView : {
  TDefineArray* view = NewArrayValue(pc->A, sp[-1].Pointer);
  sp[-1].Pointer = view;
  ADVANCE(1);
}
// ( args... return [oldfp locals...] -- [value] ) Code the return flags, B the argument count, K the library.
L_Return : {
  const uint8_t flags = pc->Code;
  uint64_t result = (flags & kReturnValue) ? fp[0].Word : 0;
  if (flags & kReturnDrop) {
    sp = fp - 1;
    env->FramePointer = sp->Int;
    fp = env->Stack + env->FramePointer;
  }
  --sp;
  TOp* back = static_cast<TOp*>(sp->Pointer);
  sp -= pc->B;
  if (sp < env->Stack) ReturnBelowStack(pc->Instr);
  if (flags & kReturnValue) {
    sp->Word = result;
    ++sp;
  }
  auto* library = static_cast<TPelLibrary*>(pc->K.Pointer);
  if (library && library->Exclusive) library->LeaveLibraryLock();
  if (!back) goto finished;
  JUMP(back + 1);
}
// ( -- ) Target the record branched to.
L_Jump:
  JUMP(pc->Target);
// ( a b -- ) Code the condition; Target taken, Next not.
L_JumpText : {
  const char* b = static_cast<const char*>(sp[-1].Pointer);
  const char* a = static_cast<const char*>(sp[-2].Pointer);
  sp -= 2;
  JUMP(TextCondition(pc->Code, a, b) ? pc->Target : pc->Next);
}
// ( a b -- ) Code the condition; Target taken, Next not.
L_JumpRef : {
  void* b = sp[-1].Pointer;
  void* a = sp[-2].Pointer;
  sp -= 2;
  JUMP(ReferenceCondition(pc->Code, a, b) ? pc->Target : pc->Next);
}
// ( a b -- )
L_Drop2 : {
  sp -= 2;
  ADVANCE(1);
}
// ( v -- ) A the lowest value, E the entries, K the targets, Target the default.
L_Switch : {
  // Values below MinValue or past the entries of the table take the default.
  const int64_t entry = int64_t{(--sp)->Int} - pc->A;
  if (entry < 0 || entry >= pc->E) JUMP(pc->Target);
  JUMP(static_cast<TOp**>(pc->K.Pointer)[entry]);
}
// ( v -- )
L_Drop : {
  --sp;
  ADVANCE(1);
}
// ( v -- v v )
L_Dup32 : {
  sp->Half[0] = sp[-1].Half[0];
  ++sp;
  ADVANCE(1);
}
// ( address -- value32 )
L_Load32 : {
  std::memcpy(&sp[-1].Half[0], sp[-1].Pointer, 4);
  ADVANCE(1);
}
// ( address -- byte )
L_LoadByte : {
  sp[-1].Half[0] = *static_cast<const uint8_t*>(sp[-1].Pointer);
  ADVANCE(1);
}
// ( address -- value64 )
L_Load64 : {
  std::memcpy(&sp[-1].Word, sp[-1].Pointer, 8);
  ADVANCE(1);
}
// ( -- null )
L_PushNull : {
  sp->Word = 0;
  ++sp;
  ADVANCE(1);
}
// ( -- )
L_Nop:
  ADVANCE(1);
// ( i -- ~i )
L_Not : {
  sp[-1].Half[0] = ~sp[-1].Half[0];
  ADVANCE(1);
}
// ( i -- i == 0 )
L_IsZero : {
  sp[-1].Half[0] = sp[-1].Half[0] == 0 ? 1 : 0;
  ADVANCE(1);
}
// ( f -- i )
L_FloatToInt : {
  sp[-1].Int = TruncateToInt(sp[-1].Float);
  ADVANCE(1);
}
// ( i -- f )
L_IntToFloat : {
  sp[-1].Float = static_cast<float>(sp[-1].Int);
  ADVANCE(1);
}
// ( address value32 -- )
L_Assign4 : {
  sp -= 2;
  std::memcpy(sp[0].Pointer, &sp[1].Half[0], 4);
  ADVANCE(1);
}
// ( address byte -- )
L_Assign1 : {
  sp -= 2;
  *static_cast<uint8_t*>(sp[0].Pointer) = static_cast<uint8_t>(sp[1].Half[0]);
  ADVANCE(1);
}
// ( address value64 -- )
L_AssignPtr : {
  sp -= 2;
  std::memcpy(sp[0].Pointer, &sp[1].Word, 8);
  ADVANCE(1);
}
// ( -- component ) K the component.
L_LoadComponent : {
  sp->Pointer = pc->K.Pointer;
  ++sp;
  ADVANCE(1);
}
// ( component -- component offset ) Instr resolves the offset.
L_LoadPropOffset : {
  sp->Half[0] = U32(ResolveOffset(pc->Instr, sp[-1].Pointer));
  ++sp;
  ADVANCE(1);
}
// ( address n -- address+n )
L_AddToPointer : {
  --sp;
  sp[-1].Pointer = static_cast<uint8_t*>(sp[-1].Pointer) + sp[0].Int;
  ADVANCE(1);
}
// ( -- &property ) K the component, D the resolved offset.
L_PropAddr : {
  sp->Pointer = static_cast<uint8_t*>(pc->K.Pointer) + pc->D;
  ++sp;
  ADVANCE(3);
}
// ( -- property32 ) K the component, D the resolved offset.
L_PropLoad32 : {
  std::memcpy(&sp->Half[0], static_cast<uint8_t*>(pc->K.Pointer) + pc->D, 4);
  ++sp;
  ADVANCE(4);
}
// ( -- ) local D := local A.
L_LocalMove : {
  fp[pc->D].Word = fp[pc->A].Word;
  ADVANCE(2);
}
// ( -- ) local D := K.
L_LocalSetK : {
  fp[pc->D].Half[0] = pc->K.Half[0];
  ADVANCE(2);
}
// ( address a b -- ) *address := a op b; Code the float operator.
L_FOpAssign4 : {
  float r = FloatBinary(pc->Code, sp[-2].Float, sp[-1].Float);
  std::memcpy(sp[-3].Pointer, &r, 4);
  sp -= 3;
  ADVANCE(2);
}
// ( -- instance [instance return] ) K the class; continues in its initialiser when it has one.
L_NewInstance : {
  auto* userClass = static_cast<TUserClass*>(pc->K.Pointer);
  TUserClassInstance* instance = NewClassInstance(userClass);
  sp->Pointer = instance;
  ++sp;
  if (userClass->InitializerEntry == -1) ADVANCE(1);
  TRunForm* callee = FormFor(static_cast<TPelLibrary*>(userClass->DefinedIn)->Code);
  if (sp + 2 > env->Stack + kStackSlots) ScriptStackOverflow(pc->Instr);
  sp[0].Pointer = instance;
  sp[1].Pointer = pc;
  sp += 2;
  JUMP(callee->At(userClass->InitializerEntry));
}
// ( self instance -- self return ) A the method slot.
L_VirtualCall : {
  if (sp + 1 > env->Stack + kStackSlots) ScriptStackOverflow(pc->Instr);
  auto* instance = static_cast<TUserClassInstance*>(sp[-1].Pointer);
  sp[-1].Pointer = pc;
  int32_t entry = 0;
  TRunForm* callee = FormFor(FindMethodCode(static_cast<TExpVirtualFuncCall*>(pc->Instr), instance, &entry));
  JUMP(callee->At(entry));
}

  PEL_BIN_FAMILIES(BIN_BODIES)
  PEL_CMP_FAMILIES(CMP_BODIES)
  PEL_CONDS(FOR_BODIES)
  PEL_FOPS_1(CHAIN_OP1, 0)
  PEL_CONDS(CC_COND_F)
  PEL_CONDS(CC_COND_I)

interrupted:
  env->StackTop = sp;
  if (!InterruptedRun(pc->Form ? pc->Form->List : nullptr)) DISPATCH();
finished:
  env->StackTop = sp;
}

}  // namespace

const void* runform::HandlerAddress(int id) {
  if (!gHandlers) Interpret(nullptr, nullptr);
  return gHandlers[id];
}

namespace {

std::mutex gBuildLock;

// A checked form of `list` with no records.
TRunForm* CheckedOnly(TPelComponentList* list, uint64_t fingerprint) {
  auto* form = new TRunForm();
  form->Count = list->Count;
  form->Items = list->Items;
  form->List = list;
  form->Fingerprint = fingerprint;
  form->Built = false;
  return form;
}

void Publish(TPelComponentList* list, TRunForm* form, TRunForm* current) {
  form->Retired = current;
  std::atomic_ref<TPelObject*>(list->RunForm).store(form, std::memory_order_release);
}

// True when the list calls other code (a user or virtual call, an instance that may run an initialiser):
// a first run hands over to the form only where no call is pending, so the callee would run all of its
// work on the per-instruction loop.
bool CallsOtherCode(TPelComponentList* list) {
  static const TPelComponentInfo* const kCall = ClassInfoOf<TExpUserFuncCall>(nullptr);
  static const TPelComponentInfo* const kVirtual = ClassInfoOf<TExpVirtualFuncCall>(nullptr);
  static const TPelComponentInfo* const kNew = ClassInfoOf<TExpNewClassInstance>(nullptr);
  for (int32_t i = 0; i < list->Count; ++i) {
    const TPelComponentInfo* info = list->GetComponent(i)->ClassInfo();
    if (info == kCall || info == kVirtual || info == kNew) return true;
  }
  return false;
}

TRunForm* BuildForm(TPelComponentList* list, bool build) {
  std::lock_guard<std::mutex> guard(gBuildLock);
  // A list that calls other code gets its form on its first run.
  build = build || CallsOtherCode(list);
  auto* current = static_cast<TRunForm*>(std::atomic_ref<TPelObject*>(list->RunForm).load());
  const uint64_t fingerprint = Fingerprint(list);
  // A change elsewhere in the list's subtree (a component that an instruction created and assigns) marks
  // it changed without changing the code: the form stays.
  if (!current || current->Fingerprint != fingerprint) {
    TCodeFacts facts;
    const std::vector<TCodeProblem> problems = CheckCodeList(list, &facts);
    if (!problems.empty()) CodeListFault(list, problems);
    TRunForm* form = build ? Compile(list, fingerprint) : CheckedOnly(list, fingerprint);
    form->HostArguments = facts.HostArguments;
    Publish(list, form, current);
    current = form;
  } else if (build && !current->Built) {
    TRunForm* form = Compile(list, fingerprint);
    form->HostArguments = current->HostArguments;
    Publish(list, form, current);
    current = form;
  }
  std::atomic_ref<uint8_t>(list->Dirty).store(0, std::memory_order_relaxed);
  return current;
}

bool CallsInitializer(TExpBase* instr) {
  auto* userClass = static_cast<TUserClass*>(static_cast<TExpNewClassInstance*>(instr)->UserClass);
  return userClass && userClass->InitializerEntry != -1;
}

// Instructions executed on the per-instruction loop of a first run before it hands over to the run form.
constexpr int64_t kFirstRunBudget = 4096;

// The first run of a list, on the per-instruction loop. A run that goes on past the budget hands over to
// the run form (built then) at the next instruction that stands in the list's own code with no call
// pending, so that a long loop in code that runs once still runs on the form. Calls are counted by the
// instructions that push a return position (a user or virtual call, an instance with an initialiser) and
// the returns that pop one.
void RunFirstTime(TPelComponentList* code, TExecEnv* env) {
  static const TPelComponentInfo* const kCall = ClassInfoOf<TExpUserFuncCall>(nullptr);
  static const TPelComponentInfo* const kVirtual = ClassInfoOf<TExpVirtualFuncCall>(nullptr);
  static const TPelComponentInfo* const kNew = ClassInfoOf<TExpNewClassInstance>(nullptr);
  static const TPelComponentInfo* const kReturn = ClassInfoOf<TExpReturn>(nullptr);
  auto** first = reinterpret_cast<TPelComponent**>(code->Items);
  int64_t budget = kFirstRunBudget;
  int32_t pending = 0;
  for (;;) {
    auto* instr = static_cast<TExpBase*>(*env->CodePos);
    const TPelComponentInfo* info = instr->ClassInfo();
    instr->Execute(env);
    if (!env->CodePos) return;
    if (info == kReturn) {
      --pending;
    } else if (info == kCall || info == kVirtual || (info == kNew && CallsInitializer(instr))) {
      ++pending;
    }
    ++env->CodePos;
    if (--budget > 0 || pending != 0) continue;
    const intptr_t index = env->CodePos - first;
    if (index < 0 || index >= code->Count) continue;
    TRunForm* form = BuildForm(code, true);
    Interpret(&form->Ops[static_cast<size_t>(index)], env);
    return;
  }
}

}  // namespace

void RunCompiled(TPelComponentList* code, TExecEnv* env) {
  // The first run of a list is checked and runs on the per-instruction loop (unless the list calls other
  // code); the second builds the form.
  TRunForm* form = CurrentForm(code);
  form = !form ? BuildForm(code, false) : form->Built ? form : BuildForm(code, true);
  if (StackDepth(env) < form->HostArguments) MissingHostArguments(code, form, env);
  env->CodePos = reinterpret_cast<TPelComponent**>(code->Items);
  PushInt64(env, 0);  // the end marker: the return position of the outermost function
  if (form->Built) {
    Interpret(form->Ops.data(), env);
  } else {
    RunFirstTime(code, env);
  }
  env->CodePos = nullptr;
}

void PrepareRunForm(TPelComponentList* code) {
  if (code && code->Count > 0) FormFor(code);
}

int32_t CompiledSpan(TPelComponentList* code, int32_t index) {
  TRunForm* form = FormFor(code);
  return index >= 0 && index < form->Count ? form->Ops[index].Span : 0;
}

}  // namespace pel