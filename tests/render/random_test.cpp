#include "render/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace pel {
namespace {

// First outputs of the standard MT19937 for a few seeds, from an independent implementation.
constexpr uint32_t kTwisterSeed0[3] = {2357136044u, 2546248239u, 3071714933u};
constexpr uint32_t kTwisterSeed42[3] = {1608637542u, 3421126067u, 4083286876u};

float Scaled(uint32_t v) {
  return static_cast<float>(v * (1.0 / 4294967296.0));
}

TEST(RandomTest, TwisterRestartsFromTheAssignedSeed) {
  SetRandomSeed(0);
  for (uint32_t expected : kTwisterSeed0) EXPECT_EQ(RandomFloat(), Scaled(expected));
  EXPECT_EQ(GetRandomSeed(), ~0u);  // the seed becomes its complement at initialisation

  SetRandomSeed(42);
  EXPECT_EQ(RandomFloat(), Scaled(kTwisterSeed42[0]));
  // RandomInt draws from the same twister: high word of output * n.
  EXPECT_EQ(RandomInt(1000), static_cast<int32_t>((uint64_t{kTwisterSeed42[1]} * 1000) >> 32));
  EXPECT_EQ(RandomFloat(), Scaled(kTwisterSeed42[2]));
}

TEST(RandomTest, SameSeedSameSequence) {
  auto draw = [](uint32_t seed) {
    SetRandomSeed(seed);
    std::vector<float> values;
    for (int i = 0; i < 50; ++i) values.push_back(i % 2 ? RandomFloat() : static_cast<float>(RandomInt(77)));
    return values;
  };
  std::vector<float> first = draw(12345);
  EXPECT_EQ(draw(12345), first);
  EXPECT_NE(draw(12346), first);
}

TEST(RandomTest, LinearStepSharesTheSeedAndRestartsTheTwister) {
  SetRandomSeed(0);
  EXPECT_EQ(NextSeedValue(), 1u);
  EXPECT_EQ(NextSeedValue(), 134775814u);
  EXPECT_EQ(SeedFloat(), static_cast<float>((134775814u * 134775813u + 1u) * (1.0 / 4294967296.0)));
  uint32_t seed = GetRandomSeed();
  EXPECT_EQ(SeedInt(10), static_cast<int32_t>((uint64_t{seed * 134775813u + 1u} * 10) >> 32));

  // Interleaving: after a linear step, the twister starts over from the stepped seed.
  SetRandomSeed(7);
  uint32_t stepped = NextSeedValue();
  float afterStep = RandomFloat();
  SetRandomSeed(stepped);
  EXPECT_EQ(RandomFloat(), afterStep);

  // A twister draw complements the seed, which the linear step then continues from.
  SetRandomSeed(5);
  RandomFloat();
  EXPECT_EQ(NextSeedValue(), ~5u * 134775813u + 1u);
}

TEST(RandomTest, RangesHold) {
  SetRandomSeed(99);
  for (int i = 0; i < 2000; ++i) {
    float f = RandomFloat();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
    ASSERT_EQ(RandomInt(1), 0);
    int32_t n = RandomInt(6);
    ASSERT_GE(n, 0);
    ASSERT_LT(n, 6);
    float around = RandomAround(10, 2);
    ASSERT_GE(around, 8.0f);
    ASSERT_LE(around, 12.0f);
    ASSERT_LT(SeedFloat(), 1.0f);
    int32_t s = SeedInt(3);
    ASSERT_TRUE(s >= 0 && s < 3);
  }
  // A seed whose scaled value rounds to 1.0 in single precision still gives a value below 1.
  SetRandomSeed(0xFFFFFFFEu * 0xD94FA8CDu);  // 0xD94FA8CD is the inverse of 134775813 mod 2^32
  EXPECT_EQ(GetRandomSeed() * 134775813u + 1u, 0xFFFFFFFFu);
  EXPECT_LT(SeedFloat(), 1.0f);
}

TEST(RandomTest, SeedScopeRestores) {
  SetRandomSeed(1234);
  {
    TSeedScope scope(99);
    EXPECT_EQ(GetRandomSeed(), 99u);
    RandomFloat();
  }
  EXPECT_EQ(GetRandomSeed(), 1234u);
}

}  // namespace
}  // namespace pel
