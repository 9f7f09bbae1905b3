// The per-element scatter of element vectors: V(IEQ(i), k) += E(i, k) with
// equations outside 1..LDV skipped and repeated ones adding twice.
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

#include "assembly/element_vectors.hpp"

namespace {

using cplx = std::complex<double>;

template <class T>
T draw(std::mt19937_64& g) {
  std::uniform_real_distribution<double> u(-1, 1);
  if constexpr (std::is_same_v<T, cplx>)
    return T(u(g), u(g));
  else
    return u(g);
}

// N is taken from the length of IEQ, so E must hold N * NV values, its columns packed N apart
// while those of V lie LDV apart.
template <class T>
void call(std::vector<T>& v, int64_t ldv, int64_t nv, const std::vector<int64_t>& ieq,
          const std::vector<T>& e) {
  const int64_t n = int64_t(ieq.size());
  if constexpr (std::is_same_v<T, cplx>)
    zyk__cscsv_(v.data(), &ldv, &nv, &n, ieq.data(), e.data());
  else
    zyk__rscsv_(v.data(), &ldv, &nv, &n, ieq.data(), e.data());
}

template <class T>
class ScatterKernel : public testing::Test {};
using Types = testing::Types<double, cplx>;
TYPED_TEST_SUITE(ScatterKernel, Types);

TYPED_TEST(ScatterKernel, AddsAtValidEquationsOnly) {
  using T = TypeParam;
  // With LDV 8, the third list keeps only equations 8 and 2; 0, -3 and 9 fall outside. The second
  // adds three values to row 4 of each column, and the last has N = 0.
  const std::vector<std::vector<int64_t>> lists = {
      {1, 5, 3}, {4, 4, 4}, {0, -3, 8, 9, 2}, {7}, {}};
  std::mt19937_64 g(107);
  const int64_t ldv = 8;
  for (const auto& ieq : lists) {
    for (int64_t nv : {0, 1, 3, 9, 17}) {  // across the unrolled width
      SCOPED_TRACE("N " + std::to_string(ieq.size()) + " NV " + std::to_string(nv));
      const int64_t n = int64_t(ieq.size());
      // Four spare entries follow the last column: for NV 1, an unskipped equation 9 would land on
      // index 8, the first of them.
      std::vector<T> v(size_t(ldv * std::max<int64_t>(nv, 1) + 4)), e(size_t(n * nv));
      for (auto& x : v) x = draw<T>(g);
      for (auto& x : e) x = draw<T>(g);
      std::vector<T> want = v;
      for (int64_t k = 0; k < nv; ++k)
        for (int64_t i = 0; i < n; ++i)
          if (ieq[size_t(i)] >= 1 && ieq[size_t(i)] <= ldv)
            want[size_t(k * ldv + ieq[size_t(i)] - 1)] += e[size_t(k * n + i)];
      call(v, ldv, nv, ieq, e);
      // The whole buffer is compared, so skipped rows and the spare entries must keep their drawn
      // values.
      for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(std::abs(v[i] - want[i]), 0, 1e-15) << i;
    }
  }
}

}  // namespace
