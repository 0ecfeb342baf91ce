// The class registry: a direct table of class identifiers, each naming a component class, its factory and
// its lazily built property list. Identifiers 0..125 are the project format's (framework/class_names.h
// gives their names); 126..255 never occur in shipped projects and are left to tests. Filled by the
// subsystems' registration during start-up, before a project is read; read-only afterwards. Main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "framework/class_names.h"
#include "framework/component.h"

namespace pel {

constexpr int kClassIdCount = 126;
// Identifiers from here up are no class of the format: test classes register there, so that they never
// take the place of a shipped class.
constexpr int kTestClassIdFirst = kClassIdCount;
constexpr int kClassSlotCount = 256;

struct TPelComponentInfo {
  TPelPropertyList* Properties = nullptr;
  uint8_t ClassId = 0;
  bool Registered = false;
  const char* ClassName = "";
  // The class's virtual constructor: a zero-filled instance with defaults and lists, appended to parentList.
  TPelComponent* (*Create)(TPelComponentList* parentList) = nullptr;
  const std::type_info* ComponentClass = nullptr;
};

// The registry entry of class T; exists whether or not T is registered under an identifier.
template <class T>
TPelComponentInfo* ClassInfoOf(const char* className);

// Creates a T through its class's factory (T need not be registered under an identifier).
template <class T>
T* CreateComponent(TPelComponentList* parentList = nullptr);

class TPelComponentManager {
 public:
  static TPelComponentManager& Instance();
  // Registers the entry under classId; a refused registration is a fatal error with RegisterError's text.
  void Register(TPelComponentInfo* info, uint8_t classId);
  // Why the entry may not take classId, or an empty text when it may: an identifier held by another class,
  // or a format identifier whose format name differs from the class's. Registering the same entry again
  // under the same identifier is allowed.
  std::string RegisterError(const TPelComponentInfo* info, uint8_t classId) const;
  TPelComponentInfo* InfoForId(int classId) const {
    return classId >= 0 && classId < kClassSlotCount ? ClassTable[classId] : nullptr;
  }
  // The entry registered for exactly this component's class, or null.
  TPelComponentInfo* InfoForClass(const TPelComponent* component) const;
  // The registered entry with this class name (tools and the text format), or null.
  TPelComponentInfo* InfoForName(const char* className) const;
  TPelPropertyList* GetProperties(const TPelComponent* component) const;

  TPelComponentInfo* ClassTable[kClassSlotCount] = {};
};

// Registers class T under classId with its exact name: RegisterClass<TLogicalGroup>(0, "TLogicalGroup").
template <class T>
void RegisterClass(uint8_t classId, const char* className) {
  TPelComponentManager::Instance().Register(ClassInfoOf<T>(className), classId);
}
// A shipped class registers under the identifier it states beside its declaration (`kClassId`).
// A stated identifier that the format gives to another class does not compile.
#define PEL_REGISTER_CLASS(Class)                                                        \
  do {                                                                                   \
    static_assert(::pel::SameClassName(::pel::FormatClassName(Class::kClassId), #Class), \
                  #Class "::kClassId is the format's identifier of another class");      \
    ::pel::RegisterClass<Class>(Class::kClassId, #Class);                                \
  } while (0)

// Property list of an entry, built on first use with a throw-away-free base instance.
TPelPropertyList* PropertiesOf(TPelComponentInfo* info, TPelComponent* instance);

template <class T>
TPelComponentInfo* ClassInfoOf(const char* className) {
  static TPelComponentInfo info = [className] {
    TPelComponentInfo i;
    i.ClassName = className ? className : "";
    i.ComponentClass = &typeid(T);
    i.Create = [](TPelComponentList* parentList) -> TPelComponent* {
      // Value-initialised: in a class without a constructor of its own, every field not given an
      // initialiser starts as zero; classes that declare a constructor must initialise every field.
      return ConstructComponent(new T(), ClassInfoOf<T>(nullptr), parentList);
    };
    return i;
  }();
  if (className && (!info.ClassName || !*info.ClassName)) info.ClassName = className;
  return &info;
}

template <class T>
T* CreateComponent(TPelComponentList* parentList) {
  return static_cast<T*>(ClassInfoOf<T>(nullptr)->Create(parentList));
}

// dynamic_cast<const T*>(c), with the answer for each registered class remembered: whether a class
// derives from T never changes, and the cast itself compares type names at every step. Any thread.
template <class T>
const T* CastComponent(const TPelComponent* c) {
  const TPelComponentInfo* info = c ? c->ClassInfo() : nullptr;
  if (!info || !info->Registered) return dynamic_cast<const T*>(c);
  enum : uint8_t { kUnknown, kNo, kYes };
  static std::atomic<uint8_t> known[kClassSlotCount];
  std::atomic<uint8_t>& answer = known[info->ClassId];
  uint8_t state = answer.load(std::memory_order_relaxed);
  if (state == kUnknown) {
    state = dynamic_cast<const T*>(c) ? kYes : kNo;
    answer.store(state, std::memory_order_relaxed);
  }
  return state == kYes ? static_cast<const T*>(c) : nullptr;
}
template <class T>
T* CastComponent(TPelComponent* c) {
  return const_cast<T*>(CastComponent<T>(static_cast<const TPelComponent*>(c)));
}

}  // namespace pel
