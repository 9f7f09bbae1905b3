// Test helpers of the multiply kernels: seeded operands with non-trivial
// imaginary parts, the plain reference product and the comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kernels/gemm_common.hpp"
#include "zykdef.hpp"

namespace zyk::test {

inline double value(std::mt19937_64& g, double) {
  return std::uniform_real_distribution<double>(-1.0, 1.0)(g);
}
inline cplx value(std::mt19937_64& g, cplx) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const double re = u(g);
  return {re, u(g)};
}

template <class T>
std::vector<T> random_array(size_t n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::vector<T> v(n);
  for (auto& x : v) x = value(g, T());
  return v;
}

inline double conj_if(double x, bool) { return x; }
inline cplx conj_if(cplx x, bool c) { return c ? std::conj(x) : x; }
inline double magnitude(double x) { return std::abs(x); }
inline double magnitude(cplx x) { return std::abs(x.real()) + std::abs(x.imag()); }

// How an operand in the ordinary layout enters the product.
struct OpForm {
  bool trans, conj;
};
inline OpForm op_of_code(int64_t code) {
  switch (code % 8) {  // 8, 9, 10 as 0, 1, 2
    case 0: return {false, false};
    case 1: return {true, false};
    case 2: return {true, true};
    default: return {false, true};  // 3, 19: conjugate, no transpose
  }
}

// A logical matrix op(X) read from an ordinary column-major X.
template <class T>
T op_at(const T* x, int64_t ld, OpForm f, int64_t i, int64_t j) {
  return conj_if(f.trans ? x[j + i * ld] : x[i + j * ld], f.conj);
}

// S = op(A)·op(B) (M×N, leading dimension M) and the sum of |a|·|b| of each
// entry, which bounds its rounding error.
template <class T>
struct Product {
  std::vector<T> s;
  std::vector<double> size;
};
template <class T>
Product<T> reference(int64_t m, int64_t n, int64_t k, const T* a, int64_t lda, OpForm fa,
                     const T* b, int64_t ldb, OpForm fb) {
  Product<T> p{std::vector<T>(size_t(m * n)), std::vector<double>(size_t(m * n))};
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) {
      T s = T(0);
      double z = 0.0;
      for (int64_t l = 0; l < k; ++l) {
        const T x = op_at(a, lda, fa, i, l), y = op_at(b, ldb, fb, l, j);
        s += x * y;
        z += magnitude(x) * magnitude(y);
      }
      p.s[i + j * m] = s;
      p.size[i + j * m] = z;
    }
  return p;
}

// C0 updated by S as the update code says.
template <class T>
T updated(T c0, T s, int64_t code) {
  switch (code) {
    case ucode::SET: return s;
    case ucode::ADD: return c0 + s;
    case ucode::NEGSET: return -s;
    default: return c0 - s;
  }
}

// Rounding allowance of an entry whose terms sum to SIZE in magnitude.
inline double tolerance(double size, double c0 = 0.0) {
  return 16 * std::numeric_limits<double>::epsilon() * (size + std::abs(c0) + 1e-300);
}

inline void expect_close(double got, double want, double tol, const char* where) {
  EXPECT_NEAR(got, want, tol) << where;
}
inline void expect_close(cplx got, cplx want, double tol, const char* where) {
  EXPECT_NEAR(got.real(), want.real(), tol) << where;
  EXPECT_NEAR(got.imag(), want.imag(), tol) << where;
}

// A logical R×C matrix X stored in the block-update layout: panels of P rows,
// each stored column by column with leading dimension P, COLS columns per
// panel. Element (i, j) (0-based) at (i / P)·P·COLS + j·P + i mod P; the
// words of no element (a short last panel, columns past COLS) hold PAD.
inline int64_t panel_at(int64_t i, int64_t j, int64_t p, int64_t cols) {
  return (i / p) * p * cols + j * p + i % p;
}
template <class T>
std::vector<T> to_panels(const std::vector<T>& x, int64_t rows, int64_t cols, int64_t ld,
                         int64_t p, int64_t stored_cols, T pad = T(0)) {
  std::vector<T> out(size_t((rows + p - 1) / p * p * stored_cols), pad);
  for (int64_t j = 0; j < cols; ++j)
    for (int64_t i = 0; i < rows; ++i) out[size_t(panel_at(i, j, p, stored_cols))] = x[size_t(i + j * ld)];
  return out;
}

// The parameter and state words the multiply kernels read, cleared for a test.
inline void reset_kernel_state() {
  ipar(P::IERROR) = 0;
  ipar(P::NERROR) = 0;
  ipar(P::LOGTIM) = 0;
  ipar(P::IALGOR) = 0;
  ipar(P::LUPR) = 6;
  ipar(P::LUERR) = 0;
  zykdat_[dat::NEQTIL] = 0;
  zykdat_[dat::ISCRAT] = 0;
  zykdat_[dat::LENAUX] = 0;
  zykmem_[mem::RBASE] = 0;
}

// Points the multiply scratch area at AREA, LEN words per task.
inline void use_scratch(std::vector<double>& area, int64_t len) {
  zykmem_[mem::RBASE] = reinterpret_cast<int64_t>(area.data());
  zykdat_[dat::ISCRAT] = 0;
  zykdat_[dat::LENAUX] = len;
}

// The deal of the drivers: T pieces over P tasks, x = T div P, FIRST = P - (T
// mod P) + 1; with fewer pieces than tasks one piece each.
struct Deal {
  int64_t tasks, q, first;
};
inline Deal deal(int64_t pieces, int64_t p) {
  const int64_t x = pieces / p, r = pieces % p;
  if (x == 0) return {pieces, 0, 1};
  return {p, x, p - r + 1};
}

}  // namespace zyk::test
