// The syntax tree of the script language as the parser builds it and the code generator reads it:
// expressions, statements, and the declarations of a library (functions, globals, classes). Every node
// keeps the byte offset in its source where it starts, for error messages. Single-threaded (tools).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pel::script {

// A type as written: a base name ("float", "vec3", a class name) and, for arrays, the sizes of their
// dimensions (0 where a parameter leaves a size open).
struct TTypeName {
  std::string Name;
  std::vector<int32_t> Sizes;
  int Offset = 0;
};

enum class TExprKind {
  kInt,      // Int
  kFloat,    // Float, Literal
  kText,     // Text
  kName,     // Text
  kMember,   // Args[0] . Text
  kIndex,    // Args[0] [ Args[1] ]
  kCall,     // Text ( Args ), or with Object: Object . Text ( Args )
  kUnary,    // Op Args[0]   (- ! ~)
  kBinary,   // Args[0] Op Args[1]
  kTernary,  // Args[0] ? Args[1] : Args[2]
  kCast,     // ( Type ) Args[0]
  kNew,      // new Text ( )
};

struct TExpr {
  TExprKind Kind = TExprKind::kInt;
  int Offset = 0;
  std::string Text;
  std::string Op;
  int64_t Int = 0;
  double Float = 0;
  std::string Literal;
  TTypeName Type;
  std::unique_ptr<TExpr> Object;
  std::vector<std::unique_ptr<TExpr>> Args;
};
using TExprPtr = std::unique_ptr<TExpr>;

enum class TStmtKind {
  kBlock,    // Items
  kDecl,     // Type Name [= A]
  kExpr,     // A (a call)
  kAssign,   // A Op B  (Op "=" "+=" ... ; "++" and "--" with B null)
  kIf,       // if (A) Body else Else
  kWhile,    // while (A) Body
  kDoWhile,  // do Body while (A)
  kFor,      // for (Init; A; Step) Body
  kBreak,
  kContinue,
  kReturn,  // [A]
  kSwitch,  // switch (A) { Cases }
};

struct TStmt;
using TStmtPtr = std::unique_ptr<TStmt>;

struct TCase {
  bool IsDefault = false;
  int64_t Value = 0;
  int Offset = 0;
  std::vector<TStmtPtr> Body;
};

struct TStmt {
  TStmtKind Kind = TStmtKind::kBlock;
  int Offset = 0;
  TTypeName Type;
  std::string Name;
  std::string Op;
  TExprPtr A, B;
  TStmtPtr Init, Step, Body, Else;
  std::vector<TStmtPtr> Items;
  std::vector<TCase> Cases;
};

struct TParam {
  TTypeName Type;
  std::string Name;
  int Offset = 0;
};

struct TFunctionDecl {
  TTypeName ReturnType;
  std::string Name;
  int Offset = 0;
  std::vector<TParam> Params;
  TStmtPtr Body;  // a block
};

struct TFieldDecl {
  TTypeName Type;
  std::string Name;
  int Offset = 0;
  TExprPtr Init;
};

struct TClassDecl {
  std::string Name;
  std::string Base;
  int Offset = 0;
  std::vector<TFieldDecl> Fields;
  std::vector<TFunctionDecl> Methods;
};

// What one library source declares, in source order within each kind.
struct TLibraryDecls {
  std::vector<TFunctionDecl> Functions;
  std::vector<TFieldDecl> Globals;
  std::vector<TClassDecl> Classes;
};

// The body of an ordinary code list: statements, or one expression without ';' (Value set).
struct TCodeBody {
  std::vector<TStmtPtr> Statements;
  TExprPtr Value;
};

}  // namespace pel::script
