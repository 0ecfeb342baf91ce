// Decoding a code list into run-form records: each instruction's handler and operands, then the fused
// records that cover common sequences, then unconditional jumps replaced by the record they lead to when
// that record runs the same anywhere.
#include "vm/run_form.h"

#include <typeinfo>
#include <vector>

#include "framework/registry.h"
#include "render/math.h"
#include "render/noise.h"
#include "vm/builtins.h"
#include "vm/builtins_math.h"
#include "vm/builtins_text.h"
#include "vm/instructions.h"
#include "vm/library.h"
#include "vm/user_class.h"
#include "vm/variables.h"

namespace pel::runform {
namespace {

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
  kArrayElem,     // TExpArrayGetElement
  kInstanceData,  // TExpMisc operation 11
  kLoad64,        // TExpMisc operation 5
  kMathF,         // a built-in of one float
  kClamp,         // the clamp built-in
  kCallSelf,      // a call into the list's own code: its entry record is known when the form is built
};

struct TDecoded {
  TKind Kind = kNative;
  int Handler = hFallback;
  int32_t A = 0;
  int32_t B = 0;
  uint8_t Code = 0;
  TStackSlot K{};
  int64_t BranchIndex = 0;   // the target index of a branch
  int32_t FrameLocals = -1;  // a call whose entry record opens a frame: that frame's local count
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

// c when its class is exactly T. The class's registry entry identifies it with one pointer comparison
// (comparing type_info may compare names); a component made without a factory has none.
template <class T>
T* As(TPelComponent* c) {
  if (const TPelComponentInfo* info = c->ClassInfo())
    return info == ClassInfoOf<T>(nullptr) ? static_cast<T*>(c) : nullptr;
  return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
}

template <class Fn>
void* FunctionAddress(Fn fn) {
  return reinterpret_cast<void*>(fn);
}

// The pure numeric and text built-ins of TExpFuncCall run natively: the handler of their argument shape
// and the very function the instruction calls. Every other kind keeps the instruction's own Execute.
void DecodeBuiltin(uint8_t kind, TDecoded& d) {
  auto set = [&d](int handler, void* fn) {
    d.Handler = handler;
    if (handler == hMathF) d.Kind = kMathF;
    if (handler == hClamp) d.Kind = kClamp;
    d.K.Pointer = fn;
  };
  switch (kind) {
    case kFnSin:
      return set(hMathF, FunctionAddress(&BuiltinSin));
    case kFnSqrt:
      return set(hMathF, FunctionAddress(&BuiltinSqrt));
    case kFnCos:
      return set(hMathF, FunctionAddress(&BuiltinCos));
    case kFnFrac:
      return set(hMathF, FunctionAddress(&BuiltinFrac));
    case kFnExp:
      return set(hMathF, FunctionAddress(&BuiltinExp));
    case kFnTan:
      return set(hMathF, FunctionAddress(&Tangent));
    case kFnCeil:
      return set(hMathF, FunctionAddress(&Ceil));
    case kFnFloor:
      return set(hMathF, FunctionAddress(&Floor));
    case kFnAcos:
      return set(hMathF, FunctionAddress(&ArcCos));
    case kFnAsin:
      return set(hMathF, FunctionAddress(&ArcSin));
    case kFnLog2:
      return set(hMathF, FunctionAddress(&Log2));
    case kFnAbs:
      return set(hAbs, nullptr);
    case kFnRound:
      return set(hMathFI, FunctionAddress(&BuiltinRound));
    case kFnRandomSpread:
      return set(hMathFF, FunctionAddress(&BuiltinRandomSpread));
    case kFnAtan2:
      return set(hMathFF, FunctionAddress(&ArcTan2));
    case kFnSimplexNoise2:
      return set(hMathFF, FunctionAddress(&SimplexNoise2));
    case kFnPow:
      return set(hMathFF, FunctionAddress(&Power));
    case kFnSimplexNoise3:
      return set(hMathFFF, FunctionAddress(&SimplexNoise3));
    case kFnClamp:
      return set(hClamp, nullptr);
    case kFnTextLength:
      return set(hTextInt, FunctionAddress(&TextLength));
    case kFnTextToInt:
      return set(hTextInt, FunctionAddress(&TextToInt));
    case kFnFirstByte:
      return set(hTextInt, FunctionAddress(&FirstByte));
    case kFnFindText:
      return set(hTextFind, nullptr);
    default:
      return;
  }
}

// The text results of TExpPointerFuncCall; spawning a model keeps its Execute.
void DecodePointerBuiltin(uint8_t kind, TDecoded& d) {
  if (kind == kFnIntToText || kind == kFnByteToText) {
    d.Handler = hIntText;
    d.K.Pointer = kind == kFnIntToText ? FunctionAddress(&IntToText) : FunctionAddress(&ByteToText);
  } else if (kind == kFnCopyText) {
    d.Handler = hTextCopy;
  }
}

TDecoded Decode(TPelComponent* item, int64_t index) {
  TDecoded d;
  d.Instr = CastComponent<TExpBase>(item);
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
      d.A = (j->OperandType == joInt ? kIntCompareFirst : 0) + j->Condition - jcLess;  // the compare family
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
        d.Kind = kLoad64;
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
        d.Handler = hCurrentModel;
        break;
      case moInstanceData:
        d.Kind = kInstanceData;
        d.Handler = hInstanceData;
        break;
      case moCallSetter:
      case moPropertyAddress:
        break;  // fallback
      default:
        d.Handler = hNop;
        break;
    }
  } else if (auto* cv = As<TExpConvert>(item)) {
    constexpr uint8_t kToInt = 0, kToFloat = 1, kArrayToStorage = 2, kBinaryToData = 3, kToVec3View = 4,
                      kToVec4View = 5;
    switch (cv->Conversion) {
      case kToInt:
        d.Handler = hFloatToInt;
        break;
      case kToFloat:
        d.Handler = hIntToFloat;
        break;
      case kArrayToStorage:
        d.Handler = hArrayStorage;
        break;
      case kBinaryToData:
        d.Handler = hBinaryData;
        break;
      case kToVec3View:
      case kToVec4View:
        d.Handler = hArrayView;
        d.A = cv->Conversion == kToVec3View ? dtVec3 : dtVec4;
        break;
      default:
        d.Handler = hNop;
        break;
    }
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
  } else if (auto* fc = As<TExpFuncCall>(item)) {
    DecodeBuiltin(fc->FunctionKind, d);
  } else if (auto* pf = As<TExpPointerFuncCall>(item)) {
    DecodePointerBuiltin(pf->FunctionKind, d);
  } else if (As<TExpStringConCat>(item)) {
    d.Handler = hConcat;
  } else if (As<TExpArrayGetElement>(item)) {
    d.Kind = kArrayElem;
    d.Handler = hArrayElem;
  } else if (auto* vc = As<TExpVirtualFuncCall>(item)) {
    d.Handler = hVirtualCall;
    d.A = vc->MethodSlot;
  }
  return d;
}

// Calls into the list's own code (a library function calling another, or itself) branch straight to
// their entry record: the form that runs them is the form of the callee. Where the entry opens a frame
// the call opens it too.
void MarkOwnCalls(TPelComponentList* list, std::vector<TDecoded>& dec) {
  const auto n = static_cast<int64_t>(dec.size());
  for (TDecoded& d : dec) {
    if (d.Handler != hCall) continue;
    auto* library = static_cast<TPelLibrary*>(d.K.Pointer);
    if (library->Code != list) continue;
    d.Kind = kCallSelf;
    if (d.A >= 0 && d.A < n && dec[d.A].Handler == hStackFrame && dec[d.A].A >= 0) {
      d.FrameLocals = dec[d.A].A;
    }
  }
}

// Values of a switch that have a table entry of their own: its range, cut to the entries its table
// holds (every other value takes the default, and a damaged range must not size the table).
size_t SwitchEntries(const TExpSwitchTable* sw) {
  if (sw->MaxValue < sw->MinValue || !sw->Offsets.Data || sw->Offsets.Size < 4) return 0;
  const int64_t range = int64_t{sw->MaxValue} - sw->MinValue + 1;
  const int64_t stored = sw->Offsets.Size / 4;
  return static_cast<size_t>(range < stored ? range : stored);
}

bool IsOperand(const TDecoded& d) {
  return d.Kind == kLoadLocal || d.Kind == kConst;
}
bool IsBinary(const TDecoded& d) {
  return d.Kind == kOpFloat || d.Kind == kOpInt;
}

// Instructions each fused form covers.
constexpr uint8_t kSpanPair = 2;              // two instructions
constexpr uint8_t kSpanFieldAddress = 5;      // local, instance data, load 64, offset, add
constexpr uint8_t kSpanFieldValue = 6;        // ... then load 32
constexpr uint8_t kSpanInstanceData = 3;      // local, instance data, load 64
constexpr uint8_t kSpanElement = 2;           // array, element
constexpr uint8_t kSpanElementValue = 3;      // ... then load 32
constexpr uint8_t kSpanClampConstants = 3;    // low, high, clamp
constexpr uint8_t kSpanAddConstantValue = 3;  // offset, add, load 32
constexpr uint8_t kSpanLoopStep = 5;          // load, constant, add, store, jump
constexpr uint8_t kSpanOpCompare = 5;         // load, operand, operator, operand, compare
constexpr uint8_t kSpanChain = 5;             // operand, operand, operator, operand, operator (+ store)
constexpr uint8_t kSpanPropertyAddress = 3;   // component, offset, add
constexpr uint8_t kSpanPropertyValue = 4;     // ... then load 32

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
  // Instance in a local, its data block, a field offset, add (, load 32 bits): a field's address or value.
  if (d0 && d1 && d2 && d0->Kind == kLoadLocal && d1->Kind == kInstanceData && d2->Kind == kLoad64) {
    op.A = d0->A;
    if (d3 && at(4) && d3->Kind == kConst && at(4)->Kind == kAddPtr) {
      op.K = d3->K;
      const bool load = at(5) && at(5)->Kind == kMiscLoad32;
      op.Handler = HandlerAddress(load ? hLocalFieldLoad32 : hLocalField);
      op.Span = load ? kSpanFieldValue : kSpanFieldAddress;
    } else {
      op.Handler = HandlerAddress(hLocalInstanceData);
      op.Span = kSpanInstanceData;
    }
    return;
  }
  // An array known ahead (a component) or held in a local, its element (, load 32 bits).
  if (d0 && d1 && (d0->Kind == kLoadComp || d0->Kind == kLoadLocal) && d1->Kind == kArrayElem) {
    const bool component = d0->Kind == kLoadComp;
    const bool load = d2 && d2->Kind == kMiscLoad32;
    if (component) {
      op.K = d0->K;
    } else {
      op.A = d0->A;
    }
    op.Handler = HandlerAddress(load ? (component ? hArrayLoad32K : hArrayLoad32L)
                                     : (component ? hArrayElemK : hArrayElemL));
    op.Span = load ? kSpanElementValue : kSpanElement;
    return;
  }
  // A built-in of one float applied to a local; a clamp to constant bounds.
  if (d0 && d1 && d0->Kind == kLoadLocal && d1->Kind == kMathF) {
    op.A = d0->A;
    op.K = d1->K;
    op.Handler = HandlerAddress(hMathFL);
    op.Span = kSpanPair;
    return;
  }
  if (d0 && d1 && d2 && d0->Kind == kConst && d1->Kind == kConst && d2->Kind == kClamp) {
    op.K = d0->K;
    op.K2 = d1->K;
    op.Handler = HandlerAddress(hClampKK);
    op.Span = kSpanClampConstants;
    return;
  }
  // A constant offset added to an address (, load 32 bits).
  if (d0 && d1 && d0->Kind == kConst && d1->Kind == kAddPtr) {
    op.K = d0->K;
    const bool load = d2 && d2->Kind == kMiscLoad32;
    op.Handler = HandlerAddress(load ? hAddKLoad32 : hAddK);
    op.Span = load ? kSpanAddConstantValue : kSpanPair;
    return;
  }
  // Local +/- constant, then a call into the own list whose entry opens a frame: the argument computed,
  // the return position pushed (the call's own record) and the callee's frame opened in one record.
  if (d0 && d1 && d2 && d3 && d0->Kind == kLoadLocal && d1->Kind == kConst && d2->Kind == kOpInt &&
      (d2->Code == opIntAdd || d2->Code == opIntSub) && d3->Kind == kCallSelf && d3->FrameLocals >= 0) {
    constexpr int kArgCallSpan = 4;  // load, constant, operator, call
    op.A = d0->A;
    op.K.Int = d2->Code == opIntAdd ? d1->K.Int : static_cast<int32_t>(0u - d1->K.Half[0]);
    op.E = d3->FrameLocals;
    op.K2.Pointer = d3->K.Pointer;  // the library
    op.Aux = &form->Ops[static_cast<size_t>(i) + kArgCallSpan - 1];
    op.Target = form->At(int64_t{d3->A} + 1);
    op.Handler = HandlerAddress(hCallArgFrame);
    op.Span = kArgCallSpan;
    return;
  }
  // Counted-loop step: local += constant, then an unconditional jump to the loop's integer test of the
  // same local against a constant or a local.
  if (d0 && d1 && d2 && d3 && at(4) && d0->Kind == kLoadLocal && d1->Kind == kConst && d2->Kind == kOpInt &&
      (d2->Code == opIntAdd || d2->Code == opIntSub) && d3->Kind == kStoreLocal && d3->A == d0->A &&
      at(4)->Kind == kJumpAlways) {
    const int64_t t = at(4)->BranchIndex;
    if (t >= 0 && t + 2 < n && dec[t].Kind == kLoadLocal && dec[t].A == d0->A && IsOperand(dec[t + 1]) &&
        dec[t + 2].Kind == kCompare && dec[t + 2].A >= kIntCompareFirst) {
      const bool local = dec[t + 1].Kind == kLoadLocal;
      op.A = d0->A;
      op.K.Int = d2->Code == opIntAdd ? d1->K.Int : static_cast<int32_t>(0u - d1->K.Half[0]);
      if (local) {
        op.B = dec[t + 1].A;
      } else {
        op.D = dec[t + 1].K.Int;
      }
      op.Handler = HandlerAddress(kForBase + (dec[t + 2].A - kIntCompareFirst) * kForForms + (local ? 1 : 0));
      op.Target = form->At(dec[t + 2].BranchIndex);
      op.Next = form->At(t + 3);
      op.Span = kSpanLoopStep;
      op.Free = 1;
      return;
    }
  }
  // Load, operand, operator, operand, compare-and-branch of the same type.
  if (d0 && d1 && d2 && d3 && at(4) && d0->Kind == kLoadLocal && IsOperand(*d1) && IsBinary(*d2) &&
      IsOperand(*d3) && at(4)->Kind == kCompare && (at(4)->A >= kIntCompareFirst) == (d2->Kind == kOpInt)) {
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
    const bool yConst = d1->Kind == kConst;
    const bool zConst = d3->Kind == kConst;
    const int ccForm = yConst ? (zConst ? ccLKK : ccLKL) : (zConst ? ccLLK : ccLLL);
    op.Handler = HandlerAddress(kCcBase + at(4)->A * kCcForms + ccForm);
    op.Target = form->At(at(4)->BranchIndex);
    op.Next = form->At(i + kSpanOpCompare);
    op.Span = kSpanOpCompare;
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
      op.Span = store ? kSpanChain + 1 : kSpanChain;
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
  // Component, property offset, add (, load 32 bits): a property's address or value. The component is
  // fixed, so its offset is resolved here (a missing component is left to the unfused access to report).
  if (d0 && d1 && d2 && d0->Kind == kLoadComp && d0->K.Pointer && d1->Kind == kLoadProp &&
      d2->Kind == kAddPtr) {
    op.K = d0->K;
    op.Aux = d1->Instr;
    op.D = static_cast<TExpLoadPropOffset*>(d1->Instr)->Resolve(static_cast<TPelComponent*>(d0->K.Pointer));
    if (d3 && d3->Kind == kMiscLoad32) {
      op.Handler = HandlerAddress(hPropLoad32);
      op.Span = kSpanPropertyValue;
    } else {
      op.Handler = HandlerAddress(hPropAddr);
      op.Span = kSpanPropertyAddress;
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
    op.Span = kSpanPair;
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
    op.Span = kSpanPair;
    return;
  }
  if (d0 && d0->Kind == kCompare) setCmp(*d0, cfSS);
}

}  // namespace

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
  form->Items = list->Items;
  form->List = list;
  form->Fingerprint = fingerprint;
  form->Ops.resize(static_cast<size_t>(n) + 2);
  std::vector<TDecoded> dec(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) dec[i] = Decode(list->GetComponent(i), i);
  MarkOwnCalls(list, dec);

  // Switch tables first, so that the target vector does not move once records point into it.
  size_t switchSlots = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (auto* sw = As<TExpSwitchTable>(list->GetComponent(i))) switchSlots += SwitchEntries(sw);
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
      const size_t entries = SwitchEntries(sw);
      op.A = sw->MinValue;
      op.E = static_cast<int32_t>(entries);
      op.Target = form->At(int64_t{i} + sw->DefaultOffset + 1);
      TOp** table = form->SwitchTargets.data() + switchUsed;
      op.K.Pointer = table;
      for (size_t e = 0; e < entries; ++e) {
        const auto v = static_cast<int32_t>(int64_t{sw->MinValue} + static_cast<int64_t>(e));
        table[e] = form->At(int64_t{i} + sw->DistanceFor(v) + 1);
      }
      switchUsed += entries;
    } else if (d.Kind == kCallSelf) {
      op.K.Pointer = static_cast<TExpUserFuncCall*>(d.Instr)->Library;
      if (d.FrameLocals >= 0) {
        op.Handler = HandlerAddress(hCallFrame);
        op.E = d.FrameLocals;
        op.Target = form->At(int64_t{d.A} + 1);
      } else {
        op.Handler = HandlerAddress(hCallSelf);
        op.Target = form->At(d.A);
      }
    } else if (d.Handler == hReturn && d.Code == (kReturnValue | kReturnDrop)) {
      op.Handler = HandlerAddress(hReturnValueDrop);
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

}  // namespace pel::runform
