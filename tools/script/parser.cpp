/*
 * Turns the token list into the syntax tree by recursive descent, for either a whole library or
 * the body of one code list. Tokenizing is finished before parsing starts. Each method looks at
 * the current token, consumes what belongs to its construct and leaves the position just behind
 * it. Failure travels upwards as false or a null pointer, while the first message and offset stay
 * in the parser's Error. Position, nesting depth and that error are the state all methods share,
 * so one Parser serves one parse.
 */
#include "tools/script/parser.h"

#include <set>

#include "tools/script/lexer.h"

namespace pel::script {
namespace {

// ExpectName refuses these words, so none of them can name a variable, type or member.
const std::set<std::string> kKeywords = {"if",      "else",     "while",  "do",      "for",
                                         "break",   "continue", "return", "switch",  "case",
                                         "default", "class",    "new",    "virtual", "override"};
// Used only to recognise casts. These words are not keywords, so vec3(1, 2, 3) is parsed as an
// ordinary call.
const std::set<std::string> kBuiltinTypes = {"float", "int",  "byte", "string", "vec2",
                                             "vec3",  "vec4", "mat4", "model",  "void"};

// Thrown nowhere: every parse function returns false after the first error, which is kept.
class Parser {
 public:
  // The list must end with a kEnd token, as Tokenize leaves it: Peek falls back on the last token,
  // and the loops stop on it.
  explicit Parser(std::vector<TToken> tokens) : t_(std::move(tokens)) {}

  TParseError Error;

  // Decides beforehand whether the source is a single expression or a list of statements. "a.x +
  // 1" has no statement token and becomes Value; "a.x = 1;" becomes one statement. An empty source
  // succeeds with neither.
  bool CodeBody(TCodeBody& body) {
    bool hasStatementToken = false;
    for (const TToken& tok : t_) {
      if (tok.Kind == TTok::kPunct && (tok.Text == ";" || tok.Text == "{")) hasStatementToken = true;
      // `new` is left out because it begins an expression, so "new Foo()" alone is still a value.
      if (tok.Kind == TTok::kName && kKeywords.count(tok.Text) && tok.Text != "new") hasStatementToken = true;
    }
    if (!hasStatementToken && !AtEnd()) {
      body.Value = Expression();
      if (!body.Value) return false;
      if (!AtEnd()) return Fail(Peek(), "expected the end of the expression (or ';' after a statement)");
      return true;
    }
    while (!AtEnd()) {
      TStmtPtr s = Statement();
      if (!s) return false;
      body.Statements.push_back(std::move(s));
    }
    return true;
  }

  bool Library(TLibraryDecls& decls) {
    while (!AtEnd()) {
      if (IsName("class")) {
        TClassDecl c;
        if (!ClassDecl(c)) return false;
        decls.Classes.push_back(std::move(c));
        continue;
      }
      // Member cannot know in advance which kind it will read, so it gets both objects and fills
      // the one that isFunction names.
      bool isFunction = false;
      TFunctionDecl f;
      TFieldDecl g;
      if (!Member(f, g, isFunction)) return false;
      if (isFunction) {
        decls.Functions.push_back(std::move(f));
      } else {
        decls.Globals.push_back(std::move(g));
      }
    }
    return true;
  }

 private:
  // ---- Tokens ----
  const TToken& Peek(size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
  bool AtEnd() const { return Peek().Kind == TTok::kEnd; }
  bool IsPunct(const char* p, size_t ahead = 0) const {
    return Peek(ahead).Kind == TTok::kPunct && Peek(ahead).Text == p;
  }
  bool IsName(const char* n, size_t ahead = 0) const {
    return Peek(ahead).Kind == TTok::kName && Peek(ahead).Text == n;
  }
  // Returns the current token and steps on, but stays on the final kEnd however often it is
  // called. The reference remains usable after further steps because t_ does not change during the
  // parse.
  const TToken& Next() {
    const TToken& tok = t_[pos_];
    if (pos_ + 1 < t_.size()) ++pos_;
    return tok;
  }
  static std::string Describe(const TToken& tok) {
    switch (tok.Kind) {
      case TTok::kEnd:
        return "the end of the script";
      case TTok::kText:
        return "a text";
      case TTok::kInt:
      case TTok::kFloat:
        return "the number " + tok.Literal;
      default:
        return "'" + tok.Text + "'";
    }
  }
  // Later reports are dropped, so the message names the place where parsing first went wrong.
  bool Fail(const TToken& at, const std::string& message) {
    if (Error.Message.empty()) {
      Error.Message = message;
      Error.Offset = at.Offset;
    }
    return false;
  }
  // `context` completes the sentence, as in "expected ')' after the condition of if, found ';'".
  bool Expect(const char* punct, const char* context) {
    if (IsPunct(punct)) {
      Next();
      return true;
    }
    return Fail(Peek(), std::string("expected '") + punct + "' " + context + ", found " + Describe(Peek()));
  }
  // `name` is written only on success, and on failure the offending token is not consumed.
  bool ExpectName(std::string& name, const char* what) {
    if (Peek().Kind != TTok::kName || kKeywords.count(Peek().Text)) {
      return Fail(Peek(), std::string("expected ") + what + ", found " + Describe(Peek()));
    }
    name = Next().Text;
    return true;
  }

  // ---- Declarations ----
  bool TypeName(TTypeName& type) {
    type.Offset = Peek().Offset;
    return ExpectName(type.Name, "a type");
  }
  // [N][M] after a declared name; open sizes ("[]") only where allowed.
  bool ArraySizes(TTypeName& type, bool allowOpen) {
    while (IsPunct("[")) {
      Next();
      if (allowOpen && IsPunct("]")) {
        // 0 stands for an open size. It cannot be confused with a written one, since "[0]" is
        // refused below.
        type.Sizes.push_back(0);
      } else {
        if (Peek().Kind != TTok::kInt || Peek().Int <= 0 || Peek().Int > 0x7FFFFFFF) {
          return Fail(Peek(), "expected the array size, a positive whole number");
        }
        type.Sizes.push_back(static_cast<int32_t>(Next().Int));
      }
      if (!Expect("]", "after the array size")) return false;
    }
    // Checked after the loop, so int a[2][3][4] passes with sizes 2, 3, 4, and a fourth pair of
    // brackets is reported just behind it.
    if (type.Sizes.size() > 3) return Fail(Peek(), "arrays have at most three dimensions");
    return true;
  }

  // A function, or a global / field with an optional initialiser.
  bool Member(TFunctionDecl& f, TFieldDecl& g, bool& isFunction) {
    while (IsName("virtual") || IsName("override")) Next();
    TTypeName type;
    if (!TypeName(type)) return false;
    std::string name;
    // Taken at the name and not at the type, so errors about the declaration point to the name.
    const int offset = Peek().Offset;
    if (!ExpectName(name, "a name after the type")) return false;
    // Only the parenthesis after the name separates a function from a field or global.
    if (IsPunct("(")) {
      isFunction = true;
      f.ReturnType = type;
      f.Name = name;
      f.Offset = offset;
      Next();
      while (!IsPunct(")")) {
        TParam p;
        p.Offset = Peek().Offset;
        // Only parameters may have open sizes: int a[] is allowed here, while fields, globals and
        // local variables must give each size.
        if (!TypeName(p.Type) || !ExpectName(p.Name, "a parameter name") || !ArraySizes(p.Type, true)) {
          return false;
        }
        f.Params.push_back(std::move(p));
        if (!IsPunct(")") && !Expect(",", "between parameters")) return false;
      }
      Next();
      // A body is required, and testing for the brace first keeps Statement from taking a single
      // statement as one.
      if (!IsPunct("{")) return Fail(Peek(), "expected '{' to begin the body of " + name);
      f.Body = Statement();
      return f.Body != nullptr;
    }
    isFunction = false;
    g.Type = type;
    g.Name = name;
    g.Offset = offset;
    if (!ArraySizes(g.Type, false)) return false;
    if (IsPunct("=")) {
      Next();
      g.Init = Expression();
      if (!g.Init) return false;
    }
    return Expect(";", "after the declaration of " + name);
  }
  // Lets callers build the context from strings. The pointer is read only during the call, so a
  // temporary string is long enough-lived.
  bool Expect(const char* punct, const std::string& context) { return Expect(punct, context.c_str()); }

  bool ClassDecl(TClassDecl& c) {
    Next();  // class
    c.Offset = Peek().Offset;
    if (!ExpectName(c.Name, "the class name")) return false;
    if (IsPunct(":")) {
      Next();
      if (!ExpectName(c.Base, "the base class name")) return false;
    }
    if (!Expect("{", "to begin the class body")) return false;
    while (!IsPunct("}")) {
      // Without this test the end of the source would be reported as a missing type name instead
      // of an unclosed class.
      if (AtEnd()) return Fail(Peek(), "expected '}' to close the class " + c.Name);
      bool isFunction = false;
      TFunctionDecl f;
      TFieldDecl g;
      if (!Member(f, g, isFunction)) return false;
      if (isFunction) {
        // Methods and fields may be mixed in the source. Each list keeps its own order, which
        // later decides method slots and field offsets.
        c.Methods.push_back(std::move(f));
      } else {
        c.Fields.push_back(std::move(g));
      }
    }
    Next();
    if (IsPunct(";")) Next();
    return true;
  }

  // ---- Statements ----
  TStmtPtr Make(TStmtKind kind, int offset) {
    auto s = std::make_unique<TStmt>();
    s->Kind = kind;
    s->Offset = offset;
    return s;
  }

  // Picks the construct by its first token, and falls back on SimpleStatement when no keyword or
  // brace fits.
  TStmtPtr Statement() {
    // Restores the depth on every way out, so statements that follow each other do not add up;
    // only nesting does.
    TDepthGuard guard(depth_);
    if (!Deeper(depth_)) return nullptr;
    const TToken& first = Peek();
    const int offset = first.Offset;
    if (IsPunct("{")) {
      Next();
      auto s = Make(TStmtKind::kBlock, offset);
      while (!IsPunct("}")) {
        // Fail returns a bool, so the comma operator records the error and then yields the null
        // pointer needed here.
        if (AtEnd()) return Fail(Peek(), "expected '}' to close the block"), nullptr;
        TStmtPtr item = Statement();
        if (!item) return nullptr;
        s->Items.push_back(std::move(item));
      }
      Next();
      return s;
    }
    if (IsPunct(";")) {
      // An empty statement becomes an empty block, so a loop without a body still has a Body node.
      Next();
      return Make(TStmtKind::kBlock, offset);
    }
    if (IsName("if")) {
      Next();
      auto s = Make(TStmtKind::kIf, offset);
      if (!Condition(s->A, "if")) return nullptr;
      if (!(s->Body = Statement())) return nullptr;
      // An else joins the nearest if, because the inner Statement call sees it first: in "if (a)
      // if (b) f(); else g();" it belongs to b.
      if (IsName("else")) {
        Next();
        if (!(s->Else = Statement())) return nullptr;
      }
      return s;
    }
    if (IsName("while")) {
      Next();
      auto s = Make(TStmtKind::kWhile, offset);
      if (!Condition(s->A, "while") || !(s->Body = Statement())) return nullptr;
      return s;
    }
    if (IsName("do")) {
      Next();
      auto s = Make(TStmtKind::kDoWhile, offset);
      if (!(s->Body = Statement())) return nullptr;
      if (!IsName("while")) return Fail(Peek(), "expected 'while' after the body of do"), nullptr;
      Next();
      if (!Condition(s->A, "do ... while") || !Expect(";", "after do ... while (...)")) return nullptr;
      return s;
    }
    if (IsName("for")) {
      Next();
      auto s = Make(TStmtKind::kFor, offset);
      if (!Expect("(", "after for")) return nullptr;
      // Each of the three header parts may be missing and then stays null in the node.
      // SimpleStatement does not consume the semicolon, so the same method also serves the last
      // part, which ends with a parenthesis.
      if (!IsPunct(";") && !(s->Init = SimpleStatement())) return nullptr;
      if (!Expect(";", "after the first part of for")) return nullptr;
      if (!IsPunct(";") && !(s->A = Expression())) return nullptr;
      if (!Expect(";", "after the condition of for")) return nullptr;
      if (!IsPunct(")") && !(s->Step = SimpleStatement())) return nullptr;
      if (!Expect(")", "after the last part of for")) return nullptr;
      if (!(s->Body = Statement())) return nullptr;
      return s;
    }
    if (IsName("break") || IsName("continue")) {
      // The kind has to be read before Next, while the keyword is still the current token.
      auto s = Make(IsName("break") ? TStmtKind::kBreak : TStmtKind::kContinue, offset);
      Next();
      if (!Expect(";", "after " + std::string(s->Kind == TStmtKind::kBreak ? "break" : "continue"))) {
        return nullptr;
      }
      return s;
    }
    if (IsName("return")) {
      Next();
      auto s = Make(TStmtKind::kReturn, offset);
      // A plain "return;" leaves A null.
      if (!IsPunct(";") && !(s->A = Expression())) return nullptr;
      if (!Expect(";", "after return")) return nullptr;
      return s;
    }
    if (IsName("switch")) return Switch();
    // Switch tests for labels itself before it asks for a statement. A label therefore gets here
    // outside a switch, and also inside a nested block of one.
    if (IsName("case") || IsName("default")) {
      return Fail(first, "'" + first.Text + "' outside a switch"), nullptr;
    }
    if (IsName("else")) return Fail(first, "'else' without an 'if' before it"), nullptr;
    TStmtPtr s = SimpleStatement();
    if (!s || !Expect(";", "after the statement")) return nullptr;
    return s;
  }

  // Reads a parenthesised expression; `what` names the construct in both messages.
  bool Condition(TExprPtr& out, const char* what) {
    if (!Expect("(", std::string("after ") + what)) return false;
    out = Expression();
    return out && Expect(")", std::string("after the condition of ") + what);
  }

  TStmtPtr Switch() {
    auto s = Make(TStmtKind::kSwitch, Next().Offset);
    if (!Condition(s->A, "switch") || !Expect("{", "to begin the cases of switch")) return nullptr;
    while (!IsPunct("}")) {
      if (AtEnd()) return Fail(Peek(), "expected '}' to close the switch"), nullptr;
      TCase c;
      c.Offset = Peek().Offset;
      if (IsName("default")) {
        Next();
        c.IsDefault = true;
      } else if (IsName("case")) {
        Next();
        // The sign is read by hand because a label is a plain number and not an expression.
        bool negative = false;
        if (IsPunct("-")) {
          Next();
          negative = true;
        }
        if (Peek().Kind != TTok::kInt) return Fail(Peek(), "expected a whole number after case"), nullptr;
        c.Value = negative ? -Next().Int : Next().Int;
        // Hexadecimal labels above the signed range wrap to their 32-bit value: 0xFFFFFFFF becomes
        // -1.
        if (c.Value > 0x7FFFFFFF) c.Value = static_cast<int32_t>(static_cast<uint32_t>(c.Value));
      } else {
        return Fail(Peek(), "expected 'case' or 'default' in the switch, found " + Describe(Peek())), nullptr;
      }
      if (!Expect(":", "after the case")) return nullptr;
      // The body runs to the next label or the closing brace. In "case 1: case 2: f();" the first
      // case has an empty Body and the second holds the call.
      while (!IsName("case") && !IsName("default") && !IsPunct("}")) {
        if (AtEnd()) return Fail(Peek(), "expected '}' to close the switch"), nullptr;
        TStmtPtr item = Statement();
        if (!item) return nullptr;
        c.Body.push_back(std::move(item));
      }
      s->Cases.push_back(std::move(c));
    }
    Next();
    return s;
  }

  // A declaration, an assignment, ++ / --, or a call: the statements that may stand in for's parts.
  TStmtPtr SimpleStatement() {
    const int offset = Peek().Offset;
    // Two names in a row can only begin a declaration, as in "Foo x". Excluding keywords sends
    // "new Foo()" on to the expression path.
    if (Peek().Kind == TTok::kName && Peek(1).Kind == TTok::kName && !kKeywords.count(Peek().Text)) {
      auto s = Make(TStmtKind::kDecl, offset);
      if (!TypeName(s->Type)) return nullptr;
      // Moves the offset from the type to the variable's name. The sizes after the name are stored
      // with the type.
      s->Offset = Peek().Offset;
      if (!ExpectName(s->Name, "a variable name") || !ArraySizes(s->Type, false)) return nullptr;
      if (IsPunct("=")) {
        Next();
        if (!(s->A = Expression())) return nullptr;
      }
      return s;
    }
    if (IsPunct("++") || IsPunct("--")) {
      // The prefix form gives the same node as the postfix form below: Op is "++" or "--", A is
      // the target and B stays null.
      auto s = Make(TStmtKind::kAssign, offset);
      s->Op = Next().Text;
      if (!(s->A = Unary())) return nullptr;
      return s;
    }
    TExprPtr target = Expression();
    if (!target) return nullptr;
    static const std::set<std::string> kAssignOps = {
        "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    // The target is any expression at this point; whether it can be assigned to is not checked
    // here. The right side takes no assignment operator, so "a = b = c" stops at the second "=".
    if (Peek().Kind == TTok::kPunct && kAssignOps.count(Peek().Text)) {
      auto s = Make(TStmtKind::kAssign, offset);
      s->Op = Next().Text;
      s->A = std::move(target);
      if (!(s->B = Expression())) return nullptr;
      return s;
    }
    if (IsPunct("++") || IsPunct("--")) {
      auto s = Make(TStmtKind::kAssign, offset);
      s->Op = Next().Text;
      s->A = std::move(target);
      return s;
    }
    // An expression whose value would be dropped is refused unless it is a call, so "a + b;" is an
    // error.
    if (target->Kind != TExprKind::kCall) {
      return Fail(Peek(),
                  "expected an assignment or ';' (a statement is a declaration, an assignment or a "
                  "call), found " +
                      Describe(Peek())),
             nullptr;
    }
    auto s = Make(TStmtKind::kExpr, offset);
    s->A = std::move(target);
    return s;
  }

  // ---- Expressions ----
  TExprPtr MakeExpr(TExprKind kind, int offset) {
    auto e = std::make_unique<TExpr>();
    e->Kind = kind;
    e->Offset = offset;
    return e;
  }

  // Entry point for complete expressions, including those in parentheses, indices and arguments;
  // each such level counts towards the depth limit.
  TExprPtr Expression() {
    TDepthGuard guard(depth_);
    if (!Deeper(depth_)) return nullptr;
    return Ternary();
  }

  TExprPtr Ternary() {
    TExprPtr cond = Binary(0);
    // Also passes on the null of a failed condition.
    if (!cond || !IsPunct("?")) return cond;
    auto e = MakeExpr(TExprKind::kTernary, Next().Offset);
    TExprPtr a = Expression();
    if (!a || !Expect(":", "in the ?: expression")) return nullptr;
    // Calling Ternary for the last part makes the operator associate to the right: a ? b : c ? d :
    // e is read as a ? b : (c ? d : e).
    TExprPtr b = Ternary();
    if (!b) return nullptr;
    e->Args.push_back(std::move(cond));
    e->Args.push_back(std::move(a));
    e->Args.push_back(std::move(b));
    return e;
  }

  // Binary operators by level, loosest first; all associate to the left.
  static int LevelOf(const TToken& tok) {
    if (tok.Kind != TTok::kPunct) return -1;
    static const std::vector<std::vector<std::string>> kLevels = {
        {"||"},       {"&&"},     {"|"},          {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="},
        {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
    // The position in the table is the binding strength: "||" gives 0, "+" gives 8 and "*" gives
    // 9. Anything else gives -1, which matches no level and so ends the loops in Binary.
    for (size_t level = 0; level < kLevels.size(); ++level) {
      for (const std::string& op : kLevels[level]) {
        if (tok.Text == op) return static_cast<int>(level);
      }
    }
    return -1;
  }

  // Reads operands one level tighter and joins them while operators of this level follow. For a -
  // b * c - d, level 8 takes a, gets b * c as a whole from level 9, and builds (a - (b * c)) - d.
  TExprPtr Binary(int level) {
    // 9 is the last index in kLevels; a level added there needs this bound raised, or its
    // operators would never be read.
    if (level > 9) return Unary();
    TExprPtr left = Binary(level + 1);
    TDepthGuard guard(depth_);
    while (left && LevelOf(Peek()) == level) {
      // The depth grows with each operator and is not reset within the loop, because every round
      // puts the tree built so far one level deeper.
      if (!Deeper(depth_)) return nullptr;
      auto e = MakeExpr(TExprKind::kBinary, Peek().Offset);
      e->Op = Next().Text;
      TExprPtr right = Binary(level + 1);
      if (!right) return nullptr;
      e->Args.push_back(std::move(left));
      e->Args.push_back(std::move(right));
      left = std::move(e);
    }
    return left;
  }

  TExprPtr Unary() {
    TDepthGuard guard(depth_);
    if (!Deeper(depth_)) return nullptr;
    const TToken& tok = Peek();
    if (IsPunct("-") || IsPunct("!") || IsPunct("~") || IsPunct("+")) {
      const std::string op = Next().Text;
      TExprPtr operand = Unary();
      if (!operand) return nullptr;
      // A unary plus leaves no node.
      if (op == "+") return operand;
      // The sign is folded into the literal, so -2147483648 becomes one number although its
      // positive part exceeds the signed 32-bit range.
      if (op == "-" && operand->Kind == TExprKind::kInt) {
        operand->Int = -operand->Int;
        operand->Offset = tok.Offset;
        return operand;
      }
      if (op == "-" && operand->Kind == TExprKind::kFloat) {
        operand->Float = -operand->Float;
        // The written form must carry the sign too, because floats are converted from it: 1.5
        // becomes "-1.5".
        operand->Literal = "-" + operand->Literal;
        operand->Offset = tok.Offset;
        return operand;
      }
      auto e = MakeExpr(TExprKind::kUnary, tok.Offset);
      e->Op = op;
      e->Args.push_back(std::move(operand));
      return e;
    }
    // Three tokens decide: "(", a built-in type and ")". A class name in parentheses is read as an
    // ordinary value.
    if (IsPunct("(") && Peek(1).Kind == TTok::kName && kBuiltinTypes.count(Peek(1).Text) && IsPunct(")", 2)) {
      auto e = MakeExpr(TExprKind::kCast, Next().Offset);
      e->Type.Name = Next().Text;
      Next();
      // The operand is only a unary expression, so (int)a + b converts a and then adds b.
      TExprPtr operand = Unary();
      if (!operand) return nullptr;
      e->Args.push_back(std::move(operand));
      return e;
    }
    return Postfix();
  }

  // Wraps the value in one node per suffix, from left to right: a.b[2] becomes an index node
  // around a member node around a. Each suffix counts as a level, since it deepens the tree.
  TExprPtr Postfix() {
    TExprPtr e = Primary();
    TDepthGuard guard(depth_);
    while (e) {
      if (!Deeper(depth_)) return nullptr;
      if (IsPunct(".")) {
        Next();
        auto m = MakeExpr(TExprKind::kMember, Peek().Offset);
        if (!ExpectName(m->Text, "a property, field or method name after '.'")) return nullptr;
        if (IsPunct("(")) {
          // A method call keeps its receiver in Object, so Args holds just the written arguments.
          // A plain member has no arguments and keeps its object in Args.
          m->Kind = TExprKind::kCall;
          m->Object = std::move(e);
          if (!CallArgs(*m)) return nullptr;
        } else {
          m->Args.push_back(std::move(e));
        }
        e = std::move(m);
      } else if (IsPunct("[")) {
        // Args[0] is the indexed value and Args[1] the index; a[1][2] gives an index node inside
        // another.
        auto ix = MakeExpr(TExprKind::kIndex, Next().Offset);
        TExprPtr index = Expression();
        if (!index || !Expect("]", "after the index")) return nullptr;
        ix->Args.push_back(std::move(e));
        ix->Args.push_back(std::move(index));
        e = std::move(ix);
      } else {
        break;
      }
    }
    return e;
  }

  // The caller must have seen the "(", since it is skipped without a test.
  bool CallArgs(TExpr& call) {
    Next();  // (
    while (!IsPunct(")")) {
      TExprPtr arg = Expression();
      if (!arg) return false;
      call.Args.push_back(std::move(arg));
      if (!IsPunct(")") && !Expect(",", "between arguments")) return false;
    }
    Next();
    return true;
  }

  TExprPtr Primary() {
    // This reference is still read after Next has moved on, which works because tokens are neither
    // moved nor changed.
    const TToken& tok = Peek();
    switch (tok.Kind) {
      case TTok::kInt: {
        auto e = MakeExpr(TExprKind::kInt, tok.Offset);
        e->Int = Next().Int;
        e->Literal = tok.Literal;
        return e;
      }
      case TTok::kFloat: {
        auto e = MakeExpr(TExprKind::kFloat, tok.Offset);
        e->Float = tok.Float;
        e->Literal = Next().Literal;
        return e;
      }
      case TTok::kText: {
        auto e = MakeExpr(TExprKind::kText, tok.Offset);
        e->Text = Next().Text;
        return e;
      }
      case TTok::kName: {
        if (tok.Text == "new") {
          auto e = MakeExpr(TExprKind::kNew, Next().Offset);
          if (!ExpectName(e->Text, "a class name after new")) return nullptr;
          // The parentheses are required although nothing may stand between them.
          if (!Expect("(", "after the class name") || !Expect(")", "(new takes no arguments)"))
            return nullptr;
          return e;
        }
        if (kKeywords.count(tok.Text)) {
          Fail(tok, "expected a value, found the keyword '" + tok.Text + "'");
          return nullptr;
        }
        auto e = MakeExpr(TExprKind::kName, tok.Offset);
        e->Text = Next().Text;
        // Object stays null here, which tells a call by plain name from a method call.
        if (IsPunct("(")) {
          e->Kind = TExprKind::kCall;
          if (!CallArgs(*e)) return nullptr;
        }
        return e;
      }
      case TTok::kPunct:
        if (tok.Text == "(") {
          Next();
          TExprPtr inner = Expression();
          if (!inner || !Expect(")", "to close the parenthesis")) return nullptr;
          // Parentheses leave no node; the grouping survives in the shape of the tree, so (a + b)
          // * c has the sum as its left operand.
          return inner;
        }
        break;
      default:
        break;
    }
    // Reached both by punctuation that cannot begin a value and by the end of the script.
    Fail(tok, "expected a value, found " + Describe(tok));
    return nullptr;
  }

  // Nesting of statements and expressions (an operator chain counts once per operator, since it nests
  // in the tree): the compiler walks the tree recursively, so a bound keeps a crafted script from
  // exhausting the stack.
  static constexpr int kMaxDepth = 256;
  // Raises the depth by one and reports when it passes the limit: level 256 is accepted, 257
  // fails. The caller needs a TDepthGuard in scope to undo the increase.
  bool Deeper(int& depth) {
    if (++depth <= kMaxDepth) return true;
    Fail(Peek(), "the script nests more than " + std::to_string(kMaxDepth) + " levels deep");
    return false;
  }
  // Puts back the saved value instead of subtracting one, because the loops in Binary and Postfix
  // raise the depth several times under one guard.
  struct TDepthGuard {
    int& Depth;
    int Saved;
    explicit TDepthGuard(int& depth) : Depth(depth), Saved(depth) {}
    ~TDepthGuard() { Depth = Saved; }
  };

  std::vector<TToken> t_;
  size_t pos_ = 0;
  int depth_ = 0;
};

// Tokenize writes into the error directly, so a malformed token anywhere is reported before any
// grammar error, even one that stands earlier.
bool Lex(const std::string& source, std::vector<TToken>& tokens, TParseError& error) {
  return Tokenize(source, tokens, error.Message, error.Offset);
}

}  // namespace

bool ParseCodeBody(const std::string& source, TCodeBody& body, TParseError& error) {
  std::vector<TToken> tokens;
  if (!Lex(source, tokens, error)) return false;
  Parser parser(std::move(tokens));
  if (parser.CodeBody(body)) return true;
  error = parser.Error;
  return false;
}

// On failure `decls` may already hold the declarations read before the error, so callers must go
// by the result.
bool ParseLibrary(const std::string& source, TLibraryDecls& decls, TParseError& error) {
  std::vector<TToken> tokens;
  if (!Lex(source, tokens, error)) return false;
  Parser parser(std::move(tokens));
  if (parser.Library(decls)) return true;
  error = parser.Error;
  return false;
}

}  // namespace pel::script
