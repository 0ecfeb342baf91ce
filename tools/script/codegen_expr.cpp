// Expressions: the emitter, values, branches, places (locals, globals, properties, elements, fields)
// and calls.
#include <charconv>
#include <cmath>

#include "framework/registry.h"
#include "tools/script/codegen.h"

namespace pel::script {

// ---- Emitter ----

TJsonNode& TEmitter::Emit(const char* cls) {
  // The returned reference points into the code vector, so it holds only until the next Emit;
  // callers add their fields to it before emitting anything else.
  TJsonNode node = TJsonNode::Object();
  node.Add("class", TJsonNode::String(cls));
  code_.push_back(std::move(node));
  return code_.back();
}

// A label is an index into labels_ and holds -1 until Place gives it an instruction index. Jumps
// can therefore name a label whose position is still ahead, as the end of a ?: is while its first
// choice is generated.
int TEmitter::NewLabel() {
  labels_.push_back(-1);
  return static_cast<int>(labels_.size()) - 1;
}

// The label names the next instruction to be emitted. It may equal the code size when nothing
// follows, which makes a jump to it leave from the end of the code.
void TEmitter::Place(int label) {
  labels_[label] = Here();
}

void TEmitter::Jump(int label, int condition, int operandType) {
  // The index is taken before Emit appends, so it is that of the jump itself. The distance stays
  // open until Finish, and an unconditional jump carries no Condition or OperandType field at all.
  jumps_.push_back({Here(), label});
  TJsonNode& j = Emit("TExpJump");
  if (condition != 0) {
    j.Add("Condition", TJsonNode::Int(condition));
    j.Add("OperandType", TJsonNode::Int(operandType));
  }
}

// Only the value range is written here. The default distance and the table of case distances
// follow in Finish, with one table entry for each label in the order given.
void TEmitter::Switch(int32_t minValue, int32_t maxValue, int defaultLabel, const std::vector<int>& labels) {
  switches_.push_back({Here(), defaultLabel, labels});
  TJsonNode& s = Emit("TExpSwitchTable");
  s.Add("MinValue", TJsonNode::Int(minValue));
  s.Add("MaxValue", TJsonNode::Int(maxValue));
}

// Moves every recorded position down by one along with the code. A label at 0 stays there and then
// names the new first instruction, and an unplaced label keeps its -1. The removed instruction
// must not itself be a pending jump or switch, as its index would become -1.
void TEmitter::RemoveFirst() {
  code_.erase(code_.begin());
  for (int& at : labels_) {
    if (at > 0) --at;
  }
  for (TPendingJump& j : jumps_) --j.Instruction;
  for (TPendingSwitch& s : switches_) --s.Instruction;
}

// Labels, pending jumps and pending switches have to go together with the code. A jump record left
// behind would make Finish write an Offset into whatever instruction later takes that index.
void TEmitter::Rollback(const TMark& mark) {
  code_.resize(mark.Code);
  labels_.resize(mark.Labels);
  jumps_.resize(mark.Jumps);
  switches_.resize(mark.Switches);
}

// Distances count from the instruction after the branch: a jump at index 3 to a label at 7 gets 7
// - 3 - 1 = 3, and a jump at 7 back to 3 gets -5. On false, some branches may already have been
// filled.
bool TEmitter::Finish() {
  auto distance = [&](int from, int label, int32_t& out) {
    if (labels_[label] < 0) return false;
    out = labels_[label] - from - 1;
    return true;
  };
  for (const TPendingJump& j : jumps_) {
    int32_t d;
    if (!distance(j.Instruction, j.Label, d)) return false;
    code_[j.Instruction].Add("Offset", TJsonNode::Int(d));
  }
  for (const TPendingSwitch& s : switches_) {
    int32_t d;
    if (!distance(s.Instruction, s.Default, d)) return false;
    code_[s.Instruction].Add("DefaultOffset", TJsonNode::Int(d));
    std::string hex;
    for (int label : s.Labels) {
      if (!distance(s.Instruction, label, d)) return false;
      // Each table entry is four bytes, lowest byte first, written as eight hex digits. A distance
      // of 5 becomes "05000000" and -5, which is 0xFFFFFFFB, becomes "fbffffff". Going through an
      // unsigned value keeps the shifts well defined for backward branches.
      const auto bits = static_cast<uint32_t>(d);
      static const char kHex[] = "0123456789abcdef";
      for (int b = 0; b < 4; ++b) {
        const uint32_t byte = (bits >> (8 * b)) & 0xFF;
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
      }
    }
    TJsonNode binary = TJsonNode::Object();
    binary.Add("hex", TJsonNode::String(hex));
    code_[s.Instruction].Add("Offsets", std::move(binary));
  }
  // The pending lists are emptied so that a second call does not add the Offset fields again.
  jumps_.clear();
  switches_.clear();
  return true;
}

void TEmitter::ConstF(float v, const std::string&) {
  char buffer[48];
  // to_chars without a precision writes the shortest text that reads back as the same float,
  // whatever the locale. The value must be finite, since "inf" or "nan" is no JSON number;
  // ValueImpl turns infinite constants away before it gets here.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string text(buffer, result.ptr);
  // Negative zero is kept in a form with a decimal point, because "-0" read as an integer has no
  // sign left.
  if (text == "-0") text = "-0.0";
  Emit("TExpConstantFloat").Add("Value", TJsonNode::Number(text));
}
void TEmitter::ConstI(int32_t v) {
  Emit("TExpConstantInt").Add("Value", TJsonNode::Int(v));
}
void TEmitter::OpF(int op) {
  Emit("TExpOpBinaryFloat").Add("Operator", TJsonNode::Int(op));
}
void TEmitter::OpI(int op) {
  Emit("TExpOpBinaryInt").Add("Operator", TJsonNode::Int(op));
}
void TEmitter::Misc(int operation) {
  Emit("TExpMisc").Add("Operation", TJsonNode::Int(operation));
}
void TEmitter::Convert(int conversion) {
  Emit("TExpConvert").Add("Conversion", TJsonNode::Int(conversion));
}
void TEmitter::Load(int slot) {
  Emit("TExpAccessLocal").Add("SlotIndex", TJsonNode::Int(slot));
}
void TEmitter::Store(int slot) {
  // Mode 1 writes the slot and Mode 2 below takes its address. A plain read in Load leaves the
  // Mode field out.
  TJsonNode& n = Emit("TExpAccessLocal");
  n.Add("Mode", TJsonNode::Int(1));
  n.Add("SlotIndex", TJsonNode::Int(slot));
}
void TEmitter::LocalAddress(int slot) {
  TJsonNode& n = Emit("TExpAccessLocal");
  n.Add("Mode", TJsonNode::Int(2));
  n.Add("SlotIndex", TJsonNode::Int(slot));
}
void TEmitter::Global(int mode, int32_t offset, const std::string& library) {
  TJsonNode& n = Emit("TExpAccessGlobal");
  // As with locals, a read (mode 0) leaves the field out; EndStore passes 1 to write.
  if (mode) n.Add("Mode", TJsonNode::Int(mode));
  n.Add("ByteOffset", TJsonNode::Int(offset));
  // The "@" prefix marks the text as a reference to another object by its label, here and in the
  // Target of a component load.
  n.Add("Library", TJsonNode::String("@" + library));
}
void TEmitter::Component(const std::string& id) {
  Emit("TExpLoadComponent").Add("Target", TJsonNode::String("@" + id));
}
void TEmitter::PropOffset(int32_t number) {
  Emit("TExpLoadPropOffset").Add("PropNumber", TJsonNode::Int(number));
}
void TEmitter::AddToPointer() {
  Emit("TExpAddToPointer");
}

// ---- Helpers ----

namespace {

// Operands of TExpMisc. They are written into the generated code as numbers, so a value can change
// only together with whatever executes the instruction. The three loads take an address from the
// stack and differ in how many bits they read there.
enum {
  kMiscDrop = 0,
  kMiscModel = 2,
  kMiscLoad32 = 3,
  kMiscLoad8 = 4,
  kMiscLoad64 = 5,
  kMiscSetter = 6,
  kMiscNull = 7,
  kMiscNot = 9,
  kMiscIsZero = 10,
  kMiscData = 11
};
// Operands of TExpConvert: the first two convert numbers, and the two views turn the address of a
// property's floats into a vector value, as Load does for vector properties.
enum { kF2I = 0, kI2F = 1, kVec3View = 4, kVec4View = 5 };

// Maps both naming schemes to the same index: "Y" is 1, and "G", at position 5, gives 5 % 4 = 1
// too. Names are case-sensitive, and -1 means the name is no part. The caller must still compare
// the index with the vector's length, because "W" gives 3 for a vec2 as well.
int PartIndex(const std::string& name) {
  static const char* kParts[] = {"X", "Y", "Z", "W", "R", "G", "B", "A"};
  for (int i = 0; i < 8; ++i) {
    if (name == kParts[i]) return i % 4;
  }
  return -1;
}

// The number of floats in the value, or 0 for a kind that is no vector, which makes any part index
// fail the caller's range check.
int VectorLength(TKind k) {
  return k == TKind::kVec2 ? 2 : k == TKind::kVec3 ? 3 : k == TKind::kVec4 ? 4 : k == TKind::kMat4 ? 16 : 0;
}

// Gives the Condition number of a TExpJump. The 0 for other operators doubles as "not a
// comparison", so callers use the result as a test too.
int CompareCode(const std::string& op) {
  if (op == "<") return 1;
  if (op == ">") return 2;
  if (op == "<=") return 3;
  if (op == ">=") return 4;
  if (op == "!=") return 5;
  if (op == "==") return 6;
  return 0;
}
// Indexed by comparison code: < (1) becomes >= (4), > (2) becomes <= (3), and == and != swap. This
// is a true opposite only where the operands are always ordered, which is why Branch does not use
// it for <, >, <= and >= on floats.
int NegatedCompare(int code) {
  static const int kNegated[] = {0, 4, 3, 2, 1, 6, 5};
  return kNegated[code];
}
int IntOperator(const std::string& op) {
  static const std::map<std::string, int> kOps = {{"+", 0}, {"-", 1},  {"*", 2},  {"/", 3}, {"|", 4},
                                                  {"&", 5}, {"<<", 6}, {">>", 7}, {"^", 8}, {"%", 9}};
  auto it = kOps.find(op);
  return it == kOps.end() ? -1 : it->second;
}

bool IsArithmetic(const std::string& op) {
  return op == "+" || op == "-" || op == "*" || op == "/";
}
bool IsBitwise(const std::string& op) {
  return op == "%" || op == "&" || op == "|" || op == "^" || op == "<<" || op == ">>";
}

// Several property types share one script type: booleans are bytes, and colors and rectangles are
// vec4. Any type not listed clears ok, which propertyPlace reports as a list that scripts cannot
// use.
TType TypeOfProperty(const TPelProperty* p, bool& ok) {
  ok = true;
  switch (p->PropertyType) {
    case ptFloat:
    case ptScalar:
      return TType::Of(TKind::kFloat);
    case ptInteger:
      return TType::Of(TKind::kInt);
    case ptByte:
    case ptBoolean:
      return TType::Of(TKind::kByte);
    case ptString:
      return TType::Of(TKind::kString);
    case ptComponentRef:
      return TType::Of(TKind::kModel);
    case ptVector3:
      return TType::Of(TKind::kVec3);
    case ptColor:
    case ptRect:
      return TType::Of(TKind::kVec4);
    case ptBinary:
      return TType::Of(TKind::kBinary);
    default:
      ok = false;
      return TType();
  }
}

// Levenshtein distance that ignores case, with a single row of the table. "sped" against "Speed"
// gives 1, for the missing e, while "speed" against "Speed" gives 0.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // row[j] still holds the value of the previous row here. It is saved before being
      // overwritten, because the next column needs it as its diagonal.
      const size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string SuggestAmong(const std::string& name, const std::vector<std::string>& candidates) {
  std::string best;
  // A short name is near almost anything: one edit for names of up to two letters.
  size_t bestDistance = (name.size() <= 2 ? 1 : std::max<size_t>(2, name.size() / 3)) + 1;
  // The limit grows with the name: up to two edits for 5 letters and up to four for 12 (12 / 3).
  // The strict comparison keeps the earlier candidate on a tie, so the order of the list matters.
  for (const std::string& c : candidates) {
    const size_t d = EditDistance(name, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best.empty() ? "" : " (did you mean '" + best + "'?)";
}

std::string PropertySuggestion(const std::string& name, TPelPropertyList* props) {
  std::vector<std::string> names;
  // A class without a property list gives no candidates, and so an empty suggestion.
  for (int32_t i = 0; props && i < props->Count; ++i) names.push_back(props->Get(i)->Name);
  return SuggestAmong(name, names);
}

bool TFunctionGen::Fail(int offset, std::string message) {
  // Only the first error is kept. Later failures are often consequences of it and must not replace
  // its position or text. The result is always false so that callers can write "return Fail(...)".
  if (compiler_.Error.Message.empty()) {
    compiler_.Error.Source = source_;
    compiler_.Error.Offset = offset;
    compiler_.Error.Message = std::move(message);
  }
  return false;
}

std::string TFunctionGen::Suggest(const std::string& name, const std::vector<std::string>& extra) const {
  std::vector<std::string> names = extra;
  for (const auto& scope : scopes_) {
    for (const auto& [n, l] : scope) names.push_back(n);
  }
  for (const auto& [n, a] : args_) names.push_back(n);
  for (const auto& [n, f] : impl_.Functions) names.push_back(n);
  for (const auto& [n, g] : impl_.Globals) names.push_back(n);
  for (const auto& [n, c] : impl_.Components) names.push_back(n);
  for (const TBuiltin& b : Builtins()) names.push_back(b.Name);
  names.push_back("CurrentModel");
  if (class_) {
    // Inherited fields and methods are offered as well, so the walk follows Base up to the root
    // class.
    for (const TClassSym* c = class_; c; c = c->Base) {
      for (const TFieldSym& f : c->Fields) names.push_back(f.Name);
      for (const auto& m : c->Methods) names.push_back(m->Name);
    }
  }
  return SuggestAmong(name, names);
}

const TLocal* TFunctionGen::FindLocal(const std::string& name) const {
  // The innermost scope is searched first so that an inner declaration hides an outer one, and
  // arguments come last, so any local hides an argument of the same name. Null tells the caller to
  // go on with fields, globals and components.
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
    auto found = it->find(name);
    if (found != it->end()) return &found->second;
  }
  auto arg = args_.find(name);
  return arg == args_.end() ? nullptr : &arg->second;
}

// ---- Types of expressions (without emitting code) ----

bool TFunctionGen::Convert(const TType& from, const TType& to, int offset, const char* context) {
  // The value of type `from` is already on top of the stack here, so the code emitted below
  // changes it in place. Most conversions emit nothing and only check the types.
  auto mismatch = [&]() {
    return Fail(offset, std::string(context) + " expects " + TypeText(to) + ", not " + TypeText(from));
  };
  if (to.IsNumber()) {
    if (!from.IsNumber()) return mismatch();
    // A byte or int widens to float by an instruction, and a float passes unchanged. The opposite
    // direction is refused below, so losing a fraction takes an explicit cast.
    if (to.Is(TKind::kFloat)) {
      if (from.IsIntegral()) out_.Convert(kI2F);
      return true;
    }
    if (from.Is(TKind::kFloat)) {
      return Fail(offset, std::string(context) + " expects " + TypeText(to) +
                              ": a float never narrows by itself; convert with (int)");
    }
    // Operator 5 is "&", so an int keeps its low 8 bits: 300 becomes 300 & 255 = 44. A byte going
    // to int needs no code.
    if (to.Is(TKind::kByte) && from.Is(TKind::kInt)) {
      out_.ConstI(255);
      out_.OpI(5);
    }
    return true;
  }
  // null fits every kind that is held by reference, and no code is needed. It has been ruled out
  // for numbers above.
  if (from.Is(TKind::kNull)) {
    if (to.Is(TKind::kModel) || to.Is(TKind::kObject) || to.Is(TKind::kString) || to.Is(TKind::kArray) ||
        to.IsVector()) {
      return true;
    }
    return mismatch();
  }
  if (to.Kind != from.Kind) {
    if (to.Is(TKind::kModel) && from.Is(TKind::kArray)) return true;  // an array is a component too
    return mismatch();
  }
  // An instance of a derived class passes where its base is wanted, but not the reverse.
  if (to.Is(TKind::kObject) && !from.Class->DerivesFrom(to.Class)) return mismatch();
  // Element kind and number of dimensions must agree. The sizes are not compared, so an array with
  // known sizes matches a parameter that leaves them open.
  if (to.Is(TKind::kArray) && (to.Element != from.Element || to.Dimensions() != from.Dimensions()))
    return mismatch();
  return true;
}

bool TFunctionGen::ValueAs(const TExpr& e, const TType& want, const char* context) {
  TType type;
  if (want.Is(TKind::kString)) {
    // A number joins a text as the built-in text functions write it.
    if (!Value(e, type)) return false;
    // The integer is pushed first and the function call then replaces it with its text. true and
    // false are integers here, so they join a text as 1 and 0.
    if (type.IsIntegral()) {
      out_.Emit("TExpPointerFuncCall").Add("FunctionKind", TJsonNode::Int(31));
      return true;
    }
    if (type.Is(TKind::kFloat)) {
      return Fail(e.Offset, std::string(context) +
                                " expects a text; a float does not convert to a text by itself, write "
                                "intToText((int)x) or intToText(round(x))");
    }
    return Convert(type, want, e.Offset, context);
  }
  return Value(e, type) && Convert(type, want, e.Offset, context);
}

// The place an expression names; no code is emitted until its Address or Component is called.
bool TFunctionGen::LValueOf(const TExpr& e, TLValue& out) {
  // Describes a property of whatever component pushComponent leaves on the stack. The closures
  // copy what they need, because they run after this function has returned, and each run emits the
  // code for the component again.
  auto propertyPlace = [&](std::function<void()> pushComponent, TPelPropertyList* props,
                           const std::string& className, const std::string& name, int offset) {
    const TPelProperty* p = props ? props->FindByName(name.c_str()) : nullptr;
    if (!p) {
      return Fail(offset, className + " has no property '" + name + "'" + PropertySuggestion(name, props));
    }
    bool ok = true;
    out.Type = TypeOfProperty(p, ok);
    if (!ok) return Fail(offset, className + "." + name + " is a list; scripts cannot read or write it");
    const int32_t number = p->PropNumber;
    out.Address = [this, pushComponent, number]() {
      pushComponent();
      out_.PropOffset(number);
      out_.AddToPointer();
    };
    // A vector property is its floats stored in place, so it is read as a view and written by a
    // copy. Other values are moved whole, in 1, 4 or 8 bytes.
    if (out.Type.IsVector()) {
      out.Where = TLValue::kVectorProperty;
    } else {
      out.Where = TLValue::kAddress;
      out.Width = out.Type.Is(TKind::kByte) ? 1 : out.Type.IsReference() ? 8 : 4;
    }
    if (out.Type.Is(TKind::kBinary)) out.ReadOnly = true;
    // With a setter, reading still goes through Address, but writing hands the value, the
    // component and the property number to the setter instruction.
    if (p->Setter && !out.Type.IsVector()) {
      out.Component = pushComponent;
      out.PropNumber = number;
      out.Where = TLValue::kSetter;
    }
    // The property does not tell which class the model it holds has. The empty class makes a
    // further member access look the name up in TModel.
    if (out.Type.Is(TKind::kModel)) out.Type.ComponentClass = "";
    return true;
  };

  // Names resolve in a fixed order: locals and arguments, then fields of the current class, then
  // globals, then labelled components. ValueImpl and the member and index cases below repeat the
  // same checks and have to stay in step with this order.
  if (e.Kind == TExprKind::kName) {
    if (const TLocal* local = FindLocal(e.Text)) {
      out.Where = TLValue::kLocal;
      out.Type = local->Type;
      out.Slot = local->Slot;
      return true;
    }
    if (class_) {
      if (const TFieldSym* f = class_->FindField(e.Text)) {
        TExpr self;
        self.Kind = TExprKind::kName;
        self.Text = "this";
        const int32_t offset = f->Offset;
        const int slot = thisSlot_;
        out.Where = TLValue::kAddress;
        out.Type = f->Type;
        // A field takes 8 bytes when it holds a reference and 4 otherwise. A byte field thus uses
        // the full 4, unlike a byte property, which has width 1.
        out.Width = f->Type.IsReference() ? 8 : 4;
        // The instance is not the storage itself: its data pointer is loaded first, and the
        // field's byte offset is added to that.
        out.Address = [this, slot, offset]() {
          out_.Load(slot);
          out_.Misc(kMiscData);
          out_.Misc(kMiscLoad64);
          out_.ConstI(offset);
          out_.AddToPointer();
        };
        return true;
      }
    }
    if (auto g = impl_.Globals.find(e.Text); g != impl_.Globals.end()) {
      out.Where = TLValue::kGlobal;
      out.Type = g->second.Type;
      out.Offset = g->second.Offset;
      out.Library = g->second.Library->Id;
      return true;
    }
    if (const TComponentSym* c = compiler_.FindComponent(e.Text)) {
      const std::string id = c->Id;
      switch (c->Role) {
        case TComponentSym::kVariable:
        case TComponentSym::kConstant: {
          const TKind kind = KindOfDataType(c->DataType);
          if (kind == TKind::kVoid)
            return Fail(e.Offset, "the variable " + id + " has a data type scripts cannot use");
          // The data type of a variable decides which of its properties holds the value. Vectors
          // and matrices share PointerValue, so the variable keeps a pointer to the floats and not
          // the floats themselves.
          static const std::map<TKind, const char*> kVariableProps = {
              {TKind::kFloat, "FloatValue"},  {TKind::kInt, "IntValue"},      {TKind::kString, "StringValue"},
              {TKind::kModel, "ModelValue"},  {TKind::kByte, "ByteValue"},    {TKind::kVec2, "PointerValue"},
              {TKind::kVec3, "PointerValue"}, {TKind::kVec4, "PointerValue"}, {TKind::kMat4, "PointerValue"}};
          auto prop = kVariableProps.find(kind);
          const TPelProperty* p = c->Properties->FindByName(prop->second);
          if (!p)
            return Fail(e.Offset,
                        "the constant " + id + " has no value of type " + TypeText(TType::Of(kind)));
          const int32_t number = p->PropNumber;
          out.Where = TLValue::kAddress;
          out.Type = TType::Of(kind);
          out.Width = kind == TKind::kByte ? 1 : out.Type.IsReference() ? 8 : 4;
          out.Address = [this, id, number]() {
            out_.Component(id);
            out_.PropOffset(number);
            out_.AddToPointer();
          };
          // Variables and constants are read in the same way; only this flag tells code that
          // assigns to the place that a constant may not be written.
          out.ReadOnly = c->Role == TComponentSym::kConstant;
          return true;
        }
        case TComponentSym::kText: {
          const TPelProperty* p = c->Properties->FindByName("Text");
          const int32_t number = p ? p->PropNumber : 1;
          out.Where = TLValue::kAddress;
          out.Type = TType::Of(TKind::kString);
          out.Width = 8;
          out.ReadOnly = true;
          out.Address = [this, id, number]() {
            out_.Component(id);
            out_.PropOffset(number);
            out_.AddToPointer();
          };
          return true;
        }
        default:
          // Reached when such a name is used as a place. As a plain value it never gets here,
          // because ValueImpl pushes the component itself before asking for a place.
          return Fail(e.Offset, id + " is a component (" + c->ClassName + "), not a variable");
      }
    }
    return Fail(e.Offset, "unknown name '" + e.Text + "'" + Suggest(e.Text));
  }

  if (e.Kind == TExprKind::kMember) {
    const TExpr& object = *e.Args[0];
    const std::string& name = e.Text;
    // id.Property of a labelled component (not a variable's value).
    if (object.Kind == TExprKind::kName && !FindLocal(object.Text) && !impl_.Globals.count(object.Text) &&
        !(class_ && class_->FindField(object.Text))) {
      if (const TComponentSym* c = compiler_.FindComponent(object.Text)) {
        const bool isValue = c->Role == TComponentSym::kVariable || c->Role == TComponentSym::kConstant;
        // For a variable or constant, a name that is both known as a property and no vector part
        // means the property. So pos.PointerValue reaches the component, while pos.X falls through
        // and selects the first float of the variable's value.
        if (!isValue || (c->Properties->FindByName(name.c_str()) && PartIndex(name) < 0)) {
          const std::string id = c->Id;
          return propertyPlace([this, id]() { out_.Component(id); }, c->Properties, c->ClassName, name,
                               e.Offset);
        }
      }
    }
    if (object.Kind == TExprKind::kName && object.Text == "CurrentModel" && !FindLocal("CurrentModel")) {
      TPelComponentInfo* info = TPelComponentManager::Instance().InfoForName("TModel");
      TPelPropertyList* props = ClassProperties(info);
      return propertyPlace([this]() { out_.Misc(kMiscModel); }, props, "CurrentModel (a TModel)", name,
                           e.Offset);
    }
    TLValue base;
    TType objectType;
    // Names, members and indexes can be described without emitting code, so chains such as a.b.c
    // resolve by recursion, each step wrapping the address of the one before. Other expressions,
    // such as calls, only have their type worked out now and are generated when the address is
    // needed.
    const bool isPlace = object.Kind == TExprKind::kName || object.Kind == TExprKind::kMember ||
                         object.Kind == TExprKind::kIndex;
    if (isPlace) {
      if (!LValueOf(object, base)) return false;
      objectType = base.Type;
    } else {
      // A call or other value: its type decides what the member means.
      if (!TypeOf(object, objectType)) return false;
    }
    const TExpr* objectExpr = &object;
    // Holds a copy of the inner place but a bare pointer to the expression, so the syntax tree
    // must outlive any TLValue made from it.
    auto pushObject = [this, isPlace, base, objectExpr]() {
      TType ignored;
      if (isPlace) {
        Load(base);
      } else {
        Value(*objectExpr, ignored);
      }
    };
    // The part of a vector property is a float inside the property itself: its address plus 4
    // bytes per part, so Z (2) lies 8 bytes in. Writing it changes the property directly and not a
    // copy.
    if (isPlace && base.Where == TLValue::kVectorProperty) {
      const int part = PartIndex(name);
      if (part < 0 || part >= VectorLength(base.Type.Kind)) {
        return Fail(e.Offset, "a " + TypeText(base.Type) + " property has the parts X Y Z" +
                                  std::string(base.Type.Is(TKind::kVec4) ? " W (or R G B A)" : "") +
                                  ", not '" + name + "'");
      }
      auto address = base.Address;
      out.Where = TLValue::kAddress;
      out.Type = TType::Of(TKind::kFloat);
      out.Width = 4;
      out.Address = [this, address, part]() {
        address();
        if (part > 0) {
          out_.ConstI(4 * part);
          out_.AddToPointer();
        }
      };
      return true;
    }
    if (objectType.IsVector() && !objectType.Is(TKind::kMat4)) {
      const int part = PartIndex(name);
      if (part < 0 || part >= VectorLength(objectType.Kind)) {
        return Fail(e.Offset, "a " + TypeText(objectType) + " has no part '" + name + "'");
      }
      out.Where = TLValue::kAddress;
      out.Type = TType::Of(TKind::kFloat);
      out.Width = 4;
      // Here the vector is a value on the stack, so its part is found as an array element. The
      // index goes first and the vector second, the same order as for arrays below.
      out.Address = [this, pushObject, part]() {
        out_.ConstI(part);
        pushObject();
        out_.Plain("TExpArrayGetElement");
      };
      return true;
    }
    if (objectType.Is(TKind::kModel)) {
      // A labelled component brings its own class along. A model of unknown class, such as the
      // result of a cast or a model property, can only be asked for the properties of TModel.
      const std::string cls = objectType.ComponentClass.empty() ? "TModel" : objectType.ComponentClass;
      TPelComponentInfo* info = TPelComponentManager::Instance().InfoForName(cls.c_str());
      TPelPropertyList* props = ClassProperties(info);
      return propertyPlace(pushObject, props, "a model (" + cls + ")", name, e.Offset);
    }
    if (objectType.Is(TKind::kObject)) {
      const TFieldSym* f = objectType.Class->FindField(name);
      if (!f) {
        std::vector<std::string> names;
        for (const TClassSym* c = objectType.Class; c; c = c->Base) {
          for (const TFieldSym& field : c->Fields) names.push_back(field.Name);
        }
        return Fail(e.Offset, "class " + objectType.Class->Name + " has no field '" + name + "'" +
                                  SuggestAmong(name, names));
      }
      const int32_t offset = f->Offset;
      out.Where = TLValue::kAddress;
      out.Type = f->Type;
      out.Width = f->Type.IsReference() ? 8 : 4;
      out.Address = [this, pushObject, offset]() {
        pushObject();
        out_.Misc(kMiscData);
        out_.Misc(kMiscLoad64);
        out_.ConstI(offset);
        out_.AddToPointer();
      };
      return true;
    }
    if (!compiler_.Error.Message.empty()) return false;
    return Fail(e.Offset, "'." + name + "' needs a component, a model, a vector or an object, not " +
                              TypeText(objectType));
  }

  if (e.Kind == TExprKind::kIndex) {
    // a[i][j][k]: the indexes are pushed first to last, then the array.
    std::vector<const TExpr*> indexes;
    const TExpr* base = &e;
    // The tree nests from the last index outward: a[i][j] is the node for j around the node for i.
    // Inserting at the front restores source order, here i and then j.
    while (base->Kind == TExprKind::kIndex) {
      indexes.insert(indexes.begin(), base->Args[1].get());
      base = base->Args[0].get();
    }
    TType arrayType;
    std::function<void()> pushArray;
    if (base->Kind == TExprKind::kName && !FindLocal(base->Text) && !impl_.Globals.count(base->Text) &&
        !(class_ && class_->FindField(base->Text))) {
      const TComponentSym* c = compiler_.FindComponent(base->Text);
      if (c && c->Role == TComponentSym::kArray) {
        arrayType = TType::Of(TKind::kArray);
        arrayType.Element = KindOfDataType(c->DataType);
        // Only the number of dimensions is known at this point. The zeros fill Sizes so that
        // Dimensions() gives the right count.
        arrayType.Sizes.assign(c->Dimensions, 0);
        const std::string id = c->Id;
        pushArray = [this, id]() { out_.Component(id); };
      }
    }
    if (!pushArray) {
      // Any other array must itself be a place, so indexing the result of a call directly ends in
      // the "not a place" error.
      TLValue place;
      if (!LValueOf(*base, place)) return false;
      arrayType = place.Type;
      pushArray = [this, place]() { Load(place); };
    }
    int dims = 0;
    TType element;
    if (arrayType.Is(TKind::kArray)) {
      dims = arrayType.Dimensions();
      element = TType::Of(arrayType.Element);
      element.Class = arrayType.ElementClass;
    } else if (arrayType.Is(TKind::kMat4)) {
      dims = 2;
      element = TType::Of(TKind::kFloat);
    } else if (arrayType.IsVector()) {
      dims = 1;
      element = TType::Of(TKind::kFloat);
    } else {
      return Fail(e.Offset, "[] needs an array, a vector or a matrix, not " + TypeText(arrayType));
    }
    // All indexes have to be given at once: a matrix needs exactly two and a vector one, and a row
    // of a two-dimensional array cannot be taken by itself.
    if (static_cast<int>(indexes.size()) != dims) {
      return Fail(e.Offset, "this " + TypeText(arrayType) + " takes " + std::to_string(dims) +
                                " index(es), not " + std::to_string(indexes.size()));
    }
    if (element.Is(TKind::kVoid) || element.IsVector()) {
      return Fail(e.Offset, "arrays of " + TypeText(element) + " cannot be used by scripts");
    }
    out.Where = TLValue::kAddress;
    out.Type = element;
    out.Width = element.Is(TKind::kByte) ? 1 : element.IsReference() ? 8 : 4;
    // Every call of Address generates the index expressions again, so a caller that uses it twice
    // also has them evaluated twice when the script runs.
    out.Address = [this, indexes, pushArray]() {
      for (const TExpr* index : indexes) ValueAs(*index, TType::Of(TKind::kInt), "an index");
      pushArray();
      out_.Plain("TExpArrayGetElement");
    };
    return true;
  }
  return Fail(e.Offset, "this expression is a value, not a place that can be assigned");
}

bool TFunctionGen::Load(const TLValue& lv) {
  switch (lv.Where) {
    case TLValue::kLocal:
      out_.Load(lv.Slot);
      return true;
    case TLValue::kGlobal:
      out_.Global(0, lv.Offset, lv.Library);
      return true;
    case TLValue::kAddress:
    case TLValue::kSetter:
      // For binary data the address itself is what the caller wants; there is no load that would
      // put the contents on the stack.
      if (lv.Type.Is(TKind::kBinary)) {
        lv.Address();
        return true;
      }
      lv.Address();
      out_.Misc(lv.Width == 1 ? kMiscLoad8 : lv.Width == 8 ? kMiscLoad64 : kMiscLoad32);
      return true;
    case TLValue::kVectorProperty:
      lv.Address();
      out_.Convert(lv.Type.Is(TKind::kVec3) ? kVec3View : kVec4View);
      return true;
    default:
      return false;
  }
}

// Together with EndStore this brackets the value: BeginStore, push the value, EndStore. Assign
// instructions expect the address below the value, so it is pushed now. Locals, globals and
// setters need nothing beforehand and are completed in EndStore.
bool TFunctionGen::BeginStore(const TLValue& lv) {
  if (lv.Where == TLValue::kAddress || lv.Where == TLValue::kVectorProperty) lv.Address();
  return true;
}

bool TFunctionGen::EndStore(const TLValue& lv) {
  switch (lv.Where) {
    case TLValue::kLocal:
      out_.Store(lv.Slot);
      return true;
    case TLValue::kGlobal:
      out_.Global(1, lv.Offset, lv.Library);
      return true;
    case TLValue::kAddress:
      out_.Plain(lv.Width == 1 ? "TExpAssign1" : lv.Width == 8 ? "TExpAssignPointer" : "TExpAssign4");
      return true;
    case TLValue::kSetter:
      // The setter takes its operands in the order value, component, property number. That is why
      // the component is pushed only now, after the value, and not in BeginStore.
      lv.Component();
      out_.ConstI(lv.PropNumber);
      out_.Misc(kMiscSetter);
      return true;
    case TLValue::kVectorProperty:
      out_.Emit("TExpArrayUtil");  // operation 0: copies the vector's floats to the property
      return true;
    default:
      return false;
  }
}

// ---- Values ----

bool TFunctionGen::TypeOf(const TExpr& e, TType& type) {
  // Without this cache, each operator would generate its operands once for their types and again
  // for their code, at every level of nesting, and the work would double with each level. The key
  // is the node's address, so nodes must stay alive and in place while the generator exists.
  if (auto it = types_.find(&e); it != types_.end()) {
    type = it->second;
    return true;
  }
  // The type is found by really generating the expression and then undoing each trace of it: code,
  // labels, entry fixups, new texts and local slots. Any further state that Value changes has to
  // be restored here too. An error is not undone, so a failed trial still reports its message.
  const TEmitter::TMark mark = out_.Mark();
  // A fixup names its instruction by index. One left over from the trial would later patch an
  // unrelated instruction at that place.
  const size_t fixups = impl_.EntryFixups.size();
  const size_t texts = impl_.TextOrder.size();
  const int nextSlot = nextSlot_;
  const bool ok = Value(e, type);
  out_.Rollback(mark);
  impl_.EntryFixups.resize(fixups);
  // Texts first met in the trial are forgotten in reverse order. Labels are numbered by the size
  // of the map, so this also gives the numbers back for the real pass.
  while (impl_.TextOrder.size() > texts) {
    impl_.TextLabels.erase(impl_.TextOrder.back());
    impl_.TextOrder.pop_back();
  }
  nextSlot_ = nextSlot;
  return ok;
}

bool TFunctionGen::Value(const TExpr& e, TType& type) {
  if (!ValueImpl(e, type)) return false;
  types_[&e] = type;
  return true;
}

bool TFunctionGen::ValueImpl(const TExpr& e, TType& type) {
  switch (e.Kind) {
    case TExprKind::kInt:
      // With a literal text present, anything above 2147483647 is an error. Without one, the low
      // 32 bits are kept, so 4294967295 becomes -1.
      if (e.Int > 0x7FFFFFFF && !e.Literal.empty())
        return Fail(e.Offset, "the number does not fit in 32 bits");
      type = TType::Of(TKind::kInt);
      out_.ConstI(static_cast<int32_t>(static_cast<uint32_t>(e.Int)));
      return true;
    case TExprKind::kFloat: {
      // The check comes after narrowing, because a number such as 1e39 is finite as a double but
      // infinite as a float.
      const float f = static_cast<float>(e.Float);
      if (std::isinf(f)) return Fail(e.Offset, "the number is too large for a float");
      type = TType::Of(TKind::kFloat);
      out_.ConstF(f);
      return true;
    }
    case TExprKind::kText: {
      // Equal texts share one constant object. A new text gets the next number as its label, so
      // the first one under the default prefix is "script.text0", and TextOrder remembers the
      // order in which they appeared.
      auto it = impl_.TextLabels.find(e.Text);
      if (it == impl_.TextLabels.end()) {
        const std::string label = impl_.LabelPrefix + ".text" + std::to_string(impl_.TextLabels.size());
        it = impl_.TextLabels.emplace(e.Text, label).first;
        impl_.TextOrder.push_back(e.Text);
      }
      out_.Component(it->second);
      out_.PropOffset(1);
      out_.AddToPointer();
      out_.Misc(kMiscLoad64);
      type = TType::Of(TKind::kString);
      return true;
    }
    case TExprKind::kName: {
      // A local may hide null, true, false and CurrentModel. Fields and globals cannot, because
      // these words are tested before them.
      if (!FindLocal(e.Text)) {
        if (e.Text == "null") {
          out_.Misc(kMiscNull);
          type = TType::Of(TKind::kNull);
          return true;
        }
        if (e.Text == "true" || e.Text == "false") {
          out_.ConstI(e.Text == "true" ? 1 : 0);
          type = TType::Of(TKind::kInt);
          return true;
        }
        if (e.Text == "CurrentModel") {
          out_.Misc(kMiscModel);
          type = TType::Of(TKind::kModel);
          return true;
        }
        if (e.Text == "this" && class_) {
          out_.Load(thisSlot_);
          type = TType::Of(TKind::kObject);
          type.Class = class_;
          return true;
        }
        if (!impl_.Globals.count(e.Text) && !(class_ && class_->FindField(e.Text))) {
          const TComponentSym* c = compiler_.FindComponent(e.Text);
          // A component that is no variable, constant or text is itself the value. It becomes a
          // model that remembers its class, or an array with its element kind, so that later
          // member and index checks know what they have.
          if (c && (c->Role == TComponentSym::kOther || c->Role == TComponentSym::kArray)) {
            out_.Component(c->Id);
            if (c->Role == TComponentSym::kArray) {
              type = TType::Of(TKind::kArray);
              type.Element = KindOfDataType(c->DataType);
              type.Sizes.assign(c->Dimensions, 0);
            } else {
              type = TType::Of(TKind::kModel);
              type.ComponentClass = c->ClassName;
            }
            return true;
          }
        }
      }
      TLValue lv;
      if (!LValueOf(e, lv)) return false;
      if (lv.Type.Is(TKind::kBinary)) {
        return Fail(e.Offset,
                    "a binary property is only an argument of loadArrayFromBinary or storeArrayToBinary");
      }
      type = lv.Type;
      return Load(lv);
    }
    case TExprKind::kMember:
    case TExprKind::kIndex: {
      TLValue lv;
      if (!LValueOf(e, lv)) return false;
      if (lv.Type.Is(TKind::kBinary)) {
        return Fail(e.Offset,
                    "a binary property is only an argument of loadArrayFromBinary or storeArrayToBinary");
      }
      type = lv.Type;
      return Load(lv);
    }
    case TExprKind::kCall:
      return Call(e, type);
    case TExprKind::kNew: {
      auto c = impl_.Classes.find(e.Text);
      if (c == impl_.Classes.end()) {
        std::vector<std::string> names;
        for (const auto& [n, cls] : impl_.Classes) names.push_back(n);
        return Fail(e.Offset, "unknown class '" + e.Text + "'" + SuggestAmong(e.Text, names));
      }
      out_.Emit("TExpNewClassInstance").Add("UserClass", TJsonNode::String("@" + c->second->Label));
      type = TType::Of(TKind::kObject);
      type.Class = c->second.get();
      return true;
    }
    case TExprKind::kCast: {
      TType from;
      if (!Value(*e.Args[0], from)) return false;
      const std::string& to = e.Type.Name;
      if (to == "float" && from.IsNumber()) {
        if (from.IsIntegral()) out_.Convert(kI2F);
        type = TType::Of(TKind::kFloat);
        return true;
      }
      if ((to == "int" || to == "byte") && from.IsNumber()) {
        if (from.Is(TKind::kFloat)) out_.Convert(kF2I);
        // A value that comes from int or float is cut to 8 bits: (byte)300 is 44 and (byte)-1 is
        // 255. A byte needs no mask.
        if (to == "byte" && !from.Is(TKind::kByte)) {
          out_.ConstI(255);
          out_.OpI(5);
        }
        type = TType::Of(to == "int" ? TKind::kInt : TKind::kByte);
        return true;
      }
      // This cast only changes the type and emits nothing. The class name is not carried over, so
      // the result counts as a plain TModel from here on.
      if (to == "model" && (from.Is(TKind::kModel) || from.Is(TKind::kArray) || from.Is(TKind::kNull))) {
        type = TType::Of(TKind::kModel);
        return true;
      }
      return Fail(e.Offset, "cannot convert " + TypeText(from) + " to " + to);
    }
    case TExprKind::kUnary: {
      const std::string& op = e.Op;
      if (op == "!") {
        TType t;
        // The type is needed before any code, since an integer has its own instruction while other
        // operands go through Branch, which would generate the operand again.
        if (!TypeOf(*e.Args[0], t)) return false;
        if (t.IsIntegral()) {
          if (!Value(*e.Args[0], t)) return false;
          out_.Misc(kMiscIsZero);
          type = TType::Of(TKind::kInt);
          return true;
        }
        break;  // by branches below
      }
      if (!Value(*e.Args[0], type)) return false;
      if (op == "-") {
        if (type.IsIntegral()) {
          // Negation multiplies by -1 (operator 2 is "*") because the operand is already on the
          // stack, too late to push a 0 below it for a subtraction. For floats this also turns 0
          // into -0. A negated byte becomes an int, so 5 gives -5.
          out_.ConstI(-1);
          out_.OpI(2);
          type = TType::Of(TKind::kInt);
          return true;
        }
        if (type.Is(TKind::kFloat)) {
          out_.ConstF(-1.0f);
          out_.OpF(2);
          return true;
        }
        return Fail(e.Offset, "'-' needs a number, not " + TypeText(type));
      }
      if (op == "~") {
        if (!type.IsIntegral()) return Fail(e.Offset, "'~' needs an integer, not " + TypeText(type));
        out_.Misc(kMiscNot);
        type = TType::Of(TKind::kInt);
        return true;
      }
      return Fail(e.Offset, "unknown operator " + op);
    }
    case TExprKind::kBinary: {
      const std::string& op = e.Op;
      if (CompareCode(op) || op == "&&" || op == "||") break;  // by branches below
      TType a, b;
      // Both types must be known before either operand is generated. In 1 + 2.5 the left side has
      // to be converted to float while it is still on top of the stack, before the right side
      // covers it.
      if (!TypeOf(*e.Args[0], a) || !TypeOf(*e.Args[1], b)) return false;
      // One text operand is enough to make "+" a concatenation, and an integer on the other side
      // is turned into text by ValueAs.
      if (op == "+" && (a.Is(TKind::kString) || b.Is(TKind::kString))) {
        if (!ValueAs(*e.Args[0], TType::Of(TKind::kString), "'+' on texts") ||
            !ValueAs(*e.Args[1], TType::Of(TKind::kString), "'+' on texts")) {
          return false;
        }
        out_.Plain("TExpStringConCat");
        type = TType::Of(TKind::kString);
        return true;
      }
      if (!a.IsNumber() || !b.IsNumber()) {
        return Fail(e.Offset, "'" + op + "' needs numbers, not " + TypeText(a) + " and " + TypeText(b));
      }
      if (IsBitwise(op)) {
        if (!a.IsIntegral() || !b.IsIntegral()) {
          return Fail(e.Offset, "'" + op + "' needs integers; convert a float with (int)");
        }
      }
      const bool isFloat = a.Is(TKind::kFloat) || b.Is(TKind::kFloat);
      const TType want = TType::Of(isFloat ? TKind::kFloat : TKind::kInt);
      if (!ValueAs(*e.Args[0], want, ("'" + op + "'").c_str()) ||
          !ValueAs(*e.Args[1], want, ("'" + op + "'").c_str())) {
        return false;
      }
      if (isFloat) {
        static const std::map<std::string, int> kFloatOps = {{"+", 0}, {"-", 1}, {"*", 2}, {"/", 3}};
        // Bitwise operators and "%" were refused for floats above, so only the four arithmetic
        // operators in the table arrive here.
        out_.OpF(kFloatOps.at(op));
      } else {
        out_.OpI(IntOperator(op));
      }
      type = want;
      (void)IsArithmetic;
      return true;
    }
    case TExprKind::kTernary: {
      TType a, b;
      // Both choices have to leave the same type on the stack, since the code after the join
      // cannot tell which one ran. An int and a float give float, and null takes the type of the
      // other side when it comes first.
      if (!TypeOf(*e.Args[1], a) || !TypeOf(*e.Args[2], b)) return false;
      TType result = a;
      if (a.IsNumber() && b.IsNumber()) {
        result = TType::Of(a.Is(TKind::kFloat) || b.Is(TKind::kFloat) ? TKind::kFloat : TKind::kInt);
      } else if (a.Is(TKind::kNull)) {
        result = b;
      }
      const int otherwise = out_.NewLabel(), end = out_.NewLabel();
      if (!Branch(*e.Args[0], false, otherwise)) return false;
      if (!ValueAs(*e.Args[1], result, "the first choice of ?:")) return false;
      // Skips the second choice, so exactly one value is on the stack at the end label.
      out_.Jump(end);
      out_.Place(otherwise);
      if (!ValueAs(*e.Args[2], result, "the second choice of ?:")) return false;
      out_.Place(end);
      type = result;
      return true;
    }
  }
  // Truth values (comparisons, && || and ! of non-integers): 1 or 0 by branches.
  const int yes = out_.NewLabel(), end = out_.NewLabel();
  // Falling through means false and pushes 0, while the jump to `yes` pushes 1. Comparisons exist
  // only as conditional jumps, so this is how a result such as a < b becomes a number that can be
  // stored.
  if (!Branch(e, true, yes)) return false;
  out_.ConstI(0);
  out_.Jump(end);
  out_.Place(yes);
  out_.ConstI(1);
  out_.Place(end);
  type = TType::Of(TKind::kInt);
  return true;
}

bool TFunctionGen::Branch(const TExpr& e, bool when, int label) {
  // && and || never compute a value here; they become jumps, which also gives the short circuit:
  // the right operand is not evaluated once the left one decides.
  if (e.Kind == TExprKind::kBinary && (e.Op == "&&" || e.Op == "||")) {
    const bool isAnd = e.Op == "&&";
    if (isAnd != when) {
      // (a && b) false, or (a || b) true: either operand decides.
      return Branch(*e.Args[0], when, label) && Branch(*e.Args[1], when, label);
    }
    // Both operands are needed for the outcome. For "a && b" with when true, a false a jumps to
    // skip past the test of b, and only a true b jumps to label. "a || b" with when false is the
    // mirror image.
    const int skip = out_.NewLabel();
    if (!Branch(*e.Args[0], !when, skip) || !Branch(*e.Args[1], when, label)) return false;
    out_.Place(skip);
    return true;
  }
  // Negation costs no instruction, since it only swaps the outcome that branches.
  if (e.Kind == TExprKind::kUnary && e.Op == "!") return Branch(*e.Args[0], !when, label);
  if (e.Kind == TExprKind::kInt) {
    // A constant condition is decided now: 1 with when true gives a plain jump, and 1 with when
    // false gives no code at all, so an endless loop carries no test.
    if ((e.Int != 0) == when) out_.Jump(label);
    return true;
  }
  if (e.Kind == TExprKind::kBinary && CompareCode(e.Op)) {
    const int code = CompareCode(e.Op);
    TType a, b;
    if (!TypeOf(*e.Args[0], a) || !TypeOf(*e.Args[1], b)) return false;
    if (a.IsNumber() && b.IsNumber()) {
      const bool isFloat = a.Is(TKind::kFloat) || b.Is(TKind::kFloat);
      const TType want = TType::Of(isFloat ? TKind::kFloat : TKind::kInt);
      if (!ValueAs(*e.Args[0], want, "a comparison") || !ValueAs(*e.Args[1], want, "a comparison"))
        return false;
      if (when) {
        // The last argument tells the jump how to compare its two operands: 0 as floats, 1 as
        // integers, 2 as texts and 3 as references.
        out_.Jump(label, code, isFloat ? 0 : 1);
      } else if (!isFloat || code >= 5) {
        // Integers are always ordered, and == and != stay exact opposites even for NaN, so in
        // these cases one jump with the negated test is enough.
        out_.Jump(label, NegatedCompare(code), isFloat ? 0 : 1);
      } else {
        // An ordered float test is false for NaN, and so is its opposite: branch past the jump instead.
        const int skip = out_.NewLabel();
        // For "x < 1" with when false and x NaN, this jump is not taken and the next one goes to
        // label, as it must. With x = 0 the test holds and both are passed by.
        out_.Jump(skip, code, 0);
        out_.Jump(label);
        out_.Place(skip);
      }
      return true;
    }
    // null may stand on either side of both kinds. Two nulls count as texts, and a text never
    // compares with a model or an object.
    const bool texts =
        (a.Is(TKind::kString) || a.Is(TKind::kNull)) && (b.Is(TKind::kString) || b.Is(TKind::kNull));
    const bool refs = a.IsReference() && b.IsReference() && !a.Is(TKind::kString) && !b.Is(TKind::kString);
    if (!texts && !refs) {
      return Fail(e.Offset, "cannot compare " + TypeText(a) + " with " + TypeText(b));
    }
    if (code < 5) {
      return Fail(e.Offset, std::string(texts ? "texts" : "references") + " compare only with == and !=");
    }
    TType t;
    if (!Value(*e.Args[0], t) || !Value(*e.Args[1], t)) return false;
    // Gives 6 (equal) for "==" with when true and for "!=" with when false, and 5 (not equal) for
    // the other two pairs.
    const bool equal = (code == 6) == when;
    out_.Jump(label, equal ? 6 : 5, texts ? 2 : 3);
    return true;
  }
  // Any other expression is true when it differs from zero or null, so the value is compared with
  // a constant of its own type. Texts are refused, and a script has to compare them explicitly.
  TType t;
  if (!Value(e, t)) return false;
  if (t.IsIntegral()) {
    out_.ConstI(0);
    out_.Jump(label, when ? 5 : 6, 1);
  } else if (t.Is(TKind::kFloat)) {
    out_.ConstF(0.0f);
    out_.Jump(label, when ? 5 : 6, 0);
  } else if (t.IsReference() && !t.Is(TKind::kString)) {
    out_.Misc(kMiscNull);
    out_.Jump(label, when ? 5 : 6, 3);
  } else {
    return Fail(e.Offset, "a condition needs a number or a reference, not " + TypeText(t));
  }
  return true;
}

}  // namespace pel::script
