// The script language's value types and what the code generator needs to know of each: whether a value
// fills a 32-bit or a whole slot, whether it is a managed reference (kept alive by heap roots), and the
// VM's data type number. Single-threaded (tools).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pel::script {

struct TClassSym;

enum class TKind {
  kVoid,
  kFloat,
  kInt,
  kByte,
  kString,
  kModel,
  kVec2,
  kVec3,
  kVec4,
  kMat4,
  kObject,
  kArray,
  kBinary,
  kNull
};

struct TType {
  TKind Kind = TKind::kVoid;
  const TClassSym* Class = nullptr;  // kObject
  std::string ComponentClass;        // kModel: the component class whose properties apply
  // kArray: the element type (never an array) and the number of dimensions (1..3); sizes when known.
  TKind Element = TKind::kVoid;
  const TClassSym* ElementClass = nullptr;
  std::vector<int32_t> Sizes;

  static TType Of(TKind k) {
    TType t;
    t.Kind = k;
    return t;
  }
  bool Is(TKind k) const { return Kind == k; }
  bool IsNumber() const { return Kind == TKind::kFloat || Kind == TKind::kInt || Kind == TKind::kByte; }
  bool IsIntegral() const { return Kind == TKind::kInt || Kind == TKind::kByte; }
  bool IsVector() const {
    return Kind == TKind::kVec2 || Kind == TKind::kVec3 || Kind == TKind::kVec4 || Kind == TKind::kMat4;
  }
  // Values that fill a whole slot when pushed (references); numbers take 32 bits.
  bool IsReference() const { return !IsNumber() && Kind != TKind::kVoid; }
  // References the managed heap owns: they need roots where they are stored.
  bool IsManaged() const {
    return Kind == TKind::kString || IsVector() || Kind == TKind::kObject || Kind == TKind::kArray;
  }
  int Dimensions() const { return static_cast<int>(Sizes.size()); }
};

// "float", "vec3", "Foo", "int[4][4]".
std::string TypeText(const TType& type);
// The VM data type of a value of this kind (dtFloat ...); object and array references are type 14.
uint8_t DataTypeOf(TKind kind);
// The kind a VM data type number stands for (variables, arrays); kVoid for none.
TKind KindOfDataType(int dataType);

}  // namespace pel::script

namespace pel {
struct TPelComponentInfo;
class TPelPropertyList;
// The property list of a registered class, built on first use.
TPelPropertyList* ClassProperties(TPelComponentInfo* info);
}  // namespace pel
