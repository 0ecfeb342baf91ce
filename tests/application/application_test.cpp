// The application, state and camera classes: their property tables are the project format, so the order,
// types, defaults and flags are checked against the stored layout; state switching order.
#include "application/application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/app_state.h"
#include "application/camera.h"
#include "application/register.h"
#include "framework/command.h"
#include "framework/registry.h"

namespace pel {
namespace {

// Checks that the application classes match the stored project format and that state lists run in
// the right order. The table tests walk a component's property list by index and compare each
// entry with a hand-written expectation, so inserting, moving or retyping a property makes them
// fail. Another test registers the classes and looks them up by numeric identifier in the shared
// registry. The last test runs state switches from an update list, while commands in the state
// lists write to a shared log, which is then compared as a whole.
struct PropertyRow {
  const char* name;
  int type;
  bool transient;
};

// The position of a row is part of the expectation: row i must describe property i, and that
// property must also carry i as its PropNumber. A new property therefore needs its row at the same
// index, and a persistent one also changes the count of 40 below.
TEST(ApplicationClasses, PropertyTableMatchesTheProjectFormat) {
  const std::vector<PropertyRow> expected = {
      {"RefId", ptInteger, false},
      {"OnAppStart", ptComponentList, false},
      {"OwnedItems", ptComponentList, false},
      {"OnUpdate", ptComponentList, false},
      {"OnPassStart", ptComponentList, false},
      {"OnRender", ptComponentList, false},
      {"OnAppExit", ptComponentList, false},
      {"LightList", ptComponentList, false},
      {"Assets", ptComponentList, false},
      {"WindowTitle", ptString, false},
      {"FrameDelta", ptFloat, true},
      {"Time", ptFloat, true},
      {"DriverKind", ptByte, false},
      {"FramesPerSecond", ptFloat, true},
      {"PassIndex", ptInteger, true},
      {"PointerPosition", ptVector3, true},
      {"WheelSteps", ptInteger, true},
      {"SkipClear", ptByte, false},
      {"PassCount", ptInteger, false},
      {"NativeWindow", ptInteger, true},
      {"BackgroundColor", ptColor, false},
      {"AmbientColor", ptColor, false},
      {"UseFullScreen", ptBoolean, false},
      {"PacingMode", ptByte, false},
      {"FixedRate", ptInteger, false},
      {"ResolutionIndex", ptByte, false},
      {"AskSettings", ptBoolean, false},
      {"RequestedWidth", ptInteger, false},
      {"RequestedHeight", ptInteger, false},
      {"ViewPosition", ptVector3, false},
      {"ViewRotation", ptVector3, false},
      {"ActiveCamera", ptComponentRef, false},
      {"DefaultLightPosition", ptVector3, false},
      {"AspectMode", ptByte, false},
      {"CustomAspect", ptFloat, false},
      {"FieldOfView", ptFloat, false},
      {"NearPlane", ptFloat, false},
      {"FarPlane", ptFloat, false},
      {"ShowPointer", ptBoolean, false},
      {"ExitOnEscape", ptBoolean, false},
      {"WantStencil", ptBoolean, false},
      {"DrawOrder", ptByte, false},
      {"ViewLeft", ptInteger, true},
      {"ViewBottom", ptInteger, true},
      {"ViewWidth", ptInteger, true},
      {"ViewHeight", ptInteger, true},
      {"ClientHeight", ptInteger, true},
      {"ClientWidth", ptInteger, true},
      {"OwnedItems2", ptComponentList, false},
      {"OwnedItems3", ptComponentList, false},
      {"OwnedItems4", ptComponentList, false},
      {"Silent", ptBoolean, false},
      {"Bitness", ptByte, false},
  };
  TPelApplication* app = CreateComponent<TPelApplication>();
  TPelPropertyList* props = app->Properties();
  // Stops the test on a different count, because the loop below indexes the expected rows by the
  // property list's own length.
  ASSERT_EQ(props->Count, static_cast<int32_t>(expected.size()));
  int persistable = 0;
  for (int32_t i = 0; i < props->Count; ++i) {
    TPelProperty* p = props->Get(i);
    EXPECT_STREQ(p->Name, expected[i].name) << i;
    EXPECT_EQ(p->PropertyType, expected[i].type) << expected[i].name;
    EXPECT_EQ(p->Transient != 0, expected[i].transient) << expected[i].name;
    EXPECT_EQ(p->PropNumber, i);
    // Of the 53 rows 13 are transient, which leaves 40 stored properties. At eight to a byte they
    // fill the five presence bytes exactly, so one more persistent property would need a sixth
    // byte.
    if (!p->Transient) ++persistable;
  }
  // Five presence bytes per application in stored projects.
  EXPECT_EQ(persistable, 40);

  EXPECT_TRUE(props->FindByName("WindowTitle")->HeapRoot);
  // A setter means that storing the value has to go through code. For ActiveCamera, for example,
  // it also applies the camera at once, which a plain write to the field would not do.
  EXPECT_NE(props->FindByName("WindowTitle")->Setter, nullptr);
  EXPECT_NE(props->FindByName("ResolutionIndex")->Setter, nullptr);
  EXPECT_NE(props->FindByName("ActiveCamera")->Setter, nullptr);

  // Defaults as a fresh application holds them.
  EXPECT_EQ(app->PassCount, 1);
  EXPECT_EQ(app->ResolutionIndex, 2);
  EXPECT_EQ(app->Bitness, 8);
  // Booleans are held as bytes with 255 for true and 0 for false, so the exact byte is compared
  // and a default of 1 would fail.
  EXPECT_EQ(app->ExitOnEscape, 255);
  EXPECT_EQ(app->Silent, 0);
  EXPECT_FLOAT_EQ(app->AmbientColor.r, 0.4f);
  EXPECT_FLOAT_EQ(app->AmbientColor.a, 1.0f);
  EXPECT_FLOAT_EQ(app->ViewPosition.z, 10.0f);
  EXPECT_FLOAT_EQ(app->DefaultLightPosition.z, 1.0f);
  EXPECT_FLOAT_EQ(app->FieldOfView, 45.0f);
  EXPECT_FLOAT_EQ(app->NearPlane, 0.1f);
  EXPECT_FLOAT_EQ(app->FarPlane, 100.0f);
  EXPECT_TRUE(app->IsApplication());
  EXPECT_NE(app->SortList, nullptr);
  delete app;
}

TEST(ApplicationClasses, StateAndCameraTables) {
  TAppState* state = CreateComponent<TAppState>();
  TPelPropertyList* props = state->Properties();
  // Checked before the entries are read, since Get(6) and Get(7) are valid only with all eight
  // properties present.
  ASSERT_EQ(props->Count, 8);
  EXPECT_STREQ(props->Get(6)->Name, "ModelsRun");
  EXPECT_STREQ(props->Get(7)->Name, "CollisionsRun");
  EXPECT_EQ(state->ModelsRun, 255);
  EXPECT_EQ(state->CollisionsRun, 255);
  delete state;

  TSetAppState* set = CreateComponent<TSetAppState>();
  ASSERT_EQ(set->Properties()->Count, 2);
  EXPECT_STREQ(set->Properties()->Get(1)->Name, "State");
  EXPECT_EQ(set->Properties()->Get(1)->PropertyType, ptComponentRef);
  delete set;

  TCamera* camera = CreateComponent<TCamera>();
  // Names in table order, where the index in this array is the property number.
  const char* names[] = {"RefId",     "Kind",     "Position",        "Rotation",
                         "NearPlane", "FarPlane", "OrthoHalfHeight", "FieldOfView"};
  ASSERT_EQ(camera->Properties()->Count, 8);
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(camera->Properties()->Get(i)->Name, names[i]);
  EXPECT_FLOAT_EQ(camera->OrthoHalfHeight, 1.0f);
  EXPECT_FLOAT_EQ(camera->FieldOfView, 45.0f);
  EXPECT_FLOAT_EQ(camera->FarPlane, 100.0f);
  delete camera;
}

TEST(ApplicationClasses, RegisteredUnderTheirIdentifiers) {
  // Registration has to come first, because the lookups below read what it puts into the
  // process-wide registry.
  RegisterApplicationClasses();
  TPelComponentManager& registry = TPelComponentManager::Instance();
  EXPECT_STREQ(registry.InfoForId(63)->ClassName, "TPelApplication");
  EXPECT_STREQ(registry.InfoForId(64)->ClassName, "TAppState");
  EXPECT_STREQ(registry.InfoForId(65)->ClassName, "TSetAppState");
  EXPECT_STREQ(registry.InfoForId(67)->ClassName, "TCamera");
}

// Records the order in which state lists run and which state is current at that moment.
std::vector<std::string> gLog;
// Run from a state's list, this notes its tag and the RefId of the state that is current at that
// moment. That shows whether a list ran before or after CurrentState changed, which the order of
// the tags alone could not tell.
class LogCommand : public TCommand {
 public:
  void Execute() override {
    // The application is found through the command itself, so the command has to be created inside
    // a list that belongs to one. Without an application the entry reads "current=none", the same
    // as with no current state.
    TPelApplication* app = ApplicationOf(this);
    TAppState* current = app ? app->CurrentState : nullptr;
    gLog.push_back(std::string(Tag) +
                   (current ? " current=" + std::to_string(current->RefId) : " current=none"));
  }
  // Points to a string literal that the command does not own. It is set after creation, before the
  // list runs.
  const char* Tag = "";
};

// Three switches run in one pass. The first makes state 1 current and runs its OnStart. The second
// makes state 2 current, then runs OnLeave of state 1, which therefore logs current=2, and then
// OnStart of state 2. The third leaves no state current and logs nothing, as state 2 has no
// command in its OnLeave.
TEST(ApplicationClasses, StateSwitchRunsLeaveAfterTheSwitchThenStart) {
  // The log is global, so entries from an earlier run in the same process would break the
  // comparison.
  gLog.clear();
  TPelApplication* app = CreateComponent<TPelApplication>();
  TAppState* first = CreateComponent<TAppState>(app->OwnedItems);
  TAppState* second = CreateComponent<TAppState>(app->OwnedItems);
  // Distinct identifiers let the log tell which state was current.
  first->RefId = 1;
  second->RefId = 2;
  CreateComponent<LogCommand>(first->OnStart)->Tag = "start1";
  CreateComponent<LogCommand>(first->OnLeave)->Tag = "leave1";
  CreateComponent<LogCommand>(second->OnStart)->Tag = "start2";
  TSetAppState* toFirst = CreateComponent<TSetAppState>(app->OnUpdate);
  toFirst->State = first;
  TSetAppState* toSecond = CreateComponent<TSetAppState>(app->OnUpdate);
  toSecond->State = second;
  TSetAppState* toNone = CreateComponent<TSetAppState>(app->OnUpdate);
  // A reference to something that is not a state counts as none.
  toNone->State = toFirst;

  // Runs the three switch commands in the order they were created above.
  app->OnUpdate->RunList();
  EXPECT_EQ(gLog, (std::vector<std::string>{"start1 current=1", "leave1 current=2", "start2 current=2"}));
  EXPECT_EQ(app->CurrentState, nullptr);
  delete app;
}

}  // namespace
}  // namespace pel
