// What the assemble-and-factor tests share: the table of the five types'
// xxdaf_ entry points, one call of them on the registered block routines,
// and the user-routine table and parameters such a test changes, saved at
// set-up and put back at tear-down.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "factor/assemble_factor.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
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
};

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
