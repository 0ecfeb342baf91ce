#include "render/random.h"

#include <mutex>
#include <random>

namespace pel {

namespace {

struct RandomState {
  std::mutex lock;
  uint32_t seed = 0;
  uint32_t remembered = 0;
  bool initialised = false;
  std::mt19937 twister;
};

RandomState& State() {
  static RandomState state;
  return state;
}

// The next twister output. A seed that differs from the one remembered at the last initialisation (or a
// twister never initialised) restarts the twister from it; the seed then becomes its complement, which is
// remembered, so only a new assignment restarts the sequence again.
uint32_t NextTwisterOutput() {
  RandomState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.initialised || s.seed != s.remembered) {
    s.twister.seed(s.seed);
    s.seed = ~s.seed;
    s.remembered = s.seed;
    s.initialised = true;
  }
  return static_cast<uint32_t>(s.twister());
}

// A 32-bit value times 2^-32, rounded to single. Values within half an ulp of 1 would round up to 1.0,
// which would break the [0, 1) promise callers index arrays with, so they stay just below it.
float UnitFloat(uint32_t value) {
  constexpr float kBelowOne = 0.99999994f;
  float f = static_cast<float>(value * (1.0 / 4294967296.0));
  return f < 1.0f ? f : kBelowOne;
}

int32_t HighWord(uint32_t value, int32_t n) {
  return static_cast<int32_t>((static_cast<int64_t>(value) * n) >> 32);
}

}  // namespace

uint32_t GetRandomSeed() {
  RandomState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.seed;
}

void SetRandomSeed(uint32_t seed) {
  RandomState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.seed = seed;
}

float RandomFloat() {
  return UnitFloat(NextTwisterOutput());
}

int32_t RandomInt(int32_t n) {
  return HighWord(NextTwisterOutput(), n);
}

float RandomAround(float center, float spread) {
  return center + spread * (2.0f * RandomFloat() - 1.0f);
}

uint32_t NextSeedValue() {
  RandomState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.seed = s.seed * 134775813u + 1u;
  return s.seed;
}

float SeedFloat() {
  return UnitFloat(NextSeedValue());
}

int32_t SeedInt(int32_t n) {
  return HighWord(NextSeedValue(), n);
}

}  // namespace pel
