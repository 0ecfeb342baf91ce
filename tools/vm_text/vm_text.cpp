/*
 * Lets a project's JSON spell VM code with names and short texts, by rewriting its nodes into
 * plain numbers and objects before components are built from them. RegisterVmTextHooks gives the
 * classes in the class table a BeforeBuild hook. The hook first replaces named values by numbers,
 * then runs the rewrites of that class, and last expands text instructions in its lists through
 * TCompactParser. Every step works in place, keeps the source position on what it replaces, and
 * stops at the first error, which it leaves in TTextError.
 */
#include "tools/vm_text/vm_text.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "framework/registry.h"
#include "tools/peltool/text_format.h"
#include "tools/vm_text/builtins_table.h"
#include "vm/builtins.h"
#include "vm/builtins_arrays.h"
#include "vm/instructions.h"
#include "vm/variables.h"

namespace pel {
namespace {

// Name is borrowed, not owned: it points to string literals here or in the table of built-ins,
// which last as long as the program.
struct TNamed {
  const char* Name;
  int Value;
};
using TNames = std::vector<TNamed>;

// The numbers go into the instruction's property as they stand, so they must agree with what the
// VM expects. TCompactParser uses this list and the next one for texts such as "add.f" and "shl.i"
// as well.
const TNames kFloatOperators = {{"add", 0}, {"sub", 1}, {"mul", 2}, {"div", 3}};
const TNames kIntOperators = {{"add", 0}, {"sub", 1}, {"mul", 2}, {"div", 3}, {"or", 4},
                              {"and", 5}, {"shl", 6}, {"shr", 7}, {"xor", 8}, {"mod", 9}};
const TNames kConditions = {{"always", 0},       {"less", 1},     {"greater", 2}, {"lessEqual", 3},
                            {"greaterEqual", 4}, {"notEqual", 5}, {"equal", 6}};
const TNames kOperandTypes = {{"float", 0}, {"int", 1}, {"text", 2}, {"reference", 3}};
const TNames kModes = {{"load", 0}, {"store", 1}, {"address", 2}};
// kMisc in TCompactParser::Parse gives shorter names to the same numbers; the two lists must be
// changed together.
const TNames kMiscOperations = {
    {"drop", 0},    {"dup", 1},           {"currentModel", 2},    {"load32", 3},  {"loadByte", 4},
    {"load64", 5},  {"callSetter", 6},    {"pushNull", 7},        {"nothing", 8}, {"not", 9},
    {"isZero", 10}, {"instanceData", 11}, {"propertyAddress", 12}};
// kShortConversions in TCompactParser::Parse repeats these numbers under shorter names and must
// stay in step.
const TNames kConversions = {{"floatToInt", 0}, {"intToFloat", 1}, {"arrayStorage", 2},
                             {"binaryData", 3}, {"vec3View", 4},   {"vec4View", 5}};
// Numbers without a name here, such as 9, can still be written as numbers, since both Named and
// TCompactParser::Name accept them.
const TNames kDataTypes = {{"float", 0}, {"int", 1},   {"string", 2},  {"model", 3},
                           {"byte", 4},  {"mat4", 5},  {"vec2", 6},    {"vec3", 7},
                           {"vec4", 8},  {"void", 10}, {"managed", 14}};

// Returns false so that a caller can report and leave in one statement.
bool Fail(TTextError& error, const TJsonNode& at, std::string message) {
  error.Pos = at.Pos;
  error.Message = std::move(message);
  return false;
}

// Replaces a text value of `key` by the number it names.
bool Named(TJsonNode& object, const char* key, const TNames& names, TTextError& error) {
  TJsonNode* value = object.Find(key);
  // A missing key is no error, and a value that is already a number passes through unchanged.
  if (!value || value->Type != TJsonNode::kString) return true;
  for (const TNamed& n : names) {
    if (value->Text == n.Name) {
      // The assignment replaces the whole node, position included, so the position is saved and
      // put back for later error messages.
      TJsonPos pos = value->Pos;
      *value = TJsonNode::Int(n.Value);
      value->Pos = pos;
      return true;
    }
  }
  // No name matched, so the message lists every name that would have been accepted.
  std::string known;
  for (const TNamed& n : names) known += std::string(known.empty() ? "" : ", ") + n.Name;
  return Fail(error, *value,
              std::string(key) + " has no value named \"" + value->Text + "\" (" + known + ")");
}

// info must not be null. The result is null for a class that has neither a list nor a Create
// function, and callers check for that.
TPelPropertyList* PropertiesOfClass(TPelComponentInfo* info) {
  if (!info->Properties && info->Create) delete info->Create(nullptr);  // builds the shared list
  return info->Properties;
}

// "Property": "TClass.Name" in place of "PropNumber".
bool PropertyByName(TJsonNode& object, TTextError& error) {
  TJsonNode* value = object.Find("Property");
  if (!value) return true;
  // With both members given there would be two sources for one number, so neither is preferred.
  if (object.Find("PropNumber")) return Fail(error, *value, "give either Property or PropNumber, not both");
  if (value->Type != TJsonNode::kString) return Fail(error, *value, "Property expects \"Class.Property\"");
  const std::string text = value->Text;
  // The first dot splits the text, so any later dot belongs to the property name.
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return Fail(error, *value, "Property expects \"Class.Property\"");
  const std::string className = text.substr(0, dot);
  const std::string name = text.substr(dot + 1);
  TPelComponentInfo* info = TPelComponentManager::Instance().InfoForName(className.c_str());
  if (!info) return Fail(error, *value, "unknown class \"" + className + "\"");
  TPelPropertyList* props = PropertiesOfClass(info);
  const TPelProperty* property = props ? props->FindByName(name.c_str()) : nullptr;
  if (!property) return Fail(error, *value, className + " has no property \"" + name + "\"");
  // Taken before Remove, because value points into the object and must not be used once the member
  // is gone.
  TJsonPos pos = value->Pos;
  object.Remove("Property");
  object.Add("PropNumber", TJsonNode::Int(property->PropNumber)).Pos = pos;
  return true;
}

// "ClassId": "TClassName" for a registered class.
bool ClassByName(TJsonNode& object, TTextError& error) {
  TJsonNode* value = object.Find("ClassId");
  if (!value || value->Type != TJsonNode::kString) return true;
  TPelComponentInfo* info = TPelComponentManager::Instance().InfoForName(value->Text.c_str());
  // Being known by name is not enough here: the number is stored as the class's id, so the class
  // must also be marked as registered. A ClassId given as a number skips this check.
  if (!info || !info->Registered) return Fail(error, *value, "unknown class \"" + value->Text + "\"");
  TJsonPos pos = value->Pos;
  *value = TJsonNode::Int(info->ClassId);
  value->Pos = pos;
  return true;
}

// "Offsets": [d0, d1, ...] in place of the binary of little-endian 32-bit distances.
bool OffsetsAsArray(TJsonNode& object, TTextError& error) {
  // A value that is not an array, such as a binary written out in hex, is left as it is.
  TJsonNode* value = object.Find("Offsets");
  if (!value || value->Type != TJsonNode::kArray) return true;
  std::string hex;
  for (const TJsonNode& item : value->Items) {
    if (item.Type != TJsonNode::kInteger || item.Integer < INT32_MIN || item.Integer > INT32_MAX) {
      return Fail(error, item, "Offsets expects 32-bit integer distances");
    }
    // The unsigned form keeps the two's complement bits, so the shifts below are well defined for
    // negative distances. -2 is 0xFFFFFFFE and comes out low byte first as "feffffff"; 3 comes out
    // as "03000000".
    uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(item.Integer));
    // Two hex digits and the terminating zero.
    char byte[3];
    for (int b = 0; b < 4; ++b) {
      std::snprintf(byte, sizeof(byte), "%02x", (bits >> (8 * b)) & 0xFF);
      hex += byte;
    }
  }
  TJsonPos pos = value->Pos;
  // The array is replaced by an object with one "hex" member, the text form of binary data.
  TJsonNode binary = TJsonNode::Object();
  binary.Add("hex", TJsonNode::String(hex));
  binary.Pos = pos;
  *value = binary;
  return true;
}

// The function numbers of the built-ins by their script names.
const TNames& FunctionKinds() {
  // Built once and kept, because the hooks hold a pointer to this list for as long as they are
  // registered.
  static const TNames names = [] {
    TNames n;
    for (const script::TBuiltin& b : script::Builtins()) n.push_back({b.Name, b.Kind});
    return n;
  }();
  return names;
}

// Key names and the characters TKeyPress watches for them (the characters map to key codes as the key
// tables define: < > ^ _ are the arrows, { | } the mouse buttons, p..z the function keys F1..F11).
const std::map<std::string, char>& KeyNames() {
  static const std::map<std::string, char> names = [] {
    std::map<std::string, char> n = {
        {"Left", '<'},        {"Right", '>'},     {"Up", '^'},    {"Down", '_'},  {"Space", ' '},
        {"Escape", 27},       {"Return", 13},     {"Enter", 13},  {"Tab", 9},     {"Backspace", 8},
        {"Shift", 16},        {"Control", 17},    {"Alt", 18},    {"PageUp", 33}, {"PageDown", 34},
        {"End", 35},          {"Home", 36},       {"Insert", 45}, {"Delete", 46}, {"MouseLeft", '{'},
        {"MouseMiddle", '|'}, {"MouseRight", '}'}};
    // F1 is 112, which is 'p', and F11 is 122, which is 'z'. The loop ends there because 123 is
    // '{', already taken by MouseLeft.
    for (int f = 1; f <= 11; ++f) n["F" + std::to_string(f)] = static_cast<char>(111 + f);
    // Letters are listed in upper case alone, so "a" is not a key name.
    for (char c = 'A'; c <= 'Z'; ++c) n[std::string(1, c)] = c;
    for (char c = '0'; c <= '9'; ++c) n[std::string(1, c)] = c;
    return n;
  }();
  return names;
}

// "Keys": ["Left", "Space", "A"], "Space" or "Left Right Space" (every word a key name, one of them longer
// than a letter) for the characters of those keys; any other text is the characters themselves.
// "KeyCode" by name.
bool KeysByName(TJsonNode& object, TTextError& error) {
  // Turns words into one character each, in order, and reports the first unknown word at its own
  // position.
  auto spell = [&](const std::vector<std::pair<std::string, TJsonPos>>& words, std::string& out) {
    out.clear();
    for (const auto& [word, pos] : words) {
      auto it = KeyNames().find(word);
      if (it == KeyNames().end()) {
        error.Pos = pos;
        error.Message = "no key is named \"" + word + "\" (Left Right Up Down Space Escape Return Tab " +
                        "Shift Control Alt F1..F11 A..Z 0..9 MouseLeft MouseMiddle MouseRight ...)";
        return false;
      }
      out += it->second;
    }
    return true;
  };
  if (TJsonNode* keys = object.Find("Keys")) {
    std::vector<std::pair<std::string, TJsonPos>> words;
    // In an array each item has to be a key name; there is no fallback to literal characters as
    // there is for a text.
    if (keys->Type == TJsonNode::kArray) {
      for (const TJsonNode& item : keys->Items) {
        if (item.Type != TJsonNode::kString) return Fail(error, item, "Keys expects key names");
        words.push_back({item.Text, item.Pos});
      }
    } else if (keys->Type == TJsonNode::kString && keys->Text.size() > 1) {
      // A text may be key names or plain characters, so its words are collected first and judged
      // afterwards. A text of one character never gets here and stays literal.
      bool allNames = true, anyLong = false;
      size_t start = 0;
      const std::string& t = keys->Text;
      // The loop runs while start is at most the size; after the last word start is one past it.
      // Repeated spaces yield empty words, which are skipped.
      while (start <= t.size()) {
        size_t end = t.find(' ', start);
        if (end == std::string::npos) end = t.size();
        const std::string word = t.substr(start, end - start);
        if (!word.empty()) {
          words.push_back({word, keys->Pos});
          if (!KeyNames().count(word)) allNames = false;
          if (word.size() > 1) anyLong = true;
        }
        start = end + 1;
      }
      // "Left Space" passes both tests and becomes "< ". "A B" has no long word and "Left foo" has
      // an unknown one, so both stay literal characters, spaces included.
      if (!allNames || !anyLong) words.clear();
    }
    if (!words.empty()) {
      std::string text;
      if (!spell(words, text)) return false;
      TJsonPos pos = keys->Pos;
      *keys = TJsonNode::String(text);
      keys->Pos = pos;
    }
  }
  if (TJsonNode* code = object.Find("KeyCode"); code && code->Type == TJsonNode::kString) {
    std::string text;
    // Unlike Keys, a KeyCode text must be a key name. Success yields exactly one character for the
    // one word, so text[0] below exists; "F1" gives 112.
    if (!spell({{code->Text, code->Pos}}, text)) return false;
    TJsonPos pos = code->Pos;
    *code = TJsonNode::Int(static_cast<unsigned char>(text[0]));
    code->Pos = pos;
  }
  return true;
}

// ---- The compact form: one text per instruction in a code list ----

struct TCompactParser {
  // The list item being parsed. It is held by reference and read for error messages, so it must
  // not be overwritten until Parse has returned.
  const TJsonNode& Item;
  TTextError& Error;
  // The words of the item; the first is the instruction and operands count from index 1.
  std::vector<std::string> Tokens;
  // The object that takes the item's place once Parse succeeds; after a failure it may be half
  // filled.
  TJsonNode Out = TJsonNode::Object();
  // The list's labels ("loop:" items) by the index of the instruction after them, and this item's index.
  const std::map<std::string, int32_t>* Labels = nullptr;
  int32_t Index = 0;

  // A branch distance: a number, or a label of the list.
  bool Distance(const char* key, size_t token) {
    if (Labels) {
      // Labels are tried before numbers, so a label named "12" wins over the distance 12.
      if (auto it = Labels->find(Tokens[token]); it != Labels->end()) {
        // Distances count from the instruction after the branch. From index 2 to a label at 5 the
        // distance is 5 - 2 - 1 = 2, and a branch to itself is -1.
        Add(key, TJsonNode::Int(it->second - Index - 1));
        return true;
      }
    }
    const std::string& t = Tokens[token];
    // A word that starts like a name is reported as a missing label, which says more than a
    // complaint about an integer.
    if (!t.empty() && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) {
      return Fail("no label \"" + t + ":\" in this code list");
    }
    return Int(key, token);
  }

  // Quotes the whole instruction before the message, since the position is that of the item and
  // not of the wrong word.
  bool Fail(const std::string& message) {
    Error.Pos = Item.Pos;
    Error.Message = "\"" + Item.Text + "\": " + message;
    return false;
  }
  // Members get the position of the text item, so an error found in them later still leads back to
  // the source.
  TJsonNode& Add(const char* key, TJsonNode value) {
    value.Pos = Item.Pos;
    return Out.Add(key, std::move(value));
  }
  // Must come before any operand is read, because Int, Ref and the others index Tokens without a
  // check. Callers rely on && to stop when it fails. Tokens must not be empty, or the subtraction
  // would wrap around.
  bool Args(size_t least, size_t most) {
    if (Tokens.size() - 1 < least || Tokens.size() - 1 > most) {
      return Fail(least == most
                      ? "expects " + std::to_string(least) + " operand(s)"
                      : "expects " + std::to_string(least) + " to " + std::to_string(most) + " operands");
    }
    return true;
  }
  // Decimal, or hexadecimal after 0x (never octal: "010" is ten).
  static long long ParseInteger(const std::string& t, char** end) {
    // The prefix is matched in lower case, so "0X10" is read as decimal, stops at the X and is
    // refused by the callers.
    const bool hex = t.rfind("0x", 0) == 0 || t.rfind("-0x", 0) == 0;
    return std::strtoll(t.c_str(), end, hex ? 16 : 10);
  }
  bool Int(const char* key, size_t token) {
    const std::string& t = Tokens[token];
    char* end = nullptr;
    long long v = ParseInteger(t, &end);
    // The range reaches up to 4294967295 so that unsigned spellings of 32-bit values are accepted.
    // strtoll returns its limit on overflow, which falls outside the range and is refused too.
    if (t.empty() || *end || v < INT32_MIN || v > 4294967295LL)
      return Fail("\"" + t + "\" is not an integer");
    // Values above INT32_MAX are folded onto the same 32 bits as a signed number: 4294967295
    // becomes -1 and 0x80000000 becomes -2147483648.
    Add(key, TJsonNode::Int(v > INT32_MAX ? static_cast<int32_t>(static_cast<uint32_t>(v)) : v));
    return true;
  }
  bool Float(const char* key, size_t token) {
    const std::string& t = Tokens[token];
    // A plain JSON number literal is passed on as written (so it converts exactly); other spellings
    // ("inf", "nan", raw bits "0x7fc00001") go as texts, which the float reader accepts.
    bool plain = !t.empty() && (t[0] == '-' || (t[0] >= '0' && t[0] <= '9')) &&
                 t.find_first_of("xXnN") == std::string::npos;
    if (plain) {
      char* end = nullptr;
      // The converted value is thrown away; the call is there to find out whether the whole word
      // is a number, so "1.5f" fails at the f.
      std::strtod(t.c_str(), &end);
      if (*end) return Fail("\"" + t + "\" is not a number");
      Add(key, TJsonNode::Number(t));
    } else {
      Add(key, TJsonNode::String(t));
    }
    return true;
  }
  bool Ref(const char* key, size_t token) {
    const std::string& t = Tokens[token];
    if (t == "null") {
      Add(key, TJsonNode());
      return true;
    }
    // The @ stays in the stored text, and at least one character must follow it.
    if (t.size() < 2 || t[0] != '@') return Fail("\"" + t + "\" is not a reference (@name or null)");
    Add(key, TJsonNode::String(t));
    return true;
  }
  bool Name(const char* key, size_t token, const TNames& names) {
    for (const TNamed& n : names) {
      if (Tokens[token] == n.Name) {
        Add(key, TJsonNode::Int(n.Value));
        return true;
      }
    }
    // A word that is no name is tried as a number, so "vec3" and "7" give the same data type.
    return Int(key, token);
  }
  // Returns nothing, so Parse joins it to the operand checks with a comma: the class is added
  // first and the result of the checks is what gets returned.
  void Class(const char* name) { Add("class", TJsonNode::String(name)); }

  // Splits the item into words, then tries the instruction families in turn. The first that
  // matches decides the result; a text that none accepts is an unknown instruction.
  bool Parse() {
    size_t start = 0;
    const std::string& text = Item.Text;
    while (start < text.size()) {
      size_t end = text.find_first_of(" \t", start);
      if (end == std::string::npos) end = text.size();
      // Neighbouring blanks leave start equal to end, and no empty word is stored. Later code can
      // therefore read the first character of any token.
      if (end > start) Tokens.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    if (Tokens.empty()) return Fail("empty instruction");
    const std::string op = Tokens[0];
    // Split at the first dot: "add.f" gives "add" and "f", "jump.lt.f" gives "jump" and "lt.f".
    const std::string head = op.substr(0, op.find('.'));
    const std::string tail = op.find('.') == std::string::npos ? "" : op.substr(op.find('.') + 1);

    if (op == "const.f") return Class("TExpConstantFloat"), Args(1, 1) && Float("Value", 1);
    if (op == "const.i") return Class("TExpConstantInt"), Args(1, 1) && Int("Value", 1);
    if ((tail == "f" || tail == "i") && head != "const" && head != "jump") {
      // Floats have fewer operators than ints, so "mod.i" is found while "mod.f" matches nothing
      // here and ends as an unknown instruction.
      const TNames& ops = tail == "f" ? kFloatOperators : kIntOperators;
      for (const TNamed& n : ops) {
        if (head == n.Name) {
          Class(tail == "f" ? "TExpOpBinaryFloat" : "TExpOpBinaryInt");
          Add("Operator", TJsonNode::Int(n.Value));
          return Args(0, 0);
        }
      }
    }
    if (head == "jump") {
      Class("TExpJump");
      if (!Args(1, 1)) return false;
      // A bare jump is unconditional: Condition is 0 and OperandType is left out.
      if (tail.empty()) {
        Add("Condition", TJsonNode::Int(0));
        return Distance("Offset", 1);
      }
      static const TNames kShortConditions = {{"lt", 1}, {"gt", 2}, {"le", 3},
                                              {"ge", 4}, {"ne", 5}, {"eq", 6}};
      static const TNames kShortTypes = {{"f", 0}, {"i", 1}, {"t", 2}, {"r", 3}};
      // "ge.i" splits into condition 4 and type 1. A condition without a type, as in "jump.lt",
      // leaves type empty, matches no entry and reaches the message below.
      const size_t dot = tail.find('.');
      const std::string cond = tail.substr(0, dot);
      const std::string type = dot == std::string::npos ? "" : tail.substr(dot + 1);
      for (const TNamed& c : kShortConditions) {
        if (c.Name != cond) continue;
        for (const TNamed& t : kShortTypes) {
          if (t.Name != type) continue;
          Add("Condition", TJsonNode::Int(c.Value));
          Add("OperandType", TJsonNode::Int(t.Value));
          return Distance("Offset", 1);
        }
      }
      return Fail("a branch is jump, or jump.COND.TYPE with COND lt gt le ge ne eq and TYPE f i t r");
    }
    if (op == "switch") {
      Class("TExpSwitchTable");
      // Four tokens are the instruction, MIN, MAX and DEFAULT.
      if (Tokens.size() < 4) return Fail("expects MIN MAX DEFAULT and one distance per value");
      if (!Int("MinValue", 1) || !Int("MaxValue", 2) || !Distance("DefaultOffset", 3)) return false;
      TJsonNode offsets = TJsonNode::Array();
      for (size_t i = 4; i < Tokens.size(); ++i) {
        // Same rule as in Distance. At index 3, "switch 0 1 other a b" with other at 8, a at 4 and
        // b at 6 gives the default distance 4 and the offsets 0 and 2.
        if (Labels && Labels->count(Tokens[i])) {
          offsets.Push(TJsonNode::Int(Labels->at(Tokens[i]) - Index - 1)).Pos = Item.Pos;
          continue;
        }
        char* end = nullptr;
        long long v = ParseInteger(Tokens[i], &end);
        if (*end || v < INT32_MIN || v > INT32_MAX) return Fail("\"" + Tokens[i] + "\" is not a distance");
        offsets.Push(TJsonNode::Int(v)).Pos = Item.Pos;
      }
      Add("Offsets", std::move(offsets));
      // Packs the distances into their binary form at once, so the finished object already holds
      // what the property stores.
      return OffsetsAsArray(Out, Error);
    }
    if (op == "frame") return Class("TExpStackFrame"), Args(1, 1) && Int("LocalCount", 1);
    for (const TNamed& m : kModes) {
      // The whole word is compared, so "load 3" reads a local slot while "load32" goes on to the
      // operations further down.
      if (op == m.Name) {
        Class("TExpAccessLocal");
        Add("Mode", TJsonNode::Int(m.Value));
        return Args(1, 1) && Int("SlotIndex", 1);
      }
      // "global.store 8 @lib" gives mode 1, byte offset 8 and the library reference.
      if (head == "global" && tail == m.Name) {
        Class("TExpAccessGlobal");
        Add("Mode", TJsonNode::Int(m.Value));
        return Args(2, 2) && Int("ByteOffset", 1) && Ref("Library", 2);
      }
    }
    if (op == "call")
      return Class("TExpUserFuncCall"), Args(2, 2) && Ref("Library", 1) && Int("EntryIndex", 2);
    if (op == "return") {
      Class("TExpReturn");
      // The options may come in any order, and all of them may be missing.
      for (size_t i = 1; i < Tokens.size(); ++i) {
        if (Tokens[i] == "drop") {
          Add("DropFrame", TJsonNode::Boolean(true));
        } else if (Tokens[i] == "value") {
          Add("ReturnsValue", TJsonNode::Boolean(true));
        } else if (Tokens[i] == "args" && i + 1 < Tokens.size()) {
          // The increment consumes the number after "args". When "args" is the last word there is
          // no number to read, and the message below is given.
          if (!Int("ArgumentCount", ++i)) return false;
        } else if (Tokens[i][0] == '@') {
          if (!Ref("Library", i)) return false;
        } else {
          return Fail("return takes drop, value, args N and @library");
        }
      }
      return true;
    }
    static const TNames kMisc = {{"drop", 0},        {"dup", 1},    {"model", 2},   {"load32", 3},
                                 {"load8", 4},       {"load64", 5}, {"setter", 6},  {"null", 7},
                                 {"nop", 8},         {"not", 9},    {"iszero", 10}, {"data", 11},
                                 {"propaddress", 12}};
    // These instructions take no operands, so any further word is an error.
    for (const TNamed& m : kMisc) {
      if (op == m.Name) {
        Class("TExpMisc");
        Add("Operation", TJsonNode::Int(m.Value));
        return Args(0, 0);
      }
    }
    static const TNames kShortConversions = {{"f2i", 0},     {"i2f", 1},      {"storage", 2},
                                             {"bindata", 3}, {"vec3view", 4}, {"vec4view", 5}};
    for (const TNamed& c : kShortConversions) {
      if (op == c.Name) {
        Class("TExpConvert");
        Add("Conversion", TJsonNode::Int(c.Value));
        return Args(0, 0);
      }
    }
    // Instructions without operands or variants, where the class alone says everything.
    static const std::vector<std::pair<const char*, const char*>> kPlain = {
        {"assign4", "TExpAssign4"},         {"assign1", "TExpAssign1"},
        {"assignptr", "TExpAssignPointer"}, {"addptr", "TExpAddToPointer"},
        {"element", "TExpArrayGetElement"}, {"concat", "TExpStringConCat"}};
    for (const auto& [name, cls] : kPlain) {
      if (op == name) return Class(cls), Args(0, 0);
    }
    if (op == "component") return Class("TExpLoadComponent"), Args(1, 1) && Ref("Target", 1);
    if (op == "propoffset") {
      Class("TExpLoadPropOffset");
      if (!Args(1, 1)) return false;
      // Without a dot the operand is the property number itself.
      if (Tokens[1].find('.') == std::string::npos) return Int("PropNumber", 1);
      // The name goes in as "Property" and PropertyByName swaps it for PropNumber, so both
      // notations share one lookup and its messages.
      Add("Property", TJsonNode::String(Tokens[1]));
      return PropertyByName(Out, Error);
    }
    if (op == "modeldef") return Class("TExpLoadModelDefined"), Args(1, 1) && Int("DefinitionIndex", 1);
    if (op == "invoke") {
      Class("TExpInvokeComponent");
      if (!Args(2, 3)) return false;
      // A leading T marks a class name, which ClassByName turns into its id; anything else must be
      // a number.
      if (Tokens[1][0] == 'T') {
        Add("ClassId", TJsonNode::String(Tokens[1]));
        if (!ClassByName(Out, Error)) return false;
      } else if (!Int("ClassId", 1)) {
        return false;
      }
      if (!Int("ArgumentCount", 2)) return false;
      // Four tokens mean that the optional third operand is present.
      if (Tokens.size() == 4) {
        if (Tokens[3] != "push") return Fail("the last operand of invoke is push");
        Add("PushComponent", TJsonNode::Boolean(true));
      }
      return true;
    }
    if (op == "newarray") {
      Class("TExpInitArray");
      // "newarray 2 int 4 4" gives two dimensions, data type 1 and the sizes 4 and 4. Sizes that
      // are not written leave their members out.
      return Args(3, 5) && Int("Dimensions", 1) && Name("DataType", 2, kDataTypes) && Int("Size1", 3) &&
             (Tokens.size() < 5 || Int("Size2", 4)) && (Tokens.size() < 6 || Int("Size3", 5));
    }
    if (op == "rawelement")
      return Class("TExpGetRawMemElement"), Args(1, 1) && Name("DataType", 1, kDataTypes);
    if (op == "new") return Class("TExpNewClassInstance"), Args(1, 1) && Ref("UserClass", 1);
    if (op == "vcall") return Class("TExpVirtualFuncCall"), Args(1, 1) && Int("MethodSlot", 1);
    return Fail("unknown instruction");
  }
};

// Replaces the text items of every list member by the instructions they stand for. Only members that
// name a list property: a vector or rectangle holds texts too ("inf", "nan", raw bits) and they stay floats.
bool CompactItems(TJsonNode& object, TTextError& error) {
  // The class decides which members are lists. An object with no class text, an unknown class or
  // no property list is left alone, and that is not an error here.
  const TJsonNode* className = object.Find("class");
  TPelComponentInfo* info = className && className->Type == TJsonNode::kString
                                ? TPelComponentManager::Instance().InfoForName(className->Text.c_str())
                                : nullptr;
  TPelPropertyList* props = info ? PropertiesOfClass(info) : nullptr;
  if (!props) return true;
  for (TJsonMember& m : object.Members) {
    if (m.Value.Type != TJsonNode::kArray) continue;
    const TPelProperty* property = props->FindByName(m.Key.c_str());
    if (!property || (property->PropertyType != ptComponentList && property->PropertyType != ptExpression)) {
      continue;
    }
    // Labels ("name:") stand for the index of the instruction after them and are not instructions.
    std::map<std::string, int32_t> labels;
    // Labels belong to code lists. In a component list a text such as "loop:" goes to the parser
    // like any other text and is refused.
    if (property->PropertyType == ptExpression) {
      // All labels are gathered before any instruction is parsed, so a branch can name a label
      // further down.
      std::vector<TJsonNode> kept;
      for (TJsonNode& item : m.Value.Items) {
        const std::string& t = item.Text;
        // A label is one word with at least one character before the colon.
        const bool isLabel = item.Type == TJsonNode::kString && t.size() > 1 && t.back() == ':' &&
                             t.find_first_of(" \t") == std::string::npos;
        if (!isLabel) {
          kept.push_back(std::move(item));
          continue;
        }
        const std::string name = t.substr(0, t.size() - 1);
        // The count of instructions kept so far is the index of the next one: "a:", "load 0",
        // "b:", "return" give a = 0 and b = 1. Labels in a row share an index, and a label at the
        // end points just past the last instruction.
        if (!labels.emplace(name, static_cast<int32_t>(kept.size())).second) {
          error.Pos = item.Pos;
          error.Message = "the label \"" + name + "\" is given twice in this code list";
          return false;
        }
      }
      m.Value.Items = std::move(kept);
    }
    int32_t index = 0;
    for (TJsonNode& item : m.Value.Items) {
      // Items written as objects are counted too, because branch distances count every instruction
      // in the list.
      const int32_t here = index++;
      if (item.Type != TJsonNode::kString) continue;
      TCompactParser parser{item, error, {}};
      parser.Labels = &labels;
      parser.Index = here;
      if (!parser.Parse()) return false;
      TJsonPos pos = item.Pos;
      // Done after Parse, since the parser refers to this item while it works.
      item = std::move(parser.Out);
      item.Pos = pos;
    }
  }
  return true;
}

using TRewrite = bool (*)(TJsonNode&, TTextError&);

// Builds one complete hook for a class from its named values and its own rewrites. CompactItems is
// always appended, so every call includes the compact form without asking for it.
void Register(int classId, std::vector<std::pair<const char*, const TNames*>> named,
              std::vector<TRewrite> rewrites = {}) {
  rewrites.push_back(&CompactItems);
  TJsonClassHooks hooks;
  // The lists are copied into the hook, but the name tables are held by pointer and must outlive
  // it; those passed here are static.
  hooks.BeforeBuild = [named, rewrites](TJsonNode& object, TTextError& error) {
    for (const auto& [key, names] : named) {
      if (!Named(object, key, *names, error)) return false;
    }
    for (TRewrite rewrite : rewrites) {
      if (!rewrite(object, error)) return false;
    }
    return true;
  };
  RegisterJsonClassHooks(classId, std::move(hooks));
}

}  // namespace

// The match is exact, and character is left unchanged when the name is unknown.
bool KeyCharacterOf(const std::string& name, char& character) {
  auto it = KeyNames().find(name);
  if (it == KeyNames().end()) return false;
  character = it->second;
  return true;
}

// Needs the class table to be filled already: a class that enters it later gets no hook from this
// call.
void RegisterVmTextHooks() {
  // Code lists may sit in any class's properties, so every class reads text items of its lists in the
  // compact form; the instruction classes below add their named values.
  for (TPelComponentInfo* info : TPelComponentManager::Instance().ClassTable) {
    // The table can have empty places, which are skipped.
    if (info) Register(info->ClassId, {});
  }
  Register(TExpOpBinaryFloat::kClassId, {{"Operator", &kFloatOperators}});
  Register(TExpOpBinaryInt::kClassId, {{"Operator", &kIntOperators}});
  Register(TExpJump::kClassId, {{"Condition", &kConditions}, {"OperandType", &kOperandTypes}});
  Register(TExpAccessLocal::kClassId, {{"Mode", &kModes}});
  Register(TExpAccessGlobal::kClassId, {{"Mode", &kModes}});
  Register(TExpMisc::kClassId, {{"Operation", &kMiscOperations}});
  Register(TExpConvert::kClassId, {{"Conversion", &kConversions}});
  Register(TExpLoadPropOffset::kClassId, {}, {&PropertyByName});
  Register(TExpInvokeComponent::kClassId, {}, {&ClassByName});
  Register(TExpSwitchTable::kClassId, {}, {&OffsetsAsArray});
  // The three call classes share one list of names, so a function's name gives the same number in
  // each.
  for (int call : {TExpFuncCall::kClassId, TExpPointerFuncCall::kClassId, TExpMat4FuncCall::kClassId}) {
    Register(call, {{"FunctionKind", &FunctionKinds()}});
  }
  // Looked up by name, so a program without this class simply goes without key names.
  if (TPelComponentInfo* keyPress = TPelComponentManager::Instance().InfoForName("TKeyPress")) {
    Register(keyPress->ClassId, {}, {&KeysByName});
  }
  // Array, raw element, variable and constant definitions all read DataType from the same names.
  for (int typed : {TExpInitArray::kClassId, TExpGetRawMemElement::kClassId, TDefineVariable::kClassId,
                    TDefineConstant::kClassId, TDefineArray::kClassId}) {
    Register(typed, {{"DataType", &kDataTypes}});
  }
}

}  // namespace pel
