// Helpers for the project reader and writer tests: hand-made blocks and a structural comparison of two
// component trees (values by content, references by the position of their target in the tree).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/component.h"
#include "framework/reader.h"
#include "framework/writer.h"

namespace pel::test {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& out, std::initializer_list<uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void AppendInt32(Bytes& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  Append(out, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
inline void AppendFloat(Bytes& out, float value) {
  int32_t bits;
  std::memcpy(&bits, &value, 4);
  AppendInt32(out, bits);
}
// A text as the string stream stores it.
inline Bytes Scrambled(const std::string& text) {
  Bytes out;
  for (char c : text) out.push_back(static_cast<uint8_t>(c) ^ kStringKey);
  out.push_back(0);
  return out;
}

// A block from its main stream and value streams, laid out as a writer does.
inline Bytes MakeBlock(const Bytes& main, const std::vector<std::pair<int, Bytes>>& streams = {}) {
  Bytes byType[14];
  for (const auto& [type, bytes] : streams) byType[type] = bytes;
  Bytes block = main;
  for (const Bytes& s : byType) block.insert(block.end(), s.begin(), s.end());
  for (const Bytes& s : byType) AppendInt32(block, static_cast<int32_t>(s.size()));
  AppendInt32(block, static_cast<int32_t>(block.size()));  // the block length minus 4
  return block;
}

// The main stream of a block (everything before its first value stream).
inline Bytes MainStreamOf(const Bytes& block) {
  TBlockLayout layout;
  if (!ParseBlockLayout(block.data(), block.size(), layout, nullptr)) return {};
  return Bytes(block.begin(), block.begin() + layout.MainSize);
}

// Empty string when the trees match, else where they first differ. With `storedOnly`, two values that a
// writer would both leave out count as equal (a block may store a value that equals its default, such as
// the boolean byte 1 for a default of 255, which reads back as the default after a rewrite).
class TreeComparer {
 public:
  explicit TreeComparer(bool storedOnly = false) : storedOnly_(storedOnly) {}

  std::string Compare(TPelComponent* a, TPelComponent* b) {
    Number(a, indexA_);
    Number(b, indexB_);
    return Walk(a, b, "root");
  }

 private:
  using Index = std::unordered_map<const TPelComponent*, int>;

  static void Number(TPelComponent* c, Index& index) {
    const int n = static_cast<int>(index.size());
    index[c] = n;
    TPelPropertyList* props = c->Properties();
    for (int32_t i = 0; i < props->Count; ++i) {
      const TPelProperty* p = props->Get(i);
      if (p->PropertyType != ptComponentList && p->PropertyType != ptExpression) continue;
      TPelComponentList* list = GetList(c, p);
      for (int32_t k = 0; k < list->Count; ++k) Number(list->GetComponent(k), index);
    }
  }

  std::string Walk(TPelComponent* a, TPelComponent* b, const std::string& path) {
    if (a->ClassInfo() != b->ClassInfo()) return path + ": class " + a->ClassName() + " vs " + b->ClassName();
    TPelPropertyList* props = a->Properties();
    for (int32_t i = 0; i < props->Count; ++i) {
      const TPelProperty* p = props->Get(i);
      if (p->Transient) continue;
      const std::string where = path + "." + p->Name;
      const TPropValue va = GetProperty(a, p), vb = GetProperty(b, p);
      if (storedOnly_ && !IsStoredValue(p, va) && !IsStoredValue(p, vb)) continue;
      switch (p->PropertyType) {
        case ptString: {
          std::string sa = va.String ? va.String : "", sb = vb.String ? vb.String : "";
          if (sa != sb) return where + ": \"" + sa + "\" vs \"" + sb + "\"";
          break;
        }
        case ptComponentRef: {
          const int ia = va.Component ? Find(indexA_, va.Component) : -1;
          const int ib = vb.Component ? Find(indexB_, vb.Component) : -1;
          if (ia != ib) return where + ": reference to #" + std::to_string(ia) + " vs #" + std::to_string(ib);
          break;
        }
        case ptBinary:
          if (va.Binary.Size != vb.Binary.Size ||
              (va.Binary.Size > 0 && std::memcmp(va.Binary.Data, vb.Binary.Data, va.Binary.Size) != 0)) {
            return where + ": binary data differs";
          }
          break;
        case ptComponentList:
        case ptExpression: {
          TPelComponentList *la = va.List, *lb = vb.List;
          if (la->Count != lb->Count) {
            return where + ": " + std::to_string(la->Count) + " vs " + std::to_string(lb->Count) +
                   " children";
          }
          for (int32_t k = 0; k < la->Count; ++k) {
            std::string d =
                Walk(la->GetComponent(k), lb->GetComponent(k), where + "[" + std::to_string(k) + "]");
            if (!d.empty()) return d;
          }
          break;
        }
        default: {
          const int width = PropertyTypeWidth(p->PropertyType);
          if (std::memcmp(&va, &vb, static_cast<size_t>(width)) != 0) return where + ": values differ";
        }
      }
    }
    return "";
  }

  static int Find(const Index& index, const TPelComponent* c) {
    auto it = index.find(c);
    return it == index.end() ? -2 : it->second;
  }

  bool storedOnly_;
  Index indexA_, indexB_;
};

inline std::string CompareTrees(TPelComponent* a, TPelComponent* b, bool storedOnly = false) {
  return TreeComparer(storedOnly).Compare(a, b);
}

}  // namespace pel::test
