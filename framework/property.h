// Property descriptors: the typed, ordered description of a component class's persistent state.
// One TPelPropertyList per class is built once by the class's DeclareProperties and shared by all its
// instances; it drives construction, copying, the project format and script access by number.
// Built on the main thread during start-up or first use; read-only afterwards.
#pragma once

#include <cstdint>

#include "framework/array_list.h"
#include "framework/types.h"

namespace pel {

class TPelComponent;
class TPelComponentList;

// Property type numbers; they are part of the project format.
enum TPropertyType : uint8_t {
  ptFloat = 0,
  ptScalar = 1,
  ptRect = 2,
  ptColor = 3,
  ptString = 4,
  ptComponentRef = 5,
  ptInteger = 6,
  ptVector3 = 7,
  ptComponentList = 8,
  ptByte = 9,
  ptBoolean = 10,
  ptExpression = 11,
  ptBinary = 12,
  ptPointer = 13,
};
constexpr int kPropertyTypeCount = 14;

// Name of a property type ("ptFloat", ...); "?" outside 0..13.
const char* PropertyTypeName(int type);
// Bytes moved by GetProperty/SetProperty for a type (0 for an unknown type).
int PropertyTypeWidth(int type);

// The 16-byte value record used to move property values around.
union TPropValue {
  float Float;
  float Floats[4];
  TRectF Rect;
  TColorRGBA Color;
  TVector3 Vector;
  char* String;
  TPelComponent* Component;
  TPelComponentList* List;
  void* Pointer;
  int32_t Integer;
  uint8_t Byte;
  TPelBinary Binary;
  uint32_t Words[4];
};
static_assert(sizeof(TPropValue) == 16);

// Called by the script engine when a script assigns a property that has a setter.
using TPropertySetter = void (*)(TPelComponent* component, int32_t propId, uint64_t value);

class TPelProperty : public TPelObject {
 public:
  TPropValue DefaultValue{};
  uint8_t Transient = 0;
  uint8_t NoCopy = 0;
  uint8_t HeapRoot = 0;
  int64_t Offset = 0;
  uint8_t PropertyType = 0;
  int32_t PropNumber = 0;
  void* FixedAddress = nullptr;
  TPropertySetter Setter = nullptr;
  // The property's name in the project text format and in tools; never stored in binary data.
  const char* Name = "";

  // Fluent helpers for DeclareProperties: AddProperty(...)->SetDefault(45.0f).
  TPelProperty* SetDefault(float value);
  TPelProperty* SetDefaultInt(int32_t value);
  TPelProperty* SetDefaultByte(uint8_t value);
  TPelProperty* SetDefaultBool(bool value);  // true is the byte 255
  TPelProperty* SetDefaultVector(float x, float y, float z);
  TPelProperty* SetDefaultColor(float r, float g, float b, float a);
  TPelProperty* SetDefaultRect(float x1, float y1, float x2, float y2);
  TPelProperty* MakeTransient();
  TPelProperty* MakeHeapRoot();
  TPelProperty* SetSetter(TPropertySetter setter);
};

class TPelPropertyList : public TPelArrayList {
 public:
  int32_t NextId = 0;
  TPelComponent* BaseInstance = nullptr;

  TPelProperty* Get(int32_t index) const { return static_cast<TPelProperty*>(Items[index]); }
  // Finds a property by its name (tools and the text format); null if absent.
  TPelProperty* FindByName(const char* name) const;
};

// Appends a descriptor for a field of List.BaseInstance; returns it so the caller can set defaults and flags.
TPelProperty* AddProperty(TPelPropertyList* list, const void* fieldAddress, uint8_t propertyType,
                          const char* name);
// Same for a value that lives at a fixed process-wide address instead of inside the instance.
TPelProperty* AddGlobalProperty(TPelPropertyList* list, void* address, uint8_t propertyType,
                                const char* name);
TPelProperty* LastProperty(TPelPropertyList* list);
TPelProperty* FindPropertyById(TPelPropertyList* list, int32_t id);

// Declares the member `Field` under its own name: PEL_PROPERTY(list, WindowTitle, ptString).
// A default is written once. A property whose default is zero (or null, or empty) has the plain zero
// initializer in its class; one with another default states it here only (`->SetDefault(45.0f)`) and its
// field has no initializer, because construction applies every non-zero default before anyone reads it.
#define PEL_PROPERTY(list, Field, type) ::pel::AddProperty((list), &(Field), (type), #Field)

}  // namespace pel
