/*
 * Builds the property lists and looks entries up in them. AddProperty and AddGlobalProperty both
 * append through AppendProperty, which numbers the descriptor, and differ in whether the value is
 * found by offset or by fixed address. The returned descriptor takes defaults and flags through
 * chained calls.
 */
#include "framework/property.h"

#include <cstring>

#include "framework/component.h"

namespace pel {

// The names stand in enum order, since the type number is the index: 7 gives ptVector3.
const char* PropertyTypeName(int type) {
  static const char* const kNames[kPropertyTypeCount] = {
      "ptFloat",   "ptScalar",        "ptRect", "ptColor",   "ptString",     "ptComponentRef", "ptInteger",
      "ptVector3", "ptComponentList", "ptByte", "ptBoolean", "ptExpression", "ptBinary",       "ptPointer"};
  return type >= 0 && type < kPropertyTypeCount ? kNames[type] : "?";
}

// The reader takes the widths of plain values as their stored size too, so changing one changes
// what it consumes.
int PropertyTypeWidth(int type) {
  switch (type) {
    case ptFloat:
    case ptScalar:
    case ptInteger:
      return 4;
    case ptRect:
    case ptColor:
    case ptBinary:
      return 16;
    case ptString:
    case ptComponentRef:
    case ptComponentList:
    case ptExpression:
    case ptPointer:
      return 8;
    case ptVector3:
      return 12;
    case ptByte:
    case ptBoolean:
      return 1;
    default:
      return 0;
  }
}

// DefaultValue is a union: the helper called must match the property's type, and a second call
// overwrites the first.
TPelProperty* TPelProperty::SetDefault(float value) {
  DefaultValue.Float = value;
  return this;
}
TPelProperty* TPelProperty::SetDefaultInt(int32_t value) {
  DefaultValue.Integer = value;
  return this;
}
TPelProperty* TPelProperty::SetDefaultByte(uint8_t value) {
  DefaultValue.Byte = value;
  return this;
}
TPelProperty* TPelProperty::SetDefaultBool(bool value) {
  DefaultValue.Byte = value ? 255 : 0;
  return this;
}
TPelProperty* TPelProperty::SetDefaultVector(float x, float y, float z) {
  DefaultValue.Vector = {x, y, z};
  return this;
}
TPelProperty* TPelProperty::SetDefaultColor(float r, float g, float b, float a) {
  DefaultValue.Color = {r, g, b, a};
  return this;
}
TPelProperty* TPelProperty::SetDefaultRect(float x1, float y1, float x2, float y2) {
  DefaultValue.Rect = {x1, y1, x2, y2};
  return this;
}
TPelProperty* TPelProperty::MakeTransient() {
  Transient = 1;
  return this;
}
TPelProperty* TPelProperty::MakeHeapRoot() {
  HeapRoot = 1;
  return this;
}
TPelProperty* TPelProperty::SetSetter(TPropertySetter setter) {
  Setter = setter;
  return this;
}

TPelProperty* TPelPropertyList::FindByName(const char* name) const {
  for (int32_t i = 0; i < Count; ++i) {
    if (std::strcmp(Get(i)->Name, name) == 0) return Get(i);
  }
  return nullptr;
}

static TPelProperty* AppendProperty(TPelPropertyList* list, uint8_t propertyType, const char* name) {
  auto* property = new TPelProperty();
  property->PropertyType = propertyType;
  // Numbers follow declaration order: with NextId at 0, three appends get 0, 1 and 2. A
  // declaration inserted in the middle shifts the numbers after it.
  property->PropNumber = list->NextId++;
  // Only the pointer is kept, so the name must outlive the descriptor, as a string literal does.
  property->Name = name;
  // Run-time pointers are never stored in project data.
  if (propertyType == ptPointer) property->Transient = 1;
  list->Add(property);
  return property;
}

TPelProperty* AddProperty(TPelPropertyList* list, const void* fieldAddress, uint8_t propertyType,
                          const char* name) {
  TPelProperty* property = AppendProperty(list, propertyType, name);
  // The distance from BaseInstance is applied to other instances of the class, so the field must
  // lie inside that very instance.
  property->Offset =
      static_cast<const char*>(fieldAddress) - reinterpret_cast<const char*>(list->BaseInstance);
  return property;
}

TPelProperty* AddGlobalProperty(TPelPropertyList* list, void* address, uint8_t propertyType,
                                const char* name) {
  TPelProperty* property = AppendProperty(list, propertyType, name);
  property->FixedAddress = address;
  return property;
}

TPelProperty* LastProperty(TPelPropertyList* list) {
  return static_cast<TPelProperty*>(list->Last());
}

// Compares numbers instead of indexing, so a number that no entry carries gives null.
TPelProperty* FindPropertyById(TPelPropertyList* list, int32_t id) {
  for (int32_t i = 0; i < list->Count; ++i) {
    if (list->Get(i)->PropNumber == id) return list->Get(i);
  }
  return nullptr;
}

}  // namespace pel
