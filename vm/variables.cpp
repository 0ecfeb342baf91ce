#include "vm/variables.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "framework/fatal.h"
#include "framework/heap.h"
#include "framework/registry.h"
#include "vm/code_check.h"

namespace pel {

int DataTypeWidth(int dataType) {
  switch (dataType) {
    case dtFloat:
    case dtInt:
    case dtOpaque32:
      return 4;
    case dtString:
    case dtModel:
    case dtOpaquePointer9:
    case dtVoid:
    case dtOpaquePointer12:
    case dtOpaquePointer13:
    case dtManaged:
      return 8;
    case dtByte:
      return 1;
    case dtMat4:
      return 64;
    case dtVec2:
      return 8;
    case dtVec3:
      return 12;
    case dtVec4:
      return 16;
    default:
      return 4;
  }
}

void TDefineVariableBase::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, DataType, ptByte);
}

// ---- TDefineVariable, TDefineConstant, TExpStringConstant ----

void TDefineVariable::DeclareProperties(TPelPropertyList* list) {
  TDefineVariableBase::DeclareProperties(list);
  PEL_PROPERTY(list, FloatValue, ptFloat)->MakeTransient();
  PEL_PROPERTY(list, IntValue, ptInteger)->MakeTransient();
  PEL_PROPERTY(list, StringValue, ptString)->MakeTransient()->MakeHeapRoot();
  PEL_PROPERTY(list, ModelValue, ptComponentRef)->MakeTransient();
  PEL_PROPERTY(list, ByteValue, ptByte)->MakeTransient();
  PEL_PROPERTY(list, PointerValue, ptPointer)->MakeTransient()->MakeHeapRoot();
}

void TDefineVariable::Loaded() {
  TDefineVariableBase::Loaded();
  bool vectorType = DataType == dtMat4 || DataType == dtVec2 || DataType == dtVec3 || DataType == dtVec4;
  if (vectorType && !PointerValue) PointerValue = NewArrayValue(DataType);
}

void TDefineConstant::DeclareProperties(TPelPropertyList* list) {
  TDefineVariableBase::DeclareProperties(list);
  PEL_PROPERTY(list, FloatValue, ptFloat);
  PEL_PROPERTY(list, IntValue, ptInteger);
  PEL_PROPERTY(list, StringValue, ptString);
  PEL_PROPERTY(list, ByteValue, ptByte);
}

void TExpStringConstant::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, Text, ptString);
}

// ---- TDefineArray ----

void TDefineArray::DeclareProperties(TPelPropertyList* list) {
  TDefineVariableBase::DeclareProperties(list);
  PEL_PROPERTY(list, Dimensions, ptByte);
  PEL_PROPERTY(list, Size1, ptInteger);
  PEL_PROPERTY(list, Size2, ptInteger);
  PEL_PROPERTY(list, Size3, ptInteger);
  PEL_PROPERTY(list, Persistent, ptBoolean);
  PEL_PROPERTY(list, StoredValues, ptBinary);
}

namespace {
// Serialises the (re)allocation of array blocks. Producers run one code list on every worker at once, so
// the first access to an array (or its first access after a shape change) may come from several threads
// together; they must agree on one block instead of each allocating, adopting or freeing their own.
std::mutex gStorageLock;

template <class T>
T LoadAcquire(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}
template <class T>
void StoreRelease(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_release);
}
}  // namespace

uint8_t* TDefineArray::GetStorage() {
  // Without the lock: the block published by the last reallocation, while the shape is unchanged. The
  // block is published before its count, so a count that matches always comes with its block.
  if (LoadAcquire(AllocatedCount) == ElementCount()) {
    uint8_t* block = LoadAcquire(Persistent ? StoredValues.Data : Storage);
    if (block) return block;
  }
  std::lock_guard<std::mutex> guard(gStorageLock);
  if (ElementCount() != AllocatedCount) Reallocate();
  if (Persistent) {
    if (!StoredValues.Data) Reallocate();
    return StoredValues.Data;
  }
  if (!Storage) Reallocate();
  return Storage;
}

void TDefineArray::SetExternalStorage(void* address) {
  StoreRelease(Storage, static_cast<uint8_t*>(address));
  External = 1;
  StoreRelease(AllocatedCount, ElementCount());
}

void TDefineArray::UnrootElements() {
  if (IsManagedDataType(RootedType) && RootedStorage) {
    RemoveRootRange(RootedStorage);
  }
  RootedType = 0;
  RootedCount = 0;
  RootedStorage = nullptr;
}

void TDefineArray::AdoptStoredValues() {
  if (!StoredValues.Data || StoredValues.Data == OwnedStoredValues) return;
  size_t size = StoredValues.Size > 0 ? static_cast<size_t>(StoredValues.Size) : 0;
  auto* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!copy) FatalError("Out of memory for an array");
  if (size) std::memcpy(copy, StoredValues.Data, size);
  std::free(OwnedStoredValues);
  OwnedStoredValues = copy;
  StoreRelease(StoredValues.Data, copy);
}

void TDefineArray::Loaded() {
  TDefineVariableBase::Loaded();
  if (Persistent) AdoptStoredValues();
}

void TDefineArray::Reallocate() {
  const int64_t shape = ShapeCount();
  if (shape > 0 && shape * ElementWidth() > kMaxArrayBytes) {
    FatalError(("Script array " + DescribeComponent(this) + " has a shape of " + std::to_string(Size1) +
                " x " + std::to_string(Size2) + " x " + std::to_string(Size3) + " elements of " +
                std::to_string(ElementWidth()) + " bytes, more than the " + std::to_string(kMaxArrayBytes) +
                " bytes an array can hold")
                   .c_str());
  }
  UnrootElements();
  const int32_t count = ElementCount();
  if (External) {
    StoreRelease(AllocatedCount, count);
    return;
  }
  if (Persistent) AdoptStoredValues();
  const size_t width = static_cast<size_t>(ElementWidth());
  const size_t size = width * static_cast<size_t>(count);
  uint8_t* block = Persistent ? OwnedStoredValues : Storage;
  const size_t oldSize = !block       ? 0
                         : Persistent ? static_cast<size_t>(StoredValues.Size > 0 ? StoredValues.Size : 0)
                                      : StorageBytes;
  // One spare byte keeps an empty array's storage non-null, so that it is not reallocated on every access.
  auto* grown = static_cast<uint8_t*>(std::realloc(block, size ? size : 1));
  if (!grown) FatalError("Out of memory for an array");
  const size_t kept = oldSize < size ? oldSize : size;
  // New elements start as zero for every element type: null texts, no stale numbers.
  if (size > kept) std::memset(grown + kept, 0, size - kept);
  if (Persistent) {
    OwnedStoredValues = grown;
    StoredValues.Size = static_cast<int32_t>(size);
    StoreRelease(StoredValues.Data, grown);
  } else {
    StorageBytes = size;
    StoreRelease(Storage, grown);
  }
  RootedStorage = grown;
  RootedCount = count;
  RootedType = DataType;
  if (IsManagedDataType(DataType)) {
    AddRootRange(grown, count);
  }
  // Last: a thread that sees the new count finds the new block.
  StoreRelease(AllocatedCount, count);
}

TDefineArray::~TDefineArray() {
  UnrootElements();
  if (!External) std::free(Storage);
  Storage = nullptr;
  if (StoredValues.Data == OwnedStoredValues) StoredValues = TPelBinary{};
  std::free(OwnedStoredValues);
  OwnedStoredValues = nullptr;
}

TDefineArray* NewArrayValue(int dataType, void* view) {
  TDefineArray* array = CreateComponent<TDefineArray>(nullptr);
  array->DataType = dtFloat;
  if (dataType == dtMat4) {
    array->Dimensions = 1;
    array->Size1 = 4;
    array->Size2 = 4;
  } else {
    array->Dimensions = 0;
    array->Size1 = dataType == dtVec2 ? 2 : dataType == dtVec3 ? 3 : 4;
  }
  // Sized now, while no other thread can see the array, so that no access takes the storage lock.
  if (view) {
    array->SetExternalStorage(view);
  } else {
    array->Reallocate();
  }
  TrackObject(array);
  return array;
}

}  // namespace pel
