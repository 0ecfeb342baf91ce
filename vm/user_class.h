// User classes declared in script libraries: the class description (instance size, managed fields, base
// class, virtual method table), the instances scripts create on the managed heap, and the two
// instructions that create instances and dispatch virtual methods. Instances may be used from any thread;
// they are destroyed only by the heap's collector.
#pragma once

#include <cstdint>

#include "framework/array_list.h"
#include "vm/exec_env.h"

namespace pel {

class TPelLibrary;

class TUserClass : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 101;
  void DeclareProperties(TPelPropertyList* list) override;
  // Code index of the implementation of a method slot, searching the base classes; the class whose
  // library holds it is stored in *owner. -1 when no class in the chain implements the slot.
  int32_t FindMethod(int32_t slot, TUserClass** owner);
  int32_t InstanceSize = 0;
  TPelBinary ManagedFields{};
  TPelComponent* BaseClass = nullptr;
  TPelBinary MethodTable{};
  TPelComponent* DefinedIn = nullptr;
  int32_t InitializerEntry = 0;
};

class TUserClassInstance : public TPelObject {
 public:
  // A zeroed instance whose managed fields are registered as heap roots.
  explicit TUserClassInstance(TUserClass* userClass);
  ~TUserClassInstance() override;
  TUserClassInstance(const TUserClassInstance&) = delete;
  TUserClassInstance& operator=(const TUserClassInstance&) = delete;

  int32_t ManagedCount = 0;
  void** ManagedAddresses = nullptr;
  uint8_t* Data = nullptr;
  TUserClass* UserClass = nullptr;
};

// A new instance of userClass, recorded with the managed heap.
TUserClassInstance* NewClassInstance(TUserClass* userClass);

class TExpNewClassInstance : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 102;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  TPelComponent* UserClass = nullptr;
};

class TExpVirtualFuncCall;
// The code list and entry of the method that `call` reaches on `instance`; a missing instance, a slot no
// class of the chain implements or an entry outside its library's code is a fatal error.
TPelComponentList* FindMethodCode(const TExpVirtualFuncCall* call, const TUserClassInstance* instance,
                                  int32_t* entry);

class TExpVirtualFuncCall : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 103;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;
  int32_t MethodSlot = 0;
};

}  // namespace pel
