// Small component classes for framework tests, registered into spare slots of the class table for the
// duration of a test and removed again.
#pragma once

#include <string>

#include "framework/command.h"
#include "framework/data_error.h"
#include "framework/registry.h"

namespace pel::test {

// One property of every storable type plus a transient one.
class TAllTypes : public TPelComponent {
 public:
  void DeclareProperties(TPelPropertyList* list) override {
    TPelComponent::DeclareProperties(list);
    PEL_PROPERTY(list, F, ptFloat);
    PEL_PROPERTY(list, S, ptScalar);
    PEL_PROPERTY(list, R, ptRect);
    PEL_PROPERTY(list, C, ptColor);
    PEL_PROPERTY(list, Text, ptString)->MakeHeapRoot();
    PEL_PROPERTY(list, Ref, ptComponentRef);
    PEL_PROPERTY(list, I, ptInteger);
    PEL_PROPERTY(list, V, ptVector3);
    PEL_PROPERTY(list, Children, ptComponentList);
    PEL_PROPERTY(list, B, ptByte);
    PEL_PROPERTY(list, Flag, ptBoolean);
    PEL_PROPERTY(list, Code, ptExpression);
    PEL_PROPERTY(list, Bin, ptBinary);
    PEL_PROPERTY(list, P, ptPointer);
    PEL_PROPERTY(list, Time, ptFloat)->MakeTransient();
  }
  float F;
  float S;
  TRectF R;
  TColorRGBA C;
  char* Text;
  TPelComponent* Ref;
  int32_t I;
  TVector3 V;
  TPelComponentList* Children;
  uint8_t B;
  uint8_t Flag;
  TPelComponentList* Code;
  TPelBinary Bin;
  void* P;
  float Time;
};

// Defaults on several types.
class TWithDefaults : public TPelComponent {
 public:
  void DeclareProperties(TPelPropertyList* list) override {
    TPelComponent::DeclareProperties(list);
    PEL_PROPERTY(list, Grey, ptColor)->SetDefaultColor(0.5f, 0.5f, 0.5f, 1.0f);
    PEL_PROPERTY(list, AlphaOnly, ptColor)->SetDefaultColor(0, 0, 0, 1.0f);
    PEL_PROPERTY(list, Count, ptInteger)->SetDefaultInt(1);
    PEL_PROPERTY(list, On, ptBoolean)->SetDefaultBool(true);
    PEL_PROPERTY(list, Fov, ptFloat)->SetDefault(45.0f);
    PEL_PROPERTY(list, Pos, ptVector3)->SetDefaultVector(0, 0, 10);
  }
  // Refuses a negative count, as components refuse values they cannot work with.
  void Loaded() override {
    if (Count < 0) ReportDamagedValue(this, "Count is negative");
  }
  TColorRGBA Grey;
  TColorRGBA AlphaOnly;
  int32_t Count;
  uint8_t On;
  float Fov;
  TVector3 Pos;
};

// A command that counts its executions and updates.
class TCounter : public TCommand {
 public:
  void DeclareProperties(TPelPropertyList* list) override {
    TCommand::DeclareProperties(list);
    PEL_PROPERTY(list, Executed, ptInteger);
  }
  void Execute() override {
    ++Executed;
    if (log) log->push_back('E');
    if (onExecute) onExecute(this);
  }
  void Update() override {
    ++updated;
    if (log) log->push_back('U');
  }
  int32_t Executed;
  int updated;
  std::string* log;
  void (*onExecute)(TCounter*);
};

// A plain (non-command) component that counts updates.
class TUpdatable : public TPelComponent {
 public:
  void Update() override {
    ++updated;
    if (log) log->push_back('u');
  }
  int updated;
  std::string* log;
};

// Test classes take identifiers above the format's, so that they never stand in for a shipped class.
constexpr uint8_t kAllTypesId = kTestClassIdFirst + 104, kWithDefaultsId = kTestClassIdFirst + 105,
                  kCounterId = kTestClassIdFirst + 106, kUpdatableId = kTestClassIdFirst + 107;

// Registers the test classes into free slots and restores the table afterwards.
class ScopedTestClasses {
 public:
  ScopedTestClasses() {
    auto& m = TPelComponentManager::Instance();
    for (int i = 0; i < kClassSlotCount; ++i) saved_[i] = m.ClassTable[i];
    RegisterClass<TAllTypes>(kAllTypesId, "TAllTypes");
    RegisterClass<TWithDefaults>(kWithDefaultsId, "TWithDefaults");
    RegisterClass<TCounter>(kCounterId, "TCounter");
    RegisterClass<TUpdatable>(kUpdatableId, "TUpdatable");
    RegisterClass<TLogicalGroup>(0, "TLogicalGroup");
  }
  ~ScopedTestClasses() {
    auto& m = TPelComponentManager::Instance();
    for (int i = 0; i < kClassSlotCount; ++i) m.ClassTable[i] = saved_[i];
  }

 private:
  TPelComponentInfo* saved_[kClassSlotCount];
};

}  // namespace pel::test
