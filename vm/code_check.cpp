// The checker walks the list's control flow with the stack depth of each instruction, counted from the
// entry of the function that holds it (0 = just above its return position or the end marker). Library
// code holds many functions: index 0 and every instruction that no path reaches are taken as entries.
// What the walk cannot know (the dimensions of an array on the stack, the method a virtual call reaches)
// makes the depth unknown on that path until it meets a known one; those instructions check at run time.
#include "vm/code_check.h"

#include <algorithm>
#include <map>
#include <utility>

#include "framework/fatal.h"
#include "framework/labels.h"
#include "framework/registry.h"
#include "vm/builtins.h"
#include "vm/external_call.h"
#include "vm/instructions.h"
#include "vm/library.h"
#include "vm/user_class.h"
#include "vm/variables.h"

namespace pel {
namespace {

template <class T>
const T* As(const TPelComponent* c) {
  return CastComponent<T>(c);
}

constexpr int32_t kNoFrame = -1;
constexpr int32_t kUnknownFrame = -2;

struct TState {
  bool Known = false;
  int32_t Depth = 0;
  int32_t Frame = kNoFrame;  // depth of the saved frame pointer, kNoFrame or kUnknownFrame
  int32_t Locals = 0;
};

// What a function leaves behind: the argument slots its return removes and whether it pushes a result.
struct TSummary {
  bool Found = false;
  int32_t Arguments = 0;
  bool ReturnsValue = false;
};

// The fixed stack effect of an instruction: slots it needs, then slots it leaves in their place.
struct TEffect {
  int32_t Pops = 0;
  int32_t Pushes = 0;
};

TEffect BuiltinEffect(const TExpFuncCallBase* call) {
  const int kind = call->FunctionKind;
  const bool inRange = As<TExpPointerFuncCall>(call) ? kind >= 31 && kind <= 34
                       : As<TExpMat4FuncCall>(call)  ? kind >= 45 && kind <= 51
                                                     : kind <= 30 || (kind >= 35 && kind <= 44);
  if (!inRange) return {};
  switch (kind) {
    case kFnRandom:
    case kFnSecondsOfDay:
    case kFnTouchCount:
      return {0, 1};
    case kFnCenterCursor:
    case kFnRequestExit:
      return {0, 0};
    case kFnDebugOutput:
    case kFnSleepMs:
      return {1, 0};
    case kFnRandomSpread:
    case kFnAtan2:
    case kFnSimplexNoise2:
    case kFnPow:
    case kFnJoystickAxis:
    case kFnJoystickButton:
    case kFnMultiplyMatrices:
    case kFnTransformPoint3:
    case kFnMakeVec2:
      return {2, 1};
    case kFnLoadArrayFromBinary:
    case kFnStoreArrayToBinary:
    case kFnCollectModels:
    case kFnRunThread:
    case kFnReadDriverMatrix:
    case kFnWriteDriverMatrix:
      return {2, 0};
    case kFnSimplexNoise3:
    case kFnClamp:
    case kFnFindText:
    case kFnCopyText:
    case kFnMakeVec3:
      return {3, 1};
    case kFnMakeVec4:
      return {4, 1};
    default:
      return {1, 1};  // one argument, one result
  }
}

TEffect MiscEffect(uint8_t operation) {
  switch (operation) {
    case moDrop:
      return {1, 0};
    case moDup32:
      return {1, 2};
    case moCurrentModel:
    case moPushNull:
      return {0, 1};
    case moCallSetter:
      return {3, 0};
    case moPropertyAddress:
      return {2, 1};
    case moLoad32:
    case moLoadByte:
    case moLoad64:
    case moNot:
    case moIsZero:
    case moInstanceData:
      return {1, 1};
    default:
      return {};
  }
}

// Values of a switch with a table entry of their own, as the run form counts them.
int64_t SwitchEntries(const TExpSwitchTable* sw) {
  if (sw->MaxValue < sw->MinValue || !sw->Offsets.Data || sw->Offsets.Size < 4) return 0;
  const int64_t range = int64_t{sw->MaxValue} - sw->MinValue + 1;
  const int64_t stored = sw->Offsets.Size / 4;
  return range < stored ? range : stored;
}

// Indexes control may continue at after instruction `i` (a call continues after itself).
std::vector<int64_t> Successors(const TPelComponent* item, int64_t i) {
  if (auto* j = As<TExpJump>(item)) {
    if (j->Condition == jcAlways) return {i + j->Offset + 1};
    return {i + 1, i + j->Offset + 1};
  }
  if (auto* sw = As<TExpSwitchTable>(item)) {
    std::vector<int64_t> next{i + sw->DefaultOffset + 1};
    const int64_t entries = SwitchEntries(sw);
    for (int64_t e = 0; e < entries; ++e) {
      next.push_back(i + sw->DistanceFor(static_cast<int32_t>(sw->MinValue + e)) + 1);
    }
    return next;
  }
  if (As<TExpReturn>(item) || !As<TExpBase>(item)) return {};
  return {i + 1};
}

class TChecker {
 public:
  explicit TChecker(const TPelComponentList* code) : Code(code), N(code->Count) {}

  std::vector<TCodeProblem> Run(TCodeFacts* facts) {
    In.assign(static_cast<size_t>(N), TState{});
    Visited.assign(static_cast<size_t>(N), false);
    Reported.assign(static_cast<size_t>(N), false);
    const TPelLibrary* library = As<TPelLibrary>(Code->Owner);
    IsLibraryCode = library && library->Code == Code;
    // Outside a library only what index 0 reaches can run; a library's functions start where no path
    // from the one before reaches (their first instruction, or dead code after a return, whose frame is
    // then not known).
    const int32_t starts = IsLibraryCode ? N : 1;
    for (int32_t start = 0; start < starts; ++start) {
      if (Visited[start]) continue;
      EntryArguments = -1;  // the host's: any number, recorded as needed
      if (IsLibraryCode) {
        TSummary s = Summarize(Code, start);
        EntryArguments = s.Found ? s.Arguments : 0;
      }
      Merge(start, TState{true, 0, start == 0 ? kNoFrame : kUnknownFrame, 0});
      while (!Work.empty()) {
        const int32_t i = Work.back();
        Work.pop_back();
        Step(i);
      }
      // Only the list's own top level reads host arguments; later entries are functions called in it.
      if (start == 0 && facts && EntryArguments < 0) facts->HostArguments = HostArgumentsNeeded;
    }
    std::stable_sort(Problems.begin(), Problems.end(),
                     [](const TCodeProblem& a, const TCodeProblem& b) { return a.Index < b.Index; });
    return std::move(Problems);
  }

 private:
  void Report(int32_t index, std::string message) {
    if (Reported[index]) return;
    Reported[index] = true;
    Problems.push_back({index, std::move(message)});
  }

  // Joins state `s` into instruction `t` and queues it when that taught it something.
  void Merge(int64_t t, const TState& s) {
    if (!Visited[t]) {
      Visited[t] = true;
      In[t] = s;
      Work.push_back(static_cast<int32_t>(t));
      return;
    }
    TState& old = In[t];
    if (!s.Known) return;
    if (!old.Known) {
      old = s;
      Work.push_back(static_cast<int32_t>(t));
      return;
    }
    if (old.Depth != s.Depth) {
      Report(static_cast<int32_t>(t), "is reached with " + std::to_string(old.Depth) +
                                          " values on the stack on "
                                          "one path and " +
                                          std::to_string(s.Depth) + " on another");
    }
  }

  void Step(int32_t i) {
    const TPelComponent* item = Code->GetComponent(i);
    if (!As<TExpBase>(item)) {
      Report(i, std::string("is a ") + item->ClassName() + ", which is not an instruction");
      return;
    }
    TState s = In[i];
    if (!Apply(i, item, s)) return;
    for (int64_t t : Successors(item, i)) {
      if (t == N) {
        Report(i, "runs past the last instruction: the code list does not end with a return");
      } else if (t < 0 || t > N) {
        Report(i, "branches to instruction " + std::to_string(t) + ", outside the code list of " +
                      std::to_string(N) + " instructions");
      } else {
        Merge(t, s);
      }
    }
  }

  // Pops then pushes on a known depth; false (with a problem) when the stack holds too little.
  bool Effect(int32_t i, TState& s, TEffect e) {
    if (!s.Known) return true;
    if (s.Depth < e.Pops) {
      Report(i, "takes " + std::to_string(e.Pops) + (e.Pops == 1 ? " value" : " values") +
                    " from a stack holding " + std::to_string(s.Depth));
      return false;
    }
    s.Depth += e.Pushes - e.Pops;
    // The end marker and the slots the host may have pushed lie beneath depth 0.
    if (s.Depth + 1 > kStackSlots) {
      Report(i, "needs more than the " + std::to_string(kStackSlots) + " slots of the value stack");
      return false;
    }
    return true;
  }

  bool Apply(int32_t i, const TPelComponent* item, TState& s) {
    if (auto* j = As<TExpJump>(item)) return Effect(i, s, {j->Condition == jcAlways ? 0 : 2, 0});
    if (As<TExpSwitchTable>(item)) return Effect(i, s, {1, 0});
    if (auto* f = As<TExpStackFrame>(item)) return Frame(i, f, s);
    if (auto* r = As<TExpReturn>(item)) return Return(i, r, s);
    if (auto* l = As<TExpAccessLocal>(item)) return Local(i, l, s);
    if (auto* g = As<TExpAccessGlobal>(item)) return Global(i, g, s);
    if (auto* c = As<TExpUserFuncCall>(item)) return Call(i, c, s);
    if (auto* m = As<TExpMisc>(item)) return Effect(i, s, MiscEffect(m->Operation));
    if (auto* cv = As<TExpConvert>(item))
      return Effect(i, s, cv->Conversion <= 5 ? TEffect{1, 1} : TEffect{});
    if (auto* p = As<TExpLoadPropOffset>(item)) {
      CheckPropertyNumber(i, p);
      return Effect(i, s, {1, 2});
    }
    if (auto* a = As<TExpArrayGetElement>(item)) return ArrayElement(i, a, s);
    if (auto* r = As<TExpGetRawMemElement>(item)) {
      const int pops = r->DataType == dtMat4 ? 3 : r->DataType >= dtVec2 && r->DataType <= dtVec4 ? 2 : 1;
      return Effect(i, s, {pops, 1});
    }
    if (auto* a = As<TExpInitArray>(item)) {
      int64_t count = a->Size1;
      if (a->Size2 > 0) count *= a->Size2;
      if (a->Size3 > 0) count *= a->Size3;
      if (count < 0 || count * DataTypeWidth(a->DataType) > kMaxArrayBytes) {
        Report(i, "creates an array of " + std::to_string(count) + " elements, which no array can hold");
        return false;
      }
      return Effect(i, s, {0, 1});
    }
    if (auto* f = As<TExpFuncCallBase>(item)) return Effect(i, s, BuiltinEffect(f));
    if (auto* u = As<TExpArrayUtil>(item)) {
      return Effect(i, s, u->Operation == 1 ? TEffect{1, 1} : u->Operation <= 2 ? TEffect{2, 0} : TEffect{});
    }
    if (auto* x = As<TExpExternalFuncCall>(item)) {
      if (x->ArgumentCount < 0 || x->ArgumentCount > 12) {
        Report(i, "passes " + std::to_string(x->ArgumentCount) + " arguments to a native function (0 to 12)");
        return false;
      }
      return Effect(i, s, {x->ArgumentCount, x->ResultType == dtVoid ? 0 : 1});
    }
    if (auto* v = As<TExpInvokeComponent>(item)) {
      if (v->ArgumentCount < 0) {
        Report(i, "assigns " + std::to_string(v->ArgumentCount) + " properties");
        return false;
      }
      return Effect(i, s, {2 * v->ArgumentCount, v->PushComponent ? 1 : 0});
    }
    if (auto* n = As<TExpNewClassInstance>(item)) {
      if (!As<TUserClass>(n->UserClass)) {
        Report(i, "creates an instance of no user class");
        return false;
      }
      return Effect(i, s, {0, 1});
    }
    if (As<TExpVirtualFuncCall>(item)) {
      // The method, and so the arguments it removes, is found from the instance at run time.
      if (!Effect(i, s, {1, 0})) return false;
      s.Known = false;
      return true;
    }
    if (As<TExpConstantFloat>(item) || As<TExpConstantInt>(item) || As<TExpLoadComponent>(item)) {
      return Effect(i, s, {0, 1});
    }
    if (As<TExpOpBinaryBase>(item) || As<TExpAddToPointer>(item) || As<TExpStringConCat>(item)) {
      return Effect(i, s, {2, 1});
    }
    if (As<TExpAssign4>(item) || As<TExpAssign1>(item) || As<TExpAssignPointer>(item)) {
      return Effect(i, s, {2, 0});
    }
    if (As<TExpLoadModelDefined>(item)) return Effect(i, s, {1, 1});
    // An instruction class this checker does not know: its stack effect is not known either.
    s.Known = false;
    return true;
  }

  bool Frame(int32_t i, const TExpStackFrame* f, TState& s) {
    if (f->LocalCount < 0 || f->LocalCount >= kStackSlots) {
      Report(i, "builds a frame of " + std::to_string(f->LocalCount) + " locals");
      return false;
    }
    const int32_t frameAt = s.Depth;
    if (!Effect(i, s, {0, 1 + f->LocalCount})) return false;
    if (s.Known) {
      s.Frame = frameAt;
      s.Locals = f->LocalCount;
    } else {
      s.Frame = kUnknownFrame;
    }
    return true;
  }

  bool Return(int32_t i, const TExpReturn* r, TState& s) {
    if (r->ArgumentCount < 0 || r->ArgumentCount >= kStackSlots) {
      Report(i, "removes " + std::to_string(r->ArgumentCount) + " arguments");
      return false;
    }
    if (!s.Known) return true;
    if (r->DropFrame) {
      if (s.Frame == kNoFrame) {
        Report(i, "drops a frame that was never built");
        return false;
      }
      s.Depth = s.Frame == kUnknownFrame ? 0 : s.Frame;
    }
    if (s.Depth > 0) {
      Report(i, "returns with " + std::to_string(s.Depth) + (s.Depth == 1 ? " value" : " values") +
                    " left above its return position, which it would take for that position");
      return false;
    }
    if (s.Depth < 0) {
      Report(i, "returns below its return position");
      return false;
    }
    if (EntryArguments >= 0 && IsLibraryCode && r->ArgumentCount != EntryArguments) {
      Report(i, "removes " + std::to_string(r->ArgumentCount) +
                    " arguments where another return of the same "
                    "function removes " +
                    std::to_string(EntryArguments));
    }
    if (EntryArguments < 0) NeedHostSlots(r->ArgumentCount);
    return true;
  }

  void NeedHostSlots(int32_t slots) {
    if (slots > HostArgumentsNeeded) HostArgumentsNeeded = slots;
  }

  bool Local(int32_t i, const TExpAccessLocal* l, TState& s) {
    const TEffect effect = l->Mode == amStore     ? TEffect{1, 0}
                           : l->Mode <= amAddress ? TEffect{0, 1}
                                                  : TEffect{};
    if (l->Mode > amAddress) return Effect(i, s, effect);
    if (l->SlotIndex <= -kStackSlots || l->SlotIndex >= kStackSlots) {
      Report(i, "uses local slot " + std::to_string(l->SlotIndex) + ", outside the value stack");
      return false;
    }
    if (s.Known && s.Frame >= 0) {
      // Depth of the slot: the frame's locals start just above its saved frame pointer.
      const int32_t at = s.Frame + 1 + l->SlotIndex;
      if (at >= s.Depth) {
        Report(i, "uses local slot " + std::to_string(l->SlotIndex) + " above the top of the stack");
        return false;
      }
      // Beneath the return position (depth -1) lie the function's arguments.
      if (at < -1) {
        const int32_t below = -1 - at;
        if (EntryArguments >= 0 && below > EntryArguments) {
          Report(i, "uses local slot " + std::to_string(l->SlotIndex) + ", beneath the " +
                        std::to_string(EntryArguments) + " arguments of its function");
          return false;
        }
        if (EntryArguments < 0) NeedHostSlots(below);
      }
    } else if (s.Known && s.Frame == kNoFrame && EntryArguments < 0 && l->SlotIndex < 0) {
      // Without a frame the top level's slots count from the bottom of the stack.
      Report(i, "uses local slot " + std::to_string(l->SlotIndex) + " beneath the bottom of the stack");
      return false;
    }
    return Effect(i, s, effect);
  }

  bool Global(int32_t i, const TExpAccessGlobal* g, TState& s) {
    auto* library = As<TPelLibrary>(g->Library);
    if (!library) {
      Report(i, "uses a global variable of no library");
      return false;
    }
    // Cells move 8 bytes; the block has room past its last 4-byte variable for that.
    const uint64_t end = uint64_t{static_cast<uint32_t>(g->ByteOffset)} + 4;
    if (g->Mode <= amAddress &&
        end > static_cast<uint64_t>(library->GlobalsSize > 0 ? library->GlobalsSize : 0)) {
      Report(i, "uses global byte " + std::to_string(static_cast<uint32_t>(g->ByteOffset)) +
                    " of a block of " + std::to_string(library->GlobalsSize) + " bytes");
      return false;
    }
    return Effect(i, s,
                  g->Mode == amStore     ? TEffect{1, 0}
                  : g->Mode <= amAddress ? TEffect{0, 1}
                                         : TEffect{});
  }

  bool Call(int32_t i, const TExpUserFuncCall* c, TState& s) {
    auto* library = As<TPelLibrary>(c->Library);
    if (!library || !library->Code) {
      Report(i, "calls a function of no library");
      return false;
    }
    if (c->EntryIndex < 0 || c->EntryIndex >= library->Code->Count) {
      Report(i, "calls entry " + std::to_string(c->EntryIndex) + " of a library code list of " +
                    std::to_string(library->Code->Count) + " instructions");
      return false;
    }
    TSummary callee = Summarize(library->Code, c->EntryIndex);
    if (!callee.Found) {
      // A function that never returns (its own list reports why): what follows is not known.
      s.Known = false;
      return true;
    }
    return Effect(i, s, {callee.Arguments, callee.ReturnsValue ? 1 : 0});
  }

  // The first return that a walk from `entry` meets, stepping over calls.
  TSummary Summarize(const TPelComponentList* list, int32_t entry) {
    auto key = std::make_pair(list, entry);
    if (auto it = Summaries.find(key); it != Summaries.end()) return it->second;
    TSummary summary;
    std::vector<bool> seen(static_cast<size_t>(list->Count), false);
    std::vector<int64_t> work{entry};
    while (!work.empty() && !summary.Found) {
      const int64_t i = work.back();
      work.pop_back();
      if (i < 0 || i >= list->Count || seen[i]) continue;
      seen[i] = true;
      const TPelComponent* item = list->GetComponent(static_cast<int32_t>(i));
      if (auto* r = As<TExpReturn>(item)) {
        summary = {true, r->ArgumentCount, r->ReturnsValue != 0};
        break;
      }
      for (int64_t t : Successors(item, i)) work.push_back(t);
    }
    Summaries[key] = summary;
    return summary;
  }

  void CheckPropertyNumber(int32_t i, const TExpLoadPropOffset* p) {
    if (i == 0) return;
    auto* load = As<TExpLoadComponent>(Code->GetComponent(i - 1));
    if (!load || !load->Target) return;  // a missing component is reported when the access runs
    if (!FindPropertyById(load->Target->Properties(), p->PropNumber)) {
      Report(i, std::string("reads property number ") + std::to_string(p->PropNumber) + " of a " +
                    load->Target->ClassName() + ", which has no such property");
    }
  }

  bool ArrayElement(int32_t i, const TExpArrayGetElement*, TState& s) {
    const TDefineArray* array = nullptr;
    if (i > 0) {
      if (auto* load = As<TExpLoadComponent>(Code->GetComponent(i - 1)))
        array = As<TDefineArray>(load->Target);
    }
    if (array) return Effect(i, s, {2 + (array->Dimensions >= 2 ? 2 : array->Dimensions), 1});
    // The number of indexes follows the array's dimensions, known only when it runs.
    if (!Effect(i, s, {2, 1})) return false;
    s.Known = false;
    return true;
  }

  const TPelComponentList* Code;
  const int32_t N;
  bool IsLibraryCode = false;
  int32_t EntryArguments = -1;
  int32_t HostArgumentsNeeded = 0;
  std::vector<TState> In;
  std::vector<bool> Visited;
  std::vector<bool> Reported;
  std::vector<int32_t> Work;
  std::vector<TCodeProblem> Problems;
  std::map<std::pair<const TPelComponentList*, int32_t>, TSummary> Summaries;
};

}  // namespace

std::vector<TCodeProblem> CheckCodeList(const TPelComponentList* code, TCodeFacts* facts) {
  if (facts) *facts = TCodeFacts{};
  if (!code || code->Count <= 0) return {};
  return TChecker(code).Run(facts);
}

std::string DescribeComponent(const TPelComponent* component) {
  if (!component) return "(none)";
  std::string text = component->ClassName();
  const std::string label = ComponentLabel(component);
  if (!label.empty()) text += " \"" + label + "\"";
  return text;
}

std::string DescribeCodeList(const TPelComponentList* code) {
  const TPelComponent* owner = code ? code->Owner : nullptr;
  if (!owner) return "a code list";
  std::string text = DescribeComponent(owner);
  TPelPropertyList* props = owner->Properties();
  for (int32_t p = 0; props && p < props->Count; ++p) {
    const TPelProperty* property = props->Get(p);
    if (property->PropertyType == ptExpression && GetList(owner, property) == code) {
      text += std::string(" (") + property->Name + ")";
      break;
    }
  }
  return text;
}

std::string DescribeInstruction(const TPelComponent* instruction) {
  const TPelComponentList* code = instruction ? instruction->ParentList : nullptr;
  if (!code) return "a script instruction";
  int32_t index = 0;
  while (index < code->Count && code->GetComponent(index) != instruction) ++index;
  return DescribeCodeList(code) + ", instruction " + std::to_string(index);
}

void ScriptFault(const TPelComponent* instruction, const std::string& what) {
  FatalError(("Script code of " + DescribeInstruction(instruction) + " " + what).c_str());
}

void CodeListFault(const TPelComponentList* code, const std::vector<TCodeProblem>& problems) {
  const TCodeProblem& first = problems.front();
  std::string message = "Script code of " + DescribeCodeList(code) + ", instruction " +
                        std::to_string(first.Index) + " " + first.Message;
  if (problems.size() > 1) message += " (and " + std::to_string(problems.size() - 1) + " more problems)";
  FatalError(message.c_str());
}

}  // namespace pel
