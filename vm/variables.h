// Variable components that scripts keep their data in: variables, constants, text constants and arrays.
// TDefineArray also serves as the array value of scripts (vectors and matrices) and owns its element
// block, allocated on first use and resized when its shape changes; text elements are heap roots.
// Element access may come from any thread (the allocation on first access is serialised); shape changes
// and destruction follow the owner's thread.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "vm/exec_env.h"

namespace pel {

// The largest element block an array may have; a shape that asks for more is a fatal error.
constexpr int64_t kMaxArrayBytes = INT32_MAX;

class TDefineVariableBase : public TPelComponent {
 public:
  void DeclareProperties(TPelPropertyList* list) override;
  uint8_t DataType = 0;
};

class TDefineVariable : public TDefineVariableBase {
 public:
  static constexpr uint8_t kClassId = 74;
  void DeclareProperties(TPelPropertyList* list) override;
  // A vector or matrix variable always refers to an array of its shape.
  void Loaded() override;
  float FloatValue = 0;
  int32_t IntValue = 0;
  char* StringValue = nullptr;
  TPelComponent* ModelValue = nullptr;
  uint8_t ByteValue = 0;
  void* PointerValue = nullptr;
};

class TDefineConstant : public TDefineVariableBase {
 public:
  static constexpr uint8_t kClassId = 104;
  void DeclareProperties(TPelPropertyList* list) override;
  float FloatValue = 0;
  int32_t IntValue = 0;
  char* StringValue = nullptr;
  uint8_t ByteValue = 0;
};

// Data, not an instruction: scripts read its text through the property-access instructions.
class TExpStringConstant : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 87;
  void DeclareProperties(TPelPropertyList* list) override;
  char* Text = nullptr;
};

class TDefineArray;
TDefineArray* NewArrayValue(int dataType, void* view);

class TDefineArray : public TDefineVariableBase {
 public:
  static constexpr uint8_t kClassId = 105;
  ~TDefineArray() override;
  void DeclareProperties(TPelPropertyList* list) override;
  // A persistent array takes its own copy of the stored bytes, so that it never resizes or outlives
  // memory that belongs to the project data (or to the array it was copied from).
  void Loaded() override;

  // Address of element 0, allocating or resizing the block when the element count changed.
  uint8_t* GetStorage();
  // GetStorage, with the check that the block is current for the shape inlined.
  uint8_t* ReadyStorage() {
    if (std::atomic_ref<int32_t>(AllocatedCount).load(std::memory_order_acquire) == ElementCount()) {
      uint8_t* block =
          std::atomic_ref<uint8_t*>(Persistent ? StoredValues.Data : Storage).load(std::memory_order_acquire);
      if (block) return block;
    }
    return GetStorage();
  }
  int32_t ElementWidth() const { return DataTypeWidth(DataType); }
  // The element count the shape asks for, before it is cut to what an array can hold.
  int64_t ShapeCount() const {
    int64_t count = Size1;
    if (Size2 > 0) count *= Size2;
    if (Size3 > 0) count *= Size3;
    return count;
  }
  int32_t ElementCount() const {
    const int64_t count = ShapeCount();
    // A negative shape holds nothing; one too large for an array stops the run when its storage is sized.
    if (count < 0 || count > INT32_MAX) return 0;
    return static_cast<int32_t>(count);
  }
  // Makes the array a view over memory it does not own: never allocated, resized or freed by the array.
  void SetExternalStorage(void* address);

  uint8_t Dimensions = 0;
  int32_t Size1 = 0;
  int32_t Size2 = 0;
  int32_t Size3 = 0;
  uint8_t Persistent = 0;
  TPelBinary StoredValues{};

  // Run-time state, not properties.
  uint8_t* Storage = nullptr;
  int32_t AllocatedCount = 0;
  uint8_t External = 0;
  uint8_t RootedType = 0;
  int32_t RootedCount = 0;
  uint8_t* RootedStorage = nullptr;

 private:
  friend TDefineArray* NewArrayValue(int dataType, void* view);
  void Reallocate();
  void UnrootElements();
  void AdoptStoredValues();
  size_t StorageBytes = 0;
  uint8_t* OwnedStoredValues = nullptr;
};

// A new managed array value of a vector or matrix type (dtMat4 4 x 4, dtVec2/3/4 of 2/3/4 floats), with
// no owner list and its storage allocated on first use.
// With `view` set, the value is a view of the floats there (SetExternalStorage); otherwise its storage is
// allocated with it.
TDefineArray* NewArrayValue(int dataType, void* view = nullptr);

}  // namespace pel
