// TPelThreadComponent: project code that runs on threads of its own, fire and forget. Each start makes a
// TUserThread with its own execution environment and its 32-bit argument; nothing waits for it and it
// destroys itself when the code returns. Any thread may start a run; the runs share component properties
// and global variables with the main thread without locks.
#pragma once

#include <cstdint>

#include "framework/component.h"
#include "framework/tasks.h"

namespace pel {

class TPelThreadComponent : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 122;
  void DeclareProperties(TPelPropertyList* list) override;

  TPelComponentList* Expression = nullptr;
};

// One run of a thread component's code.
class TUserThread : public TPelThread {
 public:
  TUserThread(TPelThreadComponent* component, int32_t param) : Component(component), Param(param) {}
  // Runs the component's code with Param as its argument, then destroys this object.
  void Execute() override;

  TPelThreadComponent* Component;
  int32_t Param;
};

// Starts a new run of the thread component's code with `param`; returns at once. Does nothing for a
// component of another class or when the system refuses a thread. The script engine's thread built-in
// calls it (through the built-in host table).
void StartThreadComponent(TPelComponent* component, int32_t param);

// At the project's end: asks every running thread component to stop at its next branch or call and waits
// up to `seconds` for them; false when some are still running (stuck in a native call, say), in which case
// the tree they use must not be destroyed.
bool StopThreadComponents(double seconds);
// Thread-component runs under way.
int RunningThreadComponents();

}  // namespace pel
