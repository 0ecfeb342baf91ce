// JSON documents as peltool reads and writes them: a node tree that remembers where each value and key
// stood in the source text (line and column, for error messages), parsed with nlohmann-json's SAX
// interface with comments allowed, and written by a small emitter that keeps number literals as given so
// that floats survive a dump and rebuild bit for bit. Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pel {

struct TJsonPos {
  int Line = 0;  // 1-based; 0 when the node did not come from a text
  int Column = 0;
};

struct TJsonMember;

struct TJsonNode {
  enum Kind { kNull, kBool, kInteger, kFloat, kString, kArray, kObject };

  Kind Type = kNull;
  bool Bool = false;
  int64_t Integer = 0;
  double Float = 0;
  // kString: the text (UTF-8). kFloat: the literal as written, so that it can be converted exactly.
  std::string Text;
  std::vector<TJsonNode> Items;      // kArray
  std::vector<TJsonMember> Members;  // kObject, in source order
  TJsonPos Pos;

  bool IsNumber() const { return Type == kInteger || Type == kFloat; }
  bool IsScalar() const { return Type != kArray && Type != kObject; }
  // The member's value, or null.
  const TJsonNode* Find(const std::string& key) const;
  TJsonNode* Find(const std::string& key);
  // Removes the member; false when absent.
  bool Remove(const std::string& key);

  static TJsonNode String(std::string text);
  static TJsonNode Int(int64_t value);
  static TJsonNode Boolean(bool value);
  // A number written exactly as `literal` (a valid JSON number).
  static TJsonNode Number(std::string literal);
  static TJsonNode Array();
  static TJsonNode Object();
  TJsonNode& Add(std::string key, TJsonNode value);
  TJsonNode& Push(TJsonNode value);
};

struct TJsonMember {
  std::string Key;
  TJsonPos KeyPos;
  TJsonNode Value;
};

// Line and column (1-based, columns in bytes) of a byte offset in `text`.
TJsonPos PositionOf(const std::string& text, size_t offset);

// Parses `text` (comments allowed). On failure returns false with a message and its position.
bool ParseJson(const std::string& text, TJsonNode& root, std::string& message, TJsonPos& pos);

// Two-space indented text. Arrays and objects of scalars that fit stay on one line.
std::string WriteJson(const TJsonNode& root);

}  // namespace pel
