#include "vm/thread_component.h"

#include "vm/exec_env.h"

namespace pel {

void TPelThreadComponent::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, Expression, ptExpression);
}

void TUserThread::Execute() {
  // The environment lives on this thread's own stack, so concurrent runs of the same code never share
  // a value stack.
  TExecEnv env;
  InitEnv(&env);
  PushInt32(&env, static_cast<uint32_t>(Param));
  RunCode(Component->Expression, &env);
  delete this;
}

void StartThreadComponent(TPelComponent* component, int32_t param) {
  auto* threadComponent = dynamic_cast<TPelThreadComponent*>(component);
  if (!threadComponent) return;
  auto* thread = new TUserThread(threadComponent, param);
  if (!thread->Start()) delete thread;
}

}  // namespace pel
