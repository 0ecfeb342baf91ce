// Models and their registry: the property tables (the project format), cloning with prototypes, spawning,
// the update pass with category moves, removal with children and the flush, states, the script built-ins
// spawnCopy and collectModels, and the draw order with the model transform.
#include "scene/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/gl_driver.h"
#include "render/math.h"
#include "scene/model_commands.h"
#include "scene_fixture.h"
#include "vm/builtins_arrays.h"
#include "vm/builtins_host.h"
#include "vm/code_builder.h"
#include "vm/library.h"
#include "vm/variables.h"

namespace pel::test {
namespace {

// One expected row of a property table; type takes one of the pt constants, and the two flags are
// compared as zero or nonzero.
struct PropertyRow {
  const char* name;
  int type;
  bool transient;
  bool noCopy;
};

// Rows are compared by position, so a property that is inserted, dropped or moved fails the test
// even if its name and type are right. A wrong count leaves the helper before the loop, which
// keeps the indexing within both tables; the calling test goes on.
void ExpectTable(TPelComponent* instance, const std::vector<PropertyRow>& expected) {
  TPelPropertyList* props = instance->Properties();
  ASSERT_EQ(props->Count, static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < props->Count; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(props->Get(i)->Name, expected[i].name);
    EXPECT_EQ(props->Get(i)->PropertyType, expected[i].type);
    EXPECT_EQ(props->Get(i)->Transient != 0, expected[i].transient);
    // RefId is never copied; the rows below say so only where a class adds the flag.
    if (i > 0) {
      EXPECT_EQ(props->Get(i)->NoCopy != 0, expected[i].noCopy);
    }
  }
}

using ModelTest = SceneTest;

TEST_F(ModelTest, PropertyTablesMatchTheProjectFormat) {
  TModel* model = Definition("m");
  ExpectTable(
      model, {
                 {"RefId", ptInteger, false, true},           {"OwnedItems", ptComponentList, false, false},
                 {"States", ptComponentList, false, false},   {"OnActivate", ptComponentList, false, false},
                 {"OnUpdate", ptComponentList, false, false}, {"OnHit", ptComponentList, false, false},
                 {"OnRender", ptComponentList, false, false}, {"OnDeactivate", ptComponentList, false, false},
                 {"Prototype", ptComponentRef, false, false}, {"Position", ptVector3, false, false},
                 {"Rotation", ptVector3, false, false},       {"Velocity", ptVector3, false, false},
                 {"Scale", ptVector3, false, false},          {"Spin", ptVector3, false, false},
                 {"Category", ptByte, false, false},          {"HitBounds", ptRect, false, false},
                 {"HitOffset", ptVector3, false, false},      {"HitShape", ptByte, false, false},
                 {"DrawOrder", ptByte, false, false},         {"SerialNumber", ptInteger, true, false},
                 {"LastHitBy", ptComponentRef, true, true},   {"InstanceRandom", ptFloat, true, true},
             });
  // A fresh model has scale 1, not 0. The same default on the spawn command matters more: there, 1
  // stands for keeping the definition's scale, as SpawnPlacement shows.
  EXPECT_EQ(model->Scale.x, 1.0f);
  EXPECT_EQ(model->Scale.z, 1.0f);

  TModelState* state = CreateComponent<TModelState>(model->States);
  ExpectTable(state, {{"RefId", ptInteger, false, true},
                      {"OwnedItems", ptComponentList, false, false},
                      {"OnStart", ptComponentList, false, false},
                      {"OnUpdate", ptComponentList, false, false},
                      {"OnRender", ptComponentList, false, false},
                      {"OnLeave", ptComponentList, false, false},
                      {"OnHit", ptComponentList, false, false}});
  auto* spawn = Command<TSpawnModel>();
  ExpectTable(spawn, {{"RefId", ptInteger, false, true},
                      {"Model", ptComponentRef, false, false},
                      {"Position", ptVector3, false, false},
                      {"Rotation", ptVector3, false, false},
                      {"Scale", ptVector3, false, false},
                      {"SpawnMode", ptByte, false, false},
                      {"RelativeToSpawner", ptBoolean, false, false},
                      {"AttachToSpawner", ptBoolean, false, false}});
  EXPECT_EQ(spawn->Scale.y, 1.0f);
}

// A goes into category 1 and B into category 0, so the spawn order A, B, A differs from the update
// order B, A, A and the two cannot be confused.
TEST_F(ModelTest, SpawnUpdateAndRemovalOrder) {
  TModel* a = Definition("A", 1);
  a->Velocity = {1, 2, 0};
  a->Spin = {0, 0, 0.5f};
  a->Position = {10, 0, 0};
  TModel* b = Definition("B", 0);
  auto* spawnA = Command<TSpawnModel>();
  spawnA->Model = a;
  auto* spawnB = Command<TSpawnModel>();
  spawnB->Model = b;

  spawnA->Execute();
  spawnB->Execute();
  spawnA->Execute();
  ASSERT_EQ(Category(1)->Count, 2);
  ASSERT_EQ(Category(0)->Count, 1);
  auto* a1 = static_cast<TModel*>(Category(1)->GetItem(0));
  auto* a2 = static_cast<TModel*>(Category(1)->GetItem(1));
  auto* b1 = static_cast<TModel*>(Category(0)->GetItem(0));
  EXPECT_NE(a1, a);
  EXPECT_TRUE(a1->Active && a2->Active && b1->Active);
  // Spawning works on a copy; the definition itself stays inactive and, as checked after the
  // update, unmoved.
  EXPECT_FALSE(a->Active);
  // OnActivate runs with the new copy current, and the previous current model (none) comes back.
  ASSERT_EQ(Tags(), (std::vector<std::string>{"A.activate", "B.activate", "A.activate"}));
  EXPECT_EQ(RecordLog()[0].Current, a1);
  EXPECT_EQ(RecordLog()[2].Current, a2);
  EXPECT_EQ(CurrentModel(), nullptr);

  RecordLog().clear();
  app->Models->UpdateModels();
  // Categories in index order, each in spawn order.
  ASSERT_EQ(Tags(), (std::vector<std::string>{"B.update", "A.update", "A.update"}));
  EXPECT_EQ(RecordLog()[1].Current, a1);
  EXPECT_EQ(RecordLog()[2].Current, a2);
  EXPECT_EQ(CurrentModel(), nullptr);
  // Motion over FrameDelta 0.5; the definition does not move.
  EXPECT_EQ(a1->PreviousPosition.x, 10.0f);
  // Velocity and spin are per second: 10 + 1 x 0.5 = 10.5, 0 + 2 x 0.5 = 1, and the rotation
  // becomes 0.5 x 0.5 = 0.25. PreviousPosition holds the place before this step.
  EXPECT_EQ(a1->Position.x, 10.5f);
  EXPECT_EQ(a1->Position.y, 1.0f);
  EXPECT_EQ(a1->Rotation.z, 0.25f);
  EXPECT_EQ(a->Position.x, 10.0f);

  RecordLog().clear();
  // OnDeactivate runs inside the call, but the object stays in its list until the flush, so a1 may
  // still be removed again and compared below.
  RemoveModel(a1);
  RemoveModel(b1);
  RemoveModel(a1);  // a second removal before the flush counts once
  ASSERT_EQ(Tags(), (std::vector<std::string>{"A.deactivate", "B.deactivate"}));
  EXPECT_EQ(RecordLog()[0].Current, a1);
  RecordLog().clear();
  // The pass skips the two inactive copies and ends with the flush, which is why the lists have
  // shrunk by the time they are checked.
  app->Models->UpdateModels();
  EXPECT_EQ(Tags(), std::vector<std::string>{"A.update"});
  EXPECT_EQ(Category(0)->Count, 0);
  ASSERT_EQ(Category(1)->Count, 1);
  EXPECT_EQ(Category(1)->GetItem(0), a2);
}

TEST_F(ModelTest, RemovedModelCountsUntilTheFlushAndCollectModelsSkipsIt) {
  TModel* d = Definition("D", 2);
  // The probe sits among the owned items, so cloning the definition gives each copy a probe of its
  // own, and its destruction shows that the copy was destroyed.
  CreateComponent<TLifeProbe>(d->OwnedItems);
  TModel* m1 = SpawnCopy(d);
  TModel* m2 = SpawnCopy(d);
  TModel* m3 = SpawnCopy(d);
  RemoveModel(m2);

  // The count includes the removed m2, so code that walks a category list between removal and
  // flush must look at Active and not rely on Count.
  EXPECT_EQ(Category(2)->Count, 3);
  EXPECT_FALSE(m2->Active);
  EXPECT_EQ(ProbeDestructions(), 0);

  auto* array = CreateComponent<TDefineArray>(app->OwnedItems);
  array->Dimensions = 1;
  array->DataType = dtModel;
  CollectModels(array, 2, app);
  ASSERT_EQ(array->Size1, 2);
  // The storage is fetched after CollectModels has set the size to 2; for this data type its
  // elements are model pointers, in list order.
  auto** items = reinterpret_cast<TModel**>(array->GetStorage());
  EXPECT_EQ(items[0], m1);
  EXPECT_EQ(items[1], m3);
  // An absent category has its list created and yields nothing; one past the byte range yields nothing.
  CollectModels(array, 7, app);
  EXPECT_EQ(array->Size1, 0);
  // Asking for category 7 creates the lists up to it, 0 to 7, hence 8. The later request for
  // 1000000 must leave that number alone instead of creating a million lists.
  EXPECT_EQ(app->Models->CategoryCount(), 8);
  CollectModels(array, 1000000, app);
  EXPECT_EQ(array->Size1, 0);
  EXPECT_EQ(app->Models->CategoryCount(), 8);

  RecordLog().clear();
  app->Models->UpdateModels();
  // The removed copy is not updated, then the flush destroys it (with its owned items).
  EXPECT_EQ(Tags(), (std::vector<std::string>{"D.update", "D.update"}));
  EXPECT_EQ(Category(2)->Count, 2);
  EXPECT_EQ(Category(2)->GetItem(0), m1);
  EXPECT_EQ(Category(2)->GetItem(1), m3);
  EXPECT_EQ(ProbeDestructions(), 1);
}

TEST_F(ModelTest, SpawnCopyThroughTheScriptBuiltin) {
  TModel* d = Definition("D", 3);
  auto* holder = CreateComponent<TPelExpression>(app->OwnedItems);
  // spawnCopy(d)
  Code(holder->Expression).Frame(1).LoadComponent(d);
  // The instruction calls a built-in chosen by FunctionKind and takes the component loaded just
  // before as its argument.
  Code(holder->Expression).Add<TExpPointerFuncCall>()->FunctionKind = kFnSpawnCopy;
  Code(holder->Expression).StoreAndReturnValue();

  auto* copy = static_cast<TModel*>(RunCodePointer(holder->Expression));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, d);
  EXPECT_TRUE(copy->Active);
  ASSERT_EQ(Category(3)->Count, 1);
  EXPECT_EQ(Category(3)->GetItem(0), copy);
  ASSERT_EQ(Tags(), std::vector<std::string>{"D.activate"});
  EXPECT_EQ(RecordLog()[0].Current, copy);
  // A copy carries its definition's serial number and draws its own InstanceRandom.
  TModel* other = SpawnCopy(d);
  // This agrees with the property table: SerialNumber lacks the NoCopy flag and comes along with
  // the clone, whereas InstanceRandom has it and is drawn anew for the copy.
  EXPECT_EQ(copy->SerialNumber, d->SerialNumber);
  EXPECT_EQ(other->SerialNumber, d->SerialNumber);
  EXPECT_NE(copy->InstanceRandom, other->InstanceRandom);
  EXPECT_GE(copy->InstanceRandom, 0.0f);
  EXPECT_LT(copy->InstanceRandom, 1.0f);
  // Something that is not a model spawns nothing.
  EXPECT_EQ(ModelServices().SpawnCopy(holder, app), nullptr);
}

// The chain is A to B to C. C alone sets velocity and category, so they reach the copy through two
// links; B's scale of 2 wins over C's 3; A adds the position. A value left at its default does not
// hide the one inherited.
TEST_F(ModelTest, PrototypeChainPutsBaseCommandsFirstAndKeepsBaseValues) {
  TModel* c = Definition("C");
  c->Velocity = {1, 0, 0};
  c->Category = 4;
  c->Scale = {3, 3, 3};
  TModel* b = Definition("B");
  b->Prototype = c;
  b->Scale = {2, 2, 2};
  TModel* a = Definition("A");
  a->Prototype = b;
  a->Position = {5, 0, 0};

  // CloneModel neither activates nor registers the copy, so the flush will not destroy it and the
  // test has to delete it.
  TModel* copy = CloneModel(a);
  RunListWithModel(copy->OnUpdate, copy);
  EXPECT_EQ(Tags(), (std::vector<std::string>{"C.update", "B.update", "A.update"}));
  EXPECT_EQ(copy->Velocity.x, 1.0f);
  EXPECT_EQ(copy->Category, 4);
  EXPECT_EQ(copy->Scale.x, 2.0f);
  EXPECT_EQ(copy->Position.x, 5.0f);
  // The merged copy no longer points at a prototype, while the definitions keep their links, so
  // cloning the same definition again sees the same chain.
  EXPECT_EQ(copy->Prototype, nullptr);
  EXPECT_FALSE(copy->Active);
  EXPECT_EQ(a->Prototype, b);
  EXPECT_EQ(b->Prototype, c);
  delete copy;

  // A chain that leads back to itself still ends.
  c->Prototype = a;
  // The chain now runs A, B, C and back to A; the clone has to stop there and leave C's new link
  // in place.
  TModel* looped = CloneModel(a);
  ASSERT_NE(looped, nullptr);
  EXPECT_EQ(c->Prototype, a);
  delete looped;
}

TEST_F(ModelTest, SpawnPlacement) {
  struct Case {
    const char* name;
    TVector3 position;
    TVector3 rotation;
    TVector3 scale;
    bool relative;
    bool withSpawner;
    TVector3 expectPosition;
    TVector3 expectRotation;
    TVector3 expectScale;
  };
  const TVector3 own{1, 2, 3};
  // Zero position, zero rotation and scale 1 stand for "not given" and keep the definition's
  // values. In the relative case the offset is added to the spawner, 100 + 1 = 101, and the
  // definition's own position of 1, 2, 3 plays no part.
  const Case cases[] = {
      {"zero position keeps the definition's",
       {0, 0, 0},
       {0, 0, 0},
       {1, 1, 1},
       false,
       false,
       own,
       {0.5f, 0, 0},
       {4, 4, 4}},
      {"absolute position",
       {7, 8, 9},
       {0, 0.25f, 0},
       {2, 2, 2},
       false,
       false,
       {7, 8, 9},
       {0, 0.25f, 0},
       {2, 2, 2}},
      {"relative to the spawner",
       {1, 1, 1},
       {0, 0, 0},
       {1, 1, 1},
       true,
       true,
       {101, 1, 1},
       {0.5f, 0, 0},
       {4, 4, 4}},
      {"relative without a spawner is absolute",
       {1, 1, 1},
       {0, 0, 0},
       {1, 1, 1},
       true,
       false,
       {1, 1, 1},
       {0.5f, 0, 0},
       {4, 4, 4}},
      {"relative without a spawner, zero offset",
       {0, 0, 0},
       {0, 0, 0},
       {1, 1, 1},
       true,
       false,
       own,
       {0.5f, 0, 0},
       {4, 4, 4}},
  };
  // The spawner lives in category 9 and the spawned models in 5, so the last entry of category 5
  // is the model that the case has just created.
  TModel* spawnerDef = Definition("S", 9);
  spawnerDef->Position = {100, 0, 0};
  TModel* spawner = SpawnCopy(spawnerDef);
  TModel* d = Definition("D", 5);
  d->Position = own;
  d->Rotation = {0.5f, 0, 0};
  d->Scale = {4, 4, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* spawn = Command<TSpawnModel>();
    spawn->Model = d;
    spawn->Position = c.position;
    spawn->Rotation = c.rotation;
    spawn->Scale = c.scale;
    spawn->RelativeToSpawner = c.relative ? 255 : 0;
    // The current model acts as the spawner; with none, RelativeToSpawner has nothing to add to.
    SetCurrentModel(c.withSpawner ? spawner : nullptr);
    spawn->Execute();
    SetCurrentModel(nullptr);
    auto* m = static_cast<TModel*>(Category(5)->Last());
    EXPECT_TRUE(SameVector3(m->Position, c.expectPosition));
    EXPECT_TRUE(SameVector3(m->Rotation, c.expectRotation));
    EXPECT_TRUE(SameVector3(m->Scale, c.expectScale));
  }
  // A spawn without a model does nothing.
  auto* empty = Command<TSpawnModel>();
  const int32_t before = app->Models->ModelCount();
  empty->Execute();
  EXPECT_EQ(app->Models->ModelCount(), before);
}

TEST_F(ModelTest, RemovingAParentRemovesItsChildrenLastFirst) {
  TModel* p = Definition("P", 0);
  TModel* c1 = Definition("C1", 1);
  TModel* c2 = Definition("C2", 1);
  TModel* parent = SpawnCopy(p);
  // One command is used three times with its Model exchanged, which attaches copies of C1, C2 and
  // C1 to the parent in that order.
  auto* spawn = Command<TSpawnModel>();
  spawn->AttachToSpawner = 255;
  SetCurrentModel(parent);
  spawn->Model = c1;
  spawn->Execute();
  spawn->Model = c2;
  spawn->Execute();
  spawn->Model = c1;
  spawn->Execute();
  SetCurrentModel(nullptr);
  ASSERT_EQ(parent->Children.Count, 3);
  auto* child1 = static_cast<TModel*>(parent->Children.GetItem(0));
  // The pointers are read before the removal, since removing a child shortens the list. The second
  // copy of C1 remains valid until the flush, so its Parent can still be checked.
  auto* child3 = static_cast<TModel*>(parent->Children.GetItem(2));
  EXPECT_EQ(child1->Parent, parent);

  // Removing a child detaches it.
  RemoveModel(child3);
  EXPECT_EQ(parent->Children.Count, 2);
  EXPECT_EQ(child3->Parent, nullptr);

  RecordLog().clear();
  RemoveModel(parent);
  // The parent's own list runs first, then the children from the end. C1 shows up once because the
  // third child was detached and ran its list before the log was cleared.
  EXPECT_EQ(Tags(), (std::vector<std::string>{"P.deactivate", "C2.deactivate", "C1.deactivate"}));
  EXPECT_EQ(parent->Children.Count, 0);
  app->Models->UpdateModels();
  EXPECT_EQ(app->Models->ModelCount(), 0);
}

TEST_F(ModelTest, ModelStateSwitchRecordsTheNewStateBeforeLeavingTheOld) {
  TModel* d = Definition("D");
  auto* s1 = CreateComponent<TModelState>(d->States);
  auto* s2 = CreateComponent<TModelState>(d->States);
  Record(s1->OnStart, "s1.start");
  Record(s1->OnLeave, "s1.leave");
  Record(s2->OnStart, "s2.start");
  Record(s2->OnLeave, "s2.leave");
  Record(s1->OnUpdate, "s1.update");
  // This entry makes the copy enter s1 on activation, so the first update pass has an old state to
  // leave.
  auto* toS1 = CreateComponent<TSetModelState>(d->OnActivate);
  toS1->State = s1;
  auto* toS2 = CreateComponent<TSetModelState>(d->OnUpdate);
  toS2->State = s2;

  // The commands sit inside the definition, so the copy's commands name the copy's states.
  TModel* m = SpawnCopy(d);
  ASSERT_NE(m->CurrentState, nullptr);
  auto* copyS1 = static_cast<TModelState*>(m->States->GetItem(0));
  auto* copyS2 = static_cast<TModelState*>(m->States->GetItem(1));
  EXPECT_EQ(m->CurrentState, copyS1);

  RecordLog().clear();
  app->Models->UpdateModels();
  // OnUpdate (which switches), then the new current state's update.
  ASSERT_EQ(Tags(), (std::vector<std::string>{"D.update", "s1.leave", "s2.start"}));
  // While s1's OnLeave runs, the model already names s2 as its current state, so commands in a
  // leave list must not read CurrentState to learn which state is being left.
  EXPECT_EQ(RecordLog()[1].State, copyS2);
  EXPECT_EQ(RecordLog()[1].Current, m);
  EXPECT_EQ(m->CurrentState, copyS2);

  // The current state again: left and entered again. None clears it; a non-state counts as none.
  auto* again = Command<TSetModelState>();
  again->State = copyS2;
  SetCurrentModel(m);
  RecordLog().clear();
  again->Execute();
  EXPECT_EQ(Tags(), (std::vector<std::string>{"s2.leave", "s2.start"}));
  // A model is put where a state is expected: the old state is left, nothing is entered and the
  // current state ends up null.
  again->State = d;
  RecordLog().clear();
  again->Execute();
  EXPECT_EQ(Tags(), std::vector<std::string>{"s2.leave"});
  EXPECT_EQ(m->CurrentState, nullptr);
  // Without a current model nothing happens.
  SetCurrentModel(nullptr);
  again->State = copyS1;
  RecordLog().clear();
  again->Execute();
  EXPECT_TRUE(RecordLog().empty());
}

// The pass walks the lists upward and moves a model when it meets it in the wrong one. In list 3,
// still ahead, the model is updated in this pass; list 0 has already been walked, and list 6 did
// not exist when the pass began, so those moves wait.
TEST_F(ModelTest, CategoryChangeMovesTheModelDuringThePass) {
  struct Case {
    const char* name;
    uint8_t to;
    int updatesInPass;
  };
  // Lists 0..3 exist when the pass starts; the model starts in category 1.
  const Case cases[] = {
      {"higher, list existed", 3, 1},
      {"lower", 0, 0},
      {"higher, list created during the pass", 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the registry between cases; the removed copy would otherwise still be in its list
    // and spoil the index checked below.
    app->Models->RemoveAll();
    app->Models->FlushRemoved();
    TModel* d = Definition(c.name, 1);
    TModel* m = SpawnCopy(d);
    // Called for its side effect: asking for list 3 creates the lists up to it before the pass
    // starts.
    Category(3);
    m->Category = c.to;
    RecordLog().clear();
    app->Models->UpdateModels();
    EXPECT_EQ(static_cast<int>(RecordLog().size()), c.updatesInPass);
    EXPECT_EQ(Category(1)->IndexOf(m), -1);
    EXPECT_EQ(Category(c.to)->IndexOf(m), 0);
    RecordLog().clear();
    // Wherever the model went, the next pass updates it exactly once, so a move neither loses it
    // nor registers it twice.
    app->Models->UpdateModels();
    EXPECT_EQ(RecordLog().size(), 1u);
  }
}

TEST_F(ModelTest, RemoveAllModelsByCategoryOrAll) {
  TModel* a = Definition("A", 0);
  TModel* b = Definition("B", 1);
  SpawnCopy(a);
  SpawnCopy(b);
  SpawnCopy(b);
  auto* removeB = Command<TRemoveAllModels>();
  // The definition serves only to select: with b set, its category 1 is emptied and the copy in
  // category 0 stays. Without a Model the command clears the whole registry.
  removeB->Model = b;
  removeB->Execute();
  // Removal only deactivates; without the flush the counts below would still include the removed
  // copies.
  app->Models->FlushRemoved();
  EXPECT_EQ(Category(0)->Count, 1);
  EXPECT_EQ(Category(1)->Count, 0);
  SpawnCopy(b);
  Command<TRemoveAllModels>()->Execute();
  app->Models->FlushRemoved();
  EXPECT_EQ(app->Models->ModelCount(), 0);

  // TRemoveModel without a model removes the current one; with neither it does nothing.
  TModel* m = SpawnCopy(a);
  auto* remove = Command<TRemoveModel>();
  remove->Execute();
  EXPECT_TRUE(m->Active);
  SetCurrentModel(m);
  remove->Execute();
  SetCurrentModel(nullptr);
  EXPECT_FALSE(m->Active);
}

// In this mode the registry holds the definition itself, which belongs to the application's tree.
// A flush must therefore take it off the list without destroying it, unlike a copy.
TEST_F(ModelTest, SpawnByReferenceActivatesTheDefinitionAndNeverDestroysIt) {
  TModel* d = Definition("D", 1);
  CreateComponent<TLifeProbe>(d->OwnedItems);
  auto* spawn = Command<TSpawnModel>();
  spawn->Model = d;
  spawn->SpawnMode = 1;
  spawn->Execute();
  spawn->Execute();  // already active: nothing
  EXPECT_TRUE(d->Active);
  EXPECT_EQ(Tags(), std::vector<std::string>{"D.activate"});
  ASSERT_EQ(Category(1)->Count, 1);
  EXPECT_EQ(Category(1)->GetItem(0), d);

  // Removed and spawned again before the flush: it stays, registered once.
  RemoveModel(d);
  // The model is active again while its removal is still pending, so the flush ending the next
  // pass has to leave it alone, and the spawn must not add a second entry.
  spawn->Execute();
  app->Models->UpdateModels();
  EXPECT_TRUE(d->Active);
  EXPECT_EQ(Category(1)->Count, 1);

  // Removed and flushed: out of the registry, not destroyed, and it can be spawned again.
  RemoveModel(d);
  app->Models->FlushRemoved();
  EXPECT_EQ(Category(1)->Count, 0);
  EXPECT_EQ(ProbeDestructions(), 0);
  spawn->Execute();
  EXPECT_TRUE(d->Active);
  EXPECT_EQ(Category(1)->Count, 1);

  // SpawnMode 2 activates again without the check, but never registers the model twice.
  spawn->SpawnMode = 2;
  RecordLog().clear();
  spawn->Execute();
  // OnActivate runs again although the model was active, so lists used with this mode must bear
  // being repeated.
  EXPECT_EQ(Tags(), std::vector<std::string>{"D.activate"});
  EXPECT_EQ(Category(1)->Count, 1);
}

TEST_F(ModelTest, DefinitionSpawnedByReferenceInsideAFlushedCopyLeavesTheRegistry) {
  TModel* outer = Definition("outer", 0);
  TModel* inner = CreateComponent<TModel>(outer->OwnedItems);
  inner->Category = 1;
  // The copy's OnActivate spawns its own inner definition by reference.
  auto* spawn = CreateComponent<TSpawnModel>(outer->OnActivate);
  // Both the command and its target lie inside the outer definition, so in a copy the command
  // refers to the copy's own inner model. The ParentList check below confirms it.
  spawn->Model = inner;
  spawn->SpawnMode = 1;
  TModel* copy = SpawnCopy(outer);
  ASSERT_EQ(Category(1)->Count, 1);
  auto* copyInner = static_cast<TModel*>(Category(1)->GetItem(0));
  EXPECT_EQ(copyInner->ParentList, copy->OwnedItems);

  // Destroying the copy destroys its inner model, which must not stay behind in the registry.
  RemoveModel(copy);
  // The inner model is never removed by name; it goes down with the copy that owns it while still
  // registered.
  app->Models->UpdateModels();
  EXPECT_EQ(app->Models->ModelCount(), 0);
  // A second pass walks the lists again; an entry left behind would now point at a destroyed
  // model.
  app->Models->UpdateModels();
}

TEST_F(ModelTest, DestroyingTheApplicationRunsNoRemovalListsAndDestroysTheCopies) {
  TModel* d = Definition("D");
  CreateComponent<TLifeProbe>(d->OwnedItems);
  SpawnCopy(d);
  SpawnCopy(d);
  RecordLog().clear();
  delete app;
  // Cleared so that the fixture's teardown does not meet a pointer to the application deleted
  // here.
  app = nullptr;
  EXPECT_TRUE(RecordLog().empty());
  // Two copies and the definition itself.
  EXPECT_EQ(ProbeDestructions(), 3);
}

TEST_F(ModelTest, CollisionRunsTheModelsOnHitThenItsStatesWithTheModelCurrent) {
  TModel* d = Definition("D");
  Record(d->OnHit, "model.hit");
  auto* state = CreateComponent<TModelState>(d->States);
  Record(state->OnHit, "state.hit");
  TModel* m = SpawnCopy(d);
  TModel* other = SpawnCopy(d);
  RecordLog().clear();
  DispatchCollision(m, other);
  EXPECT_EQ(Tags(), std::vector<std::string>{"model.hit"});
  EXPECT_EQ(m->LastHitBy, other);
  // Set directly rather than through TSetModelState, so no start or leave lists run. In the first
  // dispatch the state was not current and its OnHit stayed silent.
  m->CurrentState = static_cast<TModelState*>(m->States->GetItem(0));
  RecordLog().clear();
  DispatchCollision(m, other);
  ASSERT_EQ(Tags(), (std::vector<std::string>{"model.hit", "state.hit"}));
  EXPECT_EQ(RecordLog()[1].Current, m);
  EXPECT_EQ(CurrentModel(), nullptr);

  // The flush that destroys the other model leaves no reference to it behind; a definition spawned by
  // reference lives on and stays named.
  TModel* byReference = Definition("R");
  auto* spawn = Command<TSpawnModel>();
  spawn->Model = byReference;
  spawn->SpawnMode = 1;
  spawn->Execute();
  // Gives the doomed model a LastHitBy of its own, so the flush also meets a reference held by the
  // model that it destroys.
  DispatchCollision(other, byReference);
  RemoveModel(other);
  RemoveModel(byReference);
  app->Models->UpdateModels();
  EXPECT_EQ(m->LastHitBy, nullptr);
  DispatchCollision(m, byReference);
  app->Models->RemoveModel(byReference);
  app->Models->FlushRemoved();
  // Leaving the registry is not what clears LastHitBy; destruction is. The definition still
  // exists, so the pointer remains good.
  EXPECT_EQ(m->LastHitBy, byReference);
}

// ---- Drawing ----

// Records the calls of the driver that the model code makes; both matrices read as the identity, so the
// depth of a model is its z.
class TRecordingDriver : public TGLDriverBase {
 public:
  void Translate(float x, float y, float z) override { Log("T " + Num(x) + " " + Num(y) + " " + Num(z)); }
  // The axis is logged without spaces, so "R 180 001" reads as 180 degrees about z.
  void Rotate(float angle, float x, float y, float z) override {
    Log("R " + Num(angle) + " " + Num(x) + Num(y) + Num(z));
  }
  void Scale(float x, float y, float z) override { Log("S " + Num(x) + " " + Num(y) + " " + Num(z)); }
  void MatrixMode(uint32_t) override {}
  void LoadIdentity() override {}
  void Ortho(float, float, float, float, float, float) override {}
  void PushMatrix() override { Log("push"); }
  void PopMatrix() override { Log("pop"); }
  // The empty overrides are there only to complete the interface; their calls leave no trace in
  // the log.
  void RenderMesh(TDrawableMesh*) override {}
  void DrawVertexArrays(uint32_t, int32_t, int32_t, const float*, const float*, const uint32_t*) override {}
  void Perspective(float, float, float, float) override {}
  void BindShader(const TShaderUniforms*) override {}
  void PrepareProgramLink(uint32_t) override {}
  void FinishProgramLink(uint32_t, TShaderUniforms&) override {}
  void SetColor(const TColorRGBA&) override {}
  void GetMatrix(int32_t, TMatrix4& out) override {
    out = TMatrix4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  }
  void SetMatrix(int32_t, const TMatrix4&) override {}
  void CaptureNormalMatrix() override { Log("normal"); }

  std::vector<std::string> Calls;

 private:
  // std::to_string gives six decimals, so trimming zeros cannot reach the whole part: 180.000000
  // becomes "180." and then "180", and 0.500000 becomes "0.5".
  static std::string Num(float v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }
  void Log(const std::string& call) { Calls.push_back(call); }
};

TEST_F(ModelTest, ModelTransformOrder) {
  TRecordingDriver driver;
  TModel* d = Definition("D");
  d->Position = {1, 2, 3};
  d->Rotation = {0.25f, 0, 0.5f};
  d->Scale = {2, 1, 1};
  // Rotations are stored in turns: 0.5 becomes 180 degrees about z and 0.25 becomes 90 about x.
  // The normal matrix is captured before the scale so that the stretch of 2 along x does not enter
  // it.
  RenderModel(&driver, d);
  // Translate, rotations about z then x (y is 0 and skipped), the normal matrix before the scale.
  EXPECT_EQ(driver.Calls, (std::vector<std::string>{"push", "T 1 2 3", "R 180 001", "R 90 100", "normal",
                                                    "S 2 1 1", "pop"}));
  driver.Calls.clear();
  d->Rotation = {0, 0, 0};
  d->Scale = {1, 1, 1};
  // Called directly it does no push or pop, so the caller has to protect the matrix. Zero rotation
  // and unit scale produce no driver calls.
  ApplyModelTransform(&driver, d);
  EXPECT_EQ(driver.Calls, (std::vector<std::string>{"T 1 2 3", "normal"}));
}

TEST_F(ModelTest, SortedModelsAreDrawnLastFarthestFirst) {
  struct Placed {
    const char* tag;
    uint8_t drawOrder;
    float z;
  };
  // Registry order (one category).
  const Placed placed[] = {{"sorted z1", 1, 1},  {"plain 1", 0, 9},     {"sorted z5", 1, 5},
                           {"sorted z1b", 1, 1}, {"sorted z-3", 1, -3}, {"plain 2", 0, 0}};
  for (const Placed& s : placed) {
    TModel* d = CreateComponent<TModel>(app->OwnedItems);
    d->DrawOrder = s.drawOrder;
    d->Position = {0, 0, s.z};
    Record(d->OnRender, s.tag);
    SpawnCopy(d);
  }
  TRecordingDriver driver;
  // The list only borrows the models it sorts; deleting it at the end leaves them to the registry.
  TPelArrayList* sortList = TPelArrayList::CreateNonOwning();
  RecordLog().clear();
  // The two plain models are drawn in registry order. The four with DrawOrder 1 are gathered in
  // the sort list and drawn afterwards by falling depth: 5, 1, 1, -3.
  app->Models->Render(&driver, sortList);
  // Equal depths come out in the reverse of their registry order.
  EXPECT_EQ(Tags(), (std::vector<std::string>{"plain 1", "plain 2", "sorted z5", "sorted z1b", "sorted z1",
                                              "sorted z-3"}));
  // Each ran with its model current; none is current afterwards.
  EXPECT_EQ(CurrentModel(), nullptr);
  // Render leaves the gathered models in the caller's list, so the number of sorted ones can be
  // read after drawing.
  EXPECT_EQ(sortList->Count, 4);
  delete sortList;
}

}  // namespace
}  // namespace pel::test
