// Interrupting running script code from outside it: a stop that ends every run at its next branch or call
// (the project is ending, or the user asked to quit while a script loops), a failure that ends the process
// naming the code the main thread runs (a batch run over its time), and a poll that lets the main thread
// look at its window while a script keeps it busy. Set from any thread (a watchdog, the exit path); runs
// test one flag when they branch or call, and do the rest on the rare path.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/component.h"

namespace pel {

namespace runcontrol {
extern std::atomic<uint32_t> gInterrupt;
}  // namespace runcontrol

// True while something asks runs to look up (the interpreter tests it on every branch and call).
inline bool RunsInterrupted() {
  return runcontrol::gInterrupt.load(std::memory_order_relaxed) != 0;
}

// Every run on every thread ends at its next branch or call, and later runs at their first, until
// ResumeRuns. A stopped run returns as if it had ended (its host sees no result).
void StopAllRuns();
bool RunsStopped();
// The same for the runs of every thread but the main thread (thread components at the project's end).
void StopThreadRuns();
// True when runs of the calling thread must end (either stop applies to it).
bool RunsStoppedHere();
// Lifts a stop (tests, and the player after it stopped the runs of a project it then restarts).
void ResumeRuns();

// The main thread's run, at its next branch or call, ends the process through the fatal-error path with
// `reason` and the name of the code it runs.
void FailMainThreadRun(const std::string& reason);

// The main thread's run calls `poll` once at its next branch or call; when it returns true, every run stops.
void RequestMainThreadPoll();
void SetMainThreadPoll(bool (*poll)());

// The thread that calls this is the main thread (called at start-up).
void MarkRunMainThread();

// The interpreter's rare path: true when the run of `running` must end now.
bool InterruptedRun(const TPelComponentList* running);

}  // namespace pel
