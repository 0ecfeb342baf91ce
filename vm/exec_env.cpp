#include "vm/exec_env.h"

#include "framework/fatal.h"
#include "vm/compiled.h"

namespace pel {

void ScriptStackOverflow() {
  FatalError("Script stack overflow: a run needs more than 2049 stack slots (runaway recursion?)");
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

uint64_t RunCode(TPelComponentList* code, TExecEnv* env) {
  if (!code || code->Count == 0) return 0;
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
