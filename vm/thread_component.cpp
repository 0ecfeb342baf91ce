#include "vm/thread_component.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "vm/exec_env.h"
#include "vm/run_control.h"

namespace pel {

void TPelThreadComponent::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, Expression, ptExpression);
}

namespace {
std::atomic<int> gRunning{0};
}  // namespace

void TUserThread::Execute() {
  // The environment lives on this thread's own stack, so concurrent runs of the same code never share
  // a value stack.
  TExecEnv env;
  InitEnv(&env);
  PushInt32(&env, static_cast<uint32_t>(Param));
  RunCode(Component->Expression, &env);
  delete this;
  gRunning.fetch_sub(1, std::memory_order_acq_rel);
}

void StartThreadComponent(TPelComponent* component, int32_t param) {
  auto* threadComponent = dynamic_cast<TPelThreadComponent*>(component);
  if (!threadComponent) return;
  // Counted before it starts, so that a stop at the project's end never misses a run about to begin.
  gRunning.fetch_add(1, std::memory_order_acq_rel);
  auto* thread = new TUserThread(threadComponent, param);
  if (!thread->Start()) {
    delete thread;
    gRunning.fetch_sub(1, std::memory_order_acq_rel);
  }
}

int RunningThreadComponents() {
  return gRunning.load(std::memory_order_acquire);
}

bool StopThreadComponents(double seconds) {
  StopThreadRuns();
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (RunningThreadComponents() > 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace pel
