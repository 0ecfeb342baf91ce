/*
 * Appends script instructions to a component list: Add creates one, the method fills in its
 * operands, and the returned builder lets calls chain in execution order. Branches store distances
 * instead of indexes, so a forward jump is appended first and patched once its target is known.
 * Longer sequences such as PropertyValue are composed from the short methods. Operands are stored
 * as given; CheckCodeList judges stack depths on the finished list.
 */
#include "vm/code_builder.h"

#include <cstring>
#include <memory>
#include <vector>

#include "vm/builtins.h"
#include "vm/library.h"
#include "vm/user_class.h"

namespace pel {

// The cast is unchecked, so jumpIndex must name a TExpJump. A jump at 3 that must continue at 7
// gets offset 3, because counting starts after the jump itself.
Code& Code::Patch(int32_t jumpIndex, int32_t to) {
  static_cast<TExpJump*>(List->GetComponent(jumpIndex))->Offset = Distance(jumpIndex, to);
  return *this;
}

Code& Code::ConstF(float value) {
  Add<TExpConstantFloat>()->Value = value;
  return *this;
}
Code& Code::ConstI(int32_t value) {
  Add<TExpConstantInt>()->Value = value;
  return *this;
}
Code& Code::OpF(uint8_t op) {
  Add<TExpOpBinaryFloat>()->Operator = op;
  return *this;
}
Code& Code::OpI(uint8_t op) {
  Add<TExpOpBinaryInt>()->Operator = op;
  return *this;
}
// Offset 0 continues at the next instruction and -1 at the jump itself. Conditions other than
// jcAlways take two values off the stack.
Code& Code::Jump(uint8_t condition, int32_t offset, uint8_t operandType) {
  auto* j = Add<TExpJump>();
  j->Condition = condition;
  j->Offset = offset;
  j->OperandType = operandType;
  return *this;
}
// Offsets run upwards from minValue: with 5 to 7, the second entry serves 6. Distances count from
// the switch, as for a jump.
Code& Code::Switch(int32_t minValue, int32_t maxValue, int32_t defaultOffset,
                   std::initializer_list<int32_t> offsets) {
  auto* s = Add<TExpSwitchTable>();
  s->MinValue = minValue;
  s->MaxValue = maxValue;
  s->DefaultOffset = defaultOffset;
  // The table belongs to the project data in a real project; built tables live as long as the process.
  static std::vector<std::unique_ptr<uint8_t[]>> tables;
  tables.push_back(std::make_unique<uint8_t[]>(offsets.size() * 4 + 1));
  s->Offsets.Size = static_cast<int32_t>(offsets.size() * 4);
  // Growing the vector moves only the owning pointers, so addresses held by earlier switches stay
  // valid.
  s->Offsets.Data = tables.back().get();
  int32_t i = 0;
  for (int32_t offset : offsets) std::memcpy(s->Offsets.Data + 4 * i++, &offset, 4);
  return *this;
}
// Also pushes the saved frame pointer, so Frame(2) deepens the stack by three.
Code& Code::Frame(int32_t localCount) {
  Add<TExpStackFrame>()->LocalCount = localCount;
  return *this;
}
// Slot 0 lies just above the saved frame pointer. In a frame built at function entry, -1 is that
// pointer, -2 the return position, and arguments begin at -3.
Code& Code::Load(int32_t slot) {
  auto* a = Add<TExpAccessLocal>();
  a->Mode = amLoad;
  a->SlotIndex = slot;
  return *this;
}
Code& Code::Store(int32_t slot) {
  auto* a = Add<TExpAccessLocal>();
  a->Mode = amStore;
  a->SlotIndex = slot;
  return *this;
}
Code& Code::LocalAddress(int32_t slot) {
  auto* a = Add<TExpAccessLocal>();
  a->Mode = amAddress;
  a->SlotIndex = slot;
  return *this;
}
Code& Code::Global(uint8_t mode, int32_t byteOffset, TPelLibrary* library) {
  auto* g = Add<TExpAccessGlobal>();
  g->Mode = mode;
  g->ByteOffset = byteOffset;
  g->Library = library;
  return *this;
}
Code& Code::Call(TPelLibrary* library, int32_t entryIndex) {
  auto* c = Add<TExpUserFuncCall>();
  c->Library = library;
  c->EntryIndex = entryIndex;
  return *this;
}
// Returns of one library function must agree on argumentCount, since the checker takes a call's
// stack effect from the first return it finds.
Code& Code::Return(bool dropFrame, bool returnsValue, int32_t argumentCount, TPelLibrary* library) {
  auto* r = Add<TExpReturn>();
  r->DropFrame = dropFrame ? 255 : 0;
  r->ReturnsValue = returnsValue ? 255 : 0;
  r->ArgumentCount = argumentCount;
  r->Library = library;
  return *this;
}
Code& Code::Misc(uint8_t operation) {
  Add<TExpMisc>()->Operation = operation;
  return *this;
}
Code& Code::Convert(uint8_t conversion) {
  Add<TExpConvert>()->Conversion = conversion;
  return *this;
}
Code& Code::Assign4() {
  Add<TExpAssign4>();
  return *this;
}
Code& Code::Assign1() {
  Add<TExpAssign1>();
  return *this;
}
Code& Code::AssignPointer() {
  Add<TExpAssignPointer>();
  return *this;
}
Code& Code::LoadComponent(TPelComponent* target) {
  Add<TExpLoadComponent>()->Target = target;
  return *this;
}
Code& Code::PropOffset(int32_t propNumber) {
  Add<TExpLoadPropOffset>()->PropNumber = propNumber;
  return *this;
}
Code& Code::AddToPointer() {
  Add<TExpAddToPointer>();
  return *this;
}
// PropOffset turns one stack value into two and AddToPointer folds them into one. The checker
// validates propNumber only when the component load comes directly before it.
Code& Code::PropertyAddress(TPelComponent* component, int32_t propNumber) {
  return LoadComponent(component).PropOffset(propNumber).AddToPointer();
}
Code& Code::PropertyValue(TPelComponent* component, int32_t propNumber) {
  return PropertyAddress(component, propNumber).Misc(moLoad32);
}
Code& Code::LoadModelDefined(int32_t index) {
  Add<TExpLoadModelDefined>()->DefinitionIndex = index;
  return *this;
}
// Each assigned property takes two stack slots, so three arguments remove six.
Code& Code::Invoke(int32_t classId, int32_t argumentCount, bool pushComponent) {
  auto* i = Add<TExpInvokeComponent>();
  i->ClassId = classId;
  i->ArgumentCount = argumentCount;
  i->PushComponent = pushComponent ? 255 : 0;
  return *this;
}
Code& Code::InitArray(uint8_t dimensions, uint8_t dataType, int32_t size1, int32_t size2, int32_t size3) {
  auto* a = Add<TExpInitArray>();
  a->Dimensions = dimensions;
  a->DataType = dataType;
  a->Size1 = size1;
  a->Size2 = size2;
  a->Size3 = size3;
  return *this;
}
// The checker knows the index count only if the preceding instruction loads the TDefineArray;
// otherwise the depth is unknown from here on.
Code& Code::ArrayElement() {
  Add<TExpArrayGetElement>();
  return *this;
}
Code& Code::RawElement(uint8_t dataType) {
  Add<TExpGetRawMemElement>()->DataType = dataType;
  return *this;
}
// The range tests rely on the order of the kFn values, so a kind inserted inside a range changes
// its call class.
Code& Code::Builtin(uint8_t kind) {
  const bool pointer = kind >= kFnIntToText && kind <= kFnSpawnCopy;
  const bool matrix = kind >= kFnMultiplyMatrices && kind <= kFnMakeVec4;
  TExpFuncCallBase* call = pointer  ? static_cast<TExpFuncCallBase*>(Add<TExpPointerFuncCall>())
                           : matrix ? static_cast<TExpFuncCallBase*>(Add<TExpMat4FuncCall>())
                                    : Add<TExpFuncCall>();
  call->FunctionKind = kind;
  return *this;
}
// Stack depth goes 1, 1, 1, 2, 1: the instance is replaced twice, then the offset is pushed and
// added.
Code& Code::FieldAddress(int32_t slot, int32_t offset) {
  return Load(slot).Misc(moInstanceData).Misc(moLoad64).ConstI(offset).AddToPointer();
}
Code& Code::FieldValue(int32_t slot, int32_t offset) {
  return FieldAddress(slot, offset).Misc(moLoad32);
}
Code& Code::Concat() {
  Add<TExpStringConCat>();
  return *this;
}
Code& Code::NewInstance(TUserClass* userClass) {
  Add<TExpNewClassInstance>()->UserClass = userClass;
  return *this;
}
// Takes the instance from the stack top; the arguments removed depend on the method found at run
// time.
Code& Code::VirtualCall(int32_t slot) {
  Add<TExpVirtualFuncCall>()->MethodSlot = slot;
  return *this;
}

}  // namespace pel
