#include "vm/thread_component.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "framework/registry.h"
#include "vm/instructions.h"

namespace pel {
namespace {

// What the runs of a thread component saw.
struct Observed {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int32_t> arguments;
  std::set<std::thread::id> threads;
  int inside = 0;    // runs that reached the record instruction
  int finished = 0;  // runs past it
  int depthAtRecord = -1;
};
Observed* gObserved = nullptr;

// Pops the argument the code loaded, then waits until `Expected` runs are inside at the same time: the
// runs can only get past it if they really run concurrently.
class TRecordArgument : public TExpBase {
 public:
  void Execute(TExecEnv* env) override {
    const int32_t argument = PopInt(env);
    std::unique_lock<std::mutex> guard(gObserved->lock);
    gObserved->arguments.push_back(argument);
    gObserved->threads.insert(std::this_thread::get_id());
    gObserved->depthAtRecord = StackDepth(env);
    ++gObserved->inside;
    gObserved->changed.notify_all();
    gObserved->changed.wait_for(guard, std::chrono::seconds(60),
                                [this] { return gObserved->inside >= Expected; });
    ++gObserved->finished;
    gObserved->changed.notify_all();
  }
  int Expected = 1;
};

// The compiler's layout of a thread body that uses its one argument: a frame, the argument loaded from
// below the frame, and a return that drops the frame and the argument.
TPelThreadComponent* MakeComponent(int expectedRuns) {
  auto* component = CreateComponent<TPelThreadComponent>(nullptr);
  TPelComponentList* code = component->Expression;
  CreateComponent<TExpStackFrame>(code)->LocalCount = 0;
  auto* load = CreateComponent<TExpAccessLocal>(code);
  load->Mode = amLoad;
  load->SlotIndex = -3;  // argument, end marker, saved frame pointer
  CreateComponent<TRecordArgument>(code)->Expected = expectedRuns;
  auto* ret = CreateComponent<TExpReturn>(code);
  ret->DropFrame = 1;
  ret->ArgumentCount = 1;
  return component;
}

void WaitFinished(int runs) {
  std::unique_lock<std::mutex> guard(gObserved->lock);
  gObserved->changed.wait_for(guard, std::chrono::seconds(60),
                              [runs] { return gObserved->finished >= runs; });
}

TEST(ThreadComponent, StartedTwiceRunsTwiceConcurrentlyWithItsOwnArguments) {
  Observed observed;
  gObserved = &observed;
  // Kept for the whole test program: a finished run may still be leaving RunCode when the test ends.
  static TPelThreadComponent* component = MakeComponent(2);
  StartThreadComponent(component, 7);
  StartThreadComponent(component, -40000);
  WaitFinished(2);
  std::lock_guard<std::mutex> guard(observed.lock);
  EXPECT_EQ(observed.finished, 2);
  std::multiset<int32_t> arguments(observed.arguments.begin(), observed.arguments.end());
  EXPECT_EQ(arguments, (std::multiset<int32_t>{7, -40000}));
  EXPECT_EQ(observed.threads.size(), 2u);
  EXPECT_EQ(observed.threads.count(std::this_thread::get_id()), 0u);
  // Each run has its own environment: argument, end marker and saved frame pointer, nothing more.
  EXPECT_EQ(observed.depthAtRecord, 3);
}

TEST(ThreadComponent, OtherComponentsStartNothing) {
  Observed observed;
  gObserved = &observed;
  auto* notAThread = CreateComponent<TExpConstantInt>(nullptr);
  StartThreadComponent(notAThread, 1);
  StartThreadComponent(nullptr, 1);
  delete notAThread;
  std::lock_guard<std::mutex> guard(observed.lock);
  EXPECT_TRUE(observed.arguments.empty());
}

TEST(ThreadComponent, PropertiesInDefinitionOrder) {
  auto* component = CreateComponent<TPelThreadComponent>(nullptr);
  TPelPropertyList* props = component->Properties();
  ASSERT_EQ(props->Count, 2);
  EXPECT_STREQ(props->Get(0)->Name, "RefId");
  EXPECT_STREQ(props->Get(1)->Name, "Expression");
  EXPECT_EQ(props->Get(1)->PropertyType, ptExpression);
  delete component;
}

}  // namespace
}  // namespace pel
