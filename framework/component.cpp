/*
 * Builds, links, copies and destroys components by walking each class's property descriptors
 * instead of class-specific code. ConstructComponent prepares the fields that the descriptors
 * name, and the destructor undoes that work from the same descriptors. GetProperty and SetProperty
 * move raw values through offsets or fixed addresses, and SetProperty reports each write to
 * Change, which climbs through ParentList and Owner. Clone numbers a subtree, copies it, then
 * redirects references, using RefId as its scratch index. A class's descriptor list is built on
 * first need, and its TPelComponentInfo must be registered under a class identifier before the
 * registry lookups can find it.
 */
#include "framework/component.h"

#include <cstring>

#include "framework/class_names.h"
#include "framework/command.h"
#include "framework/fatal.h"
#include "framework/heap.h"
#include "framework/labels.h"
#include "framework/registry.h"
#include "framework/text.h"

namespace pel {

// ---- TPelComponentList ----

TPelComponentList::~TPelComponentList() {
  // Called here because Clear is virtual: once this destructor has finished, the base destructor
  // can no longer reach this override.
  Clear();
  delete RunForm;
}

// The component should not be in another list: ParentList names one list only, and the earlier
// list would still hold the child and delete it.
void TPelComponentList::AddComponent(TPelComponent* component) {
  Add(component);
  component->ParentList = this;
}

void TPelComponentList::RemoveComponent(TPelComponent* component) {
  int32_t index = IndexOf(component);
  // A component that is not in this list keeps its ParentList, which may name another list.
  if (index < 0) return;
  component->ParentList = nullptr;
  RemoveAt(index);  // reference-only: nothing is destroyed
}

void TPelComponentList::RunList() {
  const int32_t count = Count;
  // With three children, a command that appends a fourth does not get it run in this pass, since
  // count stays 3. The second test stops the loop when a command shortens the list.
  for (int32_t i = 0; i < count && i < Count; ++i) {
    TPelComponent* child = GetComponent(i);
    if (TCommand* command = child->AsCommand()) {
      command->Execute();
    } else {
      child->Update();
    }
  }
}

void TPelComponentList::UpdateList() {
  const int32_t count = Count;
  for (int32_t i = 0; i < count && i < Count; ++i) GetComponent(i)->Update();
}

void TPelComponentList::Clear() {
  while (Count > 0) {
    TPelComponent* child = GetComponent(Count - 1);
    // The child is unlinked and uncounted before the delete; otherwise its destructor would call
    // RemoveComponent on this list in the middle of the loop.
    child->ParentList = nullptr;
    --Count;
    delete child;
  }
}

// ---- TPelComponent ----

void TPelComponent::DeclareProperties(TPelPropertyList* list) {
  // Left out of copies because Clone uses RefId as a temporary number.
  PEL_PROPERTY(list, RefId, ptInteger)->NoCopy = 1;
}

TPelPropertyList* TPelComponent::Properties() const {
  return PropertiesOf(Info, const_cast<TPelComponent*>(this));
}

const char* TPelComponent::ClassName() const {
  return Info ? Info->ClassName : "?";
}

TPelComponent::~TPelComponent() {
  ForgetComponentLabel(this);
  if (ParentList) ParentList->RemoveComponent(this);
  // Info stays null on an object that never went through ConstructComponent, so there are no roots
  // or lists to undo.
  if (!Info || !Info->Properties) return;
  TPelPropertyList* props = Info->Properties;
  for (int32_t i = 0; i < props->Count; ++i) {
    TPelProperty* p = props->Get(i);
    // A fixed address lies outside the instance, so its contents outlive this component.
    if (p->FixedAddress) continue;
    void* field = reinterpret_cast<char*>(this) + p->Offset;
    switch (p->PropertyType) {
      case ptString:
      case ptPointer:
        // A root left behind would make Collect read through an address inside freed memory.
        if (p->HeapRoot) RemoveRoot(field);
        break;
      case ptComponentList:
      case ptExpression: {
        auto* list = *static_cast<TPelComponentList**>(field);
        *static_cast<TPelComponentList**>(field) = nullptr;
        delete list;
        break;
      }
      default:
        break;
    }
  }
}

void TPelComponent::ReleaseGraphics() {
  TPelPropertyList* props = Properties();
  for (int32_t i = 0; i < props->Count; ++i) {
    TPelProperty* p = props->Get(i);
    if (p->PropertyType != ptComponentList) continue;
    TPelComponentList* list = GetList(this, p);
    if (!list) continue;
    for (int32_t c = 0; c < list->Count; ++c) list->GetComponent(c)->ReleaseGraphics();
  }
}

TPelComponent* ConstructComponent(TPelComponent* instance, TPelComponentInfo* info,
                                  TPelComponentList* parentList) {
  // Info comes first, then roots and lists, then defaults, since SetProperty needs prepared
  // fields.
  instance->Info = info;
  TPelPropertyList* props = PropertiesOf(info, instance);
  for (int32_t i = 0; i < props->Count; ++i) {
    TPelProperty* p = props->Get(i);
    if (!p->FixedAddress) {
      void* field = reinterpret_cast<char*>(instance) + p->Offset;
      switch (p->PropertyType) {
        case ptString:
        case ptPointer:
          if (p->HeapRoot) AddRoot(field);
          if (p->PropertyType == ptString) *static_cast<char**>(field) = EmptyText();
          break;
        case ptComponentList:
        case ptExpression:
          *static_cast<TPelComponentList**>(field) = new TPelComponentList(instance);
          break;
        default:
          break;
      }
    }
    const uint32_t* words = p->DefaultValue.Words;
    if (words[0] != 0 || words[1] != 0 || words[2] != 0) SetProperty(instance, p, p->DefaultValue);
  }
  // Joining the parent comes last: while ParentList is null, the Change calls made by the defaults
  // stop at this instance and leave the parent's Dirty alone.
  if (parentList) parentList->AddComponent(instance);
  return instance;
}

// ---- Property access ----

TPropValue GetProperty(const TPelComponent* component, const TPelProperty* property) {
  // For list properties the value is the pointer itself, so the caller works on the component's
  // own list, not on a copy.
  TPropValue value{};
  int width = PropertyTypeWidth(property->PropertyType);
  if (width == 0) FatalError("GetProperty no handler");
  const void* source = property->FixedAddress ? property->FixedAddress
                                              : reinterpret_cast<const char*>(component) + property->Offset;
  std::memcpy(&value, source, static_cast<size_t>(width));
  return value;
}

void SetProperty(TPelComponent* component, const TPelProperty* property, const TPropValue& value) {
  int width = PropertyTypeWidth(property->PropertyType);
  if (width == 0) FatalError("SetProperty no handler");
  // Lists are created by the constructor and never assigned.
  if (property->PropertyType != ptComponentList && property->PropertyType != ptExpression) {
    void* target = GetPropertyAddress(component, property, 0);
    std::memcpy(target, &value, static_cast<size_t>(width));
  }
  // Runs even when the value is unchanged or the property is a list whose assignment was ignored.
  Change(component);
}

void* GetPropertyAddress(TPelComponent* component, const TPelProperty* property, int32_t index) {
  if (property->FixedAddress) return property->FixedAddress;
  char* address = reinterpret_cast<char*>(component) + property->Offset;
  // Index 2 of a vector adds 8 bytes and so reaches z. A fixed address ignores the index.
  if (index > 0) address += 4 * index;
  return address;
}

// Changing a producer marks the producer, its Producers list and the content that owns it, which
// is what NeedsRegenerate tests. The climb ends at a component without a list or a list without an
// owner.
void Change(TPelComponent* component) {
  while (component) {
    component->Dirty = 1;
    TPelComponentList* list = component->ParentList;
    if (!list) return;
    list->Dirty = 1;
    component = list->Owner;
  }
}

// The answer is cached in each component on the way up. A failed search leaves App null, so it is
// tried again once the component is attached.
TPelComponent* GetApplication(TPelComponent* component) {
  if (component->App) return component->App;
  if (component->IsApplication()) {
    component->App = component;
  } else if (component->ParentList && component->ParentList->Owner) {
    component->App = GetApplication(component->ParentList->Owner);
  }
  return component->App;
}

bool IsDefaultValue(const TPelProperty* property, const TPropValue& value) {
  const TPropValue& d = property->DefaultValue;
  switch (property->PropertyType) {
    case ptFloat:
    case ptScalar:
      return value.Float == d.Float;
    case ptRect:
    case ptColor:
      // Compared bit for bit, unlike the float and vector cases, where 0 equals -0.
      return std::memcmp(value.Words, d.Words, 16) == 0;
    case ptString:
    case ptComponentRef:
    case ptPointer:
      // Tests for null, not against the declared default.
      return value.Pointer == nullptr;
    case ptInteger:
      return value.Integer == d.Integer;
    case ptVector3:
      return value.Vector.x == d.Vector.x && value.Vector.y == d.Vector.y && value.Vector.z == d.Vector.z;
    case ptComponentList:
    case ptExpression:
      return value.List == nullptr || value.List->Count == 0;
    case ptByte:
      return value.Byte == d.Byte;
    case ptBoolean:
      // Any non-zero byte counts as true, so 1 and 255 are equal here.
      return (value.Byte != 0) == (d.Byte != 0);
    case ptBinary:
      return value.Binary.Size == 0;
    default:
      return false;
  }
}

// ---- Clone ----

namespace {

// ids maps a RefId to its copy, numbered holds the addresses of the RefId fields to reset, and
// fixups holds the reference fields to redirect. None of them owns its entries.
struct CloneState {
  TPelArrayList* ids;
  TPelArrayList* numbered;
  TPelArrayList* fixups;
};

// Numbers parents before children: a source with two leaf children gets 1, 2 and 3. The null added
// to ids reserves the slot that CopyInto fills.
void NumberSubtree(TPelComponent* c, CloneState& s) {
  c->RefId = s.ids->Count;
  s.ids->Add(nullptr);
  s.numbered->Add(&c->RefId);
  TPelPropertyList* props = c->Properties();
  for (int32_t i = 0; i < props->Count; ++i) {
    TPelProperty* p = props->Get(i);
    if (p->PropertyType != ptComponentList && p->PropertyType != ptExpression) continue;
    TPelComponentList* list = GetList(c, p);
    for (int32_t k = 0; k < list->Count; ++k) NumberSubtree(list->GetComponent(k), s);
  }
}

TPelComponent* CopyInto(TPelComponent* source, TPelComponent* target, CloneState& s) {
  TPelComponent* d = target ? target : source->ClassInfo()->Create(nullptr);
  s.ids->SetItem(source->RefId, d);
  TPelPropertyList* props = source->Properties();
  for (int32_t i = 0; i < props->Count; ++i) {
    TPelProperty* p = props->Get(i);
    if (p->NoCopy) continue;
    TPropValue v = GetProperty(source, p);
    // Only the root can have a target, as nested calls pass null. Default values in the source
    // leave the target's own values in place.
    if (target && IsDefaultValue(p, v)) continue;
    switch (p->PropertyType) {
      case ptComponentRef:
        SetProperty(d, p, v);
        // A non-zero RefId marks a component inside the subtree, so components outside it must
        // have RefId 0. References to those stay as they are.
        if (v.Component && v.Component->RefId != 0) s.fixups->Add(GetPropertyAddress(d, p, 0));
        break;
      case ptComponentList:
      case ptExpression: {
        TPelComponentList* destList = GetList(d, p);
        for (int32_t k = 0; k < v.List->Count; ++k) {
          destList->AddComponent(CopyInto(v.List->GetComponent(k), nullptr, s));
        }
        break;
      }
      default:
        SetProperty(d, p, v);
        break;
    }
  }
  // Children are loaded before their parent, and references into the subtree still point at the
  // originals here.
  d->Loaded();
  return d;
}

}  // namespace

TPelComponent* Clone(TPelComponent* source, TPelComponent* target) {
  CloneState s{TPelArrayList::CreateNonOwning(), TPelArrayList::CreateNonOwning(),
               TPelArrayList::CreateNonOwning()};
  s.ids->Add(nullptr);  // numbering starts at 1
  NumberSubtree(source, s);
  TPelComponent* copy = CopyInto(source, target, s);
  // Waits until everything is copied, since a reference may point at a later sibling. If child 2
  // refers to child 3, its copy first holds the original, whose RefId 3 then selects the new
  // component from ids.
  for (int32_t i = 0; i < s.fixups->Count; ++i) {
    auto** field = static_cast<TPelComponent**>(s.fixups->GetItem(i));
    *field = static_cast<TPelComponent*>(s.ids->GetItem((*field)->RefId));
  }
  // Must follow the redirection, which reads these numbers. Zero keeps the inside test valid for
  // the next Clone.
  for (int32_t i = 0; i < s.numbered->Count; ++i) *static_cast<int32_t*>(s.numbered->GetItem(i)) = 0;
  delete s.ids;
  delete s.numbered;
  delete s.fixups;
  // Set directly because a fresh copy has no ParentList to climb; its descendants find App through
  // it.
  copy->App = GetApplication(source);
  return copy;
}

// ---- Registry ----

TPelComponentManager& TPelComponentManager::Instance() {
  static TPelComponentManager* manager = new TPelComponentManager();
  return *manager;
}

// Returns an empty text when registration may go ahead, including a repeat of the same class under
// the same identifier.
std::string TPelComponentManager::RegisterError(const TPelComponentInfo* info, uint8_t classId) const {
  const TPelComponentInfo* holder = ClassTable[classId];
  if (holder && holder != info) {
    return "class identifier " + std::to_string(classId) + " is taken by " + holder->ClassName + "; " +
           info->ClassName + " cannot register under it";
  }
  const char* formatName = FormatClassName(classId);
  if (formatName && std::strcmp(formatName, info->ClassName) != 0) {
    return std::string(info->ClassName) + " cannot take class identifier " + std::to_string(classId) +
           ": the project format gives it to " + formatName;
  }
  if (info->Registered && info->ClassId != classId && ClassTable[info->ClassId] == info) {
    return std::string(info->ClassName) + " is registered under class identifier " +
           std::to_string(info->ClassId) + " already and cannot take " + std::to_string(classId) + " too";
  }
  return {};
}

void TPelComponentManager::Register(TPelComponentInfo* info, uint8_t classId) {
  const std::string error = RegisterError(info, classId);
  if (!error.empty()) FatalError(error.c_str());
  info->ClassId = classId;
  info->Registered = true;
  ClassTable[classId] = info;
}

TPelComponentInfo* TPelComponentManager::InfoForClass(const TPelComponent* component) const {
  // Matches the exact dynamic type, so a class derived from a registered one is not found through
  // its base.
  const std::type_info& type = typeid(*component);
  for (TPelComponentInfo* info : ClassTable) {
    if (info && *info->ComponentClass == type) return info;
  }
  return nullptr;
}

TPelComponentInfo* TPelComponentManager::InfoForName(const char* className) const {
  for (TPelComponentInfo* info : ClassTable) {
    if (info && std::strcmp(info->ClassName, className) == 0) return info;
  }
  return nullptr;
}

TPelPropertyList* TPelComponentManager::GetProperties(const TPelComponent* component) const {
  return component->Properties();
}

// One list serves the whole class, built from whichever instance comes first. That instance must
// be fully constructed, since DeclareProperties is virtual.
TPelPropertyList* PropertiesOf(TPelComponentInfo* info, TPelComponent* instance) {
  if (!info->Properties) {
    auto* list = new TPelPropertyList();
    list->BaseInstance = instance;
    instance->DeclareProperties(list);
    info->Properties = list;
  }
  return info->Properties;
}

}  // namespace pel
