/*
 * Implements script classes: their method lookup, their instances, and the instructions that
 * create an instance and call a virtual method. A class holds its method entries and managed-field
 * offsets as tables of 32-bit integers, and an instance is a zeroed data block whose managed
 * fields are registered as roots for as long as it lives. Both instructions enter script code by
 * pushing a return position and moving CodePos into the library that defines the class.
 */
#include "vm/user_class.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/fatal.h"
#include "framework/heap.h"
#include "vm/code_check.h"
#include "vm/library.h"

namespace pel {

namespace {
// Does no bounds check, so callers must test the index against Size first. Index 3 reads bytes 12
// to 15; memcpy makes the table's alignment irrelevant.
int32_t ReadEntry(const TPelBinary& table, int32_t index) {
  int32_t value;
  std::memcpy(&value, table.Data + 4 * static_cast<int64_t>(index), 4);
  return value;
}
}  // namespace

void TUserClass::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, InstanceSize, ptInteger);
  PEL_PROPERTY(list, ManagedFields, ptBinary);
  PEL_PROPERTY(list, BaseClass, ptComponentRef);
  PEL_PROPERTY(list, MethodTable, ptBinary);
  PEL_PROPERTY(list, DefinedIn, ptComponentRef);
  PEL_PROPERTY(list, InitializerEntry, ptInteger);
}

// The most derived implementation wins, because the search starts at this class and moves to the
// base only when the slot is missing or holds -1. The owner is returned too, since an entry index
// only has meaning within the code of the library that defines that class.
int32_t TUserClass::FindMethod(int32_t slot, TUserClass** owner) {
  // The chain is bounded so that a class that names itself as its base cannot loop forever.
  TUserClass* c = this;
  for (int depth = 0; c && depth < 1024; ++depth) {
    // The whole entry must lie inside the table: slot 2 needs at least 12 bytes.
    if (slot >= 0 && c->MethodTable.Data && (int64_t{slot} + 1) * 4 <= c->MethodTable.Size) {
      int32_t entry = ReadEntry(c->MethodTable, slot);
      if (entry != -1) {
        *owner = c;
        return entry;
      }
    }
    c = static_cast<TUserClass*>(c->BaseClass);
  }
  *owner = nullptr;
  return -1;
}

// ---- TUserClassInstance ----

TUserClassInstance::TUserClassInstance(TUserClass* userClass) : UserClass(userClass) {
  size_t size = userClass->InstanceSize > 0 ? static_cast<size_t>(userClass->InstanceSize) : 0;
  // At least one byte is requested, so a null result means out of memory even for a class without
  // data.
  Data = static_cast<uint8_t*>(std::calloc(1, size ? size : 1));
  if (!Data) FatalError("Out of memory for a class instance");
  int32_t count = userClass->ManagedFields.Data ? userClass->ManagedFields.Size / 4 : 0;
  if (count <= 0) return;
  ManagedAddresses = static_cast<void**>(std::calloc(static_cast<size_t>(count), sizeof(void*)));
  if (!ManagedAddresses) FatalError("Out of memory for a class instance");
  for (int32_t i = 0; i < count; ++i) {
    // The field takes 8 bytes: with a size of 16, offset 8 is accepted and offset 12 is skipped.
    int32_t offset = ReadEntry(userClass->ManagedFields, i);
    // A field outside the data block (damaged data) would let the collector read foreign memory.
    if (offset < 0 || static_cast<size_t>(offset) + 8 > size) continue;
    ManagedAddresses[ManagedCount++] = Data + offset;
  }
  // The roots are the addresses of the fields, not their values, so later stores into the fields
  // need no new registration.
  AddRoots(ManagedAddresses, ManagedCount);
}

TUserClassInstance::~TUserClassInstance() {
  // Must come before the frees, because the registered addresses point into Data.
  RemoveRoots(ManagedAddresses, ManagedCount);
  std::free(ManagedAddresses);
  std::free(Data);
}

// ---- Instructions ----

void TExpNewClassInstance::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, UserClass, ptComponentRef);
}

TUserClassInstance* NewClassInstance(TUserClass* userClass) {
  auto* instance = new TUserClassInstance(userClass);
  TrackObject(instance);
  return instance;
}

// pushes a new instance; with an initialiser, pushes it again and the return position and calls it
void TExpNewClassInstance::Execute(TExecEnv* env) {
  auto* userClass = static_cast<TUserClass*>(UserClass);
  TUserClassInstance* instance = NewClassInstance(userClass);
  PushPointer(env, instance);
  // An entry of -1 means no initialiser, leaving just the new instance on the stack.
  if (userClass->InitializerEntry == -1) return;
  auto* library = static_cast<TPelLibrary*>(userClass->DefinedIn);
  if (StackDepth(env) + 2 > kStackSlots) ScriptStackOverflow(this);
  PushPointer(env, instance);
  PushPointer(env, env->CodePos);
  // CodePos is left one item before the entry: entry 5 gives Items + 4.
  env->CodePos = reinterpret_cast<TPelComponent**>(library->Code->Items) + userClass->InitializerEntry - 1;
}

void TExpVirtualFuncCall::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, MethodSlot, ptInteger);
}

// pops an instance, pushes the return position and calls the implementation of MethodSlot
TPelComponentList* FindMethodCode(const TExpVirtualFuncCall* call, const TUserClassInstance* instance,
                                  int32_t* entryOut) {
  // The code below relies on ScriptFault not returning, as it goes on to dereference the instance.
  if (!instance) ScriptFault(call, "calls method " + std::to_string(call->MethodSlot) + " of no instance");
  TUserClass* owner = nullptr;
  const int32_t entry = instance->UserClass->FindMethod(call->MethodSlot, &owner);
  if (entry < 0) {
    ScriptFault(call, "calls method " + std::to_string(call->MethodSlot) +
                          ", which no class in the chain of " + DescribeComponent(instance->UserClass) +
                          " implements");
  }
  auto* library = dynamic_cast<TPelLibrary*>(owner->DefinedIn);
  if (!library || !library->Code || entry >= library->Code->Count) {
    ScriptFault(call, "calls method " + std::to_string(call->MethodSlot) + " at entry " +
                          std::to_string(entry) + ", outside the code of the library of " +
                          DescribeComponent(owner));
  }
  *entryOut = entry;
  return library->Code;
}

void TExpVirtualFuncCall::Execute(TExecEnv* env) {
  // Tested before the pop, so one slot must be free although the pop and the push balance out.
  if (StackDepth(env) + 1 > kStackSlots) ScriptStackOverflow(this);
  TUserClassInstance* instance = PopPointer<TUserClassInstance>(env);
  int32_t entry = 0;
  TPelComponentList* code = FindMethodCode(this, instance, &entry);
  PushPointer(env, env->CodePos);
  env->CodePos = reinterpret_cast<TPelComponent**>(code->Items) + entry - 1;
}

}  // namespace pel
