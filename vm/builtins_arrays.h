// The built-in functions that work on array values: the binary load and store, the model collection,
// and the matrix and vector functions, as plain functions over TDefineArray so the instruction classes
// stay a switch. Arrays obtain their storage on use (allocated or resized there). Any thread, except
// that CollectModels and the driver matrices touch main-thread state.
#pragma once

#include <cstdint>

#include "framework/types.h"

namespace pel {

class TDefineArray;
class TPelComponent;

// Sizes the array to the binary when their byte sizes differ (Size1 := binary size / element width,
// other sizes kept) and copies the binary's bytes in, at most as many as the storage holds.
void LoadArrayFromBinary(TPelBinary* data, TDefineArray* target);
// Makes the binary a copy of the array's storage. The old bytes are reused when the copy fits in them;
// a larger copy goes to a new block and the old one is left alone, because binary blocks may be shared
// with clones of the component that holds them (nothing frees binary blocks).
void StoreArrayToBinary(TPelBinary* data, TDefineArray* source);
// Fills a model array with the active models of a category of the application's registry, in registry
// order, and sets Size1 to how many were written. Does nothing until the model registry installs its
// services (TBuiltinHost::Models); writes never go past the array's storage.
void CollectModels(TDefineArray* target, int32_t category, TPelComponent* application);

// The 16 floats of a dtMat4 array value as a matrix, and back (storage obtained on use).
TMatrix4 ReadMatrix(TDefineArray* m);
void WriteMatrix(TDefineArray* m, const TMatrix4& value);
// New managed array values filled with the given floats.
TDefineArray* NewMatrixValue(const TMatrix4& value);
TDefineArray* NewVectorValue(int dataType, const float* values);

}  // namespace pel
