/*
 * Translates between the compiler's type kinds, their spelling in messages and the data type
 * numbers of the VM, and fetches a class's property list. The two number conversions mirror each
 * other for 0 to 8 and must be changed together.
 */
#include "tools/script/types.h"

#include "framework/registry.h"
#include "tools/script/compiler.h"

namespace pel::script {

std::string TypeText(const TType& type) {
  switch (type.Kind) {
    case TKind::kVoid:
      return "void";
    case TKind::kFloat:
      return "float";
    case TKind::kInt:
      return "int";
    case TKind::kByte:
      return "byte";
    case TKind::kString:
      return "string";
    case TKind::kModel:
      return "model";
    case TKind::kVec2:
      return "vec2";
    case TKind::kVec3:
      return "vec3";
    case TKind::kVec4:
      return "vec4";
    case TKind::kMat4:
      return "mat4";
    case TKind::kObject:
      return type.Class ? type.Class->Name : "object";
    case TKind::kArray: {
      // The element is rebuilt as a type of its own so that one recursive call spells it. Unknown
      // sizes print as empty brackets: int with sizes 4 and 0 gives "int[4][]".
      TType element = TType::Of(type.Element);
      element.Class = type.ElementClass;
      std::string text = TypeText(element);
      for (int32_t size : type.Sizes) text += size > 0 ? "[" + std::to_string(size) + "]" : "[]";
      return text;
    }
    case TKind::kBinary:
      return "binary property";
    case TKind::kNull:
      return "null";
  }
  return "?";
}

uint8_t DataTypeOf(TKind kind) {
  switch (kind) {
    case TKind::kFloat:
      return 0;
    case TKind::kInt:
      return 1;
    case TKind::kString:
      return 2;
    case TKind::kModel:
      return 3;
    case TKind::kByte:
      return 4;
    case TKind::kMat4:
      return 5;
    case TKind::kVec2:
      return 6;
    case TKind::kVec3:
      return 7;
    case TKind::kVec4:
      return 8;
    // Void, binary and null kinds end here too, so 14 does not convert back: KindOfDataType(14) is
    // kVoid.
    default:
      return 14;
  }
}

TKind KindOfDataType(int dataType) {
  // The position is the data type number, so the order must match DataTypeOf.
  static const TKind kKinds[] = {TKind::kFloat, TKind::kInt,  TKind::kString, TKind::kModel, TKind::kByte,
                                 TKind::kMat4,  TKind::kVec2, TKind::kVec3,   TKind::kVec4};
  return dataType >= 0 && dataType <= 8 ? kKinds[dataType] : TKind::kVoid;
}

}  // namespace pel::script

namespace pel {

TPelPropertyList* ClassProperties(TPelComponentInfo* info) {
  // The result is also null for a class that has neither a list nor a Create function.
  if (!info) return nullptr;
  if (!info->Properties && info->Create) delete info->Create(nullptr);  // builds the shared list
  return info->Properties;
}

}  // namespace pel
