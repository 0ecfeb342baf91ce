/*
 * Converts project documents to component trees and back. Building runs the registered document
 * passes over the JSON, then TreeBuilder creates the components depth-first, and a last step fills
 * in the references, since a reference may name a component that comes later. Dumping scans the
 * whole tree first to learn which components are referred to, then writes the objects. The two
 * directions share the value conversions and the per-class hooks, so a change to how one writes a
 * value needs the matching change in how the other reads it. Hooks and passes live in process-wide
 * registries and must be registered before the call that needs them.
 */
#include "tools/peltool/text_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "framework/labels.h"
#include "framework/reader.h"
#include "framework/registry.h"
#include "framework/text.h"
#include "framework/writer.h"
#include "tools/peltool/peltool.h"

namespace pel {

// The largest file a {"file": ...} value reads: 256 MiB, far beyond any texture, mesh or sample.
constexpr uintmax_t kMaxDataFileBytes = uintmax_t{256} << 20;

// Sections: hooks registry; value conversions shared by both directions; JSON -> tree; tree -> JSON.

std::string TTextError::ToString() const {
  std::string out = File;
  if (Pos.Line > 0) out += ":" + std::to_string(Pos.Line) + ":" + std::to_string(Pos.Column);
  return out + ": " + Message;
}

// ---- Hooks ----

namespace {

// Indexed by class identifier.
std::map<int, TJsonClassHooks>& Hooks() {
  // A function-local static is constructed on first use, so hooks can be registered from other
  // files' static initialisers whatever order those run in.
  static std::map<int, TJsonClassHooks> hooks;
  return hooks;
}

// Null when the class is not registered or has no entry. The pointer leads into the map:
// registering other classes leaves it valid, unregistering this one does not.
const TJsonClassHooks* HooksFor(const TPelComponentInfo* info) {
  if (!info || !info->Registered) return nullptr;
  auto it = Hooks().find(info->ClassId);
  return it == Hooks().end() ? nullptr : &it->second;
}

}  // namespace

// Either function of the pair may be left empty, because the builder and the dumper test the one
// they need before calling it.
void RegisterJsonClassHooks(int classId, TJsonClassHooks hooks) {
  Hooks()[classId] = std::move(hooks);
}

// An identifier without hooks is ignored.
void UnregisterJsonClassHooks(int classId) {
  Hooks().erase(classId);
}

// ---- Conversions ----

namespace {

// Both types hold child components in a TPelComponentList, so scanning treats them alike.
bool IsListType(uint8_t type) {
  return type == ptComponentList || type == ptExpression;
}

// Copying the bytes is the defined way to see a float's representation, and it keeps a NaN's
// payload.
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

float BitsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The shortest text that reads back as the same float. Negative zero keeps a '.', since JSON "-0" reads
// as the integer 0.
TJsonNode FloatNode(float f) {
  if (std::isnan(f)) {
    const uint32_t bits = FloatBits(f);
    if (bits == 0x7FC00000u) return TJsonNode::String("nan");
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", bits);
    return TJsonNode::String(hex);
  }
  if (std::isinf(f)) return TJsonNode::String(f > 0 ? "inf" : "-inf");
  char buffer[48];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, f);
  // to_chars writes no terminating zero, so the end of the text comes from result.ptr.
  std::string text(buffer, result.ptr);
  if (text == "-0") text = "-0.0";
  return TJsonNode::Number(text);
}

// Project texts are 8-bit: byte b is the code point U+00bb.
std::string Latin1ToUtf8(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p < 0x80) {
      out += static_cast<char>(*p);
    } else {
      out += static_cast<char>(0xC0 | (*p >> 6));
      out += static_cast<char>(0x80 | (*p & 0x3F));
    }
  }
  return out;
}

// False with the offending code point when the text holds one outside U+0001..U+00FF or the string key.
bool Utf8ToLatin1(const std::string& text, std::string& out, uint32_t& bad) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t code;
    size_t length;
    if (c < 0x80) {
      code = c;
      length = 1;
    } else if ((c & 0xE0) == 0xC0) {
      code = c & 0x1F;
      length = 2;
    } else if ((c & 0xF0) == 0xE0) {
      code = c & 0x0F;
      length = 3;
    } else {
      code = c & 0x07;
      length = 4;
    }
    // The bound on i + k keeps a sequence cut off by the end of the text from reading past it.
    for (size_t k = 1; k < length && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    if (code == 0 || code > 0xFF || code == kStringKey) {
      bad = code;
      return false;
    }
    out += static_cast<char>(code);
  }
  return true;
}

std::string ToHex(const uint8_t* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
  }
  return out;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes three bytes at a time as a 24-bit number and writes four 6-bit digits, with '=' where the
// input ran out. The single byte 0xFF makes v = 0xFF0000, digits 63 and 48, so "/w==".
std::string ToBase64(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    uint32_t v = uint32_t(data[i]) << 16;
    if (i + 1 < size) v |= uint32_t(data[i + 1]) << 8;
    if (i + 2 < size) v |= data[i + 2];
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < size ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < size ? kBase64[v & 63] : '=';
  }
  return out;
}

// Accepts both letter cases; ToHex writes lower case. An empty text is valid and gives no bytes.
// After a failure `out` may hold the bytes decoded so far.
bool FromHex(const std::string& text, std::vector<uint8_t>& out) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

// The length must be a multiple of four, with no white space. "/w==" gives v = 0xFF0000 with two
// paddings, so just the top byte 0xFF is kept.
bool FromBase64(const std::string& text, std::vector<uint8_t>& out) {
  if (text.size() % 4 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t v = 0;
    int padding = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      uint32_t d = 0;
      // Padding counts only as the third or fourth character of the last group; elsewhere '=' goes
      // to the alphabet lookup and fails there.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++padding;
      } else {
        // strchr would match a zero character with the alphabet's terminator and yield digit 64,
        // hence the test of c first. A digit after padding, as in "ab=c", is refused.
        const char* at = c ? std::strchr(kBase64, c) : nullptr;
        if (!at || padding > 0) return false;
        d = static_cast<uint32_t>(at - kBase64);
      }
      v = v << 6 | d;
    }
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (padding < 2) out.push_back(static_cast<uint8_t>(v >> 8));
    if (padding < 1) out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

}  // namespace

// ---- JSON -> tree ----

namespace {

// Builds one tree from one document. BuildComponent and SetValue call each other, one round per
// nesting level, while labels, references and RefIds gather in the fields. These are not reset, so
// each build needs a new builder; the options and the error object must outlive it.
class TreeBuilder {
 public:
  TreeBuilder(const TBuildOptions& options, TTextError& error) : options_(options), error_(error) {}

  // Works on `document` in place: hooks rewrite each component's object where it stands, so that no
  // level copies the subtree below it.
  TPelComponent* Build(TJsonNode& document) {
    TPelComponent* root = nullptr;
    // References are resolved only after the whole tree stands, when every id is known.
    bool ok = BuildComponent(document, nullptr, 1, root) && ResolveReferences();
    if (!ok) {
      delete root;  // the tree owns everything built so far
      return nullptr;
    }
    return root;
  }

 private:
  // A reference met while building, kept with its position so that an unknown name can still be
  // reported where it was written.
  struct PendingRef {
    TPelComponent* component;
    const TPelProperty* property;
    std::string label;
    TJsonPos pos;
  };

  // Returns false so that callers can write "return Fail(...)". The callers stop at once, so the
  // first error is the one reported.
  bool Fail(const TJsonPos& pos, std::string message) {
    error_.File = options_.FileName;
    error_.Pos = pos;
    error_.Message = std::move(message);
    return false;
  }

  // `created` receives the component as soon as it exists, so that the caller can free a partial tree.
  bool BuildComponent(TJsonNode& node, TPelComponentList* parent, int depth, TPelComponent*& created) {
    created = nullptr;
    if (node.Type != TJsonNode::kObject) return Fail(node.Pos, "expected a component object");
    // The root has depth 1. The check comes before the component is created and bounds the
    // recursion of this method with SetValue.
    if (depth > kMaxNestingDepth) {
      return Fail(node.Pos,
                  "components are nested more than " + std::to_string(kMaxNestingDepth) + " levels deep");
    }
    const TJsonNode* classNode = node.Find("class");
    if (!classNode) return Fail(node.Pos, "the component has no \"class\"");
    if (classNode->Type != TJsonNode::kString) return Fail(classNode->Pos, "\"class\" must be a class name");
    TPelComponentInfo* info = TPelComponentManager::Instance().InfoForName(classNode->Text.c_str());
    if (!info) {
      // A class the format knows but this program cannot create gets its own message with the
      // class number, to tell it from a misspelt name.
      const int formatId = FormatClassId(classNode->Text.c_str());
      if (formatId >= 0) {
        return Fail(classNode->Pos, "class " + classNode->Text + " (" + std::to_string(formatId) + ") " +
                                        kNotSupportedByThisPlayer);
      }
      return Fail(classNode->Pos, "unknown class \"" + classNode->Text + "\"");
    }

    // Created before the hooks run, so that they find the class's property list already built.
    TPelComponent* c = info->Create(parent);
    created = c;
    // Keyed by the component's address, so an entry has meaning only while the built tree lives.
    if (options_.Positions) (*options_.Positions)[c] = node.Pos;
    if (const TJsonClassHooks* hooks = HooksFor(info); hooks && hooks->BeforeBuild) {
      TTextError hookError;
      // Runs before any member is read, so the loop below sees the rewritten object. A parent's
      // hook therefore runs before its children's hooks and may rewrite their objects too.
      if (!hooks->BeforeBuild(node, hookError)) return Fail(hookError.Pos, hookError.Message);
    }
    TPelPropertyList* props = c->Properties();
    for (TJsonMember& m : node.Members) {
      if (m.Key == "class") continue;
      if (m.Key == "id") {
        if (m.Value.Type != TJsonNode::kString || m.Value.Text.empty()) {
          return Fail(m.Value.Pos, "\"id\" must be a non-empty name");
        }
        // emplace leaves an existing entry alone and reports it in `second`, which catches the
        // duplicate. Ids share one namespace across the whole document, whatever the class.
        if (!labels_.emplace(m.Value.Text, c).second) {
          return Fail(m.Value.Pos, "the id \"" + m.Value.Text + "\" is given twice");
        }
        // Kept for the player's messages about this component.
        SetComponentLabel(c, m.Value.Text);
        continue;
      }
      const TPelProperty* p = props->FindByName(m.Key.c_str());
      if (!p) return Fail(m.KeyPos, std::string(info->ClassName) + " has no property \"" + m.Key + "\"");
      if (p->Transient) {
        return Fail(m.KeyPos,
                    std::string(info->ClassName) + "." + m.Key + " is a run-time value, never stored");
      }
      if (!SetValue(c, p, m.Value, depth)) return false;
      // The writer keeps given RefIds; two alike are an error of this document, said where it stands.
      if (p->PropNumber == 0 && c->RefId > 0 && !refIds_.insert(c->RefId).second) {
        return Fail(m.Value.Pos, "RefId " + std::to_string(c->RefId) + " is given to two components");
      }
    }
    return true;
  }

  bool Expect(const TPelComponent* c, const TPelProperty* p, const TJsonNode& v, const char* what) {
    return Fail(v.Pos, std::string(c->ClassName()) + "." + p->Name + " expects " + what);
  }

  // Takes an integer, a decimal number, or the string forms FloatNode writes. A decimal must be
  // consumed to its end and fit a float, so 1e999 is refused rather than turned into infinity.
  bool FloatOf(const TJsonNode& v, float& out) {
    if (v.Type == TJsonNode::kInteger) {
      out = static_cast<float>(v.Integer);
      return true;
    }
    if (v.Type == TJsonNode::kFloat) {
      auto result = std::from_chars(v.Text.data(), v.Text.data() + v.Text.size(), out);
      return result.ec == std::errc() && result.ptr == v.Text.data() + v.Text.size();
    }
    if (v.Type == TJsonNode::kString) {
      if (v.Text == "inf" || v.Text == "-inf" || v.Text == "nan") {
        out = v.Text == "nan" ? BitsFloat(0x7FC00000u) : (v.Text == "inf" ? INFINITY : -INFINITY);
        return true;
      }
      if (v.Text.size() == 10 && v.Text.rfind("0x", 0) == 0) {
        uint32_t bits = 0;
        auto result = std::from_chars(v.Text.data() + 2, v.Text.data() + 10, bits, 16);
        if (result.ec != std::errc() || result.ptr != v.Text.data() + 10) return false;
        out = BitsFloat(bits);
        return true;
      }
    }
    return false;
  }

  // Colours and scalars are stored as bytes: 0..1 (a negative zero is 0).
  static bool InUnitRange(float value) { return value >= 0.0f && value <= 1.0f; }

  // The count must match exactly. `out` may be partly written on failure; callers then drop their
  // local value without storing it.
  bool Floats(const TJsonNode& v, float* out, size_t count) {
    if (v.Type != TJsonNode::kArray || v.Items.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
      if (!FloatOf(v.Items[i], out[i])) return false;
    }
    return true;
  }

  // Checks the range on the 64-bit number, before the caller narrows it: 256 for a byte is refused
  // instead of wrapping to 0.
  bool IntegerIn(const TJsonNode& v, int64_t low, int64_t high, int64_t& out) {
    if (v.Type != TJsonNode::kInteger || v.Integer < low || v.Integer > high) return false;
    out = v.Integer;
    return true;
  }

  // Fills a local TPropValue and stores it at the end, so a refused value never reaches the
  // component. Lists are the exception: their children are created straight into the component's
  // own list.
  bool SetValue(TPelComponent* c, const TPelProperty* p, TJsonNode& v, int depth) {
    TPropValue value = GetProperty(c, p);
    int64_t n = 0;
    switch (p->PropertyType) {
      case ptFloat:
        if (!FloatOf(v, value.Float)) return Expect(c, p, v, "a number");
        break;
      case ptScalar:
        // Stored as a byte n read back as n / 255: a value outside 0..1 would be clamped without a word.
        if (!FloatOf(v, value.Float) || !InUnitRange(value.Float))
          return Expect(c, p, v, "a number from 0 to 1");
        break;
      case ptRect:
        if (!Floats(v, value.Floats, 4)) return Expect(c, p, v, "[x1, y1, x2, y2]");
        break;
      case ptVector3:
        if (!Floats(v, value.Floats, 3)) return Expect(c, p, v, "[x, y, z]");
        break;
      case ptColor:
        // Alpha is set before reading because the three-channel form fills just the first three
        // floats; the four-channel form overwrites it.
        value.Floats[3] = 1.0f;
        if (!(v.Type == TJsonNode::kArray && v.Items.size() == 3 && Floats(v, value.Floats, 3)) &&
            !Floats(v, value.Floats, 4)) {
          return Expect(c, p, v, "a colour [r, g, b, a]");
        }
        for (size_t k = 0; k < v.Items.size(); ++k) {
          if (!InUnitRange(value.Floats[k])) {
            return Fail(v.Items[k].Pos,
                        std::string(c->ClassName()) + "." + p->Name + " expects colour channels from 0 to 1");
          }
        }
        break;
      case ptInteger:
        if (!IntegerIn(v, INT32_MIN, INT32_MAX, n)) return Expect(c, p, v, "a 32-bit integer");
        value.Integer = static_cast<int32_t>(n);
        break;
      case ptByte:
        if (!IntegerIn(v, 0, 255, n)) return Expect(c, p, v, "an integer 0..255");
        value.Byte = static_cast<uint8_t>(n);
        break;
      case ptBoolean:
        if (v.Type == TJsonNode::kBool) {
          value.Byte = v.Bool ? 255 : 0;
        } else if (IntegerIn(v, 0, 255, n)) {
          value.Byte = static_cast<uint8_t>(n);
        } else {
          return Expect(c, p, v, "true, false or a byte 0..255");
        }
        break;
      case ptString: {
        if (v.Type != TJsonNode::kString) return Expect(c, p, v, "a text");
        std::string bytes;
        uint32_t bad = 0;
        if (!Utf8ToLatin1(v.Text, bytes, bad)) {
          char code[16];
          std::snprintf(code, sizeof code, "U+%04X", bad);
          return Fail(v.Pos,
                      std::string(c->ClassName()) + "." + p->Name + " holds the character " + code +
                          ", which a project text cannot (texts are 8-bit, without U+0000 and U+007F)");
        }
        value.String = bytes.empty() ? EmptyText() : CopyProjectText(bytes.data(), bytes.size());
        break;
      }
      case ptComponentRef:
        if (v.Type == TJsonNode::kNull) {
          value.Component = nullptr;
          break;
        }
        // A bare "@" is refused, in keeping with ids being non-empty.
        if (v.Type != TJsonNode::kString || v.Text.size() < 2 || v.Text[0] != '@') {
          return Expect(c, p, v, "a reference \"@name\" or null");
        }
        pending_.push_back({c, p, v.Text.substr(1), v.Pos});
        // The property stays null until ResolveReferences sets it.
        value.Component = nullptr;
        break;
      case ptComponentList:
      case ptExpression: {
        if (v.Type != TJsonNode::kArray) return Expect(c, p, v, "a list of components");
        if (v.Items.size() > static_cast<size_t>(kMaxListCount)) {
          return Fail(v.Pos, std::string(c->ClassName()) + "." + p->Name + " has more than " +
                                 std::to_string(kMaxListCount) + " children");
        }
        TPelComponentList* list = GetList(c, p);
        for (TJsonNode& child : v.Items) {
          TPelComponent* created = nullptr;
          // Create attaches the child to this list, so on failure the partly built child goes when
          // Build deletes the root, and `created` needs no cleanup here.
          if (!BuildComponent(child, list, depth + 1, created)) return false;
        }
        return true;
      }
      case ptBinary:
        if (!BinaryValue(c, p, v, value.Binary)) return false;
        break;
      default:
        return Fail(v.Pos, std::string(c->ClassName()) + "." + p->Name + " cannot be given in a project");
    }
    SetProperty(c, p, value);
    return true;
  }

  // Demands exactly one member, so giving both "hex" and "file" is an error. The project buffer is
  // allocated last, after every check, so no failure path has to free it.
  bool BinaryValue(const TPelComponent* c, const TPelProperty* p, const TJsonNode& v, TPelBinary& out) {
    const char* what = "{\"hex\": ...}, {\"base64\": ...} or {\"file\": ...}";
    if (v.Type != TJsonNode::kObject || v.Members.size() != 1 ||
        v.Members[0].Value.Type != TJsonNode::kString) {
      return Expect(c, p, v, what);
    }
    const TJsonMember& m = v.Members[0];
    std::vector<uint8_t> bytes;
    if (m.Key == "hex") {
      if (!FromHex(m.Value.Text, bytes)) return Fail(m.Value.Pos, "not an even number of hexadecimal digits");
    } else if (m.Key == "base64") {
      if (!FromBase64(m.Value.Text, bytes)) return Fail(m.Value.Pos, "not valid base64");
    } else if (m.Key == "file") {
      std::string path = m.Value.Text;
      // Only a leading '/' marks a path as absolute; other paths are joined to the base directory
      // when there is one.
      if (!path.empty() && path[0] != '/' && !options_.BaseDirectory.empty())
        path = options_.BaseDirectory + "/" + path;
      // Only a regular file of a size a project can hold: a device would not end and a pipe could wait for
      // ever.
      std::error_code fsError;
      if (!std::filesystem::is_regular_file(path, fsError)) {
        return Fail(m.Value.Pos, "the file " + path + " is not a regular file");
      }
      const uintmax_t fileSize = std::filesystem::file_size(path, fsError);
      if (!fsError && fileSize > kMaxDataFileBytes) {
        return Fail(m.Value.Pos, "the file " + path + " holds " + std::to_string(fileSize) +
                                     " bytes, more than the " + std::to_string(kMaxDataFileBytes) +
                                     " a data file may have");
      }
      if (!ReadFileBytes(path, bytes)) return Fail(m.Value.Pos, "cannot read the file " + path);
    } else {
      return Expect(c, p, v, what);
    }
    // The stored size is a signed 32-bit number, so a larger count would not fit.
    if (bytes.size() > 0x7FFFFFFFu) return Fail(m.Value.Pos, "binary data beyond 2 GiB");
    // Empty data is size 0 with a null pointer, without an allocation.
    out = {0, nullptr};
    if (!bytes.empty()) {
      out.Size = static_cast<int32_t>(bytes.size());
      out.Data = NewProjectBytes(bytes.size());
      std::memcpy(out.Data, bytes.data(), bytes.size());
    }
    return true;
  }

  // Works through the references in the order they were met, so the error names the first unknown
  // id. The label lookup ignores class, and a component may refer to itself.
  bool ResolveReferences() {
    for (const PendingRef& ref : pending_) {
      auto it = labels_.find(ref.label);
      if (it == labels_.end()) return Fail(ref.pos, "no component has the id \"" + ref.label + "\"");
      TPropValue value = GetProperty(ref.component, ref.property);
      value.Component = it->second;
      SetProperty(ref.component, ref.property, value);
    }
    return true;
  }

  const TBuildOptions& options_;
  TTextError& error_;
  // Components by "id", filled during the build and read by ResolveReferences.
  std::unordered_map<std::string, TPelComponent*> labels_;
  std::vector<PendingRef> pending_;
  // Positive RefIds given so far, to find a repeated one.
  std::unordered_set<int32_t> refIds_;
};

}  // namespace

namespace {

// Constructed on first use, like Hooks(), so static initialisers elsewhere can add passes.
std::vector<TDocumentPass>& DocumentPasses() {
  static std::vector<TDocumentPass> passes;
  return passes;
}

// Each pass sees the document as the earlier ones left it, and the first failure ends the run. A
// pass must not register another one, since growing the vector would invalidate this loop.
bool RunDocumentPasses(TJsonNode& document, const std::string& text, const TBuildOptions& options,
                       TTextError& error) {
  for (const TDocumentPass& pass : DocumentPasses()) {
    if (!pass(document, text, options, error)) {
      // A pass may name another file in its error; otherwise the document's own name is filled in.
      if (error.File.empty()) error.File = options.FileName;
      return false;
    }
  }
  return true;
}

}  // namespace

void RegisterDocumentPass(TDocumentPass pass) {
  // Calling an empty std::function throws, so such a pass is dropped here instead of being tested
  // on every run.
  if (pass) DocumentPasses().push_back(std::move(pass));
}

// Passes and hooks rewrite the document, so they get a copy and the caller's stays as it was. The
// passes receive an empty source text.
TPelComponent* BuildProjectTree(const TJsonNode& document, const TBuildOptions& options, TTextError& error) {
  TJsonNode copy = document;
  if (!RunDocumentPasses(copy, std::string(), options, error)) return nullptr;
  return TreeBuilder(options, error).Build(copy);
}

// The parsed document is local, so it can be rewritten without the copy BuildProjectTree makes. On
// success the caller receives the tree; the builder keeps no hold on it.
TPelComponent* BuildProjectTreeFromText(const std::string& text, const TBuildOptions& options,
                                        TTextError& error) {
  TJsonNode document;
  if (!ParseJson(text, document, error.Message, error.Pos)) {
    error.File = options.FileName;
    return nullptr;
  }
  if (!RunDocumentPasses(document, text, options, error)) return nullptr;
  return TreeBuilder(options, error).Build(document);
}

// ---- Tree -> JSON ----

namespace {

// Dumps one tree in two walks: Scan records the order and the referenced components, then Object
// writes them. The first walk must finish before anything is written, because a component's "id"
// depends on references that may come later. Use a new dumper for each tree.
class TreeDumper {
 public:
  TJsonNode Dump(TPelComponent* root) {
    Scan(root);
    // The writer numbers referenced components depth-first from 1 and nothing else; when the tree's RefIds
    // are exactly that, they need not be written.
    int32_t next = 0;
    for (TPelComponent* c : order_) {
      // Say A holds B and C, A refers to C and C to B. The walk order A, B, C then gives 0, 1, 2.
      // Any other stored RefId, including a non-zero one on A, turns on the writing of RefIds for
      // the whole document.
      const int32_t canonical = targets_.count(c) ? ++next : 0;
      if (c->RefId != canonical) writeRefIds_ = true;
      if (canonical) labels_[c] = Label(c, canonical);
    }
    return Object(root);
  }

 private:
  // Visits parents before children and children in list order, which is the numbering order Dump
  // relies on. Run-time properties are skipped, so a reference held in one does not earn its
  // target an id.
  void Scan(TPelComponent* c) {
    order_.push_back(c);
    TPelPropertyList* props = c->Properties();
    for (int32_t i = 0; i < props->Count; ++i) {
      const TPelProperty* p = props->Get(i);
      if (p->Transient) continue;
      const TPropValue v = GetProperty(c, p);
      if (p->PropertyType == ptComponentRef && v.Component) targets_.insert(v.Component);
      if (!IsListType(p->PropertyType)) continue;
      for (int32_t k = 0; k < v.List->Count; ++k) Scan(v.List->GetComponent(k));
    }
  }

  // Drops a leading T from the class name: TExpJump with number 3 becomes "ExpJump3". A class
  // named just "T" keeps its letter.
  static std::string Label(const TPelComponent* c, int32_t number) {
    std::string name = c->ClassName();
    if (name.size() > 1 && name[0] == 'T') name.erase(0, 1);
    return name + std::to_string(number);
  }

  TJsonNode Object(TPelComponent* c) {
    TJsonNode object = TJsonNode::Object();
    object.Add("class", TJsonNode::String(c->ClassName()));
    if (auto it = labels_.find(c); it != labels_.end()) object.Add("id", TJsonNode::String(it->second));
    // A tree with references but all RefIds 0 also sets writeRefIds_, as 0 differs from the
    // expected number; the test for non-zero keeps those zeros out of the document.
    if (writeRefIds_ && c->RefId != 0) object.Add("RefId", TJsonNode::Int(c->RefId));
    TPelPropertyList* props = c->Properties();
    for (int32_t i = 1; i < props->Count; ++i) {  // RefId (property 0) is handled above
      const TPelProperty* p = props->Get(i);
      const TPropValue v = GetProperty(c, p);
      if (!IsStoredValue(p, v)) continue;
      object.Add(p->Name, Value(p, v));
    }
    if (const TJsonClassHooks* hooks = HooksFor(c->ClassInfo()); hooks && hooks->AfterDump) {
      // The children are already dumped and have been through their own hooks by now, the mirror
      // of BeforeBuild, which runs on the parent first.
      hooks->AfterDump(c, object);
    }
    return object;
  }

  TJsonNode Floats(const float* values, int count) {
    TJsonNode array = TJsonNode::Array();
    for (int i = 0; i < count; ++i) array.Push(FloatNode(values[i]));
    return array;
  }

  // Each form here must be one SetValue accepts for the same property type.
  TJsonNode Value(const TPelProperty* p, const TPropValue& v) {
    switch (p->PropertyType) {
      case ptFloat:
      case ptScalar:
        return FloatNode(v.Float);
      case ptRect:
      case ptColor:
        return Floats(v.Floats, 4);
      case ptVector3:
        return Floats(v.Floats, 3);
      case ptInteger:
        return TJsonNode::Int(v.Integer);
      case ptByte:
        return TJsonNode::Int(v.Byte);
      case ptBoolean:
        // The builder turns true into 255, so another non-zero byte, say 1, has to be written as a
        // number to come back unchanged.
        if (v.Byte == 0 || v.Byte == 255) return TJsonNode::Boolean(v.Byte != 0);
        return TJsonNode::Int(v.Byte);
      case ptString:
        return TJsonNode::String(Latin1ToUtf8(v.String));
      case ptComponentRef: {
        auto it = labels_.find(v.Component);
        // A null reference has no label, and neither has a target outside the dumped tree; both
        // give a default node.
        return it == labels_.end() ? TJsonNode() : TJsonNode::String("@" + it->second);
      }
      case ptComponentList:
      case ptExpression: {
        TJsonNode array = TJsonNode::Array();
        for (int32_t k = 0; k < v.List->Count; ++k) array.Push(Object(v.List->GetComponent(k)));
        return array;
      }
      case ptBinary: {
        TJsonNode object = TJsonNode::Object();
        const auto size = static_cast<size_t>(v.Binary.Size);
        // Up to 64 bytes stay readable as at most 128 hexadecimal digits; longer data takes
        // base64, about four characters for three bytes instead of six.
        if (size <= 64) {
          object.Add("hex", TJsonNode::String(ToHex(v.Binary.Data, size)));
        } else {
          object.Add("base64", TJsonNode::String(ToBase64(v.Binary.Data, size)));
        }
        return object;
      }
      default:
        return TJsonNode();
    }
  }

  // Components in depth-first order, parents first.
  std::vector<TPelComponent*> order_;
  // Components that some stored reference points to; these alone get a number and an "id".
  std::unordered_set<const TPelComponent*> targets_;
  std::unordered_map<const TPelComponent*, std::string> labels_;
  bool writeRefIds_ = false;
};

}  // namespace

// The temporary dumper starts with empty sets, so nothing carries over from one tree to the next.
TJsonNode DumpProjectTree(TPelComponent* root) {
  return TreeDumper().Dump(root);
}

}  // namespace pel
