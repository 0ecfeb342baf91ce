#include "vm/library.h"

#include <cstdlib>
#include <cstring>

#include "framework/data_error.h"
#include "framework/fatal.h"
#include "framework/heap.h"

namespace pel {

// Largest global block a library may ask for: far above what scripts declare (8 bytes a variable).
constexpr int32_t kMaxGlobalsSize = 64 << 20;

// ---- TPelExpression ----

void TPelExpression::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Expression, ptExpression);
}

void TPelExpression::Execute() {
  RunCode(Expression, nullptr);
}

// ---- TPelLibrary ----

void TPelLibrary::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, Code, ptExpression);
  PEL_PROPERTY(list, Exclusive, ptBoolean);
  PEL_PROPERTY(list, RunsInitCode, ptBoolean);
  PEL_PROPERTY(list, GlobalsSize, ptInteger);
  PEL_PROPERTY(list, ManagedGlobals, ptBinary);
}

void TPelLibrary::UnregisterGlobals() {
  for (int32_t i = 0; i < RootedCount; ++i) RemoveRoot(RootedAddresses[i]);
  std::free(RootedAddresses);
  RootedAddresses = nullptr;
  RootedCount = 0;
}

void TPelLibrary::Loaded() {
  TPelComponent::Loaded();
  if (GlobalsSize <= 0) return;
  if (GlobalsSize > kMaxGlobalsSize) {
    // No compiled project has a global block of this size; committing it would only exhaust memory.
    ReportDamagedValue(this, "GlobalsSize is larger than any global block can be");
    return;
  }
  // Loaded may run again (after a copy into this library): the previous roots go before the block moves.
  UnregisterGlobals();
  // Loads and stores always move an 8-byte cell, also for a 4-byte variable at the end of the block, so
  // the block has one spare cell.
  size_t size = ((static_cast<size_t>(GlobalsSize) + 7) & ~size_t{7}) + 8;
  auto* block = static_cast<uint8_t*>(std::realloc(Globals, size));
  if (!block) FatalError("Out of memory for a library's global variables");
  Globals = block;
  std::memset(Globals, 0, size);
  int32_t count = ManagedGlobals.Data ? ManagedGlobals.Size / 4 : 0;
  if (count <= 0) return;
  RootedAddresses = static_cast<void**>(std::calloc(static_cast<size_t>(count), sizeof(void*)));
  if (!RootedAddresses) FatalError("Out of memory for a library's global variables");
  for (int32_t i = 0; i < count; ++i) {
    uint32_t offset;
    std::memcpy(&offset, ManagedGlobals.Data + 4 * i, 4);
    // A root outside the block (damaged data) would make the collector read foreign memory.
    if (uint64_t{offset} + 8 > size) continue;
    void* address = Globals + offset;
    AddRoot(address);
    RootedAddresses[RootedCount++] = address;
  }
}

void TPelLibrary::Update() {
  TPelComponent::Update();
  if (!RunsInitCode || Initialized.load(std::memory_order_acquire)) return;
  // Set first: initialisation code that updates its own owner list must not start itself again.
  if (Initialized.exchange(1, std::memory_order_acq_rel)) return;
  RunCode(Code, nullptr);
}

TPelLibrary::~TPelLibrary() {
  UnregisterGlobals();
  std::free(Globals);
  Globals = nullptr;
  delete Lock.load();
}

void TPelLibrary::EnterLibraryLock() {
  std::recursive_mutex* lock = Lock.load(std::memory_order_acquire);
  if (!lock) {
    auto* created = new std::recursive_mutex();
    if (Lock.compare_exchange_strong(lock, created, std::memory_order_acq_rel)) {
      lock = created;
    } else {
      delete created;  // another thread created it first; `lock` now holds that one
    }
  }
  lock->lock();
}

void TPelLibrary::LeaveLibraryLock() {
  std::recursive_mutex* lock = Lock.load(std::memory_order_acquire);
  if (lock) lock->unlock();
}

}  // namespace pel
