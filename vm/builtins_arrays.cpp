#include "vm/builtins_arrays.h"

#include <cstdlib>
#include <cstring>

#include "framework/array_list.h"
#include "render/math.h"
#include "vm/builtins.h"
#include "vm/builtins_host.h"
#include "vm/variables.h"

namespace pel {

namespace {

// Bytes of an array's elements; 0 for a shape with no elements (or a negative one).
int64_t StorageBytes(const TDefineArray* array) {
  int64_t bytes = static_cast<int64_t>(array->ElementWidth()) * array->ElementCount();
  return bytes > 0 ? bytes : 0;
}

int VectorLength(int dataType) {
  switch (dataType) {
    case dtVec2:
      return 2;
    case dtVec3:
      return 3;
    case dtVec4:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

void LoadArrayFromBinary(TPelBinary* data, TDefineArray* target) {
  const int64_t size = data->Size > 0 ? data->Size : 0;
  if (StorageBytes(target) != size) target->Size1 = static_cast<int32_t>(size / target->ElementWidth());
  uint8_t* storage = target->GetStorage();
  int64_t n = StorageBytes(target);
  if (n > size) n = size;
  if (n > 0 && storage && data->Data) std::memcpy(storage, data->Data, static_cast<size_t>(n));
}

void StoreArrayToBinary(TPelBinary* data, TDefineArray* source) {
  uint8_t* storage = source->GetStorage();
  const int64_t n = StorageBytes(source);
  if (n > data->Size || !data->Data) {
    if (n > 0) {
      auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
      if (!block) return;  // out of memory: the binary keeps its old bytes
      data->Data = block;
    }
  }
  if (n > 0 && storage) std::memcpy(data->Data, storage, static_cast<size_t>(n));
  data->Size = static_cast<int32_t>(n);
}

void CollectModels(TDefineArray* target, int32_t category, TPelComponent* application) {
  const TModelServices& hooks = ModelServices();
  if (!hooks.CategoryList) return;
  TPelArrayList* models = hooks.CategoryList(application, category);
  const int32_t count = models ? models->Count : 0;
  target->Size1 = count;
  uint8_t* storage = target->GetStorage();
  const int64_t capacity = StorageBytes(target);
  int32_t written = 0;
  for (int32_t i = 0; i < count; ++i) {
    auto* model = static_cast<TPelComponent*>(models->GetItem(i));
    if (hooks.IsActive && !hooks.IsActive(model)) continue;
    // A mistyped array (elements narrower than a reference) is filled only as far as its block reaches.
    if (static_cast<int64_t>(written + 1) * static_cast<int64_t>(sizeof model) > capacity) break;
    std::memcpy(storage + static_cast<size_t>(written) * sizeof model, &model, sizeof model);
    ++written;
  }
  target->Size1 = written;
}

TMatrix4 ReadMatrix(TDefineArray* m) {
  TMatrix4 value;
  std::memcpy(value.m, m->GetStorage(), sizeof value.m);
  return value;
}

void WriteMatrix(TDefineArray* m, const TMatrix4& value) {
  std::memcpy(m->GetStorage(), value.m, sizeof value.m);
}

TDefineArray* NewMatrixValue(const TMatrix4& value) {
  TDefineArray* result = NewArrayValue(dtMat4);
  WriteMatrix(result, value);
  return result;
}

TDefineArray* NewVectorValue(int dataType, const float* values) {
  TDefineArray* result = NewArrayValue(dataType);
  std::memcpy(result->GetStorage(), values, sizeof(float) * static_cast<size_t>(VectorLength(dataType)));
  return result;
}

// ---- Instructions ----

void TExpMat4FuncCall::Execute(TExecEnv* env) {
  // Pops the function's arguments (last first); pushes the new matrix or vector, if it returns one.
  switch (FunctionKind) {
    case kFnMultiplyMatrices: {
      TDefineArray* b = PopPointer<TDefineArray>(env);
      TDefineArray* a = PopPointer<TDefineArray>(env);
      // Element 4i + j of the result is the sum over k of b[4i + k] * a[4k + j].
      PushPointer(env, NewMatrixValue(MultiplyMatrix(ReadMatrix(b), ReadMatrix(a))));
      break;
    }
    case kFnTransformPoint3: {
      TDefineArray* v = PopPointer<TDefineArray>(env);
      TDefineArray* m = PopPointer<TDefineArray>(env);
      TVector3 point;
      std::memcpy(&point, v->GetStorage(), sizeof point);
      TVector3 result = TransformPoint(point, ReadMatrix(m));
      PushPointer(env, NewVectorValue(dtVec3, &result.x));
      break;
    }
    case kFnReadDriverMatrix: {
      TDefineArray* m = PopPointer<TDefineArray>(env);
      int32_t which = PopInt(env);
      TMatrix4 value;
      if (ReadDriverMatrix(which, value)) WriteMatrix(m, value);
      break;
    }
    case kFnWriteDriverMatrix: {
      TDefineArray* m = PopPointer<TDefineArray>(env);
      int32_t which = PopInt(env);
      WriteDriverMatrix(which, ReadMatrix(m));
      break;
    }
    case kFnMakeVec2:
    case kFnMakeVec3:
    case kFnMakeVec4: {
      const int length = FunctionKind - kFnMakeVec2 + 2;
      float values[4];
      for (int i = length - 1; i >= 0; --i) values[i] = PopFloat(env);
      PushPointer(env, NewVectorValue(dtVec2 + length - 2, values));
      break;
    }
    default:
      break;
  }
}

void TExpArrayUtil::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, Operation, ptByte);
  PEL_PROPERTY(list, DataType, ptByte);
}

void TExpArrayUtil::Execute(TExecEnv* env) {
  // Operations 0 and 2 pop two references and push nothing; 1 pops an address and pushes a new array.
  switch (Operation) {
    case 0: {
      // Pops the source array, pops a destination address; copies the array's storage there.
      TDefineArray* source = PopPointer<TDefineArray>(env);
      void* destination = PopPointer(env);
      const uint8_t* storage = source->GetStorage();
      const int64_t n = StorageBytes(source);
      if (n > 0 && storage) std::memcpy(destination, storage, static_cast<size_t>(n));
      break;
    }
    case 1: {
      // Pops a source address; pushes a new array of DataType filled from it.
      const void* source = PopPointer(env);
      if (DataType != dtMat4 && VectorLength(DataType) == 0) {
        PushPointer(env, nullptr);  // only vector and matrix values exist as array values
        break;
      }
      TDefineArray* result = NewArrayValue(DataType);
      std::memcpy(result->GetStorage(), source, static_cast<size_t>(StorageBytes(result)));
      PushPointer(env, result);
      break;
    }
    case 2: {
      // Pops the destination array, pops the source array; copies the destination's size in bytes.
      TDefineArray* destination = PopPointer<TDefineArray>(env);
      TDefineArray* source = PopPointer<TDefineArray>(env);
      uint8_t* to = destination->GetStorage();
      const uint8_t* from = source->GetStorage();
      // Both sizes are known here, so a smaller source is not read past its end.
      int64_t n = StorageBytes(destination);
      if (n > StorageBytes(source)) n = StorageBytes(source);
      if (n > 0 && to && from && to != from) std::memmove(to, from, static_cast<size_t>(n));
      break;
    }
    default:
      break;
  }
}

}  // namespace pel
