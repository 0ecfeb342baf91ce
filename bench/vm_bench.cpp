// VM kernels: a float loop, an integer loop with a branch, a property read-modify-write loop, recursive
// fib(32) through user calls, array elements, user-class fields, built-in math and text building, each
// on the pre-decoded run form (RunCode) and on the one-virtual-call-per-instruction reference loop.
// bench/compare_lua.sh sets them against lua5.4 and luajit -joff.
#include <benchmark/benchmark.h>

#include "bench/vm_kernels.h"
#include "framework/heap.h"
#include "vm/builtins_text.h"
#include "vm/register.h"

namespace pel::bench {
namespace {

constexpr int32_t kLoopCount = 100000000;
constexpr int32_t kFibArgument = 32;
constexpr int32_t kArrayCount = 20000000;
constexpr int32_t kMathCount = 20000000;
constexpr int32_t kTextCount = 100000;

using Runner = uint64_t (*)(TPelComponentList*, TExecEnv*);
uint64_t Compiled(TPelComponentList* c, TExecEnv* e) {
  return RunCode(c, e);
}

// Runs the kernel and reports its result (the low 32 bits as an integer and as a float) beside the
// time, to be set against what its Lua twin prints.
void RunKernel(benchmark::State& state, TPelComponentList* list, Runner run, int64_t items) {
  TStackSlot result{};
  for (auto _ : state) {
    TExecEnv env;
    InitEnv(&env);
    result.Word = run(list, &env);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["int"] = result.Int;
  state.counters["float"] = result.Float;
}

void FloatLoop(benchmark::State& state, Runner run) {
  auto* holder = CreateComponent<TPelExpression>(nullptr);
  BuildFloatLoop(holder->Expression, kLoopCount);
  RunKernel(state, holder->Expression, run, kLoopCount);
  delete holder;
}

void IntLoop(benchmark::State& state, Runner run) {
  auto* holder = CreateComponent<TPelExpression>(nullptr);
  BuildIntLoop(holder->Expression, kLoopCount);
  RunKernel(state, holder->Expression, run, kLoopCount);
  delete holder;
}

void PropertyLoop(benchmark::State& state, Runner run) {
  auto* holder = CreateComponent<TPelExpression>(nullptr);
  auto* body = CreateComponent<TBenchBody>(nullptr);
  body->VX = 0.5f;
  BuildPropertyLoop(holder->Expression, body, kLoopCount);
  RunKernel(state, holder->Expression, run, kLoopCount);
  delete holder;
  delete body;
}

void Fib(benchmark::State& state, Runner run) {
  auto* holder = CreateComponent<TPelExpression>(nullptr);
  auto* lib = CreateComponent<TPelLibrary>(nullptr);
  BuildFib(lib, holder->Expression, kFibArgument);
  RunKernel(state, holder->Expression, run, 7049155);  // calls made by fib(32)
  delete holder;
  delete lib;
}

void ArrayLoop(benchmark::State& state, Runner run) {
  auto* holder = CreateComponent<TPelExpression>(nullptr);
  TDefineArray* a = NewIntArray64();
  BuildArrayLoop(holder->Expression, a, kArrayCount);
  RunKernel(state, holder->Expression, run, kArrayCount);
  delete holder;
  delete a;
}

void ObjectLoop(benchmark::State& state, Runner run) {
  auto* holder = CreateComponent<TPelExpression>(nullptr);
  TUserClass* point = NewPointClass();
  BuildObjectLoop(holder->Expression, point, kLoopCount);
  RunKernel(state, holder->Expression, run, kLoopCount);
  delete holder;
  Collect();
  delete point;
}

void MathLoop(benchmark::State& state, Runner run) {
  auto* holder = CreateComponent<TPelExpression>(nullptr);
  BuildMathLoop(holder->Expression, kMathCount);
  RunKernel(state, holder->Expression, run, kMathCount);
  delete holder;
}

void TextLoop(benchmark::State& state, Runner run) {
  auto* holder = CreateComponent<TPelExpression>(nullptr);
  BuildTextLoop(holder->Expression, kTextCount);
  RunKernel(state, holder->Expression, run, kTextCount);
  delete holder;
  Collect();
}

// A text array of 20,000 elements grown by one element per iteration: the cost of re-rooting its block.
void TextArrayGrowth(benchmark::State& state) {
  auto* a = CreateComponent<TDefineArray>(nullptr);
  a->DataType = dtString;
  a->Size1 = 20000;
  a->GetStorage();
  for (auto _ : state) {
    ++a->Size1;
    benchmark::DoNotOptimize(a->GetStorage());
  }
  delete a;
}

// Managed allocations per call, a collection of the garbage after every 1,000: texts, vectors and
// instances of a class with two managed fields.
template <class Make>
void HeapAllocations(benchmark::State& state, Make make) {
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(make(i));
    Collect();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
void IntToTextCalls(benchmark::State& state) {
  HeapAllocations(state, [](int i) { return static_cast<void*>(IntToText(i)); });
}
void MakeVec3Calls(benchmark::State& state) {
  HeapAllocations(state, [](int) { return static_cast<void*>(NewArrayValue(dtVec3)); });
}
void NewInstanceCalls(benchmark::State& state) {
  static const int32_t kFields[] = {0, 8};
  TUserClass* c = NewPointClass();
  c->InstanceSize = 16;
  c->ManagedFields = {8, reinterpret_cast<uint8_t*>(const_cast<int32_t*>(kFields))};
  HeapAllocations(state, [c](int) { return static_cast<void*>(NewClassInstance(c)); });
  delete c;
}

// A host that evaluates a short expression per item (a pixel, a vertex): InitEnv once, two argument slots
// changed in place, RunCode per item. Measures the cost of entering and leaving a run.
void HostCalls(benchmark::State& state, Runner run) {
  auto* holder = CreateComponent<TPelExpression>(nullptr);
  // slot1 = slot0 * slot0 * 0.5 + 1
  Code(holder->Expression).Load(0).Load(0).OpF(opFloatMul).ConstF(0.5f).OpF(opFloatMul).ConstF(1.0f);
  Code(holder->Expression).OpF(opFloatAdd).Store(1).End();
  TExecEnv env;
  InitEnv(&env);
  PushFloat(&env, 0.0f);
  PushFloat(&env, 0.0f);
  float x = 0;
  for (auto _ : state) {
    env.Stack[0].Float = x;
    run(holder->Expression, &env);
    x = env.Stack[1].Float * 1e-9f;
  }
  benchmark::DoNotOptimize(x);
  state.SetItemsProcessed(state.iterations());
  delete holder;
}

const bool kRegistered = [] {
  RegisterVmClasses();
  return true;
}();

BENCHMARK_CAPTURE(FloatLoop, Compiled, &Compiled)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(IntLoop, Compiled, &Compiled)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(PropertyLoop, Compiled, &Compiled)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Fib, Compiled, &Compiled)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ArrayLoop, Compiled, &Compiled)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ObjectLoop, Compiled, &Compiled)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(MathLoop, Compiled, &Compiled)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(TextLoop, Compiled, &Compiled)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(HostCalls, Compiled, &Compiled);
BENCHMARK(TextArrayGrowth)->Iterations(2000);
BENCHMARK(IntToTextCalls);
BENCHMARK(MakeVec3Calls);
BENCHMARK(NewInstanceCalls);
BENCHMARK_CAPTURE(HostCalls, Reference, &RunCodeReference);
BENCHMARK_CAPTURE(FloatLoop, Reference, &RunCodeReference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(IntLoop, Reference, &RunCodeReference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(PropertyLoop, Reference, &RunCodeReference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Fib, Reference, &RunCodeReference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ArrayLoop, Reference, &RunCodeReference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ObjectLoop, Reference, &RunCodeReference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(MathLoop, Reference, &RunCodeReference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(TextLoop, Reference, &RunCodeReference)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace pel::bench
