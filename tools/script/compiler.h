// The script compiler: turns the script language into ordinary code lists, as the JSON objects of the
// project text format (one per instruction, in the core numbered form, with "@id" references), so that
// the text builder makes them components like any hand-written list. It knows the project's labelled
// components (for properties by name), every library's functions, globals and classes, and the
// built-ins. Libraries are declared first, then compiled, then any code list may call into them.
// Errors carry the source and the byte offset in it. Single-threaded (tools).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/property.h"
#include "tools/peltool/json_tree.h"
#include "tools/script/ast.h"
#include "tools/script/types.h"

namespace pel::script {

struct TScriptError {
  int Source = -1;
  int Offset = 0;
  std::string Message;
};

// A component with an id in the project, as scripts see it.
struct TComponentSym {
  enum TRole { kOther, kVariable, kConstant, kArray, kText };
  std::string Id;
  std::string ClassName;
  TPelPropertyList* Properties = nullptr;
  TRole Role = kOther;
  int DataType = 0;    // variables, constants and arrays
  int Dimensions = 1;  // arrays
};

// An argument that the host of a code list pushes before running it (per-vertex code, threads).
struct THostArg {
  std::string Name;
  TKind Kind;
};

struct TLibrarySym;
struct TFunctionSym;
struct TClassSym;

struct TFieldSym {
  std::string Name;
  TType Type;
  int32_t Offset = 0;
  const TFieldDecl* Decl = nullptr;
};

struct TFunctionSym {
  std::string Name;
  TType Result;
  std::vector<TType> Params;
  const TFunctionDecl* Decl = nullptr;
  TLibrarySym* Library = nullptr;
  TClassSym* Class = nullptr;  // methods
  int Slot = -1;               // methods
  int Entry = -1;              // code index, once compiled
};

struct TClassSym {
  std::string Name;
  std::string Label;  // the id of its TUserClass component
  TClassSym* Base = nullptr;
  TLibrarySym* Library = nullptr;
  const TClassDecl* Decl = nullptr;
  std::vector<TFieldSym> Fields;  // own fields
  int32_t InstanceSize = 0;
  std::vector<std::unique_ptr<TFunctionSym>> Methods;
  std::vector<TFunctionSym*> Slots;  // the implementation of every slot this class sees (base ones too)
  int InitEntry = -1;
  bool Declared = false;
  // A field by name, searching the base classes.
  const TFieldSym* FindField(const std::string& name) const;
  // A method by name, searching the base classes.
  TFunctionSym* FindMethod(const std::string& name) const;
  bool DerivesFrom(const TClassSym* other) const;
};

struct TGlobalSym {
  std::string Name;
  TType Type;
  TLibrarySym* Library = nullptr;
  int32_t Offset = 0;
  const TFieldDecl* Decl = nullptr;
};

struct TLibrarySym {
  std::string Id;
  int Source = -1;
  bool Exclusive = false;
  TLibraryDecls Decls;
  std::vector<TJsonNode> Code;
  int32_t GlobalsSize = 0;
  std::vector<int32_t> ManagedGlobals;
  bool RunsInitCode = false;
};

class TCompiler {
 public:
  TCompiler();
  ~TCompiler();

  // Sources are numbered in the order they are added; errors name them by number.
  int AddSource(std::string text);
  const std::string& SourceText(int source) const { return sources_[source]; }

  void AddComponent(TComponentSym symbol);
  const TComponentSym* FindComponent(const std::string& id) const;

  // Parses a library's source and declares its functions, globals and classes.
  bool AddLibrary(const std::string& id, int source, bool exclusive);
  // Compiles every library declared so far; call once, before any code list.
  bool CompileLibraries();
  const std::deque<TLibrarySym>& Libraries() const { return libraries_; }

  // Compiles the source of one code list into `out` (an array of instruction objects). `args` are the
  // host's arguments; `hostReadsValue` says whether the host may read a result (a single expression or
  // `return x;` then yields it, as a float unless it is a reference).
  bool CompileCodeList(int source, const std::vector<THostArg>& args, TJsonNode& out);

  // Components the compiled code refers to that must be added to the project: the TExpStringConstant of
  // each text literal and the TUserClass of each class.
  std::vector<TJsonNode> SupportComponents() const;

  TScriptError Error;

  // Internal to the compiler's own files.
  struct TImpl;

 private:
  std::vector<std::string> sources_;
  std::deque<TLibrarySym> libraries_;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace pel::script
