// The pseudo-random generator: its exact values (as bit patterns), the seed
// it returns, and the entries of the built-in test matrices.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "kernels/vector.hpp"

namespace {

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

TEST(Generator, FirstValuesFromSeedOne) {
  // s' = 11112 gives 44 c, then s' = 123465433 gives 482287 c.
  int64_t seed = 1;
  std::vector<double> v(4, -1.0);
  const int64_t one = 1, two = 2;
  vecran_(&seed, v.data(), &one, &two);
  EXPECT_EQ(bits(v[0]), 0x3EF03876BB7D4989u);
  EXPECT_EQ(bits(v[1]), 0x3FC5B4157687ECB3u);
  EXPECT_EQ(v[2], -1.0);
  EXPECT_EQ(seed, 123465433);

  int64_t s = 1;
  EXPECT_EQ(bits(zyk__rannum_(&s)), 0x3EF03876BB7D4989u);
  EXPECT_EQ(s, 11112);
  EXPECT_EQ(bits(zyk__rannum_(&s)), 0x3FC5B4157687ECB3u);
  EXPECT_EQ(s, 123465433);
}

TEST(Generator, NegativeSeedGivesNegativeRemainder) {
  int64_t s = -1;
  EXPECT_EQ(bits(zyk__rannum_(&s)), 0xBEEEF76E4EA95DD7u);  // -42 c
  EXPECT_EQ(s, -11110);
}

TEST(Generator, ValuesOfNonNegativeSeedsLieInsideZeroOne) {
  for (int64_t start : {int64_t{0}, int64_t{1}, int64_t{65535}, int64_t{65536}, int64_t{987654321}, INT64_MAX}) {
    int64_t s = start;
    for (int k = 0; k < 20000; ++k) {
      const double x = zyk__rannum_(&s);
      ASSERT_GT(x, 0.0);
      ASSERT_LT(x, 1.0);
      ASSERT_GE(s, 1);
      ASSERT_LE(s, 728159386);
    }
  }
}

TEST(Generator, FillsFollowTheStrideAndTheSeedSequence) {
  int64_t ref = 77;
  std::vector<double> steps(8);
  for (auto& x : steps) x = zyk__rannum_(&ref);

  // Stride -2 from the last element: element i at index 6 - 2(i-1).
  std::vector<double> v(7, -1.0);
  int64_t seed = 77;
  const int64_t down = -2, four = 4;
  vecran_(&seed, &v[6], &down, &four);
  EXPECT_EQ(v, (std::vector<double>{steps[3], -1, steps[2], -1, steps[1], -1, steps[0]}));

  // Complex: two values per element, real part first; stride 2 elements.
  std::vector<double> z(12, -1.0);
  int64_t cseed = 77;
  const int64_t two = 2, three = 3;
  cvran_(&cseed, z.data(), &two, &three);
  EXPECT_EQ(z, (std::vector<double>{steps[0], steps[1], -1, -1, steps[2], steps[3], -1, -1,
                                    steps[4], steps[5], -1, -1}));
  EXPECT_EQ(cseed, [] { int64_t s = 77; for (int k = 0; k < 6; ++k) zyk__rannum_(&s); return s; }());

  // N <= 0: nothing written, seed unchanged.
  for (int64_t n : {0, -3}) {
    int64_t s = 77;
    std::vector<double> w(2, -1.0);
    const int64_t one = 1;
    vecran_(&s, w.data(), &one, &n);
    cvran_(&s, w.data(), &one, &n);
    EXPECT_EQ(s, 77);
    EXPECT_EQ(w, (std::vector<double>{-1, -1}));
  }
}

TEST(TestMatrixEntries, ExactValuesAndRanges) {
  const int64_t one = 1, two = 2;
  // a = 23456789, r = 60437, s' = 671515508: 2623108 c.
  EXPECT_EQ(bits(zyk__ranaij_(&one, &one)), 0x3FED82BCF699812Bu);
  // a = 35802467, r = 19811, s' = 220120022: 859844 c - 0.5.
  EXPECT_EQ(bits(zyk__ranaij_(&one, &two)), 0xBFC94E5A0F97D32Eu);
  for (int64_t i = 1; i <= 60; ++i)
    for (int64_t j = 1; j <= 60; ++j) {
      const double x = zyk__ranaij_(&i, &j);
      if (i == j) {
        EXPECT_GT(x, 0.0);
        EXPECT_LT(x, 1.0);
      } else {
        EXPECT_GT(x, -0.5);
        EXPECT_LT(x, 0.5);
      }
    }
}

}  // namespace
