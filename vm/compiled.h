// The pre-decoded run form of a code list: one record per instruction holding its handler and decoded
// operands, run with direct-threaded dispatch instead of one virtual call per instruction. Common
// sequences (load/constant/operator/store, compare and branch, property reads) are fused into one record
// at the index of their first instruction, while every later index keeps a record of its own, so branch
// targets, entry indexes and return positions are those of the instruction list. Built once per list on
// its second run (and again after the list changed), safely when several threads run it at once: a list's
// first run is checked and runs on the per-instruction loop, handing over to the form if it runs long.
#pragma once

#include <cstdint>

#include "vm/exec_env.h"

namespace pel {

// Runs `code` from entry 0 with `env` (already prepared by RunCode), pushing the end marker first; on
// return the run has ended and the stack is as the code left it.
void RunCompiled(TPelComponentList* code, TExecEnv* env);

// Builds the list's run form now rather than on its second run (a list's first run is checked and runs
// on the per-instruction loop). For hosts that know a list will run often, and for tests of the form.
void PrepareRunForm(TPelComponentList* code);

// For tests and tools: the number of instructions that the record at `index` of the list's run form
// covers (1 for a plain record, more for a fused one), building the form if needed.
int32_t CompiledSpan(TPelComponentList* code, int32_t index);

}  // namespace pel
