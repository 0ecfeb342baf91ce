// The script compiler, end to end: source text in a project document is compiled, built, stored, read
// back as the player reads it and run on the VM; results are compared with what the language promises.
// Errors are compared with their messages and positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "app/classes/all_classes.h"
#include "framework/reader.h"
#include "framework/writer.h"
#include "tools/peltool/json_tree.h"
#include "tools/peltool/text_format.h"
#include "tools/script/project_scripts.h"
#include "tools/vm_text/vm_text.h"
#include "vm/code_check.h"
#include "vm/exec_env.h"
#include "vm/library.h"

namespace pel {
namespace {

// Carries a script along its whole way: Build wraps the source in a project document, compiles it
// while the tree is built, writes the block and reads it back; Run then executes the result.
// Because the tree that runs is the one read from the block, an error in storing the code shows up
// as well as one in compiling it.
class ScriptTest : public testing::Test {
 protected:
  // The classes come first, then the hooks, all before a text is built. The parameterised suites
  // below inherit this function, so gtest calls it once for each suite and the registrations have
  // to bear being repeated in one process.
  static void SetUpTestSuite() {
    RegisterAllClasses();
    RegisterVmTextHooks();
    RegisterScriptCompiler();
  }

  // A project holding the library and one TPelExpression "e" with the code, built and read back.
  static std::unique_ptr<TPelComponent> Build(const std::string& library, const std::string& code,
                                              std::string* error, const std::string& extra = "") {
    TJsonNode doc = TJsonNode::Object();
    std::string text = "{\"class\": \"TPelApplication\", \"id\": \"app\", \"OwnedItems\": [\n";
    if (!library.empty()) {
      text += "{\"class\": \"TPelLibrary\", \"id\": \"lib\", \"Source\": " + Quote(library) + "},\n";
    }
    // Inserted as it stands, so extra must consist of complete JSON objects, each followed by a
    // comma.
    text += extra;
    text += "{\"class\": \"TPelExpression\", \"id\": \"e\", \"Expression\": " + Quote(code) + "}\n]}";
    TTextError e;
    std::unique_ptr<TPelComponent> built(BuildProjectTreeFromText(text, {"code.json", ""}, e));
    if (!built) {
      // A caller that passes null for error gets only the null result.
      if (error) *error = e.ToString();
      return nullptr;
    }
    std::vector<uint8_t> block;
    std::string writeError;
    EXPECT_TRUE(TPelBinaryWriter().Write(built.get(), block, &writeError)) << writeError;
    std::string readError;
    // Reads without asking for the RefIds to be kept, unlike Dump in the peltool tests.
    std::unique_ptr<TPelComponent> root(ReadProjectBlock(block.data(), block.size(), &readError));
    EXPECT_TRUE(root) << readError;
    return root;
  }

  // Makes a JSON string of a script. Only quotes, backslashes and newlines are escaped; another
  // control character in a test script would reach the document raw.
  static std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      // An escape takes two columns in the document, and positions count them: in "a" < "b" the
      // first text fills columns 55 to 59, so the < is reported at 61.
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      out += c;
    }
    return out + "\"";
  }

  // The lists of the OwnedItems: the library (when there is one) and the expression, last.
  static TPelComponentList* Owned(TPelComponent* root) {
    return GetProperty(root, root->Properties()->FindByName("OwnedItems")).List;
  }
  // Searches from the end, as Build puts the expression last, and returns the code list held by
  // its Expression property. The result is null when no expression is found.
  static TPelComponentList* CodeOf(TPelComponent* root) {
    TPelComponentList* owned = Owned(root);
    for (int32_t i = owned->Count - 1; i >= 0; --i) {
      TPelComponent* c = owned->GetComponent(i);
      if (std::strcmp(c->ClassName(), "TPelExpression") == 0) {
        return GetProperty(c, c->Properties()->FindByName("Expression")).List;
      }
    }
    return nullptr;
  }
  // Runs the library's initialisation, then the code `frames` times (as an event list would, once per
  // frame); returns the last result.
  static uint64_t Run(TPelComponent* root, int frames = 1) {
    TPelComponentList* owned = Owned(root);
    for (int32_t i = 0; i < owned->Count; ++i) {
      // Must come before the code, since it gives library globals their first values: "total" is
      // 42 only after 40 + 2 has run. It is done once and not per frame, or the globals would be
      // reset between frames.
      if (auto* lib = dynamic_cast<TPelLibrary*>(owned->GetComponent(i))) lib->Update();
    }
    TPelComponentList* code = CodeOf(root);
    // gtest evaluates the streamed message only when the check fails, so element 0 is not touched
    // while the list of findings is empty.
    EXPECT_TRUE(CheckCodeList(code).empty()) << CheckCodeList(code)[0].Message;
    uint64_t result = 0;
    // Earlier results are dropped but their effects stay: score += 2 over three frames returns 2,
    // 4 and then 6.
    for (int i = 0; i < frames; ++i) result = RunCode(code);
    return result;
  }
  // The VM hands back a 64-bit word, and a float occupies its low 32 bits. Copying the bytes
  // reinterprets them without converting the number.
  static float AsFloat(uint64_t word) {
    float f;
    const auto low = static_cast<uint32_t>(word);
    std::memcpy(&f, &low, 4);
    return f;
  }
};

// One row of the language table. The rows also pin down the edge cases: -1 >> 28 is 15, so a right
// shift fills with zeros; 1 << 33 is 2, so the shift count wraps at 32; 5 % 0 is 0; round(2.5) +
// round(3.5) is 2 + 4, halves going to the even neighbour; and clamp(5, 10, 0) gives 10, because 4
// + 10 + 1.5 makes 15.5.
struct TValueCase {
  const char* Library;
  const char* Code;
  double Expected;
  // Rows that test what lasts between runs set this. The Counter object adds 5 and 2 in each of
  // two frames and ends at 14, so it must not be made anew.
  int Frames = 1;
};

// Numbers: precedence, int and float mixing, the VM's integer division and remainder, shifts,
// short-circuit, loops, switch, recursion, library globals across frames, arrays, vectors and classes.
const TValueCase kValues[] = {
    {"", "1 + 2 * 3", 7},
    {"", "(1 + 2) * 3", 9},
    {"", "10 - 4 - 3", 3},
    {"", "2 * 3 % 4", 2},
    {"", "1 << 2 + 1", 8},
    {"", "1 | 2 ^ 3 & 6", 1 | (2 ^ (3 & 6))},
    {"", "1 < 2 == 1", 1},
    {"", "3 > 2 > 1", 0},
    {"", "-3 * -2", 6},
    {"", "~0", -1},
    {"", "!0 + !5", 1},
    {"", "7 / 2", 3},
    {"", "7 / 2.0", 3.5},
    {"", "1 / 4 * 4.0", 0},
    {"", "-7 / 2", -3},
    {"", "-7 % 2", -1},
    {"", "7 % -2", 1},
    {"", "5 % 0", 0},
    {"", "-1 >> 28", 15},
    {"", "1 << 33", 2},
    {"", "2147483647 + 1", -2147483648.0},
    {"", "(int)2.9 + (int)-2.9", 0},
    {"", "(float)7 / 2", 3.5},
    {"", "0x1F + 2e-1", 31.2f},
    {"", "1 < 2 && 2 < 3 || 0", 1},
    {"", "0 ? 1 : 2.5", 2.5},
    {"", "sqrt(16) + clamp(5, 10, 0) + abs(-1.5)", 15.5},
    {"", "round(2.5) + round(3.5)", 6},
    {"", "textLength(\"hello\" + 12)", 7},
    {"", "findText(\"aab\", \"aaab\", 0)", 1},
    {"int calls = 0;\nint bump() { calls += 1; return 1; }",
     "int a = 0 && bump(); int b = 1 || bump(); return calls;", 0},
    {"int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }", "fib(15)", 610},
    {"float lerp(float a, float b, float t) { return a + (b - a) * t; }", "lerp(2, 4, 0.25)", 2.5},
    {"",
     "int s = 0; for (int i = 0; i < 10; i++) { if (i == 3) continue; if (i == 7) break; s += i; } return s;",
     0 + 1 + 2 + 4 + 5 + 6},
    {"", "int n = 0; int i = 10; while (i > 0) { i -= 3; n++; } do { n += 100; } while (n < 50); return n;",
     104},
    {"", "float x = 0; float f = 0.5; while (x < 2) x += f; return x;", 2},
    {"int pick(int v) { switch (v) { case 1: return 10; case 2: case 3: return 20; case 5: return 50; "
     "default: return -1; } }",
     "pick(1) + pick(3) + pick(5) + pick(4) + pick(99)", 10 + 20 + 50 - 1 - 1},
    {"int sparse(int v) { int r = 0; switch (v) { case -100: r = 1; break; case 7: r = 2; case 10000: r += "
     "3; break; } return r; }",
     "sparse(-100) * 100 + sparse(7) * 10 + sparse(10000) + sparse(8)", 100 + 50 + 3},
    {"int score = 0;", "score += 2; return score;", 6, 3},
    {"int total = 40 + 2;", "total", 42},
    {"float grid[3][4];\nfloat sum() { float s = 0; for (int i = 0; i < 3; i++) for (int j = 0; j < 4; j++) "
     "s += grid[i][j]; return s; }",
     "for (int i = 0; i < 3; i++) for (int j = 0; j < 4; j++) grid[i][j] = i * 10 + j; return sum();",
     (0 + 10 + 20) * 4 + (0 + 1 + 2 + 3) * 3},
    {"", "int a[5]; a[2] = 7; a[4] = a[2] * 2; return a[4] + a[0];", 14},
    {"", "vec3 v = makeVec3(1, 2, 3); v.Y = 5; return v.X + v.Y * v.Z;", 16},
    {"", "mat4 m; m[1][2] = 3; return m[1][2] + m[2][1];", 3},
    {"class Shape { float size = 2; virtual float area() { return size * size; } float twice() { return "
     "area() * 2; } }\n"
     "class Circle : Shape { float area() { return 3 * size * size; } }",
     "Shape a = new Shape(); Shape b = new Circle(); b.size = 1; return a.twice() * 100 + b.twice();",
     800 + 6},
    {"class Counter { int n; void add(int k) { n += k; } }\nCounter c = new Counter();",
     "c.add(5); c.add(2); return c.n;", 14, 2},
    {"", "app.PassCount = 3; app.AmbientColor.G = 0.25; return app.PassCount + app.AmbientColor.G;", 3.25},
    {"", "app.WindowTitle = \"ab\" + \"cd\"; return textLength(app.WindowTitle);", 4},
    {"", "string s = \"x\"; s += 5; s = s + \"y\"; if (s == \"x5y\") return 1; return 0;", 1},
    {"", "string s = \"abc\"; return s != \"abc\";", 0},
};

// Joins the fixture with a table row; every entry of kValues becomes a test of its own.
class ScriptValues : public ScriptTest, public testing::WithParamInterface<TValueCase> {};

TEST_P(ScriptValues, RunsAsTheLanguageSays) {
  const TValueCase& c = GetParam();
  std::string error;
  std::unique_ptr<TPelComponent> root = Build(c.Library, c.Code, &error);
  ASSERT_TRUE(root) << error;
  // The result is read as a float even for integer scripts such as 1 + 2 * 3, so the compiled
  // expression has to deliver 7 as a float and not as integer bits.
  EXPECT_FLOAT_EQ(AsFloat(Run(root.get(), c.Frames)), static_cast<float>(c.Expected)) << c.Code;
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptValues, testing::ValuesIn(kValues));

// Covers a text that comes from a library function and is then extended by the expression, with
// the number joined on as "-7".
TEST_F(ScriptTest, ATextExpressionYieldsTheText) {
  std::string error;
  std::unique_ptr<TPelComponent> root =
      Build("string name(int n) { return \"n=\" + n; }", "name(-7) + \"!\"", &error);
  ASSERT_TRUE(root) << error;
  // For a text the result word is an address and not a number, so it is cast back to a pointer.
  // The root is still alive while the characters are compared.
  EXPECT_STREQ(static_cast<const char*>(reinterpret_cast<void*>(Run(root.get()))), "n=-7!");
}

// The same result through the statement form with an explicit return: "a" grows by 0, 1 and 2 to
// "a012".
TEST_F(ScriptTest, AStatementListMayReturnAText) {
  std::string error;
  std::unique_ptr<TPelComponent> root =
      Build("", "string s = \"a\"; for (int i = 0; i < 3; i++) s += i; return s;", &error);
  ASSERT_TRUE(root) << error;
  EXPECT_STREQ(static_cast<const char*>(reinterpret_cast<void*>(Run(root.get()))), "a012");
}

// Names in the script refer here to components by their id, with no declaration in the script
// itself.
TEST_F(ScriptTest, VariablesByIdKeepTheirValues) {
  std::string error;
  // These objects stand before the expression in the list, and each ends in the comma that Build
  // expects.
  const std::string extra =
      "{\"class\": \"TDefineVariable\", \"id\": \"lives\", \"DataType\": \"int\"},\n"
      "{\"class\": \"TDefineConstant\", \"id\": \"speed\", \"DataType\": \"float\", \"FloatValue\": 1.5},\n"
      "{\"class\": \"TDefineArray\", \"id\": \"slots\", \"DataType\": \"float\", \"Size1\": 4},\n";
  std::unique_ptr<TPelComponent> root =
      Build("", "lives += 1; slots[3] = slots[3] + speed; return lives * 10 + slots[3];", &error, extra);
  ASSERT_TRUE(root) << error;
  // The first frame leaves lives at 1 and slots[3] at 1.5; the second makes them 2 and 3, so the
  // result is 2 * 10 + 3 = 23. A value lost between frames would give 11.5.
  EXPECT_FLOAT_EQ(AsFloat(Run(root.get(), 2)), 23.0f);
}

// Keys by name: a list of names, or a text of names (one longer than a letter); other texts are the
// characters themselves.
TEST_F(ScriptTest, KeysByName) {
  // Keys holds raw JSON, quotes and brackets included, so a row can give either a text or a list.
  // "Up" is a name and becomes one character, while "Uq" is none and stays as two.
  const struct {
    const char* Keys;
    const char* Characters;
  } cases[] = {{"\"Left Right Space\"", "<> "},
               {"[\"F1\", \"MouseLeft\", \"A\"]", "p{A"},
               {"\"AB \"", "AB "},
               {"\"Up\"", "^"},
               {"\"Uq\"", "Uq"},
               {"\"Escape Return Down\"", "\x1b\r_"}};
  for (const auto& c : cases) {
    const std::string text = std::string("{\"class\": \"TKeyPress\", \"Keys\": ") + c.Keys + "}";
    TTextError e;
    std::unique_ptr<TPelComponent> key(BuildProjectTreeFromText(text, {"keys.json", ""}, e));
    ASSERT_TRUE(key) << e.ToString();
    EXPECT_STREQ(GetProperty(key.get(), key->Properties()->FindByName("Keys")).String, c.Characters)
        << c.Keys;
  }
  TTextError e;
  // In a list an unknown name is an error, whereas a plain text like "Uq" falls back to its
  // characters. The position is that of the list item, not of the property.
  EXPECT_FALSE(
      BuildProjectTreeFromText("{\"class\": \"TKeyPress\", \"Keys\": [\"Lefty\"]}", {"keys.json", ""}, e));
  EXPECT_NE(e.ToString().find("keys.json:1:33: no key is named \"Lefty\""), std::string::npos)
      << e.ToString();
}

// One script that must be refused. Columns count from the start of the document line: the
// expression's first character is at 55, the library's at 50.
struct TErrorCase {
  const char* Library;
  const char* Code;
  const char* Message;  // the whole "FILE:LINE:COLUMN: message"
};

// The document has the library's string (when there is one) on line 2 and the code's on the next.
const TErrorCase kErrors[] = {
    {"", "1 +", "code.json:2:58: expected a value, found the end of the script"},
    {"", "app.WindowTitel = \"x\";",
     "code.json:2:59: TPelApplication has no property 'WindowTitel' (did you mean 'WindowTitle'?)"},
    {"", "int x = 1; x = 2.5;",
     "code.json:2:70: the assignment expects int: a float never narrows by itself; convert with (int)"},
    {"", "flaot y = 1;", "code.json:2:55: unknown type 'flaot' (did you mean 'float'?)"},
    {"", "sqrt(1, 2)", "code.json:2:55: sqrt takes 1 argument(s), not 2"},
    {"", "int a = 1;\nint a = 2;", "code.json:2:71: 'a' is already declared in this block"},
    {"", "break;", "code.json:2:55: break outside a loop or switch"},
    {"", "\"a\" < \"b\"", "code.json:2:61: texts compare only with == and !="},
    {"", "5 %", "code.json:2:58: expected a value, found the end of the script"},
    {"int f(int a) { return a; }", "f(1.5)",
     "code.json:3:57: argument 1 of f expects int: a float never narrows by itself; convert with (int)"},
    {"int f() { return 1 }", "f()", "code.json:2:69: expected ';' after return, found '}'"},
    {"class A { int n; }", "A a = new A(); return a.m;",
     "code.json:3:79: class A has no field 'm' (did you mean 'n'?)"},
    {"", "scroe = 1;", "code.json:2:55: unknown name 'scroe'"},
    {"int score;", "scroe = 1;", "code.json:3:55: unknown name 'scroe' (did you mean 'score'?)"},
    {"", "x = \"unclosed;", "code.json:2:59: the text is not closed with \""},
};

// Scripts nested or chained beyond any sensible depth are an error, not a crash of the compiler.
TEST_F(ScriptTest, DeepNestingIsAnError) {
  // Five ways to go too deep: brackets, a chain of additions, repeated unary operators, blocks and
  // repeated indexing. The two chains are flat in the source, but every link takes the previous
  // result as its left operand, so they have to be limited like true nesting.
  const std::string deep[] = {std::string(5000, '(') + "1" + std::string(5000, ')'),
                              "1" +
                                  [] {
                                    std::string chain;
                                    for (int i = 0; i < 20000; ++i) chain += " + 1";
                                    return chain;
                                  }(),
                              std::string(5000, '!') + "1", std::string(3000, '{') + std::string(3000, '}'),
                              "int a[2]; return a" +
                                  [] {
                                    std::string chain;
                                    for (int i = 0; i < 5000; ++i) chain += "[0]";
                                    return chain;
                                  }() +
                                  ";"};
  for (const std::string& code : deep) {
    std::string error;
    EXPECT_FALSE(Build("", code, &error));
    // Only the message is searched for, since the position at which the limit is met differs from
    // script to script.
    EXPECT_NE(error.find("the script nests more than 256 levels deep"), std::string::npos) << error;
  }
}

class ScriptErrors : public ScriptTest, public testing::WithParamInterface<TErrorCase> {};

TEST_P(ScriptErrors, NameTheFileLineAndColumn) {
  const TErrorCase& c = GetParam();
  std::string error;
  EXPECT_FALSE(Build(c.Library, c.Code, &error));
  // Compares the whole text, so a changed position, wording or suggestion fails the row.
  EXPECT_EQ(error, c.Message) << c.Code;
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptErrors, testing::ValuesIn(kErrors));

}  // namespace
}  // namespace pel
