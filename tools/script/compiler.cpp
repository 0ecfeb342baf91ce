/*
 * Keeps the symbols of a script project and drives code generation for libraries and single code
 * lists. Library sources are parsed into declarations first; CompileLibraries then builds class,
 * function and global symbols in stages, each relying on the one before, and generates code last.
 * Symbols point into the declarations and at each other, so a library's declarations must not
 * change once compiled. CompileCodeList works with the same symbols, so it comes after the
 * libraries. SupportComponents reads code entries and text labels that compilation leaves behind,
 * so it belongs at the end.
 */
#include "tools/script/compiler.h"

#include <set>

#include "tools/script/codegen.h"
#include "tools/script/parser.h"

namespace pel::script {

std::string SuggestAmong(const std::string& name, const std::vector<std::string>& candidates);

// The result points into a Fields vector, so it holds only while no further field is added to that
// class.
const TFieldSym* TClassSym::FindField(const std::string& name) const {
  for (const TClassSym* c = this; c; c = c->Base) {
    for (const TFieldSym& f : c->Fields) {
      if (f.Name == name) return &f;
    }
  }
  return nullptr;
}

// Own methods are searched before inherited ones, so an override hides the base method of the same
// name.
TFunctionSym* TClassSym::FindMethod(const std::string& name) const {
  for (const TClassSym* c = this; c; c = c->Base) {
    for (const auto& m : c->Methods) {
      if (m->Name == name) return m.get();
    }
  }
  return nullptr;
}

// A class counts as deriving from itself, and a null `other` gives false.
bool TClassSym::DerivesFrom(const TClassSym* other) const {
  for (const TClassSym* c = this; c; c = c->Base) {
    if (c == other) return true;
  }
  return false;
}

// Both are defined here because unique_ptr needs the complete TImpl to create and destroy it, and
// the header only declares it.
TCompiler::TCompiler() : impl_(std::make_unique<TImpl>()) {}
TCompiler::~TCompiler() = default;

int TCompiler::AddSource(std::string text) {
  sources_.push_back(std::move(text));
  return static_cast<int>(sources_.size()) - 1;
}

void TCompiler::AddComponent(TComponentSym symbol) {
  // The id is copied out first because the move below empties the symbol it belongs to. A second
  // component with the same id replaces the first.
  const std::string id = symbol.Id;
  impl_->Components[id] = std::move(symbol);
}

const TComponentSym* TCompiler::FindComponent(const std::string& id) const {
  auto it = impl_->Components.find(id);
  return it == impl_->Components.end() ? nullptr : &it->second;
}

namespace {

// Keeps the first error only, so a caller further up may report again without hiding the cause.
// Returning false lets callers fail in one statement.
bool Fail(TScriptError& error, int source, int offset, std::string message) {
  if (error.Message.empty()) {
    error.Source = source;
    error.Offset = offset;
    error.Message = std::move(message);
  }
  return false;
}

// Writes each value as four bytes, lowest first, two digits a byte: 24 gives "18000000", 300 gives
// "2c010000" and -1 gives "ffffffff". Going through uint32_t keeps the shifts well defined for
// negative values.
std::string Hex32(const std::vector<int32_t>& values) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (int32_t v : values) {
    const auto bits = static_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b) {
      const uint32_t byte = (bits >> (8 * b)) & 0xFF;
      hex += kHex[byte >> 4];
      hex += kHex[byte & 15];
    }
  }
  return hex;
}

TJsonNode HexNode(const std::vector<int32_t>& values) {
  TJsonNode node = TJsonNode::Object();
  node.Add("hex", TJsonNode::String(Hex32(values)));
  return node;
}

}  // namespace

bool TCompiler::AddLibrary(const std::string& id, int source, bool exclusive) {
  // A deque does not move its elements when it grows at the end, so the TLibrarySym pointers kept
  // in symbols stay valid.
  libraries_.emplace_back();
  TLibrarySym& lib = libraries_.back();
  lib.Id = id;
  lib.Source = source;
  lib.Exclusive = exclusive;
  TParseError parseError;
  if (!ParseLibrary(sources_[source], lib.Decls, parseError)) {
    return Fail(Error, source, parseError.Offset, parseError.Message);
  }
  return true;
}

bool TCompiler::CompileLibraries() {
  TImpl& impl = *impl_;
  // The generators of stages 2 and 3 serve only to resolve types; this list satisfies their
  // constructor and is dropped at the end.
  std::vector<TJsonNode> scratch;
  // 1. Classes by name.
  for (TLibrarySym& lib : libraries_) {
    // Only names are entered here, so that a class can be found as a base whether it is declared
    // later or in another library.
    for (const TClassDecl& decl : lib.Decls.Classes) {
      if (impl.Classes.count(decl.Name)) {
        return Fail(Error, lib.Source, decl.Offset, "a second class named " + decl.Name);
      }
      auto cls = std::make_unique<TClassSym>();
      cls->Name = decl.Name;
      cls->Label = lib.Id + "." + decl.Name;
      cls->Library = &lib;
      cls->Decl = &decl;
      impl.Classes[decl.Name] = std::move(cls);
    }
  }
  // 2. Bases, fields and method slots, each class after its base.
  std::set<TClassSym*> visiting;
  // Lays out one class, calling itself for the base first. Declared marks finished classes, so one
  // already reached through a derived class is not laid out twice.
  std::function<bool(TClassSym*)> layout = [&](TClassSym* cls) -> bool {
    if (cls->Declared) return true;
    const TClassDecl& decl = *cls->Decl;
    const int source = cls->Library->Source;
    // A class still in `visiting` has been reached again through its own bases. With A : B and B :
    // A, the layout of A asks for B, which asks for A again and fails here.
    if (!visiting.insert(cls).second)
      return Fail(Error, source, decl.Offset, "class " + cls->Name + " derives from itself");
    if (!decl.Base.empty()) {
      auto base = impl.Classes.find(decl.Base);
      if (base == impl.Classes.end()) {
        std::vector<std::string> names;
        for (const auto& [n, c] : impl.Classes) names.push_back(n);
        return Fail(Error, source, decl.Offset,
                    "unknown base class '" + decl.Base + "'" + SuggestAmong(decl.Base, names));
      }
      cls->Base = base->second.get();
      if (!layout(cls->Base)) return false;
      // Starting from the base's slots keeps every inherited method at the same slot number in the
      // derived class.
      cls->Slots = cls->Base->Slots;
    }
    TFunctionGen types(*this, impl, source, scratch);
    int32_t offset = cls->Base ? cls->Base->InstanceSize : 0;
    for (const TFieldDecl& f : decl.Fields) {
      // The search covers the fields added so far and those of the bases, so a field can neither
      // repeat nor shadow another.
      if (cls->FindField(f.Name)) return Fail(Error, source, f.Offset, "a second field named " + f.Name);
      TFieldSym field;
      field.Name = f.Name;
      field.Decl = &f;
      field.Offset = offset;
      // Each field takes 8 bytes whatever its type. With a base of 16 bytes, two own fields get
      // offsets 16 and 24 and InstanceSize becomes 32.
      offset += 8;
      if (!types.ResolveType(f.Type, field.Type, false)) return false;
      cls->Fields.push_back(std::move(field));
    }
    cls->InstanceSize = offset;
    for (const TFunctionDecl& m : decl.Methods) {
      auto fn = std::make_unique<TFunctionSym>();
      fn->Name = m.Name;
      fn->Decl = &m;
      fn->Library = cls->Library;
      fn->Class = cls;
      if (!types.ResolveType(m.ReturnType, fn->Result, true)) return false;
      for (const TParam& p : m.Params) {
        TType t;
        if (!types.ResolveType(p.Type, t, false)) return false;
        fn->Params.push_back(t);
      }
      for (const auto& other : cls->Methods) {
        if (other->Name == m.Name) return Fail(Error, source, m.Offset, "a second method named " + m.Name);
      }
      // Overriding goes by name alone. If the base has slots [a, b], a class that redefines b and
      // adds c ends with [a, its own b, c], and c has slot 2.
      TFunctionSym* inherited = cls->Base ? cls->Base->FindMethod(m.Name) : nullptr;
      if (inherited) {
        bool same = inherited->Params.size() == fn->Params.size() &&
                    TypeText(inherited->Result) == TypeText(fn->Result);
        // `same` in the condition stops the loop at the first difference; it also keeps the index
        // in range when the counts differ.
        for (size_t i = 0; same && i < fn->Params.size(); ++i) {
          same = TypeText(inherited->Params[i]) == TypeText(fn->Params[i]);
        }
        if (!same) {
          return Fail(Error, source, m.Offset,
                      m.Name + " overrides the method of " + inherited->Class->Name +
                          " and must take and return the same types");
        }
        fn->Slot = inherited->Slot;
        cls->Slots[fn->Slot] = fn.get();
      } else {
        fn->Slot = static_cast<int>(cls->Slots.size());
        cls->Slots.push_back(fn.get());
      }
      cls->Methods.push_back(std::move(fn));
    }
    cls->Declared = true;
    visiting.erase(cls);
    return true;
  };
  for (auto& [name, cls] : impl.Classes) {
    if (!layout(cls.get())) return false;
  }
  // 3. Functions and globals.
  for (TLibrarySym& lib : libraries_) {
    TFunctionGen types(*this, impl, lib.Source, scratch);
    for (const TFunctionDecl& decl : lib.Decls.Functions) {
      // Functions and globals of all libraries share one set of names.
      if (impl.Functions.count(decl.Name) || impl.Globals.count(decl.Name)) {
        return Fail(Error, lib.Source, decl.Offset, "a second function or global named " + decl.Name);
      }
      impl.FunctionStore.emplace_back();
      // The address goes into impl.Functions below, so FunctionStore must not move its elements as
      // it grows.
      TFunctionSym& fn = impl.FunctionStore.back();
      fn.Name = decl.Name;
      fn.Decl = &decl;
      fn.Library = &lib;
      if (!types.ResolveType(decl.ReturnType, fn.Result, true)) return false;
      for (const TParam& p : decl.Params) {
        TType t;
        if (!types.ResolveType(p.Type, t, false)) return false;
        fn.Params.push_back(t);
      }
      impl.Functions[decl.Name] = &fn;
    }
    for (const TFieldDecl& g : lib.Decls.Globals) {
      if (impl.Functions.count(g.Name) || impl.Globals.count(g.Name)) {
        return Fail(Error, lib.Source, g.Offset, "a second function or global named " + g.Name);
      }
      TGlobalSym sym;
      sym.Name = g.Name;
      sym.Library = &lib;
      sym.Decl = &g;
      // Globals are packed like fields, 8 bytes each: the third of a library sits at 16 and leaves
      // GlobalsSize at 24.
      sym.Offset = lib.GlobalsSize;
      lib.GlobalsSize += 8;
      if (!types.ResolveType(g.Type, sym.Type, false)) return false;
      if (sym.Type.IsManaged()) lib.ManagedGlobals.push_back(sym.Offset);
      impl.Globals[g.Name] = std::move(sym);
    }
  }
  // 4. Code: initialisation at index 0, then functions, methods and field initialisers.
  for (TLibrarySym& lib : libraries_) {
    {
      // This must be the first generator to write into lib.Code, or the initialisation would not
      // begin at index 0.
      TFunctionGen gen(*this, impl, lib.Source, lib.Code);
      bool any = false;
      if (!gen.GlobalInit(lib, any)) return false;
      lib.RunsInitCode = any;
    }
    for (TFunctionSym& fn : impl.FunctionStore) {
      if (fn.Library != &lib) continue;
      TFunctionGen gen(*this, impl, lib.Source, lib.Code);
      if (!gen.Function(fn)) return false;
    }
    for (auto& [name, cls] : impl.Classes) {
      if (cls->Library != &lib) continue;
      for (auto& m : cls->Methods) {
        TFunctionGen gen(*this, impl, lib.Source, lib.Code);
        if (!gen.Function(*m)) return false;
      }
      bool needsInit = false;
      // The bases are searched too, so a class without such fields of its own still gets an
      // initialiser when a base has one.
      for (const TClassSym* c = cls.get(); c; c = c->Base) {
        for (const TFieldSym& f : c->Fields) {
          if (f.Decl->Init || f.Type.IsVector() || f.Type.Is(TKind::kArray)) needsInit = true;
        }
      }
      if (needsInit) {
        TFunctionGen gen(*this, impl, lib.Source, lib.Code);
        if (!gen.Initializer(*cls)) return false;
      }
    }
  }
  // A function's Entry is known only once its code exists, and a call may be generated earlier.
  // The recorded instructions are therefore completed after all libraries are done.
  for (const TImpl::TEntryFixup& f : impl.EntryFixups) {
    (*f.Code)[f.Index].Add("EntryIndex", TJsonNode::Int(f.Function->Entry));
  }
  impl.EntryFixups.clear();
  return true;
}

bool TCompiler::CompileCodeList(int source, const std::vector<THostArg>& args, TJsonNode& out) {
  TCodeBody body;
  TParseError parseError;
  if (!ParseCodeBody(sources_[source], body, parseError)) {
    return Fail(Error, source, parseError.Offset, parseError.Message);
  }
  std::vector<TJsonNode> code;
  TFunctionGen gen(*this, *impl_, source, code);
  if (!gen.CodeList(body, args)) return false;
  // `out` is replaced only after generation has succeeded; on failure it keeps its old content.
  out = TJsonNode::Array();
  for (TJsonNode& n : code) out.Push(std::move(n));
  return true;
}

std::vector<TJsonNode> TCompiler::SupportComponents() const {
  std::vector<TJsonNode> out;
  for (const std::string& text : impl_->TextOrder) {
    TJsonNode node = TJsonNode::Object();
    node.Add("class", TJsonNode::String("TExpStringConstant"));
    node.Add("id", TJsonNode::String(impl_->TextLabels.at(text)));
    if (!text.empty()) node.Add("Text", TJsonNode::String(text));
    out.push_back(std::move(node));
  }
  for (const auto& [name, cls] : impl_->Classes) {
    TJsonNode node = TJsonNode::Object();
    node.Add("class", TJsonNode::String("TUserClass"));
    node.Add("id", TJsonNode::String(cls->Label));
    if (cls->InstanceSize) node.Add("InstanceSize", TJsonNode::Int(cls->InstanceSize));
    std::vector<int32_t> managed;
    for (const TClassSym* c = cls.get(); c; c = c->Base) {
      for (const TFieldSym& f : c->Fields) {
        if (f.Type.IsManaged()) managed.push_back(f.Offset);
      }
    }
    if (!managed.empty()) node.Add("ManagedFields", HexNode(managed));
    if (cls->Base) node.Add("BaseClass", TJsonNode::String("@" + cls->Base->Label));
    std::vector<int32_t> table;
    // Slots whose method belongs to a base are written as -1, so a class lists only its own
    // entries. For [a, its own b, c] with entries 40 and 55 the table is -1, 40, 55.
    for (const TFunctionSym* fn : cls->Slots) table.push_back(fn->Class == cls.get() ? fn->Entry : -1);
    if (!table.empty()) node.Add("MethodTable", HexNode(table));
    node.Add("DefinedIn", TJsonNode::String("@" + cls->Library->Id));
    node.Add("InitializerEntry", TJsonNode::Int(cls->InitEntry));
    out.push_back(std::move(node));
  }
  return out;
}

}  // namespace pel::script
