// Conversions, component and property access, component invocation, arrays, raw memory and texts.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "framework/command.h"
#include "framework/heap.h"
#include "framework/registry.h"
#include "framework/text.h"
#include "vm/code_check.h"
#include "vm/instructions.h"
#include "vm/variables.h"

namespace pel {

// ---- Conversions ----

namespace {
// The array a script passed; anything else is a fatal error, since its memory would be read as one.
TDefineArray* ArrayOperand(const TExpBase* instruction, TPelComponent* value) {
  auto* array = dynamic_cast<TDefineArray*>(value);
  if (!array) NoArrayFault(instruction, value);
  return array;
}
}  // namespace

void NoArrayFault(const TPelComponent* instruction, const TPelComponent* value) {
  ScriptFault(instruction, value ? "uses a " + DescribeComponent(value) + " as an array" : "uses no array");
}

void ArrayIndexesFault(const TPelComponent* instruction, const TDefineArray* array, int64_t depth) {
  const int32_t indexes = array->Dimensions >= 2 ? 3 : array->Dimensions + 1;
  ScriptFault(instruction, "takes " + std::to_string(indexes) + " indexes of a " + DescribeComponent(array) +
                               " from a stack holding " + std::to_string(depth));
}

void ArrayElementFault(const TPelComponent* instruction, const TDefineArray* array, int64_t element) {
  ScriptFault(instruction, "reaches element " + std::to_string(element) + " of a " + DescribeComponent(array) +
                               " of " + std::to_string(array->ElementCount()) + " elements");
}

// 0: pops a float, pushes it truncated (32-bit integer); 1: pops an integer, pushes it as a float;
// 2: pops an array, pushes its storage; 3: pops a binary's address, pushes its data pointer;
// 4 / 5: pops a raw address, pushes a new vec3 / vec4 array viewing the floats there
void TExpConvert::Execute(TExecEnv* env) {
  switch (Conversion) {
    case 0:
      PushInt32(env, static_cast<uint32_t>(TruncateToInt(PopFloat(env))));
      break;
    case 1:
      PushFloat(env, static_cast<float>(PopInt(env)));
      break;
    case 2:
      PushPointer(env, ArrayOperand(this, PopPointer<TPelComponent>(env))->GetStorage());
      break;
    case 3: {
      auto* binary = PopPointer<TPelBinary>(env);
      if (!binary) ScriptFault(this, "reads the bytes of no binary value");
      PushPointer(env, binary->Data);
      break;
    }
    case 4:
    case 5: {
      void* address = PopPointer(env);
      TDefineArray* view = NewArrayValue(Conversion == 4 ? dtVec3 : dtVec4, address);
      PushPointer(env, view);
      break;
    }
    default:
      break;
  }
}

// ---- Component and property access ----

void TExpLoadComponent::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, Target, ptComponentRef);
}
// pushes Target (64 bits)
void TExpLoadComponent::Execute(TExecEnv* env) {
  PushPointer(env, Target);
}

void TExpLoadPropOffset::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, PropNumber, ptInteger);
}

int32_t TExpLoadPropOffset::Resolve(TPelComponent* component) {
  if (!component)
    ScriptFault(this, "reads property number " + std::to_string(PropNumber) + " of no component");
  TPelProperty* property = FindPropertyById(component->Properties(), PropNumber);
  if (!property) {
    ScriptFault(this, "reads property number " + std::to_string(PropNumber) + " of a " +
                          DescribeComponent(component) + ", which has no such property");
  }
  const int32_t offset = static_cast<int32_t>(property->Offset);
  uint64_t state = ResolvedOffset.load(std::memory_order_acquire);
  if (state == 0) {
    const uint64_t resolved = (uint64_t{1} << 32) | static_cast<uint32_t>(offset);
    // The first execution to finish wins; a racing one compares with its offset.
    if (ResolvedOffset.compare_exchange_strong(state, resolved, std::memory_order_acq_rel)) {
      ResolvedClass.store(component->ClassInfo(), std::memory_order_release);
      return offset;
    }
  }
  const int32_t cached = static_cast<int32_t>(static_cast<uint32_t>(state));
  if (cached != offset) {
    ScriptFault(this, "reads property " + std::string(property->Name) + " of a " +
                          DescribeComponent(component) +
                          " where its code met a component of another class, which keeps property number " +
                          std::to_string(PropNumber) + " elsewhere");
  }
  return cached;
}

// pushes the byte offset of property PropNumber (32 bits), taken from the component on top the first time
void TExpLoadPropOffset::Execute(TExecEnv* env) {
  PushInt32(env, static_cast<uint32_t>(OffsetFor(static_cast<TPelComponent*>(env->StackTop[-1].Pointer))));
}

// pops a 32-bit signed integer n, pops an address, pushes the address + n bytes
void TExpAddToPointer::Execute(TExecEnv* env) {
  int32_t n = PopInt(env);
  uint8_t* address = PopPointer<uint8_t>(env);
  PushPointer(env, address + n);
}

void TExpLoadModelDefined::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, DefinitionIndex, ptInteger);
}
// pops a model, pushes item DefinitionIndex of its OwnedItems
void TExpLoadModelDefined::Execute(TExecEnv* env) {
  TPelComponent* model = PopPointer<TPelComponent>(env);
  if (!model) ScriptFault(this, "reads definition " + std::to_string(DefinitionIndex) + " of no model");
  // A model's OwnedItems is the first property of its class (PropNumber 1).
  TPelProperty* property = FindPropertyById(model->Properties(), 1);
  TPelComponentList* items =
      property && property->PropertyType == ptComponentList ? GetList(model, property) : nullptr;
  if (items && (DefinitionIndex < 0 || DefinitionIndex >= items->Count)) {
    ScriptFault(this, "reads definition " + std::to_string(DefinitionIndex) + " of a " +
                          DescribeComponent(model) + " that holds " + std::to_string(items->Count));
  }
  PushPointer(env, items ? items->GetComponent(DefinitionIndex) : nullptr);
}

void TExpInvokeComponent::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, ClassId, ptInteger);
  PEL_PROPERTY(list, ArgumentCount, ptInteger);
  PEL_PROPERTY(list, Instances, ptComponentList)->MakeTransient();
  PEL_PROPERTY(list, PushComponent, ptBoolean);
}

namespace {
std::mutex gInvokeLock;

// Bytes of a value that an invocation assigns to a property of this type.
int InvokeWidth(int propertyType) {
  switch (propertyType) {
    case ptFloat:
    case ptInteger:
      return 4;
    case ptString:
    case ptComponentRef:
      return 8;
    case ptByte:
    case ptBoolean:
      return 1;
    default:
      return PropertyTypeWidth(propertyType) < 8 ? PropertyTypeWidth(propertyType) : 8;
  }
}
}  // namespace

// pops ArgumentCount (property id, 64-bit value) pairs into the instance; pushes it or executes it
void TExpInvokeComponent::Execute(TExecEnv* env) {
  TPelComponent* instance = Instance.load(std::memory_order_acquire);
  if (!instance) {
    std::lock_guard<std::mutex> guard(gInvokeLock);
    instance = Instance.load(std::memory_order_relaxed);
    if (!instance) {
      TPelComponentInfo* info = TPelComponentManager::Instance().InfoForId(ClassId & 255);
      // An unregistered class cannot be created: the arguments are consumed and nothing else happens.
      if (!info || !info->Create) {
        env->StackTop -= 2 * ArgumentCount;
        if (PushComponent) PushPointer(env, nullptr);
        return;
      }
      instance = info->Create(Instances);
      instance->App = GetApplication(this);
      Instance.store(instance, std::memory_order_release);
    }
  }
  TPelPropertyList* props = instance->Properties();
  // Assigning the instance marks its owners changed, up through this instruction's code list; the code
  // itself did not change, so the list keeps its state and its run form is not looked at again.
  TPelComponentList* code = ParentList;
  const uint8_t codeWasChanged =
      code ? std::atomic_ref<uint8_t>(code->Dirty).load(std::memory_order_relaxed) : 0;
  for (int32_t i = 0; i < ArgumentCount; ++i) {
    int32_t propId = PopInt(env);
    uint64_t word = PopInt64(env);
    TPelProperty* property = FindPropertyById(props, propId);
    if (!property) continue;
    TPropValue value{};
    std::memcpy(&value, &word, static_cast<size_t>(InvokeWidth(property->PropertyType)));
    // Lists are owned by the instance and cannot be replaced by a value.
    if (property->PropertyType == ptComponentList || property->PropertyType == ptExpression) continue;
    SetProperty(instance, property, value);
  }
  if (code && !codeWasChanged) std::atomic_ref<uint8_t>(code->Dirty).store(0, std::memory_order_relaxed);
  if (PushComponent) {
    PushPointer(env, instance);
  } else if (TCommand* command = instance->AsCommand()) {
    command->Execute();
  }
}

// ---- Arrays, raw memory and texts ----

void TExpInitArray::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, Dimensions, ptByte);
  PEL_PROPERTY(list, DataType, ptByte);
  PEL_PROPERTY(list, Size1, ptInteger);
  PEL_PROPERTY(list, Size2, ptInteger);
  PEL_PROPERTY(list, Size3, ptInteger);
}
// pushes a new managed array of this shape (64 bits)
void TExpInitArray::Execute(TExecEnv* env) {
  TDefineArray* array = CreateComponent<TDefineArray>(nullptr);
  TrackObject(array);
  array->Dimensions = Dimensions;
  array->DataType = DataType;
  array->Size1 = Size1;
  array->Size2 = Size2;
  array->Size3 = Size3;
  PushPointer(env, array);
}

// pops an array, pops k (then j, then i for more dimensions), pushes the element's address
void TExpArrayGetElement::Execute(TExecEnv* env) {
  TDefineArray* array = ArrayOperand(this, PopPointer<TPelComponent>(env));
  // The checker cannot know the number of indexes of an array that arrives on the stack.
  const int32_t indexes = array->Dimensions >= 2 ? 3 : array->Dimensions + 1;
  if (StackDepth(env) < indexes) ArrayIndexesFault(this, array, StackDepth(env));
  int64_t element = PopInt(env);
  if (array->Dimensions >= 1) {
    int64_t j = PopInt(env);
    if (array->Dimensions >= 2) {
      int64_t i = PopInt(env);
      element += i * array->Size2 * array->Size3 + j * array->Size3;
    } else {
      element += j * array->Size2;
    }
  }
  uint8_t* storage = array->GetStorage();
  if (element < 0 || element >= array->ElementCount()) ArrayElementFault(this, array, element);
  PushPointer(env, storage + element * array->ElementWidth());
}

void TExpGetRawMemElement::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, DataType, ptByte);
}
// pops a base address, pops the element (for a matrix: the column, then the row); pushes its address
void TExpGetRawMemElement::Execute(TExecEnv* env) {
  uint8_t* base = PopPointer<uint8_t>(env);
  int64_t element = 0;
  if (DataType == dtMat4) {
    int64_t column = PopInt(env);
    int64_t row = PopInt(env);
    if (row < 0 || row > 3 || column < 0 || column > 3) {
      ScriptFault(this, "reaches element [" + std::to_string(row) + "][" + std::to_string(column) +
                            "] of a 4 x 4 matrix");
    }
    element = row * 4 + column;
  } else if (DataType == dtVec2 || DataType == dtVec3 || DataType == dtVec4) {
    element = PopInt(env);
    const int64_t size = DataType - dtVec2 + 2;
    if (element < 0 || element >= size) {
      ScriptFault(this,
                  "reaches element " + std::to_string(element) + " of a vector of " + std::to_string(size));
    }
  }
  if (!base) ScriptFault(this, "reaches an element of no vector or matrix");
  PushPointer(env, base + 4 * element);
}

char* ConcatTexts(const char* a, const char* b) {
  size_t la = a ? std::strlen(a) : 0;
  size_t lb = b ? std::strlen(b) : 0;
  char* text = static_cast<char*>(AllocBlock(la + lb + 1));
  if (la) std::memcpy(text, a, la);
  if (lb) std::memcpy(text + la, b, lb);
  text[la + lb] = 0;
  return text;
}

// pops the right text b, pops the left text a, pushes a new managed text a + b
void TExpStringConCat::Execute(TExecEnv* env) {
  const char* b = PopPointer<const char>(env);
  const char* a = PopPointer<const char>(env);
  PushPointer(env, ConcatTexts(a, b));
}

}  // namespace pel
