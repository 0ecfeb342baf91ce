// Shared pieces of the scene tests: class registration, an application with its model registry (and its
// collision checks, released with it), a command that records where and with which current model it ran,
// and a component that counts its destructions.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "application/application.h"
#include "application/register.h"
#include "framework/command.h"
#include "framework/register.h"
#include "framework/registry.h"
#include "scene/model.h"
#include "scene/register.h"
#include "scene/seam.h"
#include "vm/builtins.h"
#include "vm/instructions.h"
#include "vm/register.h"

namespace pel::test {

struct TRecordEntry {
  std::string Tag;
  TPelComponent* Current;  // CurrentModel while the command ran
  TPelComponent* State;    // that model's current state, when it is a model
};

inline std::vector<TRecordEntry>& RecordLog() {
  static std::vector<TRecordEntry> log;
  return log;
}

// Tags live as long as the test program, so that cloned recorders may share them.
inline char* InternTag(const std::string& tag) {
  static std::deque<std::string> tags;
  tags.push_back(tag);
  return tags.back().data();
}

// Appends its tag, the current model and that model's state to RecordLog when executed. The tag is a
// property, so a recorder inside a model definition is cloned with it.
class TRecord : public TCommand {
 public:
  void DeclareProperties(TPelPropertyList* list) override {
    TCommand::DeclareProperties(list);
    PEL_PROPERTY(list, Tag, ptString);
  }
  void Execute() override {
    TModel* model = CurrentTModel();
    RecordLog().push_back({Tag, CurrentModel(), model ? model->CurrentState : nullptr});
  }
  char* Tag = nullptr;
};

inline TRecord* Record(TPelComponentList* list, const std::string& tag) {
  TRecord* r = CreateComponent<TRecord>(list);
  r->Tag = InternTag(tag);
  return r;
}

// Counts destructions, so a test sees when the registry destroys a model that owns one.
inline int& ProbeDestructions() {
  static int count = 0;
  return count;
}
class TLifeProbe : public TPelComponent {
 public:
  ~TLifeProbe() override { ++ProbeDestructions(); }
};

// The tags of the log, in order.
inline std::vector<std::string> Tags() {
  std::vector<std::string> tags;
  for (const TRecordEntry& e : RecordLog()) tags.push_back(e.Tag);
  return tags;
}

class SceneTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterFrameworkClasses();
    RegisterVmClasses();
    RegisterVmBuiltinClasses();
    RegisterApplicationClasses();
    RegisterSceneClasses();
    TSeams seams;
    seams.Models = ModelsSeam();
    seams.Collisions = CollisionsSeam();
    InstallSeams(seams);
    TBuiltinHost host;
    host.Models = SceneModelServices();
    SetBuiltinHost(host);
  }
  void SetUp() override {
    RecordLog().clear();
    ProbeDestructions() = 0;
    SetCurrentModel(nullptr);
    app = CreateComponent<TPelApplication>(nullptr);
    app->FrameDelta = 0.5f;
  }
  void TearDown() override {
    delete app;
    SetCurrentModel(nullptr);
  }

  // A definition in the application's owned items, with a recording command in OnActivate, OnUpdate and
  // OnDeactivate tagged "<name>.activate" and so on.
  TModel* Definition(const std::string& name, uint8_t category = 0) {
    TModel* m = CreateComponent<TModel>(app->OwnedItems);
    m->Category = category;
    Record(m->OnActivate, name + ".activate");
    Record(m->OnUpdate, name + ".update");
    Record(m->OnDeactivate, name + ".deactivate");
    return m;
  }
  // A command created in the application's tree (so that it finds the application), not run by the loop.
  template <class T>
  T* Command() {
    return CreateComponent<T>(app->OwnedItems2);
  }
  TModel* SpawnCopy(TModel* definition) {
    TModel* copy = CloneModel(definition);
    Activate(copy, app);
    return copy;
  }
  TPelArrayList* Category(int32_t index) { return app->Models->CategoryList(index); }

  TPelApplication* app = nullptr;
};

}  // namespace pel::test
