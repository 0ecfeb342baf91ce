// Statements, calls, and the shapes of whole bodies: library functions and methods, class field
// initialisers, a library's global initialisation, and ordinary code lists.
#include "framework/registry.h"
#include "tools/script/codegen.h"

namespace pel::script {

// The result is appended directly to the end of an error text, so it has to read as a continuation
// of that sentence.
std::string SuggestAmong(const std::string& name, const std::vector<std::string>& candidates);

namespace {

// Passed to out_.Misc to discard the value on top of the stack, such as a call result that no one
// takes.
enum { kMiscDrop = 0 };

// Decodes the signature letters of a TBuiltin. Params holds one letter per argument, so its length
// is also the argument count: "f3" means a float, then a vec3. Note that 'v' is vec4; void is
// whatever letter has no case here.
TKind BuiltinKind(char letter) {
  switch (letter) {
    case 'f':
      return TKind::kFloat;
    case 'i':
      return TKind::kInt;
    case 's':
      return TKind::kString;
    case 'm':
      return TKind::kModel;
    case '4':
      return TKind::kMat4;
    case '3':
      return TKind::kVec3;
    case '2':
      return TKind::kVec2;
    case 'v':
      return TKind::kVec4;
    case 'a':
      return TKind::kArray;
    case 'b':
      return TKind::kBinary;
    default:
      return TKind::kVoid;
  }
}

// Whether a statement list holds `return value;` anywhere.
bool ReturnsAValue(const std::vector<TStmtPtr>& items);
// Walks nested bodies by mutual recursion with the list overload. Null is accepted because Body
// and Else are missing from many statements. CodeList needs the answer before it emits anything,
// since a result reserves slot 0 ahead of the first local.
bool ReturnsAValue(const TStmt* s) {
  if (!s) return false;
  // A bare `return;` counts as no value, and the caller's search goes on with the next statement.
  if (s->Kind == TStmtKind::kReturn) return s->A != nullptr;
  if (ReturnsAValue(s->Items) || ReturnsAValue(s->Body.get()) || ReturnsAValue(s->Else.get())) return true;
  for (const TCase& c : s->Cases) {
    if (ReturnsAValue(c.Body)) return true;
  }
  return false;
}
bool ReturnsAValue(const std::vector<TStmtPtr>& items) {
  for (const TStmtPtr& s : items) {
    if (ReturnsAValue(s.get())) return true;
  }
  return false;
}

}  // namespace

TFunctionGen::TFunctionGen(TCompiler& compiler, TCompiler::TImpl& impl, int source,
                           std::vector<TJsonNode>& code)
    : compiler_(compiler), impl_(impl), source_(source), out_(code) {}

// Writes `type` only on success. Built-in names are looked up before classes, so a class that
// shares a built-in name is not reachable by it. On an unknown name both sets are offered as
// suggestions.
bool TFunctionGen::ResolveType(const TTypeName& name, TType& type, bool allowVoid) {
  static const std::map<std::string, TKind> kNames = {
      {"float", TKind::kFloat}, {"int", TKind::kInt},   {"byte", TKind::kByte}, {"string", TKind::kString},
      {"vec2", TKind::kVec2},   {"vec3", TKind::kVec3}, {"vec4", TKind::kVec4}, {"mat4", TKind::kMat4},
      {"model", TKind::kModel}, {"void", TKind::kVoid}};
  TType base;
  if (auto it = kNames.find(name.Name); it != kNames.end()) {
    base = TType::Of(it->second);
  } else if (auto c = impl_.Classes.find(name.Name); c != impl_.Classes.end()) {
    base = TType::Of(TKind::kObject);
    base.Class = c->second.get();
  } else {
    std::vector<std::string> names;
    for (const auto& [n, k] : kNames) names.push_back(n);
    for (const auto& [n, c] : impl_.Classes) names.push_back(n);
    return Fail(name.Offset, "unknown type '" + name.Name + "'" + SuggestAmong(name.Name, names));
  }
  // Sizes rule void out even where a plain void is allowed, so an array of void is refused as a
  // function result too.
  if (base.Is(TKind::kVoid) && (!allowVoid || !name.Sizes.empty())) {
    return Fail(name.Offset, "void is only the result type of a function");
  }
  if (name.Sizes.empty()) {
    type = base;
    return true;
  }
  if (base.IsVector())
    return Fail(name.Offset, "arrays hold numbers, texts, models and objects, not vectors");
  type = TType::Of(TKind::kArray);
  type.Element = base.Kind;
  // Kept beside the element kind so that an element of an object array still knows its class.
  type.ElementClass = base.Class;
  type.Sizes = name.Sizes;
  return true;
}

// Looks for a clash in the innermost scope alone, so an inner block may shadow an outer name.
// Slots are not handed back when a scope closes; maxSlot_ later becomes the frame's LocalCount.
// The 0 returned on failure is also a valid slot number, so callers must test `ok`.
int TFunctionGen::DeclareLocal(const std::string& name, const TType& type, int offset, bool& ok) {
  ok = true;
  if (scopes_.back().count(name)) {
    ok = Fail(offset, "'" + name + "' is already declared in this block");
    return 0;
  }
  const int slot = nextSlot_++;
  maxSlot_ = std::max(maxSlot_, nextSlot_);
  scopes_.back()[name] = {type, slot};
  return slot;
}

// Takes a slot without entering a name in scopes_, so script code cannot refer to it. The type
// plays no part, as each value takes one slot.
int TFunctionGen::TempSlot(const TType&) {
  const int slot = nextSlot_++;
  maxSlot_ = std::max(maxSlot_, nextSlot_);
  return slot;
}

// ---- Calls ----

bool TFunctionGen::Call(const TExpr& e, TType& type) {
  // Emits the shared tail of both kinds of method call: receiver, arguments, receiver again, then
  // the call. The first copy is the hidden argument that Function counts in argCount_; the second
  // lies above the arguments for the call instruction. As pushThis runs twice, it must only load a
  // slot, never evaluate an expression.
  auto methodCall = [&](std::function<void()> pushThis, TFunctionSym* m) {
    if (e.Args.size() != m->Params.size()) {
      return Fail(e.Offset, m->Class->Name + "." + m->Name + " takes " + std::to_string(m->Params.size()) +
                                " argument(s), not " + std::to_string(e.Args.size()));
    }
    pushThis();
    for (size_t i = 0; i < e.Args.size(); ++i) {
      if (!ValueAs(*e.Args[i], m->Params[i],
                   ("argument " + std::to_string(i + 1) + " of " + m->Name).c_str())) {
        return false;
      }
    }
    pushThis();
    out_.Emit("TExpVirtualFuncCall").Add("MethodSlot", TJsonNode::Int(m->Slot));
    type = m->Result;
    return true;
  };

  // Names resolve in a fixed order: an explicit receiver's method, then a method of the current
  // class, then a library function, then a built-in. An earlier match hides the later ones.
  if (e.Object) {
    TType objectType;
    if (!TypeOf(*e.Object, objectType)) return false;
    if (!objectType.Is(TKind::kObject)) {
      return Fail(e.Offset,
                  "'." + e.Text + "(...)' calls a method of an object, and this is " + TypeText(objectType));
    }
    TFunctionSym* m = objectType.Class->FindMethod(e.Text);
    if (!m) {
      // Collects names up the whole base chain, so inherited methods are suggested too.
      std::vector<std::string> names;
      for (const TClassSym* c = objectType.Class; c; c = c->Base) {
        for (const auto& method : c->Methods) names.push_back(method->Name);
      }
      return Fail(e.Offset, "class " + objectType.Class->Name + " has no method '" + e.Text + "'" +
                                SuggestAmong(e.Text, names));
    }
    // A local or `this` already sits in a slot and can be loaded twice from there. Other receivers
    // need a temporary first.
    const TLocal* local = e.Object->Kind == TExprKind::kName ? FindLocal(e.Object->Text) : nullptr;
    int slot;
    if (local) {
      slot = local->Slot;
    } else if (e.Object->Kind == TExprKind::kName && e.Object->Text == "this" && class_) {
      slot = thisSlot_;
    } else {
      // For `Make().Run(1)` the receiver is evaluated once and stored; loading the slot twice then
      // avoids running Make twice.
      TType t;
      if (!Value(*e.Object, t)) return false;
      slot = TempSlot(t);
      out_.Store(slot);
    }
    return methodCall([this, slot]() { out_.Load(slot); }, m);
  }
  // A local with this name turns off the implicit `this` lookup, and the call goes on to library
  // functions and built-ins.
  if (class_ && !FindLocal(e.Text)) {
    if (TFunctionSym* m = class_->FindMethod(e.Text)) {
      const int slot = thisSlot_;
      return methodCall([this, slot]() { out_.Load(slot); }, m);
    }
  }
  if (auto f = impl_.Functions.find(e.Text); f != impl_.Functions.end()) {
    TFunctionSym* fn = f->second;
    if (e.Args.size() != fn->Params.size()) {
      return Fail(e.Offset, fn->Name + " takes " + std::to_string(fn->Params.size()) + " argument(s), not " +
                                std::to_string(e.Args.size()));
    }
    for (size_t i = 0; i < e.Args.size(); ++i) {
      if (!ValueAs(*e.Args[i], fn->Params[i],
                   ("argument " + std::to_string(i + 1) + " of " + fn->Name).c_str())) {
        return false;
      }
    }
    TJsonNode& call = out_.Emit("TExpUserFuncCall");
    call.Add("Library", TJsonNode::String("@" + fn->Library->Id));
    // Function sets Entry when it starts a body, so a negative value means the callee has not been
    // generated yet.
    if (fn->Entry >= 0) {
      call.Add("EntryIndex", TJsonNode::Int(fn->Entry));
    } else {
      // Remembers the code list and the index of the call rather than a reference to the node,
      // because later instructions can make the vector reallocate and leave a reference dangling.
      impl_.EntryFixups.push_back({&out_.Code(), out_.Code().size() - 1, fn});
    }
    type = fn->Result;
    return true;
  }
  const TBuiltin* b = FindBuiltin(e.Text);
  if (!b) return Fail(e.Offset, "unknown function '" + e.Text + "'" + Suggest(e.Text));
  const std::string params = b->Params;
  if (e.Args.size() != params.size()) {
    return Fail(e.Offset, std::string(b->Name) + " takes " + std::to_string(params.size()) +
                              " argument(s), not " + std::to_string(e.Args.size()));
  }
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string context = "argument " + std::to_string(i + 1) + " of " + b->Name;
    const TKind want = BuiltinKind(params[i]);
    // A binary argument is passed as an address, so it must be something LValueOf can resolve, and
    // no conversion applies.
    if (want == TKind::kBinary) {
      TLValue lv;
      if (!LValueOf(*e.Args[i], lv)) return false;
      if (!lv.Type.Is(TKind::kBinary)) {
        return Fail(e.Args[i]->Offset, context + " must be a binary property, as component.Property");
      }
      lv.Address();
      continue;
    }
    // Vectors are accepted as well as arrays, since they are built by the same array instruction
    // (see the declaration case in Statement). The value goes through as it is, without ValueAs.
    if (want == TKind::kArray) {
      TType t;
      if (!Value(*e.Args[i], t)) return false;
      if (!t.Is(TKind::kArray) && !t.IsVector()) {
        return Fail(e.Args[i]->Offset, context + " expects an array, not " + TypeText(t));
      }
      continue;
    }
    if (!ValueAs(*e.Args[i], TType::Of(want), context.c_str())) return false;
  }
  out_.Emit(b->InstructionClass).Add("FunctionKind", TJsonNode::Int(b->Kind));
  type = TType::Of(BuiltinKind(b->Result));
  return true;
}

// ---- Statements ----

bool TFunctionGen::Statements(const std::vector<TStmtPtr>& items) {
  for (const TStmtPtr& s : items) {
    if (!Statement(*s)) return false;
  }
  return true;
}

// Generates one statement and returns false after reporting an error. Some failures leave entries
// open on scopes_ and loops_, so a false must be passed straight up and the generator not used
// further.
bool TFunctionGen::Statement(const TStmt& s) {
  switch (s.Kind) {
    case TStmtKind::kBlock: {
      scopes_.emplace_back();
      const bool ok = Statements(s.Items);
      scopes_.pop_back();
      return ok;
    }
    case TStmtKind::kDecl: {
      TType type;
      if (!ResolveType(s.Type, type, false)) return false;
      if (s.A) {
        if (type.Is(TKind::kArray))
          return Fail(s.A->Offset, "an array is declared with its sizes, without '='");
        if (!ValueAs(*s.A, type, ("the initial value of " + s.Name).c_str())) return false;
      } else if (type.Is(TKind::kArray) || type.IsVector()) {
        // Vectors and matrices are created as float arrays. Dimensions is written as the count
        // minus one, and left out for a single dimension: a mat4 gets Dimensions 1, Size1 4 and
        // Size2 4, while a vec3 gets only Size1 3 for its shape. A zero DataType is left out as
        // well.
        TJsonNode& a = out_.Emit("TExpInitArray");
        const int dims = type.Is(TKind::kArray) ? type.Dimensions() : type.Is(TKind::kMat4) ? 2 : 1;
        const uint8_t dataType =
            type.Is(TKind::kArray) ? DataTypeOf(type.Element) : DataTypeOf(TKind::kFloat);
        if (dims > 1) a.Add("Dimensions", TJsonNode::Int(dims - 1));
        if (dataType) a.Add("DataType", TJsonNode::Int(dataType));
        const std::vector<int32_t> sizes = type.Is(TKind::kArray) ? type.Sizes
                                           : type.Is(TKind::kMat4)
                                               ? std::vector<int32_t>{4, 4}
                                               : std::vector<int32_t>{type.Is(TKind::kVec2)   ? 2
                                                                      : type.Is(TKind::kVec3) ? 3
                                                                                              : 4};
        // One name per dimension, so a type reaching this loop may have at most three sizes.
        static const char* kSizeNames[] = {"Size1", "Size2", "Size3"};
        for (size_t i = 0; i < sizes.size(); ++i) a.Add(kSizeNames[i], TJsonNode::Int(sizes[i]));
      } else if (type.IsReference()) {
        out_.Misc(7);
      } else {
        // Numbers start from the integer constant 0, floats included.
        out_.ConstI(0);
      }
      bool ok = true;
      // Declared after the initial value has been generated, so in an inner block `int x = x + 1;`
      // reads the outer x on the right-hand side.
      const int slot = DeclareLocal(s.Name, type, s.Offset, ok);
      if (!ok) return false;
      out_.Store(slot);
      return true;
    }
    case TStmtKind::kExpr: {
      TType type;
      if (!Call(*s.A, type)) return false;
      // An unused result would otherwise stay on the stack after the statement.
      if (!type.Is(TKind::kVoid)) out_.Misc(kMiscDrop);
      return true;
    }
    case TStmtKind::kAssign: {
      TLValue lv;
      if (!LValueOf(*s.A, lv)) return false;
      if (lv.ReadOnly) return Fail(s.A->Offset, "this value cannot be assigned");
      // `x++` becomes `x += 1`; it has no right operand, so a null s.B stands for the 1 further
      // down.
      const std::string op = s.Op == "++" ? "+=" : s.Op == "--" ? "-=" : s.Op;
      // BeginStore must come before the value and EndStore after it. The compound forms load the
      // current value between the two.
      if (!BeginStore(lv)) return false;
      if (op == "=") {
        if (!ValueAs(*s.B, lv.Type, "the assignment")) return false;
        return EndStore(lv);
      }
      const std::string binary = op.substr(0, op.size() - 1);
      // Adding is the one compound operator a text supports; the others fall through to the number
      // check and are refused.
      if (lv.Type.Is(TKind::kString) && binary == "+") {
        Load(lv);
        if (!ValueAs(*s.B, lv.Type, "'+=' on a text")) return false;
        out_.Plain("TExpStringConCat");
        return EndStore(lv);
      }
      if (!lv.Type.IsNumber()) {
        return Fail(s.Offset, "'" + s.Op + "' needs a number, not " + TypeText(lv.Type));
      }
      // x op= e is x = x op e, with the operand types of the operator.
      TExpr current;
      current.Kind = TExprKind::kInt;
      // Stays int for `++` and `--`, so that the target's own type decides between float and
      // integer arithmetic.
      TType right = TType::Of(TKind::kInt);
      if (s.B && !TypeOf(*s.B, right)) return false;
      // Either side being float makes the operation float. With a float f, `f += 1` converts the
      // 1; with an int i, `i += 0.5` is refused because the result could not go back without a
      // cast.
      const bool isFloat = lv.Type.Is(TKind::kFloat) || right.Is(TKind::kFloat);
      if (isFloat && !lv.Type.Is(TKind::kFloat)) {
        return Fail(s.Offset, "'" + s.Op +
                                  "' would give a float, which an integer never takes by itself; "
                                  "convert with (int)");
      }
      // Operator numbers for OpI. Floats share only the first four, so `f %= 2` on a float is
      // reported as needing integers.
      static const std::map<std::string, int> kIntOps = {{"+", 0}, {"-", 1},  {"*", 2},  {"/", 3}, {"|", 4},
                                                         {"&", 5}, {"<<", 6}, {">>", 7}, {"^", 8}, {"%", 9}};
      static const std::map<std::string, int> kFloatOps = {{"+", 0}, {"-", 1}, {"*", 2}, {"/", 3}};
      if (isFloat && !kFloatOps.count(binary)) {
        return Fail(s.Offset, "'" + s.Op + "' needs integers");
      }
      Load(lv);
      if (s.B) {
        if (!ValueAs(*s.B, TType::Of(isFloat ? TKind::kFloat : TKind::kInt), ("'" + s.Op + "'").c_str()))
          return false;
      } else if (isFloat) {
        out_.ConstF(1.0f);
      } else {
        out_.ConstI(1);
      }
      if (isFloat) {
        out_.OpF(kFloatOps.at(binary));
      } else {
        out_.OpI(kIntOps.at(binary));
        // Integer arithmetic can leave the byte range, so the result is masked with 255 (operator
        // 5 is `&`): 250 + 10 gives 260, stored as 4, and 0 - 1 gives 255. A target of Width 1
        // skips the mask.
        if (lv.Type.Is(TKind::kByte) && lv.Width != 1) {
          out_.ConstI(255);
          out_.OpI(5);
        }
      }
      return EndStore(lv);
    }
    case TStmtKind::kIf: {
      // Branch jumps to `otherwise` when the condition is false. Without an else both labels land
      // on the same place and no jump over it is needed.
      const int otherwise = out_.NewLabel(), end = out_.NewLabel();
      if (!Branch(*s.A, false, otherwise)) return false;
      // The branch gets its own scope even when it is a single declaration without braces, so the
      // name does not leak into the code after the if.
      scopes_.emplace_back();
      bool ok = Statement(*s.Body);
      scopes_.pop_back();
      if (!ok) return false;
      if (s.Else) out_.Jump(end);
      out_.Place(otherwise);
      if (s.Else) {
        scopes_.emplace_back();
        ok = Statement(*s.Else);
        scopes_.pop_back();
        if (!ok) return false;
      }
      out_.Place(end);
      return true;
    }
    case TStmtKind::kWhile:
    case TStmtKind::kFor: {
      // This outer scope holds the variable from Init, which the test, the body and the step can
      // all see. A while loop takes the same path with no Init or Step.
      scopes_.emplace_back();
      if (s.Init && !Statement(*s.Init)) return false;
      const int test = out_.NewLabel(), step = out_.NewLabel(), end = out_.NewLabel();
      out_.Place(test);
      // Without a condition nothing is tested, and the loop ends only through a jump or return in
      // its body.
      if (s.A && !Branch(*s.A, false, end)) return false;
      // `continue` goes to the step, not the test; otherwise a for loop would skip its increment.
      loops_.push_back({end, step});
      scopes_.emplace_back();
      const bool ok = Statement(*s.Body);
      scopes_.pop_back();
      loops_.pop_back();
      if (!ok) return false;
      out_.Place(step);
      // Generated after the body's scope is closed, so the step cannot name locals declared in the
      // body.
      if (s.Step && !Statement(*s.Step)) return false;
      out_.Jump(test);
      out_.Place(end);
      scopes_.pop_back();
      return true;
    }
    case TStmtKind::kDoWhile: {
      const int top = out_.NewLabel(), test = out_.NewLabel(), end = out_.NewLabel();
      out_.Place(top);
      // `continue` goes to the test at the bottom, so the condition is still checked before
      // another round.
      loops_.push_back({end, test});
      scopes_.emplace_back();
      const bool ok = Statement(*s.Body);
      scopes_.pop_back();
      loops_.pop_back();
      if (!ok) return false;
      out_.Place(test);
      // Here the branch is taken when the condition is true, back to the top. The body's scope is
      // already closed, so the condition cannot use its locals.
      if (!Branch(*s.A, true, top)) return false;
      out_.Place(end);
      return true;
    }
    case TStmtKind::kBreak:
      if (loops_.empty()) return Fail(s.Offset, "break outside a loop or switch");
      out_.Jump(loops_.back().Break);
      return true;
    case TStmtKind::kContinue:
      // Searches outwards past switches, whose Continue is -1. In a switch inside a for loop,
      // `continue` therefore reaches the loop's step, while `break` leaves just the switch.
      for (auto it = loops_.rbegin(); it != loops_.rend(); ++it) {
        if (it->Continue >= 0) {
          out_.Jump(it->Continue);
          return true;
        }
      }
      return Fail(s.Offset, "continue outside a loop");
    case TStmtKind::kReturn: {
      if (s.A) {
        if (!returnsValue_) {
          return Fail(s.Offset, function_
                                    ? function_->Name + " returns nothing (void), so return takes no value"
                                    : "this code returns no value here");
        }
        // CodeList leaves the type open when its statements return a value. The first return in
        // source order then fixes it, and later ones must convert to the same type: after `return
        // 1;` it stays float.
        if (!resultDecided_) {
          // A host reads a number as a float; a reference (a text, say) is returned as it is.
          TType first;
          if (!TypeOf(*s.A, first)) return false;
          if (first.IsReference() && !first.Is(TKind::kNull)) resultType_ = first;
          resultDecided_ = true;
        }
        if (!ValueAs(*s.A, resultType_, "return")) return false;
        // Slot 0 is the result slot. Function and CodeList keep it free by starting nextSlot_ at 1
        // when there is a value.
        out_.Store(0);
      } else if (returnsValue_) {
        return Fail(s.Offset, "return needs a value of type " + TypeText(resultType_));
      }
      // Positions are collected because the flags of a return depend on facts known only once the
      // whole body has been generated.
      returns_.push_back(out_.Here());
      out_.Emit("TExpReturn");
      return true;
    }
    case TStmtKind::kSwitch: {
      TType t;
      if (!ValueAs(*s.A, TType::Of(TKind::kInt), "switch")) return false;
      (void)t;
      const int end = out_.NewLabel();
      // Starts as `end`, so a value that matches no case skips the switch. It also serves as the
      // test for a second default.
      int defaultLabel = end;
      std::vector<int> labels;
      std::map<int64_t, int> byValue;
      for (const TCase& c : s.Cases) {
        // One label per case in source order; the bodies are placed later by the same index.
        labels.push_back(out_.NewLabel());
        if (c.IsDefault) {
          if (defaultLabel != end) return Fail(c.Offset, "a second default in one switch");
          defaultLabel = labels.back();
        } else if (!byValue.emplace(c.Value, labels.back()).second) {
          return Fail(c.Offset, "case " + std::to_string(c.Value) + " appears twice");
        }
      }
      if (!byValue.empty()) {
        const int64_t low = byValue.begin()->first, high = byValue.rbegin()->first;
        // Computed in 64 bits, since the distance between two extreme 32-bit values does not fit
        // in 32.
        const int64_t span = high - low + 1;
        // Picks a jump table when the values are dense enough. Cases 1, 2 and 5 span 5, within 3 *
        // 2 + 4 = 10, so the table has five entries with 3 and 4 going to the default. Cases 1 and
        // 100 span 100, above 8, and are compared one by one.
        if (span <= static_cast<int64_t>(byValue.size()) * 2 + 4 && span <= 1024) {
          std::vector<int> table;
          for (int64_t v = low; v <= high; ++v) {
            auto it = byValue.find(v);
            table.push_back(it == byValue.end() ? defaultLabel : it->second);
          }
          out_.Switch(static_cast<int32_t>(low), static_cast<int32_t>(high), defaultLabel, table);
        } else {
          // Each comparison uses up a copy of the operand, so it is kept in a slot and reloaded
          // for every value.
          const int slot = TempSlot(TType::Of(TKind::kInt));
          out_.Store(slot);
          for (const auto& [value, label] : byValue) {
            out_.Load(slot);
            out_.ConstI(static_cast<int32_t>(value));
            out_.Jump(label, 6, 1);
          }
          out_.Jump(defaultLabel);
        }
      } else {
        // With no case values there is nothing to compare, but the operand was still evaluated and
        // has to leave the stack.
        out_.Misc(kMiscDrop);
        out_.Jump(defaultLabel);
      }
      // The -1 marks an entry that `break` may use and `continue` must pass over.
      loops_.push_back({end, -1});
      // All cases share one scope, so a name declared in one case cannot be declared again in the
      // next.
      scopes_.emplace_back();
      for (size_t i = 0; i < s.Cases.size(); ++i) {
        // No jump separates the bodies, so a case without `break` falls through into the following
        // one.
        out_.Place(labels[i]);
        if (!Statements(s.Cases[i].Body)) return false;
      }
      scopes_.pop_back();
      loops_.pop_back();
      out_.Place(end);
      return true;
    }
  }
  return Fail(s.Offset, "unknown statement");
}

// ---- Bodies ----

namespace {

// Adds just the properties that differ from their defaults: false, zero and an empty library are
// left out.
void SetReturnFlags(TJsonNode& r, bool drop, bool value, int args, const std::string& library) {
  if (drop) r.Add("DropFrame", TJsonNode::Boolean(true));
  if (value) r.Add("ReturnsValue", TJsonNode::Boolean(true));
  if (args) r.Add("ArgumentCount", TJsonNode::Int(args));
  if (!library.empty()) r.Add("Library", TJsonNode::String("@" + library));
}

}  // namespace

// Appends one function or method to the code list. args_ and returns_ are not cleared here, so a
// generator serves a single body.
bool TFunctionGen::Function(TFunctionSym& fn) {
  function_ = &fn;
  library_ = fn.Library;
  class_ = fn.Class;
  returnsValue_ = !fn.Result.Is(TKind::kVoid);
  resultType_ = fn.Result;
  const TFunctionDecl& decl = *fn.Decl;
  argCount_ = static_cast<int>(decl.Params.size()) + (class_ ? 1 : 0);
  int k = 0;
  // Arguments lie at negative slots, k - argCount_ - 2 for the k-th. A method with two parameters
  // has argCount_ 3, which puts `this` at -5 and the parameters at -4 and -3. The increment makes
  // the parameters start after `this`.
  if (class_) thisSlot_ = k++ - argCount_ - 2;
  for (size_t i = 0; i < decl.Params.size(); ++i, ++k) {
    if (args_.count(decl.Params[i].Name)) {
      return Fail(decl.Params[i].Offset, "two parameters are named " + decl.Params[i].Name);
    }
    args_[decl.Params[i].Name] = {fn.Params[i], k - argCount_ - 2};
  }
  nextSlot_ = maxSlot_ = returnsValue_ ? 1 : 0;
  // Set before the body is generated, so a function that calls itself already finds its entry and
  // needs no fixup.
  fn.Entry = out_.Here();
  frameIndex_ = out_.Here();
  out_.Emit("TExpStackFrame");
  scopes_.emplace_back();
  if (!Statement(*decl.Body)) return false;
  scopes_.pop_back();
  // Emitted even when the body ends in its own return, to cover paths that run off the end.
  returns_.push_back(out_.Here());
  out_.Emit("TExpReturn");
  // The frame instruction comes first, but the number of slots is known only now, so it is filled
  // in afterwards.
  if (maxSlot_ > 0) out_.At(frameIndex_).Add("LocalCount", TJsonNode::Int(maxSlot_));
  // Free functions of an Exclusive library carry its id on their returns; methods do not.
  const std::string lockLibrary = library_->Exclusive && !class_ ? library_->Id : "";
  for (int r : returns_) SetReturnFlags(out_.At(r), true, returnsValue_, argCount_, lockLibrary);
  return out_.Finish() || Fail(decl.Offset, "internal error: a branch target was never placed");
}

// Generates the code that fills the fields of a new object. It takes `this` as its single
// argument, hence slot -3 (0 - 1 - 2), and returns nothing.
bool TFunctionGen::Initializer(TClassSym& cls) {
  class_ = &cls;
  library_ = cls.Library;
  argCount_ = 1;
  thisSlot_ = -3;
  cls.InitEntry = out_.Here();
  frameIndex_ = out_.Here();
  out_.Emit("TExpStackFrame");
  scopes_.emplace_back();
  std::vector<const TClassSym*> chain;
  // Inserting at the front puts the root class first, so base fields are set before the
  // initialisers of derived classes run.
  for (const TClassSym* c = &cls; c; c = c->Base) chain.insert(chain.begin(), c);
  for (const TClassSym* c : chain) {
    for (const TFieldSym& f : c->Fields) {
      // Vectors and arrays need a store even without an initialiser, because the array itself has
      // to be created. Other fields without one get no code here.
      if (!f.Decl->Init && !f.Type.IsVector() && !f.Type.Is(TKind::kArray)) continue;
      // The field is reached through a made-up name expression, so it resolves as it would inside
      // a method of this class.
      TExpr name;
      name.Kind = TExprKind::kName;
      name.Text = f.Name;
      name.Offset = f.Decl->Offset;
      TLValue lv;
      if (!LValueOf(name, lv) || !BeginStore(lv)) return false;
      if (f.Decl->Init) {
        if (!ValueAs(*f.Decl->Init, f.Type, ("the initial value of " + f.Name).c_str())) return false;
      } else {
        // Reuses the declaration case of Statement to build the array, then loads it from the
        // hidden local for the store. The prefix keeps that local from shadowing the field's own
        // name.
        TStmt decl;
        decl.Kind = TStmtKind::kDecl;
        decl.Type = f.Decl->Type;
        decl.Name = "\x01" + f.Name;  // a hidden local holds the new array
        decl.Offset = f.Decl->Offset;
        if (!Statement(decl)) return false;
        out_.Load(FindLocal(decl.Name)->Slot);
      }
      if (!EndStore(lv)) return false;
    }
  }
  scopes_.pop_back();
  out_.Emit("TExpReturn");
  // Initialisers are expressions, so this is the only return and returns_ is not needed. The 1 is
  // the `this` argument.
  SetReturnFlags(out_.Code().back(), true, false, 1, "");
  if (maxSlot_ > 0) out_.At(frameIndex_).Add("LocalCount", TJsonNode::Int(maxSlot_));
  return out_.Finish() || Fail(cls.Decl->Offset, "internal error: a branch target was never placed");
}

// Sets `any` to tell the caller whether the library has something to initialise. If it is false on
// success, the code list is left as it was found.
bool TFunctionGen::GlobalInit(TLibrarySym& lib, bool& any) {
  library_ = &lib;
  any = false;
  frameIndex_ = out_.Here();
  out_.Emit("TExpStackFrame");
  scopes_.emplace_back();
  for (const TFieldDecl& g : lib.Decls.Globals) {
    const TGlobalSym& sym = impl_.Globals.at(g.Name);
    if (!g.Init && !sym.Type.IsVector() && !sym.Type.Is(TKind::kArray)) continue;
    any = true;
    // The target is described directly from the symbol's offset and library instead of being
    // looked up by name.
    TLValue lv;
    lv.Where = TLValue::kGlobal;
    lv.Type = sym.Type;
    lv.Offset = sym.Offset;
    lv.Library = lib.Id;
    if (g.Init) {
      if (!ValueAs(*g.Init, sym.Type, ("the initial value of " + g.Name).c_str())) return false;
    } else {
      TStmt decl;
      decl.Kind = TStmtKind::kDecl;
      decl.Type = g.Type;
      decl.Name = "\x01" + g.Name;
      decl.Offset = g.Offset;
      if (!Statement(decl)) return false;
      out_.Load(FindLocal(decl.Name)->Slot);
    }
    if (!EndStore(lv)) return false;
  }
  scopes_.pop_back();
  if (!any) {
    // Nothing was stored, so the frame instruction is the last one in the list and can be taken
    // back.
    out_.Code().pop_back();
    return true;
  }
  // Plain initial values may use no local slots, and then the frame is dropped. RemoveFirst works
  // on the start of the list, so this code must be the first in it.
  const bool frame = maxSlot_ > 0;
  if (!frame)
    out_.RemoveFirst();
  else
    out_.At(frameIndex_).Add("LocalCount", TJsonNode::Int(maxSlot_));
  // Emitted after the possible removal, so its position needs no correction, unlike the returns in
  // CodeList.
  out_.Emit("TExpReturn");
  SetReturnFlags(out_.Code().back(), frame, false, 0, "");
  return out_.Finish() || Fail(0, "internal error: a branch target was never placed");
}

// Generates code run by the host, from either one expression or a statement list. The frame is
// expected at index 0, so the code list must be empty on entry.
bool TFunctionGen::CodeList(const TCodeBody& body, const std::vector<THostArg>& args) {
  topLevel_ = true;
  argCount_ = static_cast<int>(args.size());
  // The same layout as in Function, without `this`: two arguments get slots -4 and -3.
  for (int k = 0; k < argCount_; ++k) args_[args[k].Name] = {TType::Of(args[k].Kind), k - argCount_ - 2};
  TType valueType;
  bool singleValue = false;
  if (body.Value) {
    if (!TypeOf(*body.Value, valueType)) return false;
    singleValue = !valueType.Is(TKind::kVoid);
    returnsValue_ = singleValue;
  } else {
    // Decided by a scan beforehand, because slot 0 must be reserved before the first local is
    // numbered. The type itself stays open until the first return is generated.
    returnsValue_ = ReturnsAValue(body.Statements);
    resultDecided_ = !returnsValue_;
  }
  // A host reads a number as a float; a single expression that yields a reference returns it as it is.
  resultType_ = TType::Of(TKind::kFloat);
  if (singleValue && valueType.IsReference()) resultType_ = valueType;
  nextSlot_ = maxSlot_ = returnsValue_ ? 1 : 0;
  frameIndex_ = 0;
  out_.Emit("TExpStackFrame");
  scopes_.emplace_back();
  if (body.Value) {
    if (singleValue) {
      if (!ValueAs(*body.Value, resultType_, "the value of this code")) return false;
      out_.Store(0);
    } else {
      TType ignored;
      // An expression of type void leaves no value to store, so it is generated as a plain call.
      if (!Call(*body.Value, ignored)) return false;
    }
  } else if (!Statements(body.Statements)) {
    return false;
  }
  scopes_.pop_back();
  returns_.push_back(out_.Here());
  out_.Emit("TExpReturn");
  // A result, a local or an argument each needs the frame, since all of them are addressed by
  // slot.
  const bool frame = returnsValue_ || maxSlot_ > 0 || argCount_ > 0;
  if (!frame) {
    out_.RemoveFirst();
    // Dropping the first instruction moves the rest down by one: a return recorded at 3 is now at
    // 2.
    for (int& r : returns_) --r;
  } else if (maxSlot_ > 0) {
    out_.At(frameIndex_).Add("LocalCount", TJsonNode::Int(maxSlot_));
  }
  // The argument count is passed as 0 even when there are host arguments, so these returns carry
  // no ArgumentCount, unlike those in Function.
  for (int r : returns_) SetReturnFlags(out_.At(r), frame, returnsValue_, 0, "");
  return out_.Finish() || Fail(0, "internal error: a branch target was never placed");
}

}  // namespace pel::script
