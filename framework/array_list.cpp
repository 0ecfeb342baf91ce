/*
 * Keeps untyped pointers in one realloc'd block, where Count slots are in use out of Capacity.
 * Adding grows the block in steps, while removing only lowers Count and never shrinks it. Removal
 * and clearing destroy items through DestroyItem, which spares those of a non-owning list.
 */
#include "framework/array_list.h"

#include <cstdlib>
#include <cstring>

#include "framework/fatal.h"

namespace pel {

TPelArrayList::~TPelArrayList() {
  Clear();
  std::free(Items);
}

TPelArrayList* TPelArrayList::CreateNonOwning() {
  auto* list = new TPelArrayList();
  list->NonOwning = 1;
  return list;
}

// Starting from 0 the capacities run 4, 8, 12, 28, 44, 60, 76, 95.
int32_t TPelArrayList::GrownCapacity(int32_t capacity) {
  if (capacity > 64) return capacity + capacity / 4;
  if (capacity > 8) return capacity + 16;
  return capacity + 4;
}

void TPelArrayList::Reserve(int32_t capacity) {
  if (capacity <= Capacity) return;
  void** grown = static_cast<void**>(std::realloc(Items, sizeof(void*) * static_cast<size_t>(capacity)));
  if (!grown) FatalError("Out of memory growing a list");
  // The block may have moved, so pointers from GetPtrToItem taken earlier are no longer valid.
  Items = grown;
  Capacity = capacity;
}

void TPelArrayList::Add(void* item) {
  if (Count == Capacity) Reserve(GrownCapacity(Capacity));
  Items[Count++] = item;
}

// Never destroys the item, even in an owning list: ownership passes to the caller.
void* TPelArrayList::Pop() {
  if (Count == 0) return nullptr;
  return Items[--Count];
}

int32_t TPelArrayList::IndexOf(const void* item) const {
  for (int32_t i = 0; i < Count; ++i) {
    if (Items[i] == item) return i;
  }
  return -1;
}

void TPelArrayList::DestroyItem(void* item) {
  if (!NonOwning) delete static_cast<TPelObject*>(item);
}

void TPelArrayList::RemoveAt(int32_t index) {
  if (index < 0 || index >= Count) return;
  void* item = Items[index];
  std::memmove(Items + index, Items + index + 1, sizeof(void*) * static_cast<size_t>(Count - index - 1));
  // The list is already consistent when the item's destructor runs.
  --Count;
  DestroyItem(item);
}

void TPelArrayList::Remove(void* item) {
  // An absent item gives index -1, which RemoveAt ignores.
  RemoveAt(IndexOf(item));
}

// Constant time, but order is lost: removing index 1 from A B C D leaves A D C.
void TPelArrayList::SwapRemoveAt(int32_t index) {
  if (index < 0 || index >= Count) return;
  void* item = Items[index];
  Items[index] = Items[Count - 1];
  --Count;
  DestroyItem(item);
}

void TPelArrayList::SwapRemove(void* item) {
  SwapRemoveAt(IndexOf(item));
}

void TPelArrayList::Swap(int32_t i, int32_t j) {
  void* t = Items[i];
  Items[i] = Items[j];
  Items[j] = t;
}

void TPelArrayList::Clear() {
  if (NonOwning) {
    Count = 0;
    return;
  }
  // Last to first, so that an item's destructor may still look at the items before it.
  while (Count > 0) {
    void* item = Items[--Count];
    DestroyItem(item);
  }
}

}  // namespace pel
