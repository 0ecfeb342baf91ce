// The process-wide random seed and the two generators on it: a Mersenne Twister that restarts whenever
// the seed is assigned, and a linear congruential step on the seed itself. The seed is 0 at start, never
// taken from the clock, so a project runs the same every time. Any thread: the seed and the twister
// state sit behind one small lock.
#pragma once

#include <cstdint>

namespace pel {

uint32_t GetRandomSeed();
// Assigning the seed restarts the twister at the next draw.
void SetRandomSeed(uint32_t seed);

// Uniform in [0, 1): the next twister output times 2^-32.
float RandomFloat();
// For n > 0 an integer in [0, n): the high 32 bits of (next twister output * n). For n <= 0 the same
// product gives a value in [n, 0].
int32_t RandomInt(int32_t n);
// center + spread * (2 * RandomFloat - 1).
float RandomAround(float center, float spread);

// seed := seed * 134775813 + 1 (mod 2^32); returns the new seed. The next RandomFloat reinitialises the
// twister because the seed changed.
uint32_t NextSeedValue();
// NextSeedValue * 2^-32, in [0, 1).
float SeedFloat();
// High 32 bits of (NextSeedValue * n), in [0, n) for n > 0.
int32_t SeedInt(int32_t n);

// Saves the seed, stores a producer's own seed for the duration of a generation, restores it after.
class TSeedScope {
 public:
  explicit TSeedScope(uint32_t seed) : saved_(GetRandomSeed()) { SetRandomSeed(seed); }
  ~TSeedScope() { SetRandomSeed(saved_); }
  TSeedScope(const TSeedScope&) = delete;
  TSeedScope& operator=(const TSeedScope&) = delete;

 private:
  uint32_t saved_;
};

}  // namespace pel
