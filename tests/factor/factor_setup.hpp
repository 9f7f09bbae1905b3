// What the assemble-and-factor tests share: the table of the five types'
// xxdaf_ entry points, one call of them on the registered block routines,
// and the user-routine table and parameters such a test changes, saved at
// set-up and put back at tear-down.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "factor/assemble_factor.hpp"
#include "tests/oracle.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace zyk::factest {

// A dense unpivoted factor: symmetric types A = L·diag(d)·Lᵀ (ch Lᴴ),
// nonsymmetric A = L·U with d on U's diagonal; L unit lower. 1-based, n×n.
struct Factor {
  explicit Factor(int64_t order = 0)
      : n(order), l(size_t(order * order)), u(size_t(order * order)), d(size_t(order)) {}
  int64_t n = 0;
  std::vector<std::complex<double>> l, u, d;
  std::complex<double>& L(int64_t i, int64_t j) { return l[size_t((i - 1) + (j - 1) * n)]; }
  std::complex<double>& U(int64_t i, int64_t j) { return u[size_t((i - 1) + (j - 1) * n)]; }
  std::complex<double> L(int64_t i, int64_t j) const { return l[size_t((i - 1) + (j - 1) * n)]; }
  std::complex<double> U(int64_t i, int64_t j) const { return u[size_t((i - 1) + (j - 1) * n)]; }
};

// The leading M×M part of F: the factor of A's leading M×M block.
inline Factor leading(const Factor& f, int64_t m) {
  Factor g(m);
  for (int64_t j = 1; j <= m; ++j) {
    g.d[size_t(j - 1)] = f.d[size_t(j - 1)];
    for (int64_t i = 1; i <= m; ++i) {
      g.L(i, j) = f.L(i, j);
      g.U(i, j) = f.U(i, j);
    }
  }
  return g;
}

// The factor error (tests/oracle.hpp) of F as the factor of the N×N matrix
// A(r, c) (1-based): L·U for NONSYM (d on U's diagonal), else L·D·Lᵀ
// (HERMITIAN: L·D·Lᴴ), L unit lower. A partial factor (NEQSUB ≤ N) holds
// from column NEQSUB on the trailing matrix S as the file keeps it (lower
// part in L, upper in U, 1/S(j, j) in d); then A = [L11 0; L21 I]·[U11 U12;
// 0 S], U11 and U12 those of L·U or of L·D·Lᵀ.
template <class Matrix>
double factor_error(const Factor& f, const Matrix& a, bool nonsym, bool hermitian,
                    int64_t neqsub = INT64_MAX) {
  using cplx = std::complex<double>;
  const int64_t n = f.n, m = std::min(neqsub - 1, n);
  const auto mirror = [&](cplx v) { return hermitian ? std::conj(v) : v; };
  oracle::Matrix<cplx> l(n, n), u(n, n);
  for (int64_t j = 1; j <= n; ++j) {
    l(j - 1, j - 1) = 1.0;
    for (int64_t i = j + 1; i <= n; ++i) l(i - 1, j - 1) = j <= m ? f.L(i, j) : 0.0;
    for (int64_t i = 1; i <= n; ++i) {
      cplx v = 0.0;
      const int64_t k = std::min(i, j);  // row i of U: U(i, j), j ≥ i, or S(i, j)
      if (i == j) {
        v = i <= m ? f.d[size_t(i - 1)] : 1.0 / f.d[size_t(i - 1)];
      } else if (k <= m && i < j) {
        v = nonsym ? f.U(i, j) : f.d[size_t(i - 1)] * mirror(f.L(j, i));
      } else if (k > m) {
        v = i > j ? f.L(i, j) : nonsym ? f.U(i, j) : mirror(f.L(j, i));
      }
      u(i - 1, j - 1) = v;
    }
  }
  return oracle::factor_error(oracle::matrix<cplx>(n, [&](int64_t i, int64_t j) { return a(i + 1, j + 1); }),
                              l, u);
}

// The factor of the first NEQSUB - 1 equations of the N×N matrix A(r, c)
// (1-based) by right-looking elimination; SCHUR, when given, receives the
// working matrix after it (the trailing block is then the Schur complement).
template <class Matrix>
Factor naive_factor(int64_t n, int64_t neqsub, const Matrix& a,
                    std::vector<std::complex<double>>* schur = nullptr) {
  Factor f(n);
  std::vector<std::complex<double>> w(size_t(n * n));
  auto W = [&](int64_t r, int64_t c) -> std::complex<double>& { return w[size_t((r - 1) + (c - 1) * n)]; };
  for (int64_t c = 1; c <= n; ++c)
    for (int64_t r = 1; r <= n; ++r) W(r, c) = a(r, c);
  for (int64_t k = 1; k < std::min(neqsub, n + 1); ++k) {
    const std::complex<double> d = W(k, k);
    f.d[size_t(k - 1)] = d;
    for (int64_t i = k + 1; i <= n; ++i) {
      f.L(i, k) = W(i, k) / d;
      f.U(k, i) = W(k, i);
    }
    for (int64_t j = k + 1; j <= n; ++j)
      for (int64_t i = k + 1; i <= n; ++i) W(i, j) -= f.L(i, k) * W(k, j);
  }
  for (int64_t k = 1; k <= n; ++k) f.U(k, k) = f.d[size_t(k - 1)];
  if (schur) *schur = w;
  return f;
}

// The matrix of the forward reduction by F: y = D⁻¹·L⁻¹·b solves (L·D)·y = b
// for the symmetric types, y = L⁻¹·b solves L·y = b for the nonsymmetric.
inline oracle::Matrix<std::complex<double>> reduction_matrix(const Factor& f, bool nonsym) {
  return oracle::matrix<std::complex<double>>(f.n, [&](int64_t i, int64_t j) {
    const std::complex<double> l = i == j ? 1.0 : i > j ? f.L(i + 1, j + 1) : 0.0;
    return nonsym ? l : l * f.d[size_t(j)];
  });
}

// xxdaf_ by type number (1 rs, 2 rn, 3 ch, 4 cs, 5 cn).
using Daf = void (*)(const int64_t*, const double*, const int64_t*, const int64_t*, const int64_t*,
                     int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
inline constexpr Daf kDaf[] = {rsdaf_, rndaf_, chdaf_, csdaf_, cndaf_};

// The type's xxdaf_ on LUF with the registered routines (no element input,
// coefficients (0, 0)); LUAO, LUX and LUXOUT as given or none; NERROR after
// it.
inline int64_t daf_on_routines(int type, int64_t* luf, int64_t* luao, const int64_t* lux,
                               int64_t* luxout, int64_t nrhs) {
  int64_t none[lua::WORDS] = {}, nonex[lux::WORDS] = {}, nonex2[lux::WORDS] = {};
  const int64_t zero = 0;
  const double coef[2] = {0.0, 0.0};
  ipar(P::NERROR) = 0;
  kDaf[type - 1](none, coef, &zero, none, &zero, luao ? luao : none, luf, lux ? lux : nonex,
                 luxout ? luxout : nonex2, &nrhs);
  return ipar(P::NERROR);
}

// xxds_ by type number.
using Solve = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);
inline constexpr Solve kSolve[] = {rsds_, rnds_, chds_, csds_, cnds_};

// A new vector file NAME (four characters) of one right-hand side of order
// N, written: values in [-1, 1], with non-trivial imaginary parts for the
// complex types (3 to 5). Returns the values; LUX the file's list.
inline std::vector<std::complex<double>> written_rhs(int type, int64_t n, const char* name, int64_t* lux) {
  const bool cx = type >= 3;
  const int64_t words = cx ? 2 : 1, one = 1;
  zykov_(&n, &words, &one, name, lux, 4);
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::complex<double>> b(static_cast<size_t>(n));
  std::vector<double> raw(static_cast<size_t>(n * words));
  for (int64_t i = 0; i < n; ++i) {
    b[size_t(i)] = cx ? std::complex<double>(u(gen), u(gen)) : std::complex<double>(u(gen), 0.0);
    raw[size_t(words * i)] = b[size_t(i)].real();
    if (cx) raw[size_t(words * i + 1)] = b[size_t(i)].imag();
  }
  const int64_t first = 1, len = n * words;
  if (ipar(P::NERROR) == 0) zykwrt_(&lux[lux::UNIT], &first, raw.data(), &len);
  return b;
}
// The one vector of order N the file LUX holds.
inline std::vector<std::complex<double>> read_vector(int type, int64_t n, const int64_t* lux) {
  const bool cx = type >= 3;
  const int64_t words = cx ? 2 : 1, first = 1, len = n * words;
  std::vector<double> raw(static_cast<size_t>(len));
  zykred_(&lux[lux::UNIT], &first, raw.data(), &len);
  std::vector<std::complex<double>> x(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) x[size_t(i)] = {raw[size_t(words * i)], cx ? raw[size_t(words * i + 1)] : 0.0};
  return x;
}

// The fifteen user-routine words and the parameters PARAMS as they were
// before a test, then the settings the factor tests start from (assembly
// from the routines, one task, no prints, assembly from the first
// equation, no restart).
class SavedFactorState {
 public:
  void save(std::initializer_list<int> params) {
    for (int k = 0; k < 15; ++k) entries_[k] = zykdat_[dat::USER_ENTRY + k];
    for (int k : params) params_.push_back({k, ipar(k)});
    ipar(P::MDATAU) = 2;
    ipar(P::MAXCPU) = 1;
    ipar(P::IPRF) = ipar(P::IPRA) = 0;
    ipar(P::LOWASM) = 1;
    ipar(P::IREST) = 0;
  }
  // A parameter a test changes besides those of save().
  void keep(int k) { params_.push_back({k, ipar(k)}); }
  void restore() {
    for (int k = 0; k < 15; ++k) zykdat_[dat::USER_ENTRY + k] = entries_[k];
    for (auto& [k, v] : params_) ipar(k) = v;
    params_.clear();
  }

 private:
  int64_t entries_[15] = {};
  std::vector<std::pair<int, int64_t>> params_;
};

}  // namespace zyk::factest
