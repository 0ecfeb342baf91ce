// Native calls: nanoseconds per NativeCall::Invoke beside a direct call of the same fixture function, for
// the signatures scripts use most (no arguments, a float and an integer, six integers, twelve mixed). A
// plain program rather than a Google Benchmark one, so that the Windows build's call stub is timed by the
// same code as Linux's libffi path; it prints the median of 21 rounds for each. Nothing asserts a time.
//
// Linux: build/bench/bench_native_call. Windows (bench/ is not part of that build), from build-win:
//   x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -I.. ../bench/native_call_bench.cpp
//   platform/libpel_platform.a
//     framework/libpel_framework.a -static -lopengl32 -lgdi32 -luser32 -lwinmm -lwininet -lshell32 -lole32
//     -lcomctl32 -o bench_native_call.exe
//   wine bench_native_call.exe tests/platform/libpel_native_fixture.dll
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/native_call.h"
#include "platform/platform.h"

namespace pel {
namespace {

constexpr int kRounds = 21;
constexpr int kCallsPerRound = 1000000;

using Clock = std::chrono::steady_clock;

template <typename F>
double MedianNanosecondsPerCall(F&& callOnce) {
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < kCallsPerRound; ++i) callOnce();
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    rounds.push_back(elapsed.count() / kCallsPerRound);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[kRounds / 2];
}

uint64_t FloatSlot(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// What the calls return, summed so that no call can be left out.
volatile uint64_t gSink = 0;

void Report(const char* signature, double direct, double invoked) {
  std::printf("%-28s direct %6.2f ns   NativeCall %6.2f ns   ratio %.2f\n", signature, direct, invoked,
              invoked / direct);
}

int Run(const char* fixturePath) {
  void* library = LoadNativeLibrary(fixturePath);
  if (!library) {
    std::fprintf(stderr, "bench_native_call: cannot load %s\n", fixturePath);
    return 1;
  }
  using N = NativeType;
  uint64_t slots[kMaxNativeArguments] = {};

  {
    auto direct = reinterpret_cast<int (*)()>(GetNativeProc(library, "fx_no_args"));
    auto call = NativeCall::Prepare(reinterpret_cast<void*>(direct), nullptr, 0, N::kInt32);
    Report("int f()", MedianNanosecondsPerCall([&] { gSink = gSink + direct(); }),
           MedianNanosecondsPerCall([&] { gSink = gSink + call->Invoke(slots); }));
  }
  {
    auto direct = reinterpret_cast<float (*)(float, int)>(GetNativeProc(library, "fx_float_int"));
    const N types[] = {N::kFloat32, N::kInt32};
    auto call = NativeCall::Prepare(reinterpret_cast<void*>(direct), types, 2, N::kFloat32);
    slots[0] = FloatSlot(1.5f);
    slots[1] = 3;
    Report("float f(float, int)",
           MedianNanosecondsPerCall([&] { gSink = gSink + FloatSlot(direct(1.5f, 3)); }),
           MedianNanosecondsPerCall([&] { gSink = gSink + call->Invoke(slots); }));
  }
  {
    auto direct =
        reinterpret_cast<int (*)(int, int, int, int, int, int)>(GetNativeProc(library, "fx_six_ints_pure"));
    const N types[6] = {N::kInt32, N::kInt32, N::kInt32, N::kInt32, N::kInt32, N::kInt32};
    auto call = NativeCall::Prepare(reinterpret_cast<void*>(direct), types, 6, N::kInt32);
    for (int i = 0; i < 6; ++i) slots[i] = static_cast<uint64_t>(i + 1);
    Report("int f(6 x int)", MedianNanosecondsPerCall([&] { gSink = gSink + direct(1, 2, 3, 4, 5, 6); }),
           MedianNanosecondsPerCall([&] { gSink = gSink + call->Invoke(slots); }));
  }
  {
    using Mix = float (*)(float, int, float, int, float, int, float, int, float, float, int, float);
    auto direct = reinterpret_cast<Mix>(GetNativeProc(library, "fx_weigh_mix12"));
    const char* letters = "ABABABABAABA";
    N types[12];
    for (int i = 0; i < 12; ++i) {
      types[i] = letters[i] == 'A' ? N::kFloat32 : N::kInt32;
      slots[i] = letters[i] == 'A' ? FloatSlot(0.25f * (i + 1)) : static_cast<uint64_t>(i + 1);
    }
    auto call = NativeCall::Prepare(reinterpret_cast<void*>(direct), types, 12, N::kFloat32);
    Report("float f(12 mixed)", MedianNanosecondsPerCall([&] {
             gSink = gSink + FloatSlot(direct(0.25f, 2, 0.75f, 4, 1.25f, 6, 1.75f, 8, 2.25f, 2.5f, 11, 3.0f));
           }),
           MedianNanosecondsPerCall([&] { gSink = gSink + call->Invoke(slots); }));
  }
  return 0;
}

}  // namespace
}  // namespace pel

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "usage: bench_native_call [FIXTURE_LIBRARY]\n"
        "Times native calls through the platform's call path beside direct calls (median ns).\n");
    return 0;
  }
#ifdef PEL_NATIVE_FIXTURE
  const char* fixture = argc > 1 ? argv[1] : PEL_NATIVE_FIXTURE;
#else
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_native_call FIXTURE_LIBRARY\n");
    return 1;
  }
  const char* fixture = argv[1];
#endif
  return pel::Run(fixture);
}
