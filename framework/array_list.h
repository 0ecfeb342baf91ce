// TPelArrayList: the growable pointer array that most lists of the system are, owning or reference-only.
// TPelObject is the root of every object an owning list or the managed heap may destroy.
// Not locked: a list is used by one thread at a time.
#pragma once

#include <cstdint>

namespace pel {

// Root object class: anything an owning list or the managed heap destroys derives from it.
class TPelObject {
 public:
  virtual ~TPelObject() = default;
};

class TPelArrayList : public TPelObject {
 public:
  TPelArrayList() = default;
  ~TPelArrayList() override;
  TPelArrayList(const TPelArrayList&) = delete;
  TPelArrayList& operator=(const TPelArrayList&) = delete;

  // A list that only refers to its items: removing or clearing never destroys them.
  static TPelArrayList* CreateNonOwning();

  void Add(void* item);
  void Push(void* item) { Add(item); }
  void* Pop();
  void* GetItem(int32_t index) const { return Items[index]; }
  void** GetPtrToItem(int32_t index) { return &Items[index]; }
  void SetItem(int32_t index, void* item) { Items[index] = item; }
  void* Last() const { return Count > 0 ? Items[Count - 1] : nullptr; }
  int32_t IndexOf(const void* item) const;
  void RemoveAt(int32_t index);
  void Remove(void* item);
  void SwapRemoveAt(int32_t index);
  void SwapRemove(void* item);
  void Swap(int32_t i, int32_t j);
  virtual void Clear();
  int32_t GetCount() const { return Count; }
  // Grows the array so that at least `capacity` items fit without another allocation.
  void Reserve(int32_t capacity);

  // Capacity after one growth step from `capacity`: +25% above 64, +16 above 8, else +4.
  static int32_t GrownCapacity(int32_t capacity);

  void** Items = nullptr;
  int32_t Capacity = 0;
  int32_t Count = 0;
  uint8_t NonOwning = 0;

 protected:
  void DestroyItem(void* item);
};

}  // namespace pel
