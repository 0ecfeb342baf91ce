// Builds code lists in C++ the way the authoring tool's compiler lays them out, for tests, benchmarks and
// built-in projects: Code(list).Frame(1).ConstF(2).ConstF(3).OpF(opFloatMul).Store(0).ReturnValue().
// Every method appends one instruction (a few append a fixed sequence) and returns the builder.
// Main thread, like any component construction.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "vm/instructions.h"

namespace pel {

class TPelLibrary;
class TUserClass;

class Code {
 public:
  // Appends to an existing code list (a ptExpression property's list).
  explicit Code(TPelComponentList* list) : List(list) {}

  // Index the next instruction will have.
  int32_t Here() const { return List->Count; }
  // Distance for a branch at index `from` that must continue at index `to`.
  static int32_t Distance(int32_t from, int32_t to) { return to - from - 1; }
  // Sets the Offset of the jump at `jumpIndex` so that it continues at `to` (for forward branches).
  Code& Patch(int32_t jumpIndex, int32_t to);

  Code& ConstF(float value);
  Code& ConstI(int32_t value);
  Code& OpF(uint8_t op);
  Code& OpI(uint8_t op);
  Code& Jump(uint8_t condition, int32_t offset, uint8_t operandType = joInt);
  Code& Always(int32_t offset) { return Jump(jcAlways, offset); }
  Code& Switch(int32_t minValue, int32_t maxValue, int32_t defaultOffset,
               std::initializer_list<int32_t> offsets);
  Code& Frame(int32_t localCount);
  Code& Load(int32_t slot);
  Code& Store(int32_t slot);
  Code& LocalAddress(int32_t slot);
  Code& Global(uint8_t mode, int32_t byteOffset, TPelLibrary* library);
  Code& Call(TPelLibrary* library, int32_t entryIndex);
  Code& Return(bool dropFrame, bool returnsValue, int32_t argumentCount, TPelLibrary* library = nullptr);
  // The end of a statement list: a return with every property at its default.
  Code& End() { return Return(false, false, 0); }
  // The end of a list that yields local 0: stores the stack top there, then returns it.
  Code& StoreAndReturnValue() { return Store(0).Return(true, true, 0); }
  Code& Misc(uint8_t operation);
  Code& Convert(uint8_t conversion);
  Code& Assign4();
  Code& Assign1();
  Code& AssignPointer();
  Code& LoadComponent(TPelComponent* target);
  Code& PropOffset(int32_t propNumber);
  Code& AddToPointer();
  // The compiled shape of a property's address: component, offset, add.
  Code& PropertyAddress(TPelComponent* component, int32_t propNumber);
  // A 32-bit property's value: its address, then a 32-bit load.
  Code& PropertyValue(TPelComponent* component, int32_t propNumber);
  Code& LoadModelDefined(int32_t index);
  Code& Invoke(int32_t classId, int32_t argumentCount, bool pushComponent);
  Code& InitArray(uint8_t dimensions, uint8_t dataType, int32_t size1, int32_t size2 = 0, int32_t size3 = 0);
  Code& ArrayElement();
  Code& RawElement(uint8_t dataType);
  Code& Concat();
  // A built-in function call, in the call class that executes `kind`.
  Code& Builtin(uint8_t kind);
  // The compiled shape of a field of the user-class instance in local `slot`: its address, or its
  // 32-bit value.
  Code& FieldAddress(int32_t slot, int32_t offset);
  Code& FieldValue(int32_t slot, int32_t offset);
  Code& NewInstance(TUserClass* userClass);
  Code& VirtualCall(int32_t slot);
  // Appends an instruction of any class, created in this list.
  template <class T>
  T* Add();

  TPelComponentList* List;
};

}  // namespace pel

#include "framework/registry.h"

namespace pel {
template <class T>
T* Code::Add() {
  return CreateComponent<T>(List);
}
}  // namespace pel
