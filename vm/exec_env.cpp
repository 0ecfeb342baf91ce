#include "vm/exec_env.h"

#include <string>

#include "framework/fatal.h"
#include "vm/code_check.h"
#include "vm/compiled.h"

namespace pel {

void ScriptStackOverflow(const TPelComponent* instruction) {
  ScriptFault(instruction,
              "overflows the value stack: the run needs more than 2049 stack slots (a function "
              "that calls itself without end?)");
}

uint64_t RunCodeReference(TPelComponentList* code, TExecEnv* env) {
  if (!code || code->Count == 0) return 0;
  TExecEnv local;
  if (!env) {
    env = &local;
    InitEnv(env);
  }
  env->CodePos = reinterpret_cast<TPelComponent**>(code->Items);
  PushInt64(env, 0);  // the end marker: the return position of the outermost function
  for (;;) {
    static_cast<TExpBase*>(*env->CodePos)->Execute(env);
    if (!env->CodePos) break;
    ++env->CodePos;
  }
  return StackDepth(env) == 1 ? PopInt64(env) : 0;
}

namespace {

// Runs nested in one another on this thread: code that runs components whose code runs again (a spawn in
// an activation list, an invoked expression) nests runs, each with a value stack on the native stack.
thread_local int gRunDepth = 0;
constexpr int kMaxRunDepth = 200;

struct TRunDepthGuard {
  explicit TRunDepthGuard(TPelComponentList* code) {
    if (++gRunDepth > kMaxRunDepth) {
      FatalError(("Script code of " + DescribeCodeList(code) + " runs nested in " +
                  std::to_string(kMaxRunDepth) +
                  " other runs: components that run each other's code without end")
                     .c_str());
    }
  }
  ~TRunDepthGuard() { --gRunDepth; }
};

}  // namespace

uint64_t RunCode(TPelComponentList* code, TExecEnv* env) {
  if (!code || code->Count == 0) return 0;
  TRunDepthGuard depth(code);
  TExecEnv local;
  if (!env) {
    env = &local;
    InitEnv(env);
  }
  RunCompiled(code, env);
  return StackDepth(env) == 1 ? PopInt64(env) : 0;
}

float RunCodeFloat(TPelComponentList* code) {
  TStackSlot result;
  result.Word = RunCode(code, nullptr);
  return result.Float;
}

void* RunCodePointer(TPelComponentList* code) {
  TStackSlot result;
  result.Word = RunCode(code, nullptr);
  return result.Pointer;
}

}  // namespace pel
