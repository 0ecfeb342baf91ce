// Internal to the compiler: the instruction emitter with labels, and the generator of one function or
// code list body (expressions in codegen_expr.cpp, statements in codegen_stmt.cpp). The project-wide
// symbols live in TCompiler::TImpl (compiler.cpp). Single-threaded (tools).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/vm_text/builtins_table.h"
#include "tools/script/compiler.h"

namespace pel::script {

struct TCompiler::TImpl {
  std::map<std::string, TComponentSym> Components;
  std::map<std::string, TFunctionSym*> Functions;
  std::deque<TFunctionSym> FunctionStore;
  std::map<std::string, TGlobalSym> Globals;
  std::map<std::string, std::unique_ptr<TClassSym>> Classes;
  std::map<std::string, std::string> TextLabels;  // text -> label of its TExpStringConstant
  std::vector<std::string> TextOrder;
  // Calls compiled before their callee had an entry index: patched once every library is compiled.
  struct TEntryFixup {
    std::vector<TJsonNode>* Code;
    size_t Index;
    const TFunctionSym* Function;
  };
  std::vector<TEntryFixup> EntryFixups;
  std::string LabelPrefix = "script";
};

// Emits instruction objects into a code vector; branch targets are labels resolved by Finish.
class TEmitter {
 public:
  explicit TEmitter(std::vector<TJsonNode>& code) : code_(code) {}

  int Here() const { return static_cast<int>(code_.size()); }
  TJsonNode& Emit(const char* cls);
  TJsonNode& At(int index) { return code_[index]; }
  std::vector<TJsonNode>& Code() { return code_; }

  int NewLabel();
  void Place(int label);
  // A TExpJump to `label`; condition 0 is unconditional.
  void Jump(int label, int condition = 0, int operandType = 1);
  void Switch(int32_t minValue, int32_t maxValue, int defaultLabel, const std::vector<int>& labels);
  // Fills every branch distance; false when a label was never placed (a bug of the generator).
  bool Finish();
  // Drops the first instruction (an unused frame) before Finish.
  void RemoveFirst();

  struct TMark {
    size_t Code, Labels, Jumps, Switches;
  };
  TMark Mark() const { return {code_.size(), labels_.size(), jumps_.size(), switches_.size()}; }
  void Rollback(const TMark& mark);

  // The instructions, by the names of the code builder.
  void ConstF(float v, const std::string& literal = "");
  void ConstI(int32_t v);
  void OpF(int op);
  void OpI(int op);
  void Misc(int operation);
  void Convert(int conversion);
  void Load(int slot);
  void Store(int slot);
  void LocalAddress(int slot);
  void Global(int mode, int32_t offset, const std::string& library);
  void Component(const std::string& id);
  void PropOffset(int32_t number);
  void AddToPointer();
  void Plain(const char* cls) { Emit(cls); }

 private:
  struct TPendingJump {
    int Instruction;
    int Label;
  };
  struct TPendingSwitch {
    int Instruction;
    int Default;
    std::vector<int> Labels;
  };
  std::vector<TJsonNode>& code_;
  std::vector<int> labels_;
  std::vector<TPendingJump> jumps_;
  std::vector<TPendingSwitch> switches_;
};

// A place a value can be read from and written to.
struct TLValue {
  enum TWhere { kLocal, kGlobal, kAddress, kSetter, kVectorProperty, kNone };
  TWhere Where = kNone;
  TType Type;
  int Slot = 0;                     // kLocal
  int32_t Offset = 0;               // kGlobal
  std::string Library;              // kGlobal
  int Width = 4;                    // kAddress: 4 (float, int), 1 (byte) or 8 (reference)
  std::function<void()> Address;    // kAddress, kVectorProperty: pushes the address
  std::function<void()> Component;  // kSetter: pushes the component
  int32_t PropNumber = 0;           // kSetter
  bool ReadOnly = false;
};

struct TLocal {
  TType Type;
  int Slot = 0;
};

class TFunctionGen {
 public:
  TFunctionGen(TCompiler& compiler, TCompiler::TImpl& impl, int source, std::vector<TJsonNode>& code);

  // A library function or method. The code is appended to the library's code.
  bool Function(TFunctionSym& fn);
  // A class's field initialiser: one argument (the instance), no result.
  bool Initializer(TClassSym& cls);
  // The initialisation of a library's globals (ends with a plain return).
  bool GlobalInit(TLibrarySym& lib, bool& any);
  // An ordinary code list.
  bool CodeList(const TCodeBody& body, const std::vector<THostArg>& args);

  // ---- Expressions (codegen_expr.cpp) ----
  // Pushes the value of `e`; its type in `type`.
  bool Value(const TExpr& e, TType& type);
  bool ValueImpl(const TExpr& e, TType& type);
  // The type `e` has, without leaving code behind (it is generated and taken back once, then known).
  bool TypeOf(const TExpr& e, TType& type);
  // Pushes the value converted to `want` (int widens to float, byte and int mix).
  bool ValueAs(const TExpr& e, const TType& want, const char* context);
  // Branches to `label` when the truth of `e` equals `when`; falls through otherwise.
  bool Branch(const TExpr& e, bool when, int label);
  bool LValueOf(const TExpr& e, TLValue& out);
  bool Load(const TLValue& lv);
  // Stores the value on top of the stack (pushed after any address the place needs: see BeginStore).
  bool BeginStore(const TLValue& lv);
  bool EndStore(const TLValue& lv);
  bool Call(const TExpr& e, TType& type);
  bool Convert(const TType& from, const TType& to, int offset, const char* context);

  // ---- Statements (codegen_stmt.cpp) ----
  bool Statement(const TStmt& s);
  bool Statements(const std::vector<TStmtPtr>& items);

  bool Fail(int offset, std::string message);
  std::string Suggest(const std::string& name, const std::vector<std::string>& extra = {}) const;
  bool ResolveType(const TTypeName& name, TType& type, bool allowVoid);
  // A new local slot in the innermost scope.
  int DeclareLocal(const std::string& name, const TType& type, int offset, bool& ok);
  int TempSlot(const TType& type);
  const TLocal* FindLocal(const std::string& name) const;

  TCompiler& compiler_;
  TCompiler::TImpl& impl_;
  int source_;
  TEmitter out_;
  TLibrarySym* library_ = nullptr;
  TFunctionSym* function_ = nullptr;
  TClassSym* class_ = nullptr;
  int argCount_ = 0;
  int thisSlot_ = 0;
  std::vector<std::map<std::string, TLocal>> scopes_;
  std::map<std::string, TLocal> args_;
  int nextSlot_ = 0;
  int maxSlot_ = 0;
  bool returnsValue_ = false;
  bool topLevel_ = false;
  // A code list that returns with `return value;` takes its result type from the first one.
  bool resultDecided_ = true;
  TType resultType_;
  int frameIndex_ = -1;
  std::vector<int> returns_;
  struct TLoop {
    int Break;
    int Continue;  // -1 in a switch
  };
  std::vector<TLoop> loops_;
  std::map<const TExpr*, TType> types_;
};

}  // namespace pel::script
