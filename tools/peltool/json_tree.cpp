#include "tools/peltool/json_tree.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>

namespace pel {

// ---- Nodes ----

const TJsonNode* TJsonNode::Find(const std::string& key) const {
  for (const TJsonMember& m : Members) {
    if (m.Key == key) return &m.Value;
  }
  return nullptr;
}

TJsonNode* TJsonNode::Find(const std::string& key) {
  return const_cast<TJsonNode*>(static_cast<const TJsonNode*>(this)->Find(key));
}

bool TJsonNode::Remove(const std::string& key) {
  for (auto it = Members.begin(); it != Members.end(); ++it) {
    if (it->Key == key) {
      Members.erase(it);
      return true;
    }
  }
  return false;
}

TJsonNode TJsonNode::String(std::string text) {
  TJsonNode n;
  n.Type = kString;
  n.Text = std::move(text);
  return n;
}
TJsonNode TJsonNode::Int(int64_t value) {
  TJsonNode n;
  n.Type = kInteger;
  n.Integer = value;
  return n;
}
TJsonNode TJsonNode::Boolean(bool value) {
  TJsonNode n;
  n.Type = kBool;
  n.Bool = value;
  return n;
}
TJsonNode TJsonNode::Number(std::string literal) {
  TJsonNode n;
  n.Type = kFloat;
  n.Float = std::strtod(literal.c_str(), nullptr);
  n.Text = std::move(literal);
  return n;
}
TJsonNode TJsonNode::Array() {
  TJsonNode n;
  n.Type = kArray;
  return n;
}
TJsonNode TJsonNode::Object() {
  TJsonNode n;
  n.Type = kObject;
  return n;
}
TJsonNode& TJsonNode::Add(std::string key, TJsonNode value) {
  Members.push_back({std::move(key), {}, std::move(value)});
  return Members.back().Value;
}
TJsonNode& TJsonNode::Push(TJsonNode value) {
  Items.push_back(std::move(value));
  return Items.back();
}

TJsonPos PositionOf(const std::string& text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  TJsonPos pos{1, 1};
  size_t lineStart = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++pos.Line;
      lineStart = i + 1;
    }
  }
  pos.Column = static_cast<int>(offset - lineStart) + 1;
  return pos;
}

// ---- Parsing ----

namespace {

// A character iterator that publishes how far the parser has read, so that each SAX event can be given
// the position of the token it reports.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p;
  const char* base;
  size_t* consumed;

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    ++p;
    *consumed = static_cast<size_t>(p - base);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p == o.p; }
  bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

class TreeBuilder {
 public:
  // Far more than a project needs (each component level takes two: its object and its list's array).
  static constexpr size_t kMaxDepth = 4096;

  TreeBuilder(const std::string& text, const size_t* consumed, TJsonNode& root)
      : text_(text), consumed_(consumed), root_(root) {
    lineStarts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') lineStarts_.push_back(i + 1);
    }
  }

  bool null() { return Value(TJsonNode(), *consumed_ - 4); }
  bool boolean(bool v) { return Value(TJsonNode::Boolean(v), *consumed_ - (v ? 4 : 5)); }
  bool number_integer(int64_t v) { return Value(TJsonNode::Int(v), NumberStart()); }
  bool number_unsigned(uint64_t v) {
    if (v <= static_cast<uint64_t>(INT64_MAX))
      return Value(TJsonNode::Int(static_cast<int64_t>(v)), NumberStart());
    return Value(TJsonNode::Number(std::to_string(v)), NumberStart());
  }
  bool number_float(double v, const std::string& literal) {
    TJsonNode n = TJsonNode::Number(literal);
    n.Float = v;
    return Value(std::move(n), NumberStart());
  }
  bool string(std::string& s) { return Value(TJsonNode::String(std::move(s)), StringStart()); }
  bool binary(nlohmann::json::binary_t&) { return false; }  // JSON text has no binary values
  bool start_object(size_t) { return Open(TJsonNode::Object()); }
  bool start_array(size_t) { return Open(TJsonNode::Array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(std::string& k) {
    TJsonNode* object = open_.back();
    const size_t start = StringStart();
    if (object->Find(k)) {
      error_ = "duplicate key \"" + k + "\"";
      errorOffset_ = start;
      return false;
    }
    key_ = std::move(k);
    keyPos_ = Position(start);
    return true;
  }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, column 2: what"; the
    // position is given separately, in the form every peltool message uses.
    // A number too large for a double is reported as "[json.exception.out_of_range.406] number overflow
    // parsing ..." with the parser past it; the message loses its tag and the position is the number's.
    std::string what = ex.what();
    const size_t column = what.find("column ");
    const size_t colon = what.find(": ", column == std::string::npos ? 0 : column);
    if (colon != std::string::npos) {
      what = what.substr(colon + 2);
    } else if (what.rfind("[json.exception.", 0) == 0 && what.find("] ") != std::string::npos) {
      what = what.substr(what.find("] ") + 2);
    }
    error_ = what;
    errorOffset_ = ex.id == 406 ? NumberStart() : position > 0 ? position - 1 : 0;
    return false;
  }

  const std::string& Error() const { return error_; }
  size_t ErrorOffset() const { return errorOffset_; }

 private:
  // Line and column by a search over the line starts: documents have many nodes.
  TJsonPos Position(size_t offset) const {
    const auto line = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) - 1;
    return {static_cast<int>(line - lineStarts_.begin()) + 1, static_cast<int>(offset - *line) + 1};
  }

  bool Value(TJsonNode node, size_t start) {
    node.Pos = Position(start);
    if (open_.empty()) {
      root_ = std::move(node);
      return true;
    }
    TJsonNode* parent = open_.back();
    if (parent->Type == TJsonNode::kArray) {
      parent->Items.push_back(std::move(node));
    } else {
      parent->Members.push_back({std::move(key_), keyPos_, std::move(node)});
    }
    return true;
  }

  // A container stays the last element of its parent while it is open, so the pointer stays valid.
  bool Open(TJsonNode node) {
    // Nodes are freed and copied recursively: a bound keeps a crafted document from exhausting the stack.
    if (open_.size() >= kMaxDepth) {
      error_ = "values nested more than " + std::to_string(kMaxDepth) + " levels deep";
      errorOffset_ = *consumed_ - 1;
      return false;
    }
    Value(std::move(node), *consumed_ - 1);
    if (open_.empty()) {
      open_.push_back(&root_);
    } else {
      TJsonNode* parent = open_.back();
      open_.push_back(parent->Type == TJsonNode::kArray ? &parent->Items.back()
                                                        : &parent->Members.back().Value);
    }
    return true;
  }

  bool Close() {
    open_.pop_back();
    return true;
  }

  // The parser has read one character past a number (unless the text ended there).
  size_t NumberStart() const {
    size_t i = *consumed_;
    auto isNumberChar = [](char c) {
      return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    if (i > 0 && !isNumberChar(text_[i - 1])) --i;
    while (i > 0 && isNumberChar(text_[i - 1])) --i;
    return i;
  }

  // The parser stands just after the closing quote; the opening quote is the first one before it that is
  // not escaped (preceded by an even number of backslashes).
  size_t StringStart() const {
    size_t i = *consumed_ - 1;
    while (i > 0) {
      --i;
      if (text_[i] != '"') continue;
      size_t backslashes = 0;
      while (backslashes < i && text_[i - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return i;
    }
    return 0;
  }

  const std::string& text_;
  const size_t* consumed_;
  TJsonNode& root_;
  std::vector<size_t> lineStarts_;
  std::vector<TJsonNode*> open_;
  std::string key_;
  TJsonPos keyPos_;
  std::string error_;
  size_t errorOffset_ = 0;
};

}  // namespace

bool ParseJson(const std::string& text, TJsonNode& root, std::string& message, TJsonPos& pos) {
  size_t consumed = 0;
  root = TJsonNode();
  TreeBuilder builder(text, &consumed, root);
  CountingIterator first{text.data(), text.data(), &consumed};
  CountingIterator last{text.data() + text.size(), text.data(), &consumed};
  const bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/true);
  if (ok) return true;
  message = builder.Error().empty() ? "invalid JSON" : builder.Error();
  pos = PositionOf(text, builder.ErrorOffset());
  return false;
}

// ---- Writing ----

namespace {

constexpr size_t kLineWidth = 110;

void EscapeString(const std::string& s, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void EmitScalar(const TJsonNode& n, std::string& out) {
  switch (n.Type) {
    case TJsonNode::kNull:
      out += "null";
      break;
    case TJsonNode::kBool:
      out += n.Bool ? "true" : "false";
      break;
    case TJsonNode::kInteger:
      out += std::to_string(n.Integer);
      break;
    case TJsonNode::kFloat:
      out += n.Text;
      break;
    case TJsonNode::kString:
      EscapeString(n.Text, out);
      break;
    default:
      break;
  }
}

// The one-line form of a scalar or of a container holding only scalars; empty when it has none.
bool InlineForm(const TJsonNode& n, std::string& out) {
  if (n.IsScalar()) {
    EmitScalar(n, out);
    return true;
  }
  const bool array = n.Type == TJsonNode::kArray;
  out += array ? '[' : '{';
  const size_t count = array ? n.Items.size() : n.Members.size();
  for (size_t i = 0; i < count; ++i) {
    const TJsonNode& child = array ? n.Items[i] : n.Members[i].Value;
    if (!child.IsScalar()) return false;
    if (i > 0) out += ", ";
    if (!array) {
      EscapeString(n.Members[i].Key, out);
      out += ": ";
    }
    EmitScalar(child, out);
  }
  out += array ? ']' : '}';
  return true;
}

void Emit(const TJsonNode& n, size_t indent, std::string& out) {
  // A scalar has no multi-line form: a long text stays on its line however wide it is.
  if (n.IsScalar()) {
    EmitScalar(n, out);
    return;
  }
  std::string line;
  if (InlineForm(n, line) && indent + line.size() <= kLineWidth) {
    out += line;
    return;
  }
  const bool array = n.Type == TJsonNode::kArray;
  const std::string pad(indent + 2, ' ');
  out += array ? "[\n" : "{\n";
  const size_t count = array ? n.Items.size() : n.Members.size();
  for (size_t i = 0; i < count; ++i) {
    out += pad;
    if (!array) {
      EscapeString(n.Members[i].Key, out);
      out += ": ";
    }
    Emit(array ? n.Items[i] : n.Members[i].Value, indent + 2, out);
    if (i + 1 < count) out += ',';
    out += '\n';
  }
  out += std::string(indent, ' ');
  out += array ? ']' : '}';
}

}  // namespace

std::string WriteJson(const TJsonNode& root) {
  std::string out;
  Emit(root, 0, out);
  out += '\n';
  return out;
}

}  // namespace pel
