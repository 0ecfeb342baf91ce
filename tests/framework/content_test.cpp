/*
 * Checks how a content regenerates from its producers and how states switch and update.
 * AddProducer fills a content's Producers list; Use runs Regenerate when there is no data or
 * something changed. The producers then work on a shared stack and the product left on top goes to
 * AdoptProduct. Destroyed products are counted in gDeaths, so the counts are compared before the
 * content, which owns the last product, is deleted. The state tests put recording commands into a
 * state's lists and compare what ran.
 */
#include "framework/content.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/registry.h"
#include "framework/state.h"
#include "tests/framework/test_classes.h"

namespace pel {
namespace {

struct Product : TPelObject {
  Product(int v, int* d) : value(v), deaths(d) {}
  ~Product() override { ++*deaths; }
  int value;
  int* deaths;
};

// Reset by SetUp for each content test, because Product destructors from an earlier test have
// already raised it.
int gDeaths = 0;

// Pushes a new product with its Value; with Transform set, pops the product below and pushes value + it.
class TTestProducer : public TContentProducer {
 public:
  void DeclareProperties(TPelPropertyList* list) override {
    TContentProducer::DeclareProperties(list);
    PEL_PROPERTY(list, Value, ptInteger);
    PEL_PROPERTY(list, Transform, ptBoolean);
  }
  void Produce(TContent* content, TPelArrayList* stack) override {
    seenContent = content;
    int base = 0;
    // On an empty stack a transforming producer keeps base at 0 and pushes its plain Value.
    if (Transform && stack && stack->Count > 0) {
      // Popping makes this producer the owner, so it must delete the input. With 3 on the stack
      // and Value 10, base becomes 3 and 13 is pushed.
      auto* input = static_cast<Product*>(stack->Pop());
      base = input->value;
      delete input;
    }
    if (stack) stack->Push(new Product(base + Value, &gDeaths));
  }
  int32_t Value;
  uint8_t Transform;
  TContent* seenContent;
};

class TTestContent : public TContent {
 public:
  ~TTestContent() override { delete data; }
  // Takes ownership of the product and destroys the one held before, which also counts as a death.
  // The cast requires that producers push nothing but Product.
  void AdoptProduct(TPelObject* produced) override {
    delete data;
    data = static_cast<Product*>(produced);
  }
  // Regenerates lazily, as content classes do when their data is used.
  int Use() {
    // Without data it tries again on each call, changed or not, and returns -1 if there is still
    // none.
    if (!data || NeedsRegenerate()) {
      ++regenerations;
      Regenerate(this);
    }
    return data ? data->value : -1;
  }
  // Must start as null, since Use tests it before anything has been adopted.
  Product* data;
  int regenerations;
};

class ContentTest : public ::testing::Test {
 protected:
  void SetUp() override { gDeaths = 0; }
  // Writes the fields directly instead of through SetProperty, so these assignments themselves
  // mark nothing as changed.
  TTestProducer* AddProducer(TTestContent* content, int value, bool transform) {
    auto* p = CreateComponent<TTestProducer>(content->Producers);
    p->Value = value;
    p->Transform = transform ? 255 : 0;
    return p;
  }
  test::ScopedTestClasses classes_;
};

TEST_F(ContentTest, SecondProducerTransformsTheFirstsResult) {
  auto* content = CreateComponent<TTestContent>();
  TTestProducer* first = AddProducer(content, 3, false);
  AddProducer(content, 10, true);
  EXPECT_EQ(content->Use(), 13);
  EXPECT_EQ(gDeaths, 1) << "the first product was destroyed by the second producer";
  EXPECT_EQ(first->seenContent, content);
  EXPECT_EQ(CurrentContent(), nullptr);
  EXPECT_EQ(CurrentProducerStack(), nullptr);
  delete content;
}

TEST_F(ContentTest, OnlyTheTopOfThreeIsAdoptedAndTheRestDestroyed) {
  auto* content = CreateComponent<TTestContent>();
  for (int v : {1, 2, 3}) AddProducer(content, v, false);
  EXPECT_EQ(content->Use(), 3);
  EXPECT_EQ(gDeaths, 2);
  delete content;
}

TEST_F(ContentTest, RegeneratesOncePerChange) {
  auto* content = CreateComponent<TTestContent>();
  TTestProducer* producer = AddProducer(content, 4, false);
  EXPECT_EQ(content->Use(), 4);
  EXPECT_EQ(content->Use(), 4);
  EXPECT_EQ(content->regenerations, 1);
  TPropValue v{};
  v.Integer = 9;
  // Going through SetProperty is what marks the producer and, above it, the Producers list as
  // dirty; the next Use then regenerates once.
  SetProperty(producer, producer->Properties()->FindByName("Value"), v);
  EXPECT_EQ(producer->Dirty, 1);
  EXPECT_EQ(content->Producers->Dirty, 1);
  EXPECT_EQ(content->Use(), 9);
  EXPECT_EQ(content->Use(), 9);
  EXPECT_EQ(content->regenerations, 2);
  delete content;
}

TEST_F(ContentTest, EmptyStackKeepsThePreviousDataButClearsTheFlags) {
  auto* content = CreateComponent<TTestContent>();
  AddProducer(content, 5, false);
  content->Use();
  content->Producers->Clear();
  // The content still holds 5, so Use regenerates only if NeedsRegenerate asks for it; the flag is
  // raised by hand for that.
  content->Dirty = 1;
  EXPECT_EQ(content->Use(), 5);
  EXPECT_EQ(content->Dirty, 0);
  EXPECT_EQ(content->Producers->Dirty, 0);
  delete content;
}

TEST_F(ContentTest, NestedRegenerationRestoresTheOuterContext) {
  auto* outer = CreateComponent<TTestContent>();
  auto* inner = CreateComponent<TTestContent>();
  AddProducer(inner, 2, false);
  // A command inside the outer list uses the inner content, then the outer producer still sees its own.
  class TUseInner : public TCommand {
   public:
    // Here inner is the member assigned below; a local class cannot use the function's own
    // variable.
    void Execute() override { seen = inner->Use(); }
    TTestContent* inner;
    int seen;
  };
  auto* use = CreateComponent<TUseInner>(outer->Producers);
  use->inner = inner;
  TTestProducer* after = AddProducer(outer, 7, false);
  EXPECT_EQ(outer->Use(), 7);
  EXPECT_EQ(use->seen, 2);
  EXPECT_EQ(after->seenContent, outer);
  delete outer;
  delete inner;
}

class StateTest : public ::testing::Test {
 protected:
  test::ScopedTestClasses classes_;
};

// Records, when executed, which state the owner has as current at that moment.
class TRecordCurrent : public TCommand {
 public:
  void Execute() override {
    log->push_back((*current == nullptr) ? '0' : (*current)->RefId == 1 ? 'A' : 'B');
  }
  // Points at the owner's variable rather than at a state, so Execute sees its value at that
  // moment.
  TStateBase** current;
  std::string* log;
};

TEST_F(StateTest, SwitchRecordsTheNewStateBeforeLeavingTheOld) {
  std::string log;
  TStateBase* current = nullptr;
  auto* a = CreateComponent<TStateBase>();
  auto* b = CreateComponent<TStateBase>();
  a->RefId = 1;  // marks, for the recorder only
  b->RefId = 2;
  for (TStateBase* s : {a, b}) {
    for (TPelComponentList* list : {s->OnStart, s->OnLeave}) {
      auto* r = CreateComponent<TRecordCurrent>(list);
      r->current = &current;
      r->log = &log;
    }
  }
  SwitchState(&current, a);
  EXPECT_EQ(log, "A");
  // Two entries are added: A's OnLeave and then B's OnStart, both with current already at b.
  SwitchState(&current, b);
  EXPECT_EQ(log, "ABB") << "A's OnLeave already sees B";
  SwitchState(&current, nullptr);
  EXPECT_EQ(log, "ABB0");
  EXPECT_EQ(current, nullptr);
  delete a;
  delete b;
}

TEST_F(StateTest, UpdateRunsOnUpdateAndUpdatesOnRender) {
  auto* s = CreateComponent<TStateBase>();
  auto* run = CreateComponent<test::TCounter>(s->OnUpdate);
  auto* rendered = CreateComponent<test::TCounter>(s->OnRender);
  auto* owned = CreateComponent<test::TCounter>(s->OwnedItems);
  s->Update();
  EXPECT_EQ(run->Executed, 1);
  // Commands in OnRender are only updated here, not executed, and OwnedItems gets neither.
  EXPECT_EQ(rendered->Executed, 0);
  EXPECT_EQ(rendered->updated, 1);
  EXPECT_EQ(owned->Executed + owned->updated, 0);
  delete s;
}

}  // namespace
}  // namespace pel
