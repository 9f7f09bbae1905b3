// The sweeps that test what a solve reads back from a factor, in every
// vector code the processor runs: an infinity or a NaN at each place of
// runs of every length around the vector blocks (and nothing else, not
// the largest or the smallest numbers, not -0), and the first 0.
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <vector>

#include "kernels/cpu_features.hpp"
#include "kernels/finite.hpp"

namespace {

using namespace zyk;

std::vector<VectorCode> codes() {
  std::vector<VectorCode> v{VectorCode::Portable};
  if (vector_code_available() != VectorCode::Portable) v.push_back(VectorCode::Avx2);
  return v;
}

// Finite values of every kind: signs, the extremes, a subnormal, -0.
std::vector<double> finite_run(int64_t n) {
  const double kinds[] = {1.5, -2.0, DBL_MAX, -DBL_MAX, DBL_MIN, 4.9e-324, -0.0, 0.0, 1e300, -7e-310};
  std::vector<double> x(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) x[size_t(i)] = kinds[i % 10];
  return x;
}

TEST(Finite, EveryPlaceOfEveryLengthInEveryVectorCode) {
  const double bad[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()};
  for (const VectorCode code : codes()) {
    force_vector_code(code);
    SCOPED_TRACE(vector_code_name(code));
    for (int64_t n = 0; n <= 37; ++n) {
      std::vector<double> x = finite_run(n);
      EXPECT_TRUE(kernels::all_finite(x.data(), n)) << "n " << n;
      for (int64_t p = 0; p < n; ++p)
        for (const double b : bad) {
          const double keep = x[size_t(p)];
          x[size_t(p)] = b;
          EXPECT_FALSE(kernels::all_finite(x.data(), n)) << "n " << n << " at " << p << ": " << b;
          x[size_t(p)] = keep;
        }
    }
  }
  reset_vector_code();
}

TEST(Finite, FirstZeroInEveryVectorCode) {
  for (const VectorCode code : codes()) {
    force_vector_code(code);
    SCOPED_TRACE(vector_code_name(code));
    for (int64_t n = 0; n <= 37; ++n) {
      // Nonzero values, infinities and NaNs among them: none is 0.
      std::vector<double> d(static_cast<size_t>(n));
      for (int64_t i = 0; i < n; ++i)
        d[size_t(i)] = i % 7 == 3 ? std::numeric_limits<double>::quiet_NaN() : i % 5 == 1 ? -DBL_MIN : 0.5 + double(i);
      EXPECT_EQ(kernels::first_zero(d.data(), n), 0) << "n " << n;
      for (int64_t p = 0; p < n; ++p)
        for (const double z : {0.0, -0.0}) {
          std::vector<double> e = d;
          e[size_t(p)] = z;
          if (p + 2 < n) e[size_t(p + 2)] = 0.0;  // a later zero too
          EXPECT_EQ(kernels::first_zero(e.data(), n), p + 1) << "n " << n << " at " << p;
        }
    }
  }
  reset_vector_code();
  // Complex pivots: 0 only when both parts are.
  const std::complex<double> c[] = {{0.0, 1.0}, {2.0, 0.0}, {0.0, -0.0}, {1.0, 1.0}};
  EXPECT_EQ(kernels::first_zero(c, 4), 3);
  EXPECT_EQ(kernels::first_zero(c, 2), 0);
}

}  // namespace
