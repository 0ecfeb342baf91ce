// The managed heap: garbage-collected memory for script texts, arrays and class instances.
// Only registered roots (addresses of pointer fields) keep an allocation alive; a collection frees every
// allocation that no root points at. One lock guards the lists; any thread may allocate or (un)register
// roots, while Collect runs on the main thread once per frame.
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
// Number of recorded allocations.
int32_t LiveCount();
// Frees every allocation no root points at; does nothing when nothing was allocated since the last call.
void Collect();

}  // namespace pel
