// TPelComponent, the base of every project object, and TPelComponentList, the owned child lists.
// Owns: each component owns the lists of its ptComponentList/ptExpression properties, each list owns its
// children. Also: generic property access by descriptor, change propagation, RunList/UpdateList, Clone.
// Main thread only (thread components may read and write property fields without locks).
#pragma once

#include <cstdint>

#include "framework/array_list.h"
#include "framework/property.h"

namespace pel {

class TCommand;
struct TPelComponentInfo;

// The list of child components held by a ptComponentList or ptExpression property. Created reference-only,
// it still owns its children: clearing or destroying it destroys them.
class TPelComponentList : public TPelArrayList {
 public:
  explicit TPelComponentList(TPelComponent* owner = nullptr) : Owner(owner) { NonOwning = 1; }
  ~TPelComponentList() override;

  TPelComponent* Owner = nullptr;
  uint8_t Dirty = 0;
  // Run-time form of a code list (ptExpression), built by the script engine on first run; freed with the
  // list. Opaque here.
  TPelObject* RunForm = nullptr;

  TPelComponent* GetComponent(int32_t index) const { return static_cast<TPelComponent*>(Items[index]); }
  // Appends and sets the child's ParentList.
  void AddComponent(TPelComponent* component);
  // Clears the child's ParentList and removes it without destroying it.
  void RemoveComponent(TPelComponent* component);
  // Executes commands and updates the other children, in order; the count is taken once.
  void RunList();
  // Updates every child, in order; the count is taken once.
  void UpdateList();
  // Destroys every child, last first.
  void Clear() override;
};

class TPelComponent : public TPelObject {
 public:
  TPelComponent() = default;
  ~TPelComponent() override;
  TPelComponent(const TPelComponent&) = delete;
  TPelComponent& operator=(const TPelComponent&) = delete;

  // Appends this class's descriptors; every override calls its parent's first.
  virtual void DeclareProperties(TPelPropertyList* list);
  // Called once the properties are filled: after reading (before references resolve) and after copying.
  virtual void Loaded() {}
  // Per-frame update; containers pass it on to their children.
  virtual void Update() {}
  // Releases graphics-context objects; the base recurses into every ptComponentList (not ptExpression).
  virtual void ReleaseGraphics();
  // Non-null for commands, so that RunList needs no type query.
  virtual TCommand* AsCommand() { return nullptr; }
  // True only for the application component at the root of a project.
  virtual bool IsApplication() const { return false; }

  // The class's registry entry (set by the class's Create).
  TPelComponentInfo* ClassInfo() const { return Info; }
  const char* ClassName() const;
  TPelPropertyList* Properties() const;

  int32_t RefId = 0;
  uint8_t Dirty = 0;
  TPelComponentList* ParentList = nullptr;
  TPelComponent* App = nullptr;

 private:
  friend TPelComponent* ConstructComponent(TPelComponent* instance, TPelComponentInfo* info,
                                           TPelComponentList* parentList);
  TPelComponentInfo* Info = nullptr;
};

// Construction steps shared by every class's Create: property list, heap roots, empty texts, lists, defaults,
// then AddComponent to parentList when given. Used by the registry's factories.
TPelComponent* ConstructComponent(TPelComponent* instance, TPelComponentInfo* info,
                                  TPelComponentList* parentList);

TPropValue GetProperty(const TPelComponent* component, const TPelProperty* property);
void SetProperty(TPelComponent* component, const TPelProperty* property, const TPropValue& value);
// Fixed address, or the instance address + Offset + 4 * index (index selects one float of a vector).
void* GetPropertyAddress(TPelComponent* component, const TPelProperty* property, int32_t index = 0);
// Marks the component, every list on its path and every ancestor changed.
void Change(TPelComponent* component);
TPelComponent* GetApplication(TPelComponent* component);
bool IsDefaultValue(const TPelProperty* property, const TPropValue& value);
// Deep copy of source's subtree (into target when given), with references inside it redirected to the copy.
TPelComponent* Clone(TPelComponent* source, TPelComponent* target);

// Typed views of GetProperty for the common cases.
inline TPelComponentList* GetList(const TPelComponent* component, const TPelProperty* property) {
  return GetProperty(component, property).List;
}

}  // namespace pel
