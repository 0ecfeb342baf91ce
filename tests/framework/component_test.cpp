/*
 * Checks the component tree that the rest of the program is built on: the growable list under it,
 * property access and defaults, change marking, running child lists, cloning, class registration
 * and heap roots. Most tests build a small tree with CreateComponent, act on it through the
 * framework's free functions, then inspect fields and lists directly. Components created inside a
 * list go when their root is deleted, while roots and detached components are deleted by the test
 * itself. The class table and the heap are shared by the whole process, so a test that changes
 * either depends on it being restored for the next one.
 */
#include "framework/component.h"

#include <gtest/gtest.h>

#include "framework/array_list.h"
#include "framework/heap.h"
#include "framework/registry.h"
#include "framework/text.h"
#include "tests/framework/test_classes.h"

namespace pel {
namespace {

using test::TAllTypes;
using test::TCounter;
using test::TUpdatable;
using test::TWithDefaults;

// GoogleTest builds a new fixture object for each test, so classes_ is constructed before each
// body and destroyed after it. The ArrayListTest cases use plain TEST because they create no
// components.
class ComponentTest : public ::testing::Test {
 protected:
  test::ScopedTestClasses classes_;
};

// The step depends on the current capacity: 4 up to 8, 16 from there up to 64, and a quarter,
// rounded down, above that. So 8 grows to 12, 12 to 28, 60 to 76, then 76 + 19 = 95 and 95 + 23 =
// 118. The loop makes 96 additions because the 96th is the first that does not fit in 95.
TEST(ArrayListTest, GrowthFollowsTheQuarterSixteenFourRule) {
  TPelArrayList* list = TPelArrayList::CreateNonOwning();
  std::vector<int32_t> capacities;
  for (int i = 0; i < 96; ++i) {
    list->Add(nullptr);
    // Records a capacity only when it changes, which reduces 96 additions to the nine distinct
    // sizes.
    if (capacities.empty() || capacities.back() != list->Capacity) capacities.push_back(list->Capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  delete list;
}

TEST(ArrayListTest, RemovalOrderAndOwnership) {
  struct Tracked : TPelObject {
    explicit Tracked(int* d) : deaths(d) {}
    ~Tracked() override { ++*deaths; }
    int* deaths;
  };
  // Each destructor call adds one here, so the count tells whether the list destroyed an item or
  // merely dropped it.
  int deaths = 0;
  auto* owning = new TPelArrayList();
  Tracked* items[5];
  for (auto*& item : items) {
    item = new Tracked(&deaths);
    owning->Add(item);
  }
  owning->RemoveAt(1);  // shifts the rest down
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(owning->GetItem(1), items[2]);
  // The list holds items 0, 2, 3, 4 at this point. Item 4 takes slot 0, giving 4, 2, 3, so unlike
  // RemoveAt this does not keep the order.
  owning->SwapRemove(items[0]);  // last moves into the hole
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(owning->GetItem(0), items[4]);
  EXPECT_EQ(owning->IndexOf(items[0]), -1);
  delete owning;  // destroys the three that remain
  EXPECT_EQ(deaths, 5);

  TPelArrayList* refs = TPelArrayList::CreateNonOwning();
  // This object lives on the stack, so a list that tried to destroy it would be deleting memory
  // that never came from new. Its own destructor runs at the end of the scope, after the last
  // check of deaths.
  Tracked kept(&deaths);
  refs->Add(&kept);
  refs->Clear();
  EXPECT_EQ(refs->Count, 0);
  EXPECT_EQ(deaths, 5);
  delete refs;
}

TEST_F(ComponentTest, PropertyNumbersOffsetsAndFlags) {
  auto* c = CreateComponent<TAllTypes>();
  TPelPropertyList* props = c->Properties();
  ASSERT_EQ(props->Count, 16);
  EXPECT_STREQ(props->Get(0)->Name, "RefId");
  EXPECT_TRUE(props->Get(0)->NoCopy);
  for (int32_t i = 0; i < props->Count; ++i) EXPECT_EQ(props->Get(i)->PropNumber, i);
  EXPECT_TRUE(props->FindByName("P")->Transient) << "pointers are run-time only";
  EXPECT_EQ(FindPropertyById(props, 7), props->Get(7));
  // An unknown number yields null, so callers have to test the result before using it.
  EXPECT_EQ(FindPropertyById(props, 99), nullptr);
  // The address a script gets is the field itself, and an index selects a float of a vector.
  EXPECT_EQ(GetPropertyAddress(c, props->FindByName("V"), 0), &c->V.x);
  EXPECT_EQ(GetPropertyAddress(c, props->FindByName("V"), 2), &c->V.z);
  // A negative index gives the same address as index 0, the start of the field.
  EXPECT_EQ(GetPropertyAddress(c, props->FindByName("V"), -1), &c->V.x);
  delete c;
}

// TAllTypes shows the bare state. An unset text is the shared EmptyText() and not null, both lists
// already exist, and Dirty stays 0 because no default went through SetProperty.
TEST_F(ComponentTest, ConstructionWithoutDefaultsLeavesZeroesEmptyTextAndLists) {
  auto* c = CreateComponent<TAllTypes>();
  EXPECT_EQ(c->F, 0.0f);
  EXPECT_EQ(c->I, 0);
  EXPECT_EQ(c->Ref, nullptr);
  EXPECT_EQ(c->Text, EmptyText());
  ASSERT_NE(c->Children, nullptr);
  EXPECT_EQ(c->Children->Count, 0);
  EXPECT_EQ(c->Children->Owner, c);
  ASSERT_NE(c->Code, nullptr);
  EXPECT_EQ(c->Dirty, 0);
  delete c;
}

TEST_F(ComponentTest, DefaultsAreAppliedUnlessTheFirstThreeWordsAreZero) {
  auto* c = CreateComponent<TWithDefaults>();
  EXPECT_EQ(c->Grey.r, 0.5f);
  EXPECT_EQ(c->Grey.a, 1.0f);
  // Only alpha set: the first three words are zero, so the constructor leaves the field zero.
  EXPECT_EQ(c->AlphaOnly.a, 0.0f);
  EXPECT_EQ(c->Count, 1);
  EXPECT_EQ(c->On, 255);
  EXPECT_EQ(c->Fov, 45.0f);
  EXPECT_EQ(c->Pos.z, 10.0f);
  EXPECT_EQ(c->Dirty, 1) << "defaults are applied with SetProperty";
  delete c;
}

TEST_F(ComponentTest, ChangeMarksEveryAncestorAndList) {
  auto* root = CreateComponent<TAllTypes>();
  auto* mid = CreateComponent<TAllTypes>(root->Children);
  auto* low = CreateComponent<TAllTypes>(mid->Code);
  auto* leaf = CreateComponent<TAllTypes>(low->Children);
  auto* bystander = CreateComponent<TAllTypes>(root->Children);
  // Clears the marks left by building the tree, so that those found below can only come from the
  // one SetProperty call.
  for (TAllTypes* c : {root, mid, low, leaf, bystander}) {
    c->Dirty = 0;
    c->Children->Dirty = 0;
    c->Code->Dirty = 0;
  }
  TPropValue v{};
  v.Float = 2.0f;
  // The mark climbs from leaf through low->Children, low, mid->Code, mid and root->Children to
  // root. Siblings such as bystander, and lists off that path such as mid->Children, stay clean.
  SetProperty(leaf, leaf->Properties()->FindByName("F"), v);
  EXPECT_EQ(leaf->F, 2.0f);
  for (TAllTypes* c : {root, mid, low, leaf}) EXPECT_EQ(c->Dirty, 1);
  EXPECT_EQ(low->Children->Dirty, 1);
  EXPECT_EQ(mid->Code->Dirty, 1);
  EXPECT_EQ(root->Children->Dirty, 1);
  EXPECT_EQ(bystander->Dirty, 0);
  EXPECT_EQ(mid->Children->Dirty, 0);
  delete root;
}

// The component owns its lists, and other code may hold pointers to them, so an assignment to a
// list property is ignored, even one of null.
TEST_F(ComponentTest, SetPropertyNeverReplacesALIst) {
  auto* c = CreateComponent<TAllTypes>();
  TPelComponentList* before = c->Children;
  TPropValue v{};
  v.List = nullptr;
  SetProperty(c, c->Properties()->FindByName("Children"), v);
  EXPECT_EQ(c->Children, before);
  delete c;
}

TEST_F(ComponentTest, DestructionLeavesTheParentListAndDestroysChildren) {
  auto* root = CreateComponent<TAllTypes>();
  auto* a = CreateComponent<TAllTypes>(root->Children);
  auto* b = CreateComponent<TAllTypes>(root->Children);
  CreateComponent<TAllTypes>(a->Children);
  delete a;
  ASSERT_EQ(root->Children->Count, 1);
  EXPECT_EQ(root->Children->GetComponent(0), b);
  // Removing detaches the component without destroying it. From here b has no parent to delete it,
  // so the test must.
  root->Children->RemoveComponent(b);
  EXPECT_EQ(b->ParentList, nullptr);
  EXPECT_EQ(root->Children->Count, 0);
  delete b;
  delete root;
}

TEST_F(ComponentTest, RunListExecutesCommandsUpdatesOthersAndIgnoresAdditions) {
  auto* group = CreateComponent<TLogicalGroup>();
  std::string log;
  auto* c1 = CreateComponent<TCounter>(group->Children);
  auto* u = CreateComponent<TUpdatable>(group->Children);
  auto* c2 = CreateComponent<TCounter>(group->Children);
  c1->log = &log;
  u->log = &log;
  c2->log = &log;
  // The last command appends a child during the run; it must not be visited now.
  c2->onExecute = [](TCounter* self) { CreateComponent<TCounter>(self->ParentList); };
  // The count of three is taken before the run starts, so the child appended by c2 lands at index
  // 3 and is left for a later run.
  group->Execute();
  EXPECT_EQ(log, "EuE");
  EXPECT_EQ(group->Children->Count, 4);
  EXPECT_EQ(static_cast<TCounter*>(group->Children->GetComponent(3))->Executed, 0);
  log.clear();
  c2->onExecute = nullptr;
  // Update calls Update on commands as well, hence the capital U where Execute gave E. The
  // appended child is now in the list too, but its log was never set, so only the first three
  // write here.
  group->Update();
  EXPECT_EQ(log, "UuU");
  delete group;
}

TEST_F(ComponentTest, RunListSurvivesChildrenRemovedDuringTheRun) {
  // The count is taken once and indices run in order: a removal shifts the later children down, so the
  // run skips the one that moved into the visited slot, and never visits a slot past the shrunk end.
  auto* group = CreateComponent<TLogicalGroup>();
  std::string log;
  TCounter* c[4];
  for (TCounter*& k : c) {
    k = CreateComponent<TCounter>(group->Children);
    k->log = &log;
  }
  c[0]->onExecute = [](TCounter* self) { delete self; };
  c[2]->onExecute = [](TCounter* self) {
    delete static_cast<TPelComponent*>(self->ParentList->Last());  // a later sibling
  };
  group->Execute();
  EXPECT_EQ(log, "EE") << "c0 ran and left; c1 moved to slot 0 unseen; c2 ran and removed c3";
  ASSERT_EQ(group->Children->Count, 2);
  // Only c[1] and c[2] may be examined now; c[0] and c[3] point to destroyed objects.
  EXPECT_EQ(c[1]->Executed, 0);
  EXPECT_EQ(c[2]->Executed, 1);
  delete group;
}

TEST_F(ComponentTest, IsDefaultValueByType) {
  auto* c = CreateComponent<TWithDefaults>();
  TPelPropertyList* props = c->Properties();
  // Reads the current value, lets the callback alter that copy, and compares it with the default.
  // The component itself is never changed, so each check starts again from the constructed values.
  auto isDefault = [&](const char* name, auto set) {
    TPropValue v = GetProperty(c, props->FindByName(name));
    set(v);
    return IsDefaultValue(props->FindByName(name), v);
  };
  EXPECT_TRUE(isDefault("Fov", [](TPropValue&) {}));
  EXPECT_FALSE(isDefault("Fov", [](TPropValue& v) { v.Float = 46; }));
  // Only alpha differs here, so the comparison covers all four channels, unlike the constructor's
  // zero test, which looks at the first three words.
  EXPECT_FALSE(isDefault("Grey", [](TPropValue& v) { v.Color.a = -0.0f; }));
  EXPECT_TRUE(isDefault("On", [](TPropValue& v) { v.Byte = 1; })) << "booleans compare by truth";
  EXPECT_FALSE(isDefault("On", [](TPropValue& v) { v.Byte = 0; }));
  EXPECT_FALSE(isDefault("Count", [](TPropValue& v) { v.Integer = 0; }));
  EXPECT_FALSE(isDefault("Pos", [](TPropValue& v) { v.Vector.z = 0; }));
  delete c;

  auto* a = CreateComponent<TAllTypes>();
  TPelPropertyList* ap = a->Properties();
  TPropValue v{};
  EXPECT_TRUE(IsDefaultValue(ap->FindByName("Text"), v));
  v.String = EmptyText();
  EXPECT_FALSE(IsDefaultValue(ap->FindByName("Text"), v)) << "only a null text counts as default";
  v = GetProperty(a, ap->FindByName("Children"));
  EXPECT_TRUE(IsDefaultValue(ap->FindByName("Children"), v));
  // The value in v still refers to the same list, so the answer changes with the list's contents:
  // an empty list is default, one with a child is not.
  CreateComponent<TAllTypes>(a->Children);
  EXPECT_FALSE(IsDefaultValue(ap->FindByName("Children"), v));
  v = {};
  // The data pointer is still null, so a nonzero size alone is enough to make a binary value count
  // as set.
  v.Binary.Size = 3;
  EXPECT_FALSE(IsDefaultValue(ap->FindByName("Bin"), v));
  delete a;
}

TEST_F(ComponentTest, CloneRedirectsInternalReferencesOnly) {
  auto* outside = CreateComponent<TAllTypes>();
  auto* root = CreateComponent<TAllTypes>();
  auto* first = CreateComponent<TAllTypes>(root->Children);
  auto* second = CreateComponent<TAllTypes>(root->Code);
  first->Ref = second;  // sibling reference inside the subtree
  second->Ref = outside;
  root->I = 7;
  root->Text = const_cast<char*>("shared");

  // With a null target, Clone creates a new root that belongs to no list, so the caller has to
  // delete it. References to components inside the copied subtree are redirected to their copies,
  // whereas those leading out of it keep their target.
  auto* copy = static_cast<TAllTypes*>(Clone(root, nullptr));
  ASSERT_NE(copy, root);
  EXPECT_EQ(copy->ParentList, nullptr);
  EXPECT_EQ(copy->I, 7);
  EXPECT_EQ(copy->Text, root->Text) << "texts are shared, not duplicated";
  ASSERT_EQ(copy->Children->Count, 1);
  ASSERT_EQ(copy->Code->Count, 1);
  auto* copyFirst = static_cast<TAllTypes*>(copy->Children->GetComponent(0));
  auto* copySecond = static_cast<TAllTypes*>(copy->Code->GetComponent(0));
  EXPECT_EQ(copyFirst->Ref, copySecond);
  EXPECT_EQ(copySecond->Ref, outside);
  // RefId has to be zero again in source and copy alike, so a clone leaves no numbering behind.
  for (TAllTypes* c : {root, first, second, copy, copyFirst, copySecond}) EXPECT_EQ(c->RefId, 0);
  root->Text = EmptyText();
  delete copy;
  delete root;
  delete outside;
}

TEST_F(ComponentTest, CloneIntoTargetCopiesOnlyNonDefaultValues) {
  auto* source = CreateComponent<TWithDefaults>();
  source->Count = 5;  // differs from its default
  auto* target = CreateComponent<TWithDefaults>();
  target->Fov = 90;  // the source keeps the default here, so the target keeps its own value
  // Count is 5 against a default of 1 and is copied. Fov still equals its default of 45 in the
  // source and is skipped, so cloning into an existing target merges values and does not make the
  // two equal.
  Clone(source, target);
  EXPECT_EQ(target->Count, 5);
  EXPECT_EQ(target->Fov, 90.0f);
  delete source;
  delete target;
}

TEST_F(ComponentTest, RegistryLookups) {
  auto& m = TPelComponentManager::Instance();
  auto* c = CreateComponent<TAllTypes>();
  EXPECT_EQ(m.InfoForClass(c), m.InfoForId(test::kAllTypesId));
  EXPECT_STREQ(c->ClassName(), "TAllTypes");
  EXPECT_EQ(m.InfoForName("TAllTypes"), m.InfoForId(test::kAllTypesId));
  // Empties the slot while an instance is still alive, so the lookup by object must cope with a
  // class that is no longer in the table.
  m.ClassTable[test::kAllTypesId] = nullptr;
  EXPECT_EQ(m.InfoForClass(c), nullptr) << "an unregistered class has no entry";
  EXPECT_EQ(m.InfoForId(126), nullptr);
  EXPECT_EQ(m.InfoForId(-1), nullptr);
  delete c;
}

TEST_F(ComponentTest, RegisteringUnderATakenOrForeignIdentifierIsRefused) {
  auto& m = TPelComponentManager::Instance();
  const TPelComponentInfo* counter = ClassInfoOf<TCounter>(nullptr);
  // RegisterError returns the reason for a refusal, or an empty text when the registration is
  // allowed.
  EXPECT_EQ(m.RegisterError(counter, test::kAllTypesId),
            "class identifier " + std::to_string(test::kAllTypesId) +
                " is taken by TAllTypes; TCounter cannot register "
                "under it");
  EXPECT_EQ(m.RegisterError(counter, 109),
            "TCounter cannot take class identifier 109: the project format gives "
            "it to TSound");
  EXPECT_EQ(m.RegisterError(counter, test::kCounterId), "")
      << "the same class again under its own identifier";
  // The death test runs its statement in a child process, so the table in this process is not
  // touched by it.
  EXPECT_DEATH(RegisterClass<TCounter>(test::kAllTypesId, "TCounter"), "is taken by TAllTypes");
  EXPECT_EQ(m.InfoForId(test::kAllTypesId)->ClassName, std::string("TAllTypes"));
}

TEST_F(ComponentTest, GetApplicationWalksToTheRoot) {
  struct TFakeApp : TAllTypes {
    bool IsApplication() const override { return true; }
  };
  auto* app = CreateComponent<TFakeApp>();
  auto* mid = CreateComponent<TAllTypes>(app->Children);
  auto* leaf = CreateComponent<TAllTypes>(mid->Code);
  EXPECT_EQ(GetApplication(leaf), app);
  EXPECT_EQ(leaf->App, app);
  // The application is stored on mid as well, although the lookup was made only for leaf.
  EXPECT_EQ(mid->App, app);
  auto* loose = CreateComponent<TAllTypes>();
  EXPECT_EQ(GetApplication(loose), nullptr);
  delete loose;
  delete app;
}

TEST_F(ComponentTest, HeapRootPropertiesKeepTheirTextAlive) {
  auto* c = CreateComponent<TAllTypes>();
  char* text = static_cast<char*>(AllocBlock(6));
  StrCopy(text, "hello");
  c->Text = text;
  Collect();
  EXPECT_STREQ(c->Text, "hello");
  // LiveCount covers the whole heap, so this holds only if no earlier test in the process left a
  // live block.
  EXPECT_EQ(LiveCount(), 1);
  c->Text = EmptyText();
  delete c;       // unregisters the root
  AllocBlock(1);  // a new allocation, so the next collection looks again
  Collect();
  // Both blocks are gone, although the local variable text still holds the address of the first. A
  // pointer on the stack does not keep a block alive; it needs a registered root such as a
  // component's text property.
  EXPECT_EQ(LiveCount(), 0);
}

}  // namespace
}  // namespace pel
