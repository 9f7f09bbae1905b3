// Test helpers of the product kernels: random entries with non-trivial
// imaginary parts, dense column-major matrices, the entry-wise tolerance of
// a product and bit comparisons of vector arrays.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "tests/oracle.hpp"

namespace zyk::test {

using cplx = std::complex<double>;

inline double conj_if(double x, bool) { return x; }
inline cplx conj_if(cplx x, bool c) { return c ? std::conj(x) : x; }

inline double uniform(std::mt19937_64& g) { return std::uniform_real_distribution<double>(-1.0, 1.0)(g); }
template <class T>
T draw(std::mt19937_64& g) {
  if constexpr (std::is_same_v<T, double>) {
    return uniform(g);
  } else {
    const double re = uniform(g);
    return T(re, uniform(g));
  }
}
template <class T>
std::vector<T> draws(std::mt19937_64& g, size_t n) {
  std::vector<T> v(n);
  for (auto& x : v) x = draw<T>(g);
  return v;
}

// A dense N x N matrix, 1-based.
template <class T>
struct Dense {
  int64_t n;
  std::vector<T> a;
  explicit Dense(int64_t order) : n(order), a(size_t(order * order), T(0.0)) {}
  T& operator()(int64_t i, int64_t j) { return a[size_t((i - 1) + (j - 1) * n)]; }
  T operator()(int64_t i, int64_t j) const { return a[size_t((i - 1) + (j - 1) * n)]; }
};

// The storage schemes of element submatrices: full by columns, full by
// rows, a packed triangle, the last equation coupled with the others.
enum class Scheme { BY_COLUMNS, BY_ROWS, PACKED, LAST };

// The entries of an element of order L stored by scheme S.
inline int64_t scheme_entries(Scheme s, int64_t l) {
  switch (s) {
    case Scheme::PACKED: return l * (l + 1) / 2;
    case Scheme::LAST: return l;
    default: return l * l;
  }
}

// Adds the element S of scheme SCHEME at the equations IEQ into the dense
// matrix A: A(IEQ(i), IEQ(j)) += A_e(i, j) wherever both numbers are
// positive; a packed or coupling scheme mirrors its triangle, conjugated
// when HERM (the diagonal as stored).
template <class T>
void scatter_element(Dense<T>& a, Scheme scheme, bool herm, const std::vector<int64_t>& ieq, const T* s) {
  const int64_t l = int64_t(ieq.size());
  auto put = [&](int64_t i, int64_t j, T v) {  // element row i, column j, 1-based
    const int64_t e = ieq[size_t(i - 1)], f = ieq[size_t(j - 1)];
    if (e > 0 && f > 0) a(e, f) += v;
  };
  for (int64_t j = 1; j <= l; ++j) {
    for (int64_t i = 1; i <= l; ++i) {
      switch (scheme) {
        case Scheme::BY_COLUMNS: put(i, j, s[size_t((i - 1) + (j - 1) * l)]); break;
        case Scheme::BY_ROWS: put(i, j, s[size_t((i - 1) * l + (j - 1))]); break;
        case Scheme::PACKED:
          if (i < j) {
            const T v = s[size_t(j * (j - 1) / 2 + i - 1)];  // A_e(j, i)
            put(j, i, v);
            put(i, j, conj_if(v, herm));
          } else if (i == j) {
            put(j, j, s[size_t(j * (j - 1) / 2 + j - 1)]);
          }
          break;
        case Scheme::LAST:
          if (j == l && i < l) {
            put(l, i, s[size_t(i - 1)]);
            put(i, l, conj_if(s[size_t(i - 1)], herm));
          } else if (i == l && j == l) {
            put(l, l, s[size_t(l - 1)]);
          }
          break;
      }
    }
  }
}

// NV vectors of N equations at leading dimension LD, every entry (the rows
// beyond N too) random.
template <class T>
struct Block {
  int64_t n, ld, nv;
  std::vector<T> v;
  Block(std::mt19937_64& g, int64_t n_, int64_t ld_, int64_t nv_)
      : n(n_), ld(ld_), nv(nv_), v(draws<T>(g, size_t(ld_ * std::max<int64_t>(nv_, 1)))) {}
  T& operator()(int64_t e, int64_t k) { return v[size_t((e - 1) + (k - 1) * ld)]; }
  T operator()(int64_t e, int64_t k) const { return v[size_t((e - 1) + (k - 1) * ld)]; }
};

template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Checks Y against Y0 + SIGN * A*X entry by entry, within what N + 1
// roundings of the sum of the magnitudes of its terms leave; rows that may not change (CHANGES false, and the rows
// between N and LD) must keep their bits; with no vectors nothing changes.
template <class T>
void expect_product(const Block<T>& y, const Block<T>& y0, const Dense<T>& a, const Block<T>& x, double sign,
                    const std::vector<bool>& changes, const std::string& what) {
  for (int64_t k = 1; k <= std::max<int64_t>(y.nv, 1); ++k) {
    for (int64_t e = 1; e <= y.ld; ++e) {
      if (y.nv == 0 || e > y.n || !changes[size_t(e - 1)]) {
        EXPECT_TRUE(same_bits(y(e, k), y0(e, k))) << what << ": row " << e << " vector " << k << " changed";
        continue;
      }
      T want = y0(e, k);
      double scale = std::abs(want);
      for (int64_t f = 1; f <= a.n; ++f) {
        want += sign * a(e, f) * x(f, k);
        scale += std::abs(a(e, f)) * std::abs(x(f, k));
      }
      EXPECT_LE(oracle::difference_error(y(e, k), want, a.n + 1, scale), oracle::kBound)
          << what << ": row " << e << " vector " << k << " is " << y(e, k) << ", want " << want;
    }
  }
}

}  // namespace zyk::test
