// Sections: records and handler numbering; the interpreter (direct-threaded, one label per handler);
// decoding and fusion of a code list into records; the run form's cache on the list.
//
// A record's handler may cover several instructions (its span); it then continues at its index + span.
// Fused handlers produce the same values, the same stack depth and the same memory writes as the
// instructions they replace. The one thing they do not reproduce is the high half of a slot that holds a
// 32-bit value, which is not part of the value.
#include "vm/compiled.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "framework/fatal.h"
#include "vm/instructions.h"
#include "vm/library.h"
#include "vm/user_class.h"

namespace pel {

namespace {

// ---- Records and handler numbering ----

class TRunForm;

struct TOp {
  const void* Handler;
  int32_t A;      // first local slot, entry index, local count, global offset or the record's own index
  int32_t B;      // second local slot, switch maximum or argument count
  int32_t D;      // destination local slot of the fused stores
  uint8_t Code;   // operator, condition or return flags
  uint8_t Span;   // instructions this record covers
  uint8_t Free;   // runs the same wherever it sits (explicit targets): a jump to it may run a copy
  int32_t E;      // third local slot of the chained forms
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
  X(NotInstruction) X(Push32) X(LocalLoad) X(LocalStore) X(LocalAddr) X(GlobalLoad) X(GlobalStore)           \
      X(GlobalAddr) X(StackFrame) X(Call) X(Return) X(Jump) X(JumpText) X(JumpRef) X(Drop2) X(Switch)        \
          X(Drop) X(Dup32) X(Load32) X(LoadByte) X(Load64) X(PushNull) X(Nop) X(Not) X(IsZero) X(FloatToInt) \
              X(IntToFloat) X(Assign4) X(Assign1) X(AssignPtr) X(LoadComponent) X(LoadPropOffset)            \
                  X(AddToPointer) X(PropAddr) X(PropLoad32) X(LocalMove) X(LocalSetK) X(FOpAssign4)          \
                      X(NewInstance) X(VirtualCall)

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
constexpr int kCmpFamilies = 12;
constexpr int kBinBase = kFixedHandlers;
constexpr int kCmpBase = kBinBase + kBinFamilies * kBinForms;
constexpr int kForBase = kCmpBase + kCmpFamilies * kCmpForms;  // 6 conditions x (K, L)
constexpr int kChainBase = kForBase + 12;                      // op1 x op2 x form x (P, S)
constexpr int kCcBase = kChainBase + 4 * 4 * kChainForms * 2;  // type x condition x form
constexpr int kHandlerCount = kCcBase + 2 * 6 * kCcForms;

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
  TPelComponentList* List = nullptr;
  uint64_t Fingerprint = 0;
  TRunForm* Retired = nullptr;
};

TRunForm* BuildForm(TPelComponentList* list);

inline TRunForm* FormFor(TPelComponentList* list) {
  TPelObject* form = std::atomic_ref<TPelObject*>(list->RunForm).load(std::memory_order_acquire);
  if (form && !std::atomic_ref<uint8_t>(list->Dirty).load(std::memory_order_relaxed)) {
    return static_cast<TRunForm*>(form);
  }
  return BuildForm(list);
}

inline int32_t ResolveOffset(void* loadPropOffset, void* component) {
  auto* instr = static_cast<TExpLoadPropOffset*>(loadPropOffset);
  uint64_t state = instr->ResolvedOffset.load(std::memory_order_acquire);
  if (state) return static_cast<int32_t>(static_cast<uint32_t>(state));
  return instr->Resolve(static_cast<TPelComponent*>(component));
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
#define JUMP(t) \
  do {          \
    pc = (t);   \
    DISPATCH(); \
  } while (0)

// One label per operand form of a binary operator family.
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
L_EndOfCode:
  FatalError("Script code ran past the last instruction of its code list");
L_BadTarget:
  FatalError("Script code branched outside its code list");
L_NotInstruction:
  FatalError("A code list holds a component that is not an instruction");
L_Push32 : {
  sp->Half[0] = pc->K.Half[0];
  ++sp;
  ADVANCE(1);
}
L_LocalLoad : {
  sp->Word = fp[pc->A].Word;
  ++sp;
  ADVANCE(1);
}
L_LocalStore : {
  --sp;
  fp[pc->A].Word = sp->Word;
  ADVANCE(1);
}
L_LocalAddr : {
  sp->Pointer = fp + pc->A;
  ++sp;
  ADVANCE(1);
}
L_GlobalLoad : {
  auto* cell = reinterpret_cast<TStackSlot*>(static_cast<TPelLibrary*>(pc->K.Pointer)->Globals + U32(pc->A));
  sp->Word = cell->Word;
  ++sp;
  ADVANCE(1);
}
L_GlobalStore : {
  auto* cell = reinterpret_cast<TStackSlot*>(static_cast<TPelLibrary*>(pc->K.Pointer)->Globals + U32(pc->A));
  --sp;
  cell->Word = sp->Word;
  ADVANCE(1);
}
L_GlobalAddr : {
  sp->Pointer = static_cast<TPelLibrary*>(pc->K.Pointer)->Globals + U32(pc->A);
  ++sp;
  ADVANCE(1);
}
L_StackFrame : {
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
L_Call : {
  auto* library = static_cast<TPelLibrary*>(pc->K.Pointer);
  if (library->Exclusive) library->EnterLibraryLock();
  TRunForm* callee = FormFor(library->Code);
  sp->Pointer = pc;
  ++sp;
  JUMP(callee->At(pc->A));
}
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
  if (flags & kReturnValue) {
    sp->Word = result;
    ++sp;
  }
  auto* library = static_cast<TPelLibrary*>(pc->K.Pointer);
  if (library && library->Exclusive) library->LeaveLibraryLock();
  if (!back) goto finished;
  JUMP(back + 1);
}
L_Jump:
  JUMP(pc->Target);
L_JumpText : {
  const char* b = static_cast<const char*>(sp[-1].Pointer);
  const char* a = static_cast<const char*>(sp[-2].Pointer);
  sp -= 2;
  JUMP(TextCondition(pc->Code, a, b) ? pc->Target : pc->Next);
}
L_JumpRef : {
  void* b = sp[-1].Pointer;
  void* a = sp[-2].Pointer;
  sp -= 2;
  JUMP(ReferenceCondition(pc->Code, a, b) ? pc->Target : pc->Next);
}
L_Drop2 : {
  sp -= 2;
  ADVANCE(1);
}
L_Switch : {
  int32_t v = (--sp)->Int;
  if (v < pc->A || v > pc->B) JUMP(pc->Target);
  JUMP(static_cast<TOp**>(pc->K.Pointer)[int64_t{v} - pc->A]);
}
L_Drop : {
  --sp;
  ADVANCE(1);
}
L_Dup32 : {
  sp->Half[0] = sp[-1].Half[0];
  ++sp;
  ADVANCE(1);
}
L_Load32 : {
  std::memcpy(&sp[-1].Half[0], sp[-1].Pointer, 4);
  ADVANCE(1);
}
L_LoadByte : {
  sp[-1].Half[0] = *static_cast<const uint8_t*>(sp[-1].Pointer);
  ADVANCE(1);
}
L_Load64 : {
  std::memcpy(&sp[-1].Word, sp[-1].Pointer, 8);
  ADVANCE(1);
}
L_PushNull : {
  sp->Word = 0;
  ++sp;
  ADVANCE(1);
}
L_Nop:
  ADVANCE(1);
L_Not : {
  sp[-1].Half[0] = ~sp[-1].Half[0];
  ADVANCE(1);
}
L_IsZero : {
  sp[-1].Half[0] = sp[-1].Half[0] == 0 ? 1 : 0;
  ADVANCE(1);
}
L_FloatToInt : {
  sp[-1].Int = TruncateToInt(sp[-1].Float);
  ADVANCE(1);
}
L_IntToFloat : {
  sp[-1].Float = static_cast<float>(sp[-1].Int);
  ADVANCE(1);
}
L_Assign4 : {
  sp -= 2;
  std::memcpy(sp[0].Pointer, &sp[1].Half[0], 4);
  ADVANCE(1);
}
L_Assign1 : {
  sp -= 2;
  *static_cast<uint8_t*>(sp[0].Pointer) = static_cast<uint8_t>(sp[1].Half[0]);
  ADVANCE(1);
}
L_AssignPtr : {
  sp -= 2;
  std::memcpy(sp[0].Pointer, &sp[1].Word, 8);
  ADVANCE(1);
}
L_LoadComponent : {
  sp->Pointer = pc->K.Pointer;
  ++sp;
  ADVANCE(1);
}
L_LoadPropOffset : {
  sp->Half[0] = U32(ResolveOffset(pc->Instr, sp[-1].Pointer));
  ++sp;
  ADVANCE(1);
}
L_AddToPointer : {
  --sp;
  sp[-1].Pointer = static_cast<uint8_t*>(sp[-1].Pointer) + sp[0].Int;
  ADVANCE(1);
}
L_PropAddr : {
  sp->Pointer = static_cast<uint8_t*>(pc->K.Pointer) + ResolveOffset(pc->Aux, pc->K.Pointer);
  ++sp;
  ADVANCE(3);
}
L_PropLoad32 : {
  std::memcpy(&sp->Half[0], static_cast<uint8_t*>(pc->K.Pointer) + ResolveOffset(pc->Aux, pc->K.Pointer), 4);
  ++sp;
  ADVANCE(4);
}
L_LocalMove : {
  fp[pc->D].Word = fp[pc->A].Word;
  ADVANCE(2);
}
L_LocalSetK : {
  fp[pc->D].Half[0] = pc->K.Half[0];
  ADVANCE(2);
}
L_FOpAssign4 : {
  float r = FloatBinary(pc->Code, sp[-2].Float, sp[-1].Float);
  std::memcpy(sp[-3].Pointer, &r, 4);
  sp -= 3;
  ADVANCE(2);
}
L_NewInstance : {
  auto* userClass = static_cast<TUserClass*>(pc->K.Pointer);
  TUserClassInstance* instance = NewClassInstance(userClass);
  sp->Pointer = instance;
  ++sp;
  if (userClass->InitializerEntry == -1) ADVANCE(1);
  TRunForm* callee = FormFor(static_cast<TPelLibrary*>(userClass->DefinedIn)->Code);
  sp[0].Pointer = instance;
  sp[1].Pointer = pc;
  sp += 2;
  JUMP(callee->At(userClass->InitializerEntry));
}
L_VirtualCall : {
  auto* instance = static_cast<TUserClassInstance*>(sp[-1].Pointer);
  sp[-1].Pointer = pc;
  TUserClass* owner = nullptr;
  int32_t entry = instance->UserClass->FindMethod(pc->A, &owner);
  if (entry < 0) FatalError("A virtual method has no implementation in its class chain");
  TRunForm* callee = FormFor(static_cast<TPelLibrary*>(owner->DefinedIn)->Code);
  JUMP(callee->At(entry));
}

  PEL_BIN_FAMILIES(BIN_BODIES)
  PEL_CMP_FAMILIES(CMP_BODIES)
  PEL_CONDS(FOR_BODIES)
  PEL_FOPS_1(CHAIN_OP1, 0)
  PEL_CONDS(CC_COND_F)
  PEL_CONDS(CC_COND_I)

finished:
  env->StackTop = sp;
}

const void* HandlerAddress(int id) {
  if (!gHandlers) Interpret(nullptr, nullptr);
  return gHandlers[id];
}

// ---- Decoding and fusion ----

enum TKind : uint8_t {
  kNative,      // a one-record instruction with its own handler
  kLoadLocal,   // TExpAccessLocal mode 0
  kStoreLocal,  // TExpAccessLocal mode 1
  kConst,       // either constant: 32 bits
  kOpFloat,
  kOpInt,
  kCompare,  // TExpJump with a float or integer test
  kJumpAlways,
  kLoadComp,
  kLoadProp,
  kAddPtr,
  kMiscLoad32,
  kAssign4,
};

struct TDecoded {
  TKind Kind = kNative;
  int Handler = hFallback;
  int32_t A = 0;
  int32_t B = 0;
  uint8_t Code = 0;
  TStackSlot K{};
  int64_t BranchIndex = 0;  // the target index of a branch
  TExpBase* Instr = nullptr;
};

int BinFamily(TKind kind, uint8_t op) {
  if (kind == kOpFloat) return op;  // 0..3, checked when decoding
  switch (op) {
    case opIntAdd:
      return 4;
    case opIntSub:
      return 5;
    case opIntMul:
      return 6;
    case opIntAnd:
      return 7;
    case opIntOr:
      return 8;
    case opIntXor:
      return 9;
    case opIntShl:
      return 10;
    case opIntShr:
      return 11;
    default:
      return 12;
  }
}

template <class T>
T* As(TPelComponent* c) {
  return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
}

TDecoded Decode(TPelComponent* item, int64_t index) {
  TDecoded d;
  d.Instr = dynamic_cast<TExpBase*>(item);
  if (!d.Instr) {
    d.Handler = hNotInstruction;
    return d;
  }
  if (auto* c = As<TExpConstantFloat>(item)) {
    d.Kind = kConst;
    d.Handler = hPush32;
    d.K.Float = c->Value;
  } else if (auto* ci = As<TExpConstantInt>(item)) {
    d.Kind = kConst;
    d.Handler = hPush32;
    d.K.Int = ci->Value;
  } else if (auto* of = As<TExpOpBinaryFloat>(item)) {
    if (of->Operator <= opFloatDiv) {
      d.Kind = kOpFloat;
      d.Code = of->Operator;
      d.Handler = kBinBase + BinFamily(kOpFloat, d.Code) * kBinForms + bfSS;
    }
  } else if (auto* oi = As<TExpOpBinaryInt>(item)) {
    d.Kind = kOpInt;
    d.Code = oi->Operator;
    d.Handler = kBinBase + BinFamily(kOpInt, d.Code) * kBinForms + bfSS;
  } else if (auto* j = As<TExpJump>(item)) {
    d.BranchIndex = index + int64_t{j->Offset} + 1;
    d.Code = j->Condition;
    if (j->Condition == jcAlways) {
      d.Kind = kJumpAlways;
      d.Handler = hJump;
    } else if (j->OperandType == joText) {
      d.Handler = hJumpText;
    } else if (j->OperandType == joReference) {
      d.Handler = hJumpRef;
    } else if ((j->OperandType == joFloat || j->OperandType == joInt) && j->Condition <= jcEqual) {
      d.Kind = kCompare;
      d.A = (j->OperandType == joInt ? 6 : 0) + j->Condition - 1;  // the compare family
      d.Handler = kCmpBase + d.A * kCmpForms + cfSS;
    } else {
      d.Handler = hDrop2;  // both operands consumed, no branch
    }
  } else if (As<TExpSwitchTable>(item)) {
    d.Handler = hSwitch;
  } else if (auto* sf = As<TExpStackFrame>(item)) {
    d.Handler = hStackFrame;
    d.A = sf->LocalCount;
  } else if (auto* al = As<TExpAccessLocal>(item)) {
    d.A = al->SlotIndex;
    if (al->Mode == amLoad) {
      d.Kind = kLoadLocal;
      d.Handler = hLocalLoad;
    } else if (al->Mode == amStore) {
      d.Kind = kStoreLocal;
      d.Handler = hLocalStore;
    } else {
      d.Handler = al->Mode == amAddress ? hLocalAddr : hNop;
    }
  } else if (auto* ag = As<TExpAccessGlobal>(item)) {
    d.A = ag->ByteOffset;
    d.K.Pointer = ag->Library;
    d.Handler = !ag->Library            ? hFallback
                : ag->Mode == amLoad    ? hGlobalLoad
                : ag->Mode == amStore   ? hGlobalStore
                : ag->Mode == amAddress ? hGlobalAddr
                                        : hNop;
  } else if (auto* call = As<TExpUserFuncCall>(item)) {
    if (call->Library) {
      d.Handler = hCall;
      d.K.Pointer = call->Library;
      d.A = call->EntryIndex;
    }
  } else if (auto* ret = As<TExpReturn>(item)) {
    d.Handler = hReturn;
    d.Code = (ret->ReturnsValue ? kReturnValue : 0) | (ret->DropFrame ? kReturnDrop : 0);
    d.B = ret->ArgumentCount;
    d.K.Pointer = ret->Library;
  } else if (auto* misc = As<TExpMisc>(item)) {
    switch (misc->Operation) {
      case moDrop:
        d.Handler = hDrop;
        break;
      case moDup32:
        d.Handler = hDup32;
        break;
      case moLoad32:
        d.Kind = kMiscLoad32;
        d.Handler = hLoad32;
        break;
      case moLoadByte:
        d.Handler = hLoadByte;
        break;
      case moLoad64:
        d.Handler = hLoad64;
        break;
      case moPushNull:
        d.Handler = hPushNull;
        break;
      case moNot:
        d.Handler = hNot;
        break;
      case moIsZero:
        d.Handler = hIsZero;
        break;
      case moCurrentModel:
      case moCallSetter:
      case moInstanceData:
      case moPropertyAddress:
        break;  // fallback
      default:
        d.Handler = hNop;
        break;
    }
  } else if (auto* cv = As<TExpConvert>(item)) {
    if (cv->Conversion == 0) d.Handler = hFloatToInt;
    if (cv->Conversion == 1) d.Handler = hIntToFloat;
    if (cv->Conversion > 5) d.Handler = hNop;
  } else if (As<TExpAssign4>(item)) {
    d.Kind = kAssign4;
    d.Handler = hAssign4;
  } else if (As<TExpAssign1>(item)) {
    d.Handler = hAssign1;
  } else if (As<TExpAssignPointer>(item)) {
    d.Handler = hAssignPtr;
  } else if (auto* lc = As<TExpLoadComponent>(item)) {
    d.Kind = kLoadComp;
    d.Handler = hLoadComponent;
    d.K.Pointer = lc->Target;
  } else if (As<TExpLoadPropOffset>(item)) {
    d.Kind = kLoadProp;
    d.Handler = hLoadPropOffset;
  } else if (As<TExpAddToPointer>(item)) {
    d.Kind = kAddPtr;
    d.Handler = hAddToPointer;
  } else if (auto* ni = As<TExpNewClassInstance>(item)) {
    if (ni->UserClass) {
      d.Handler = hNewInstance;
      d.K.Pointer = ni->UserClass;
    }
  } else if (auto* vc = As<TExpVirtualFuncCall>(item)) {
    d.Handler = hVirtualCall;
    d.A = vc->MethodSlot;
  }
  return d;
}

bool IsOperand(const TDecoded& d) {
  return d.Kind == kLoadLocal || d.Kind == kConst;
}
bool IsBinary(const TDecoded& d) {
  return d.Kind == kOpFloat || d.Kind == kOpInt;
}

// Fills `op` (index i) with the longest fused form that starts at i, if any.
void Fuse(const std::vector<TDecoded>& dec, int64_t i, TOp& op, TRunForm* form) {
  const int64_t n = static_cast<int64_t>(dec.size());
  auto at = [&](int64_t k) -> const TDecoded* { return i + k < n ? &dec[i + k] : nullptr; };
  const TDecoded* d0 = at(0);
  const TDecoded* d1 = at(1);
  const TDecoded* d2 = at(2);
  const TDecoded* d3 = at(3);
  auto setBin = [&](const TDecoded& opd, int binForm) {
    op.Handler = HandlerAddress(kBinBase + BinFamily(opd.Kind, opd.Code) * kBinForms + binForm);
    op.Code = opd.Code;
    op.Span = static_cast<uint8_t>(kBinSpan[binForm]);
  };
  auto setCmp = [&](const TDecoded& jmp, int cmpForm) {
    op.Handler = HandlerAddress(kCmpBase + jmp.A * kCmpForms + cmpForm);
    op.Span = static_cast<uint8_t>(kCmpSpan[cmpForm]);
    op.Target = form->At(jmp.BranchIndex);
    op.Next = form->At(i + kCmpSpan[cmpForm]);
    op.Free = 1;
  };
  // Takes the operands of a two-operand form: X into A or K, Y into B or K.
  auto operands = [&](const TDecoded& x, const TDecoded& y) -> int {
    if (x.Kind == kLoadLocal && y.Kind == kConst) {
      op.A = x.A;
      op.K = y.K;
      return 0;  // LK
    }
    if (x.Kind == kLoadLocal && y.Kind == kLoadLocal) {
      op.A = x.A;
      op.B = y.A;
      return 1;  // LL
    }
    if (x.Kind == kConst && y.Kind == kLoadLocal) {
      op.K = x.K;
      op.B = y.A;
      return 2;  // KL
    }
    return -1;
  };
  // Counted-loop step: local += constant, then an unconditional jump to the loop's integer test of the
  // same local against a constant or a local.
  if (d0 && d1 && d2 && d3 && at(4) && d0->Kind == kLoadLocal && d1->Kind == kConst && d2->Kind == kOpInt &&
      (d2->Code == opIntAdd || d2->Code == opIntSub) && d3->Kind == kStoreLocal && d3->A == d0->A &&
      at(4)->Kind == kJumpAlways) {
    const int64_t t = at(4)->BranchIndex;
    if (t >= 0 && t + 2 < n && dec[t].Kind == kLoadLocal && dec[t].A == d0->A && IsOperand(dec[t + 1]) &&
        dec[t + 2].Kind == kCompare && dec[t + 2].A >= 6) {
      const bool local = dec[t + 1].Kind == kLoadLocal;
      op.A = d0->A;
      op.K.Int = d2->Code == opIntAdd ? d1->K.Int : static_cast<int32_t>(0u - d1->K.Half[0]);
      if (local) {
        op.B = dec[t + 1].A;
      } else {
        op.D = dec[t + 1].K.Int;
      }
      op.Handler = HandlerAddress(kForBase + (dec[t + 2].A - 6) * 2 + (local ? 1 : 0));
      op.Target = form->At(dec[t + 2].BranchIndex);
      op.Next = form->At(t + 3);
      op.Span = 5;
      op.Free = 1;
      return;
    }
  }
  // Load, operand, operator, operand, compare-and-branch of the same type.
  if (d0 && d1 && d2 && d3 && at(4) && d0->Kind == kLoadLocal && IsOperand(*d1) && IsBinary(*d2) &&
      IsOperand(*d3) && at(4)->Kind == kCompare && (at(4)->A >= 6) == (d2->Kind == kOpInt)) {
    op.A = d0->A;
    if (d1->Kind == kConst) {
      op.K = d1->K;
    } else {
      op.B = d1->A;
    }
    if (d3->Kind == kConst) {
      op.K2 = d3->K;
    } else {
      op.E = d3->A;
    }
    op.Code = d2->Code;
    const int ccForm = (d1->Kind == kConst ? 0 : 2) + (d3->Kind == kConst ? 0 : 1);
    op.Handler = HandlerAddress(kCcBase + at(4)->A * kCcForms + ccForm);
    op.Target = form->At(at(4)->BranchIndex);
    op.Next = form->At(i + 5);
    op.Span = 5;
    op.Free = 1;
    return;
  }
  // Two chained float operators: X Y op1 Z op2 (store).
  if (d0 && d1 && d2 && d3 && at(4) && IsOperand(*d0) && IsOperand(*d1) && d2->Kind == kOpFloat &&
      IsOperand(*d3) && at(4)->Kind == kOpFloat) {
    int shape = operands(*d0, *d1);
    if (shape >= 0) {
      if (d3->Kind == kConst) {
        op.K2 = d3->K;
      } else {
        op.E = d3->A;
      }
      const int chainForm = shape * 2 + (d3->Kind == kConst ? 0 : 1);
      const bool store = at(5) && at(5)->Kind == kStoreLocal;
      if (store) op.D = at(5)->A;
      op.Handler = HandlerAddress(kChainBase + ((d2->Code * 4 + at(4)->Code) * kChainForms + chainForm) * 2 +
                                  (store ? 1 : 0));
      op.Span = store ? 6 : 5;
      return;
    }
  }
  // Load, load, operator, store / load, load, operator.
  if (d0 && d1 && d2 && IsOperand(*d0) && IsOperand(*d1) && IsBinary(*d2)) {
    int shape = operands(*d0, *d1);
    if (shape >= 0) {
      if (d3 && d3->Kind == kStoreLocal) {
        op.D = d3->A;
        setBin(*d2, shape == 0 ? bfLKL : shape == 1 ? bfLLL : bfKLL);
      } else {
        setBin(*d2, shape == 0 ? bfLK : shape == 1 ? bfLL : bfKL);
      }
      return;
    }
  }
  // Load, load, compare-and-branch.
  if (d0 && d1 && d2 && IsOperand(*d0) && IsOperand(*d1) && d2->Kind == kCompare) {
    if (d0->Kind == kLoadLocal && d1->Kind == kConst) {
      op.A = d0->A;
      op.K = d1->K;
      setCmp(*d2, cfLK);
      return;
    }
    if (d0->Kind == kLoadLocal && d1->Kind == kLoadLocal) {
      op.A = d0->A;
      op.B = d1->A;
      setCmp(*d2, cfLL);
      return;
    }
  }
  // Component, property offset, add (, load 32 bits): a property's address or value.
  if (d0 && d1 && d2 && d0->Kind == kLoadComp && d1->Kind == kLoadProp && d2->Kind == kAddPtr) {
    op.K = d0->K;
    op.Aux = d1->Instr;
    if (d3 && d3->Kind == kMiscLoad32) {
      op.Handler = HandlerAddress(hPropLoad32);
      op.Span = 4;
    } else {
      op.Handler = HandlerAddress(hPropAddr);
      op.Span = 3;
    }
    return;
  }
  // Operand, operator (, store): the stack top combined with a local or a constant.
  if (d0 && d1 && IsOperand(*d0) && IsBinary(*d1)) {
    if (d0->Kind == kConst) {
      op.K = d0->K;
    } else {
      op.B = d0->A;
    }
    const bool constant = d0->Kind == kConst;
    if (d2 && d2->Kind == kStoreLocal) {
      op.D = d2->A;
      setBin(*d1, constant ? bfSKL : bfSLL);
    } else {
      setBin(*d1, constant ? bfSK : bfSL);
    }
    return;
  }
  // Operand, compare-and-branch.
  if (d0 && d1 && IsOperand(*d0) && d1->Kind == kCompare) {
    if (d0->Kind == kConst) {
      op.K = d0->K;
      setCmp(*d1, cfSK);
    } else {
      op.B = d0->A;
      setCmp(*d1, cfSL);
    }
    return;
  }
  // Local to local, constant to local.
  if (d0 && d1 && d1->Kind == kStoreLocal && (d0->Kind == kLoadLocal || d0->Kind == kConst)) {
    op.D = d1->A;
    if (d0->Kind == kLoadLocal) {
      op.A = d0->A;
      op.Handler = HandlerAddress(hLocalMove);
    } else {
      op.K = d0->K;
      op.Handler = HandlerAddress(hLocalSetK);
    }
    op.Span = 2;
    return;
  }
  // Operator, store into a local / through the address beneath.
  if (d0 && d1 && IsBinary(*d0) && d1->Kind == kStoreLocal) {
    op.D = d1->A;
    setBin(*d0, bfSSL);
    return;
  }
  if (d0 && d1 && d0->Kind == kOpFloat && d1->Kind == kAssign4) {
    op.Code = d0->Code;
    op.Handler = HandlerAddress(hFOpAssign4);
    op.Span = 2;
    return;
  }
  if (d0 && d0->Kind == kCompare) setCmp(*d0, cfSS);
}

uint64_t Fingerprint(TPelComponentList* list) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  };
  mix(&list->Count, sizeof(list->Count));
  mix(&list->Items, sizeof(list->Items));
  for (int32_t i = 0; i < list->Count; ++i) {
    TPelComponent* item = list->GetComponent(i);
    mix(&item, sizeof(item));
    TPelPropertyList* props = item->Properties();
    for (int32_t p = 1; p < props->Count; ++p) {
      TPelProperty* property = props->Get(p);
      if (property->PropertyType == ptComponentList || property->PropertyType == ptExpression) continue;
      TPropValue value = GetProperty(item, property);
      mix(&value, static_cast<size_t>(PropertyTypeWidth(property->PropertyType)));
    }
  }
  return h;
}

TRunForm* Compile(TPelComponentList* list, uint64_t fingerprint) {
  auto* form = new TRunForm();
  const int32_t n = list->Count;
  form->Count = n;
  form->List = list;
  form->Fingerprint = fingerprint;
  form->Ops.resize(static_cast<size_t>(n) + 2);
  std::vector<TDecoded> dec(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) dec[i] = Decode(list->GetComponent(i), i);

  // Switch tables first, so that the target vector does not move once records point into it.
  size_t switchSlots = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (auto* sw = As<TExpSwitchTable>(list->GetComponent(i))) {
      if (sw->MaxValue >= sw->MinValue)
        switchSlots += static_cast<size_t>(int64_t{sw->MaxValue} - sw->MinValue + 1);
    }
  }
  form->SwitchTargets.resize(switchSlots);
  size_t switchUsed = 0;

  for (int32_t i = 0; i < n; ++i) {
    TOp& op = form->Ops[i];
    const TDecoded& d = dec[i];
    op = TOp{};
    op.Handler = HandlerAddress(d.Handler);
    op.A = d.A;
    op.B = d.B;
    op.Code = d.Code;
    op.K = d.K;
    op.Span = 1;
    op.Instr = d.Instr;
    op.Entry = reinterpret_cast<TPelComponent**>(list->Items) + i;
    op.Form = form;
    op.Next = form->At(int64_t{i} + 1);
    op.Free = d.Handler == hReturn ? 1 : 0;
    if (d.Kind == kJumpAlways || d.Handler == hJumpText || d.Handler == hJumpRef) {
      op.Target = form->At(d.BranchIndex);
    } else if (d.Handler == hSwitch) {
      auto* sw = static_cast<TExpSwitchTable*>(d.Instr);
      op.A = sw->MinValue;
      op.B = sw->MaxValue;
      op.Target = form->At(int64_t{i} + sw->DefaultOffset + 1);
      TOp** table = form->SwitchTargets.data() + switchUsed;
      op.K.Pointer = table;
      if (sw->MaxValue >= sw->MinValue) {
        for (int64_t v = sw->MinValue; v <= sw->MaxValue; ++v) {
          table[v - sw->MinValue] = form->At(int64_t{i} + sw->DistanceFor(static_cast<int32_t>(v)) + 1);
        }
        switchUsed += static_cast<size_t>(int64_t{sw->MaxValue} - sw->MinValue + 1);
      }
    } else if (d.Handler == hFallback) {
      op.A = i;  // the fallback finds its list position from its own index
    }
    if (d.Handler != hFallback && d.Handler != hNotInstruction) Fuse(dec, i, op, form);
  }
  TOp& end = form->Ops[n];
  end = TOp{};
  end.Handler = HandlerAddress(hEndOfCode);
  TOp& bad = form->Ops[static_cast<size_t>(n) + 1];
  bad = TOp{};
  bad.Handler = HandlerAddress(hBadTarget);

  // An unconditional jump to a compare-and-branch or a return runs that record in its place.
  for (int32_t i = 0; i < n; ++i) {
    TOp& op = form->Ops[i];
    if (op.Handler != HandlerAddress(hJump)) continue;
    TOp* target = op.Target;
    for (int hop = 0; hop < 16 && target->Handler == HandlerAddress(hJump) && target != &op; ++hop) {
      target = target->Target;
    }
    if (target != &op && target->Free) {
      TExpBase* instr = op.Instr;
      TPelComponent** entry = op.Entry;
      op = *target;
      op.Instr = instr;
      op.Entry = entry;
      op.Span = 1;
    } else {
      op.Target = target;
    }
  }
  return form;
}

std::mutex gBuildLock;

TRunForm* BuildForm(TPelComponentList* list) {
  std::lock_guard<std::mutex> guard(gBuildLock);
  auto* current = static_cast<TRunForm*>(std::atomic_ref<TPelObject*>(list->RunForm).load());
  const uint64_t fingerprint = Fingerprint(list);
  // A change elsewhere in the list's subtree (a component that an instruction created and assigns) marks
  // it changed without changing the code: the form stays.
  if (!current || current->Fingerprint != fingerprint) {
    TRunForm* form = Compile(list, fingerprint);
    form->Retired = current;
    std::atomic_ref<TPelObject*>(list->RunForm).store(form, std::memory_order_release);
    current = form;
  }
  std::atomic_ref<uint8_t>(list->Dirty).store(0, std::memory_order_relaxed);
  return current;
}

}  // namespace

void RunCompiled(TPelComponentList* code, TExecEnv* env) {
  TRunForm* form = FormFor(code);
  env->CodePos = reinterpret_cast<TPelComponent**>(code->Items);
  PushInt64(env, 0);  // the end marker: the return position of the outermost function
  Interpret(form->Ops.data(), env);
  env->CodePos = nullptr;
}

int32_t CompiledSpan(TPelComponentList* code, int32_t index) {
  TRunForm* form = FormFor(code);
  return index >= 0 && index < form->Count ? form->Ops[index].Span : 0;
}

}  // namespace pel
