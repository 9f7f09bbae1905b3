// A diagonal block in block storage (leading dimension NEQBIO, step s) with
// its diagonal array, the naive unpivoted factor the block factor must
// reproduce, and the calls of the five types.
//
// The matrix of a symmetric block: M(c, r) = M(r, c) (ch: the conjugate) =
// the stored entry (r, c), r < c; of a nonsymmetric block M(r, c) = the
// stored entry for r != c. The diagonal M(i, i) = D(i) + the slot (ch: its
// real part). The naive factor eliminates the equations 1..F-1 (F the first
// at or past NEQSUB) and leaves the Schur complement on the others.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block/diagonal.hpp"
#include "tests/oracle.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"

namespace zyk_test {

using cplx = std::complex<double>;

// The five kinds; prefix names the test cases.
struct RSt : zyk::kind::rs {};
struct RNt : zyk::kind::rn {};
struct CHt : zyk::kind::ch {};
struct CSt : zyk::kind::cs {};
struct CNt : zyk::kind::cn {};

inline double mag(double v) { return std::fabs(v); }
inline double mag(cplx v) { return std::abs(v); }

template <class T>
T make(double re, double im) {
  if constexpr (std::is_same_v<T, double>) return re;
  else return T(re, im);
}
template <class K, class T>
T mirror(T x) {
  if constexpr (K::herm) return std::conj(x);
  else return x;
}
template <class K>
typename K::D slot_part(typename K::T x) {
  if constexpr (std::is_same_v<typename K::D, double>) return std::real(x);
  else return x;
}

// Entry (r, c) of block storage, 1-based.
inline int64_t block_at(int64_t nbio, int64_t s, int64_t r, int64_t c) {
  return (c - 1) / s * s * nbio + (r - 1) * s + (c - 1) % s;
}

template <class K>
struct DiagBlock {
  using T = typename K::T;
  using D = typename K::D;
  int64_t n, nbio, s;
  // b: W (rs, ch, cs) or B (rn, cn), a whole block. The panel layout
  // stores a narrow last panel with rows s entries apart.
  std::vector<T> a, b;
  std::vector<D> d;
  DiagBlock(int64_t n_, int64_t nbio_, int64_t s_)
      : n(n_), nbio(nbio_), s(s_), a(size_t((nbio_ + s_ - 1) / s_ * s_ * nbio_ + 1), T(0.0)), b(a.size(), T(0.0)),
        d(size_t(std::max<int64_t>(n_, 1)), D(0.0)) {}
  T& A(int64_t r, int64_t c) { return a[size_t(block_at(nbio, s, r, c))]; }
  T& B(int64_t r, int64_t c) { return b[size_t(block_at(nbio, s, r, c))]; }
};

// A well-conditioned random block (indefinite for the real pivots: the
// diagonal values alternate in sign), with a part of each diagonal in its
// slot. Complex values have true imaginary parts.
template <class K>
DiagBlock<K> random_block(int64_t n, int64_t nbio, int64_t s, unsigned seed) {
  using T = typename K::T;
  using D = typename K::D;
  DiagBlock<K> blk(n, nbio, s);
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int64_t c = 1; c <= n; ++c)
    for (int64_t r = 1; r <= n; ++r)
      if (r != c && (K::nonsym || r < c)) blk.A(r, c) = make<T>(u(g), u(g));
  for (int64_t i = 1; i <= n; ++i) {
    const double big = (double(n) + 2.0) * (i % 3 == 0 ? -1.0 : 1.0);
    blk.d[size_t(i - 1)] = make<D>(big, std::is_same_v<D, double> ? 0.0 : 0.5 * u(g));
    blk.A(i, i) = make<T>(0.25 * u(g), K::herm ? 0.0 : 0.25 * u(g));
  }
  return blk;
}

// The naive factor of a block: for the eliminated equations L (symmetric:
// lower, unit) or Lo and Up (nonsymmetric) and the pivots; the Schur
// complement on the others; all in the full matrix X, with X(i, i) the pivot
// or the reduced diagonal.
template <class K>
struct Naive {
  using T = typename K::T;
  int64_t n, f;
  std::vector<T> x;
  T& X(int64_t r, int64_t c) { return x[size_t((c - 1) * n + (r - 1))]; }

  Naive(DiagBlock<K>& blk, int64_t ieq, int64_t neqsub) : n(blk.n), f(std::max<int64_t>(neqsub - ieq + 1, 1)) {
    x.assign(size_t(n * n), T(0.0));
    for (int64_t c = 1; c <= n; ++c)
      for (int64_t r = 1; r <= n; ++r) {
        if (r == c) X(r, r) = T(blk.d[size_t(r - 1)] + slot_part<K>(blk.A(r, r)));
        else if (K::nonsym) X(r, c) = blk.A(r, c);
        else X(r, c) = r > c ? blk.A(c, r) : mirror<K>(blk.A(r, c));
      }
    for (int64_t k = 1; k <= std::min(n, f - 1); ++k) {
      const T dk = X(k, k);
      for (int64_t j = k + 1; j <= n; ++j)
        for (int64_t i = k + 1; i <= n; ++i) X(i, j) -= X(i, k) * X(k, j) / dk;
      for (int64_t i = k + 1; i <= n; ++i) {
        X(i, k) /= dk;
        X(k, i) /= dk;
      }
    }
  }
};

// The block after the factor against the naive one: the factor triangle,
// D, the diagonal slots, and for rn, cn the second block: each within the
// rounding of N steps of elimination at the size of the largest value
// compared.
template <class K>
void expect_factor(DiagBlock<K>& got, DiagBlock<K>& in, int64_t ieq, int64_t neqsub, bool invdia) {
  using T = typename K::T;
  Naive<K> ref(in, ieq, neqsub);
  const int64_t n = got.n, f = ref.f;
  double scale = 1.0;
  for (const T& v : ref.x) scale = std::max(scale, mag(v));
  const auto near = [&](const T& a, const T& b, double size) {
    return zyk::oracle::difference_error(a, b, n, size) <= zyk::oracle::kBound;
  };
  for (int64_t c = 1; c <= n; ++c)
    for (int64_t r = 1; r < c; ++r) {
      // Factored rows: L(c, r) (nonsymmetric: U(r, c) in A, L(c, r)·d(r) in B);
      // the rest: the Schur complement, the same places of X.
      const T want = K::nonsym ? ref.X(r, c) : ref.X(c, r);
      ASSERT_TRUE(near(got.A(r, c), want, scale)) << "A(" << r << "," << c << ")";
      if constexpr (K::nonsym) {
        const T other = r < f ? ref.X(c, r) * ref.X(r, r) : ref.X(c, r);
        ASSERT_TRUE(near(got.B(r, c), other, scale)) << "B(" << r << "," << c << ")";
      }
    }
  for (int64_t i = 1; i <= n; ++i) {
    const T piv = ref.X(i, i);
    const auto di = got.d[size_t(i - 1)];
    if (i < f) {
      ASSERT_TRUE(near(T(di) * piv, T(1.0), 1.0)) << "D(" << i << ")";
      ASSERT_TRUE(near(T(slot_part<K>(got.A(i, i))), T(slot_part<K>(piv) - in.d[size_t(i - 1)]), scale))
          << "slot " << i;
      if constexpr (K::nonsym) {
        const T want = invdia ? T(di) : piv;
        ASSERT_TRUE(near(got.B(i, i), want, mag(want))) << "B(" << i << "," << i << ")";
      }
    } else {
      ASSERT_TRUE(near(T(di), piv, scale)) << "D(" << i << ") past NEQSUB";
      ASSERT_EQ(got.A(i, i), T(di)) << "slot " << i << " past NEQSUB";
    }
  }
}

// The five types' entries.
template <class K>
int64_t bdia(int64_t ieq, int64_t n, DiagBlock<K>& blk, int64_t lda) {
  auto* d = blk.d.data();
  auto* a = blk.a.data();
  auto* b = blk.b.data();
  if constexpr (std::is_same_v<K, RSt>) return zyk__rsbdia_(&ieq, &n, d, a, &lda);
  else if constexpr (std::is_same_v<K, RNt>) return zyk__rnbdia_(&ieq, &n, d, a, b, &lda);
  else if constexpr (std::is_same_v<K, CHt>) return zyk__chbdia_(&ieq, &n, d, a, &lda);
  else if constexpr (std::is_same_v<K, CSt>) return zyk__csbdia_(&ieq, &n, d, a, &lda);
  else return zyk__cnbdia_(&ieq, &n, d, a, b, &lda);
}

template <class K>
int64_t bbf(int64_t ieq, DiagBlock<K>& blk) {
  auto* d = blk.d.data();
  auto* a = blk.a.data();
  auto* b = blk.b.data();
  const int64_t n = blk.n;
  if constexpr (std::is_same_v<K, RSt>) return zyk__rsbbf_(&ieq, &n, d, a, b);
  else if constexpr (std::is_same_v<K, RNt>) return zyk__rnbbf_(&ieq, &n, d, a, b);
  else if constexpr (std::is_same_v<K, CHt>) return zyk__chbbf_(&ieq, &n, d, a, b);
  else if constexpr (std::is_same_v<K, CSt>) return zyk__csbbf_(&ieq, &n, d, a, b);
  else return zyk__cnbbf_(&ieq, &n, d, a, b);
}

struct KindNames {
  template <class K>
  static std::string GetName(int) {
    return K::prefix;
  }
};
using AllKinds = testing::Types<RSt, RNt, CHt, CSt, CNt>;

}  // namespace zyk_test
