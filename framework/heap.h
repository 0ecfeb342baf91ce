// The managed heap: garbage-collected memory for script texts, arrays and class instances.
// Only registered roots (addresses of pointer fields, or ranges of them) keep an allocation alive; a
// collection frees every allocation that no root points at. Any thread may allocate (each records its
// allocations in a list of its own, without a shared lock) or (un)register roots (in constant time,
// under the heap's lock), while Collect runs on the main thread once per frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pel {

class TPelObject;

// Allocates a zero-filled block of `size` bytes and records it.
void* AllocBlock(size_t size);
// Records an object to destroy once unreachable.
void TrackObject(TPelObject* object);
// Registers / unregisters the address of a pointer field as a root.
void AddRoot(void* address);
void RemoveRoot(void* address);
// AddRoot / RemoveRoot of each of `count` addresses, in one step.
void AddRoots(void* const* addresses, int32_t count);
void RemoveRoots(void* const* addresses, int32_t count);
// Registers / unregisters `count` consecutive pointer fields starting at `first` as roots, in one step
// whatever the count (an array's element block). A block is registered as one range at a time.
void AddRootRange(void* first, int32_t count);
void RemoveRootRange(void* first);
// Number of recorded allocations.
int32_t LiveCount();
// Frees every allocation no root points at; does nothing when nothing was allocated since the last call.
void Collect();

}  // namespace pel
