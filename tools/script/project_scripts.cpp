/*
 * Turns script text inside a JSON project tree into compiled instruction nodes, working on the
 * tree in place. A recursive scan first registers components that have ids with the compiler and
 * records where scripts sit. Libraries are compiled next, then single code lists, and only then
 * are library results and support components written back. Source indices tie each script to its
 * origin, so a compiler error given as source and byte offset can be mapped to a line and column.
 * The recorded sites hold raw pointers into the tree, so the order of edits matters.
 */
#include "tools/script/project_scripts.h"

#include <algorithm>
#include <map>

#include "framework/registry.h"
#include "tools/peltool/peltool.h"
#include "tools/script/compiler.h"

namespace pel {
namespace {

using script::TCompiler;
using script::TComponentSym;
using script::THostArg;
using script::TKind;

// Arguments that hosts push before they run a code list, by "Class.Property".
const std::map<std::string, std::vector<THostArg>>& HostArguments() {
  // Keys must match exactly what Scan builds, class name, dot and member key. Each vector goes to
  // CompileCodeList unchanged, so names, kinds and order here are what a script is compiled
  // against. A property without an entry gets an empty argument list.
  static const std::map<std::string, std::vector<THostArg>> table = {
      {"TMeshExpression.Expression",
       {{"Vertex", TKind::kVec3},
        {"Normal", TKind::kVec3},
        {"Color", TKind::kVec4},
        {"TexCoord", TKind::kVec2}}},
      {"TBitmapExpression.Expression", {{"X", TKind::kFloat}, {"Y", TKind::kFloat}, {"Pixel", TKind::kVec4}}},
      {"TPelThreadComponent.Expression", {{"Argument", TKind::kInt}}},
      {"TBitmapExpression.Expression", {{"X", TKind::kFloat}, {"Y", TKind::kFloat}, {"Pixel", TKind::kVec4}}},
      {"TRenderNet.OnVertex", {{"Vertex", TKind::kVec3}, {"TexCoord", TKind::kVec2}, {"Color", TKind::kVec4}}},
  };
  return table;
}

// Says where a script came from, for error positions. File is the project document for inline
// text, or the resolved path for a script file. StringPos is set only for inline text.
struct TSource {
  std::string File;
  bool InJsonString = false;
  TJsonPos StringPos;  // the opening quote of the JSON string
};

// Object points into the document and is not owned, so the array holding that object must not grow
// while the site is in use. The member is kept by key and looked up again when it is replaced.
struct TCodeSite {
  TJsonNode* Object;
  std::string Key;
  std::string HostKey;  // "Class.Property"
  int Source;
};

struct TLibrarySite {
  TJsonNode* Object;
  std::string Id;
  int Source;
};

class TScriptPass {
 public:
  TScriptPass(const std::string& text, const TBuildOptions& options, TTextError& error)
      : text_(text), options_(options), error_(error) {}

  // Returns false with error_ filled in. Code lists are replaced one by one, so a failure in a
  // later one leaves the earlier ones already rewritten.
  bool Run(TJsonNode& document) {
    if (!Scan(document)) return false;
    // With no scripts the document stays untouched, and no OwnedItems is demanded of the root.
    if (codeSites_.empty() && librarySites_.empty()) return true;
    // All libraries are added before any is compiled, and all are compiled before the first code
    // list, so code can refer to a library wherever it stands in the document.
    for (const TLibrarySite& lib : librarySites_) {
      const TJsonNode* exclusive = lib.Object->Find("Exclusive");
      if (!compiler_.AddLibrary(lib.Id, lib.Source,
                                exclusive && exclusive->Type == TJsonNode::kBool && exclusive->Bool)) {
        return Report();
      }
    }
    if (!compiler_.CompileLibraries()) return Report();
    for (const TCodeSite& site : codeSites_) {
      auto args = HostArguments().find(site.HostKey);
      TJsonNode code;
      if (!compiler_.CompileCodeList(
              site.Source, args == HostArguments().end() ? std::vector<THostArg>{} : args->second, code)) {
        return Report();
      }
      TJsonNode* member = site.Object->Find(site.Key);
      // The replacement takes over the script's position, because the compiled node has no place
      // of its own in the document.
      code.Pos = member->Pos;
      for (TJsonNode& item : code.Items) item.Pos = member->Pos;  // messages about them name the script
      *member = std::move(code);
    }
    size_t index = 0;
    for (const TLibrarySite& site : librarySites_) {
      // Pairs libraries by position: this relies on Libraries() keeping the order of the
      // AddLibrary calls above.
      const script::TLibrarySym& lib = compiler_.Libraries()[index++];
      // Copied by value, since the node it comes from is removed on the next line.
      const TJsonPos sourcePos = site.Object->Find("Source")->Pos;
      site.Object->Remove("Source");
      TJsonNode code = TJsonNode::Array();
      for (const TJsonNode& n : lib.Code) code.Push(n).Pos = sourcePos;
      site.Object->Add("Code", std::move(code)).Pos = sourcePos;
      if (lib.GlobalsSize) site.Object->Add("GlobalsSize", TJsonNode::Int(lib.GlobalsSize));
      if (!lib.ManagedGlobals.empty()) {
        std::string hex;
        static const char kHex[] = "0123456789abcdef";
        for (int32_t v : lib.ManagedGlobals) {
          // Writes each 32-bit value lowest byte first, two hex digits a byte. For example 258
          // (0x102) gives the bytes 02 01 00 00, so "02010000".
          for (int b = 0; b < 4; ++b) {
            const uint32_t byte = (static_cast<uint32_t>(v) >> (8 * b)) & 0xFF;
            hex += kHex[byte >> 4];
            hex += kHex[byte & 15];
          }
        }
        TJsonNode binary = TJsonNode::Object();
        binary.Add("hex", TJsonNode::String(hex));
        site.Object->Add("ManagedGlobals", std::move(binary));
      }
      if (lib.RunsInitCode) site.Object->Add("RunsInitCode", TJsonNode::Boolean(true));
    }
    // Must come after the last use of the sites: pushing onto the root's OwnedItems can move its
    // elements, which would leave the sites' Object pointers dangling.
    std::vector<TJsonNode> support = compiler_.SupportComponents();
    if (!support.empty()) {
      TJsonNode* owned = document.Find("OwnedItems");
      if (!owned) {
        TPelComponentInfo* info = RootInfo(document);
        TPelPropertyList* props = ClassProperties(info);
        const TPelProperty* p = props ? props->FindByName("OwnedItems") : nullptr;
        // A missing OwnedItems is created only if the root's class declares it as a component
        // list; an unknown root class ends in the same error.
        if (!p || p->PropertyType != ptComponentList) {
          return Fail(document.Pos,
                      "scripts with texts or classes need a root component with OwnedItems, "
                      "where their constants and classes are kept");
        }
        owned = &document.Add("OwnedItems", TJsonNode::Array());
      }
      if (owned->Type != TJsonNode::kArray)
        return Fail(owned->Pos, "OwnedItems expects a list of components");
      for (TJsonNode& n : support) owned->Push(std::move(n));
    }
    return true;
  }

 private:
  // Used for every scanned object, not just the root. Gives null if "class" is absent or not a
  // string.
  static TPelComponentInfo* RootInfo(const TJsonNode& object) {
    const TJsonNode* cls = object.Find("class");
    if (!cls || cls->Type != TJsonNode::kString) return nullptr;
    return TPelComponentManager::Instance().InfoForName(cls->Text.c_str());
  }

  // Reports at a position in the project document itself, while Report handles positions inside
  // scripts. Returns false so that callers can return its result directly.
  bool Fail(const TJsonPos& pos, std::string message) {
    error_.File = options_.FileName;
    error_.Pos = pos;
    error_.Message = std::move(message);
    return false;
  }

  // A source text from a JSON string or {"file": ...}; -1 after an error.
  int AddSource(const TJsonNode& value, const std::string& what) {
    TSource source;
    std::string text;
    if (value.Type == TJsonNode::kString) {
      source.File = options_.FileName;
      source.InJsonString = true;
      source.StringPos = value.Pos;
      text = value.Text;
    } else {
      const TJsonNode* file = value.Find("file");
      if (!file || file->Type != TJsonNode::kString || value.Members.size() != 1) {
        Fail(value.Pos, what + " expects script text or {\"file\": \"script.pel\"}");
        return -1;
      }
      std::string path = file->Text;
      // Relative paths are taken from BaseDirectory: "a.pel" with base "proj" becomes
      // "proj/a.pel". A leading slash or an empty base leaves the path as given.
      if (!path.empty() && path[0] != '/' && !options_.BaseDirectory.empty()) {
        path = options_.BaseDirectory + "/" + path;
      }
      std::vector<uint8_t> bytes;
      if (!ReadFileBytes(path, bytes)) {
        Fail(file->Pos, "cannot read the script " + path);
        return -1;
      }
      text.assign(bytes.begin(), bytes.end());
      source.File = path;
    }
    // Pushed in step with the compiler's own list, as Report uses the compiler's source index to
    // look into sources_. Adding to one without the other would attribute errors to the wrong
    // script.
    sources_.push_back(source);
    return compiler_.AddSource(std::move(text));
  }

  // An object with "class" is a component, even if it also has a "file" member.
  static bool IsScriptValue(const TJsonNode& v) {
    return v.Type == TJsonNode::kString ||
           (v.Type == TJsonNode::kObject && v.Find("file") && !v.Find("class"));
  }

  // Only collects, apart from giving unnamed libraries an id. Since nothing is compiled until the
  // whole tree is walked, scripts can name components that appear later.
  bool Scan(TJsonNode& object) {
    if (object.Type != TJsonNode::kObject) return true;
    TPelComponentInfo* info = RootInfo(object);
    if (!info) return true;  // the builder reports it
    TPelPropertyList* props = ClassProperties(info);
    const std::string className = info->ClassName;
    if (const TJsonNode* id = object.Find("id"); id && id->Type == TJsonNode::kString) {
      TComponentSym sym;
      sym.Id = id->Text;
      sym.ClassName = className;
      sym.Properties = props;
      if (className == "TDefineVariable") sym.Role = TComponentSym::kVariable;
      if (className == "TDefineConstant") sym.Role = TComponentSym::kConstant;
      if (className == "TDefineArray") sym.Role = TComponentSym::kArray;
      if (className == "TExpStringConstant") sym.Role = TComponentSym::kText;
      if (const TJsonNode* type = object.Find("DataType")) {
        static const std::map<std::string, int> kNames = {
            {"float", 0}, {"int", 1},  {"string", 2}, {"model", 3}, {"byte", 4},
            {"mat4", 5},  {"vec2", 6}, {"vec3", 7},   {"vec4", 8},  {"managed", 14}};
        if (type->Type == TJsonNode::kInteger) sym.DataType = static_cast<int>(type->Integer);
        if (type->Type == TJsonNode::kString && kNames.count(type->Text))
          sym.DataType = kNames.at(type->Text);
      }
      if (const TJsonNode* dims = object.Find("Dimensions"); dims && dims->Type == TJsonNode::kInteger) {
        // The stored value is one less than the number of dimensions, so 0 means a one-dimensional
        // array.
        sym.Dimensions = static_cast<int>(dims->Integer) + 1;
      }
      compiler_.AddComponent(std::move(sym));
    }
    if (className == "TPelLibrary") {
      if (TJsonNode* source = object.Find("Source")) {
        if (object.Find("Code")) return Fail(source->Pos, "give a library either Source or Code, not both");
        const int index = AddSource(*source, "Source");
        if (index < 0) return false;
        std::string id;
        if (const TJsonNode* given = object.Find("id"); given && given->Type == TJsonNode::kString) {
          id = given->Text;
        } else {
          // Numbered by the libraries found so far, so the first site gets "script.library0" if it
          // has no id. It is also written to the document, so the component carries the id the
          // compiler knows it by.
          id = "script.library" + std::to_string(librarySites_.size());
          object.Add("id", TJsonNode::String(id));
        }
        librarySites_.push_back({&object, id, index});
      }
    }
    for (TJsonMember& m : object.Members) {
      const TPelProperty* p = props->FindByName(m.Key.c_str());
      if (!p) continue;
      if (p->PropertyType == ptExpression && IsScriptValue(m.Value)) {
        const int index = AddSource(m.Value, className + "." + m.Key);
        if (index < 0) return false;
        codeSites_.push_back({&object, m.Key, className + "." + m.Key, index});
        continue;
      }
      // Expression lists already given as arrays are walked too, since their items are objects
      // that may hold scripts of their own.
      if (p->PropertyType != ptComponentList && p->PropertyType != ptExpression) continue;
      if (m.Value.Type != TJsonNode::kArray) continue;
      for (TJsonNode& child : m.Value.Items) {
        if (!Scan(child)) return false;
      }
    }
    return true;
  }

  // The position of byte `offset` of a source.
  TJsonPos PositionIn(const TSource& source, int sourceIndex, int offset) {
    const std::string& code = compiler_.SourceText(sourceIndex);
    if (!source.InJsonString) return PositionOf(code, static_cast<size_t>(offset));
    // Without the document text or a known line, the opening quote is the best position available.
    if (text_.empty() || source.StringPos.Line == 0) return source.StringPos;
    // Find the quote in the document, then walk the raw string, escapes and all, to the byte.
    size_t at = 0;
    for (int line = 1; line < source.StringPos.Line && at < text_.size(); ++at) {
      if (text_[at] == '\n') ++line;
    }
    // Columns count from 1, and the extra 1 steps over the quote: column 5 moves 5 bytes from the
    // line start, to the first byte of the string.
    at += static_cast<size_t>(source.StringPos.Column - 1) + 1;
    int decoded = 0;
    // Offsets count decoded bytes, so each escape advances the two counters differently. In a\n+b,
    // offset 2 is the plus sign: a takes one raw byte and \n two, which gives raw index 3.
    while (decoded < offset && at < text_.size() && text_[at] != '"') {
      if (text_[at] == '\\' && at + 1 < text_.size()) {
        if (text_[at + 1] == 'u' && at + 5 < text_.size()) {
          const unsigned code = static_cast<unsigned>(std::stoul(text_.substr(at + 2, 4), nullptr, 16));
          decoded += code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
          at += 6;
        } else {
          decoded += 1;
          at += 2;
        }
      } else {
        ++decoded;
        ++at;
      }
    }
    return PositionOf(text_, at);
  }

  // Call only after a compiler call has failed, as it reads the compiler's Error and indexes
  // sources_ with it.
  bool Report() {
    const script::TScriptError& e = compiler_.Error;
    const TSource& source = sources_[e.Source];
    error_.File = source.File;
    error_.Pos = PositionIn(source, e.Source, e.Offset);
    error_.Message = e.Message;
    return false;
  }

  const std::string& text_;
  const TBuildOptions& options_;
  TTextError& error_;
  TCompiler compiler_;
  std::vector<TSource> sources_;
  std::vector<TCodeSite> codeSites_;
  std::vector<TLibrarySite> librarySites_;
};

}  // namespace

bool CompileProjectScripts(TJsonNode& document, const std::string& text, const TBuildOptions& options,
                           TTextError& error) {
  return TScriptPass(text, options, error).Run(document);
}

void RegisterScriptCompiler() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  RegisterDocumentPass(&CompileProjectScripts);
}

}  // namespace pel
