// Dense diagonal block factor xxBDIA: one equation after the other, with
// the level-1 BLAS and the pivot step; one body over the five data types.
//
// Column case (left-looking, factor in the upper triangle): equation i first
// takes the contributions of the factored equations k < min(i, F) in its
// diagonal slot (the diagonal step turns A(k, i) into L(i, k)) and, after its
// pivot, in its row i right of the diagonal. Row case (right-looking, factor
// in the lower triangle): each pivot updates the whole trailing triangle.
// F is the local index of the first equation at or past NEQSUB: such
// equations take every contribution of the factored ones but no pivot.
#include <algorithm>
#include <string>
#include <vector>

#include "block/diagonal.hpp"
#include "block/diagonal_kinds.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/blas.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"

namespace zyk::diag {
namespace {

constexpr int64_t kNanScans = 65536;  // IPRDBG bit value of the debug scans

template <class T>
constexpr int64_t scan_kind() {
  return std::is_same_v<T, double> ? 1 : 2;
}

// The first inner product of the column case: ch conjugates its first vector.
template <class K, class T>
T inner(int64_t n, const T* x, int64_t incx, const T* y, int64_t incy) {
  if constexpr (K::herm) return blas::dotc(n, x, incx, y, incy);
  else return blas::dot(n, x, incx, y, incy);
}

// The debug scans of D and of the block, before anything is changed.
// Returns true when a NaN was found (the error is recorded then).
template <class K>
bool nan_found(int64_t ieq, int64_t n, const typename K::D* d, const typename K::T* a, int64_t lda) {
  using fmt::I;
  const int64_t lu = ipar(P::LUDBUG);
  const std::string tag = K::name;
  unit_write(lu, tag + " Starting equation =" + I(ieq, 8) + "\n");
  unit_write(lu, tag + " Checking D(" + I(n, 8) + ") for NaNs\n");
  int64_t found = 0;
  const int64_t one = 1, ldd = std::max<int64_t>(n, 1);
  const int64_t dkind = scan_kind<typename K::D>(), akind = scan_kind<typename K::T>();
  zyk__nanchk_(reinterpret_cast<const double*>(d), &ldd, &n, &one, &dkind, &found);
  if (found == 0) {
    unit_write(lu, tag + " Checking L(" + I(n, 8) + "," + I(n, 8) + ") for NaNs\n");
    zyk__nanchk_(reinterpret_cast<const double*>(a), &lda, &n, &n, &akind, &found);
  }
  if (found == 0) return false;
  unit_write(lu, tag + I(zyk__mynode_(), 3) + ": NaN(s) found on diagonal block" + I(ieq, 7) + ":" +
                     I(ieq + n - 1, 7) + "\n");
  set_error(err::PIVOT, {zykdat_[dat::DETAIL + 1], akind}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
  return true;
}

// The pivot of local equation I: D(i) := 1/(D(i) + S). rn, cn also store the
// pivot (or its reciprocal with INVDIA) in B's diagonal slot BII. Returns 1
// to stop.
template <class K>
int64_t pivot_step(typename K::D& di, typename K::T slot, typename K::T* bii, int64_t eq,
                   [[maybe_unused]] bool invdia = false) {
  using D = typename K::D;
  const D s = slot_amount<K>(slot), value = di + s;
  if (pivot::test(&di, &s, &di, eq) != 0) return 1;
  if constexpr (K::nonsym) *bii = invdia ? di : pivot_of(di, value);
  return 0;
}

// x(0..n-1) := x·f, stride INC.
template <class T, class F>
void scale(int64_t n, T* x, int64_t inc, F f) {
  for (int64_t k = 0; k < n; ++k) x[k * inc] *= f;
}

// The equations from F on: D(k) := D(k) + S, copied into the slot.
template <class K>
void tail(int64_t f, int64_t n, typename K::D* d, typename K::T* a, BlockAddr addr) {
  for (int64_t k = std::max<int64_t>(f, 1); k <= n; ++k) {
    typename K::T& akk = a[addr.at(k, k)];
    d[k - 1] += slot_amount<K>(akk);
    akk = typename K::T(d[k - 1]);
  }
}

// Row I right of the diagonal, A(i, j) −= Σ_{k≤K} A(k, i)·A(k, j) (ch:
// conj(A(k, i))), j = i+1..n. Column-major (S 1): one matrix-vector
// product over the row, the first vector conjugated into X for ch; any
// other step one inner product per entry.
template <class K>
void row_update(int64_t k, int64_t i, int64_t n, const typename K::T* ci, typename K::T* a, BlockAddr ad,
                std::vector<typename K::T>& x) {
  using T = typename K::T;
  if (i >= n) return;
  if (ad.s != 1) {
    for (int64_t j = i + 1; j <= n; ++j) a[ad.at(i, j)] -= inner<K>(k, ci, ad.s, a + ad.at(1, j), ad.s);
    return;
  }
  const T* v = ci;
  if constexpr (K::herm) {
    x.resize(size_t(k));
    for (int64_t r = 0; r < k; ++r) x[size_t(r)] = std::conj(ci[r]);
    v = x.data();
  }
  blas::gemv('T', k, n - i, T(-1.0), a + ad.at(1, i + 1), ad.ld, v, 1, T(1.0), a + ad.at(i, i + 1), ad.ld);
}

// Symmetric types, column case.
template <class K>
int64_t sym_columns(int64_t ieq, int64_t n, int64_t f, typename K::D* d, typename K::T* a, BlockAddr ad) {
  const int64_t st = ad.s;
  std::vector<typename K::T> x;
  for (int64_t i = 1; i <= n; ++i) {
    const int64_t m = std::min(i, f);
    typename K::T* ci = a + ad.at(1, i);
    typename K::T& aii = a[ad.at(i, i)];
    // A(i, i) -= sum_k L(i, k)·d(k)·conj(L(i, k)); the step also divides
    // A(k, i), k < m, by the pivots.
    if (m > 1) aii -= pivot::diagonal_step(m - 1, ci, st, d);
    if (i < f && pivot_step<K>(d[i - 1], aii, nullptr, ieq + i - 1) != 0) return 1;
    if (m > 1) row_update<K>(m - 1, i, n, ci, a, ad, x);
  }
  return 0;
}

// rn, cn, column case: A's upper triangle receives U (unit), B's the
// undivided L transposed; A's lower triangle is only read.
template <class K>
int64_t lu_columns(int64_t ieq, int64_t n, int64_t f, typename K::D* d, typename K::T* a, typename K::T* b,
                   BlockAddr ad, bool invdia) {
  const int64_t st = ad.s;
  for (int64_t i = 1; i <= n; ++i) {
    const int64_t m = std::min(i, f);
    const auto* ai = a + ad.at(1, i);
    const auto* bi = b + ad.at(1, i);
    auto& aii = a[ad.at(i, i)];
    if (m > 1) aii -= blas::dot(m - 1, bi, st, ai, st);
    if (i < f && pivot_step<K>(d[i - 1], aii, &b[ad.at(i, i)], ieq + i - 1, invdia) != 0) return 1;
    if (m > 1)
      for (int64_t j = i + 1; j <= n; ++j) a[ad.at(i, j)] -= blas::dot(m - 1, bi, st, a + ad.at(1, j), st);
    for (int64_t j = i + 1; j <= n; ++j) b[ad.at(i, j)] = a[ad.at(j, i)];
    if (i < f)
      for (int64_t j = i + 1; j <= n; ++j) a[ad.at(i, j)] *= d[i - 1];
    if (m > 1)
      for (int64_t j = i + 1; j <= n; ++j) b[ad.at(i, j)] -= blas::dot(m - 1, ai, st, b + ad.at(1, j), st);
  }
  return 0;
}

// Symmetric types, row case: A(k..n, k) -= D(i)·conj(A(k, i))·A(k..n, i).
template <class K>
int64_t sym_rows(int64_t ieq, int64_t n, int64_t f, typename K::D* d, typename K::T* a, int64_t lda) {
  using T = typename K::T;
  const auto A = [&](int64_t r, int64_t c) -> T& { return a[(r - 1) + (c - 1) * lda]; };
  for (int64_t i = 1; i <= std::min(n, f - 1); ++i) {
    if (pivot_step<K>(d[i - 1], A(i, i), nullptr, ieq + i - 1) != 0) return 1;
    for (int64_t k = i + 1; k <= n; ++k)
      blas::axpy(n - k + 1, -mirror<K>(A(k, i)) * d[i - 1], &A(k, i), 1, &A(k, k), 1);
    scale(n - i, &A(i + 1, i), 1, d[i - 1]);
  }
  return 0;
}

// rn, cn, row case: the whole trailing block is updated; B(j, i) receives
// row i of U undivided before the column is scaled.
template <class K>
int64_t lu_rows(int64_t ieq, int64_t n, int64_t f, typename K::D* d, typename K::T* a, typename K::T* b,
                int64_t lda, bool invdia) {
  using T = typename K::T;
  const auto A = [&](int64_t r, int64_t c) -> T& { return a[(r - 1) + (c - 1) * lda]; };
  const auto B = [&](int64_t r, int64_t c) -> T& { return b[(r - 1) + (c - 1) * lda]; };
  for (int64_t i = 1; i <= n; ++i) {
    if (i < f && pivot_step<K>(d[i - 1], A(i, i), &B(i, i), ieq + i - 1, invdia) != 0) return 1;
    for (int64_t j = i + 1; j <= n; ++j) B(j, i) = A(i, j);
    if (i < f && i < n) {
      scale(n - i, &A(i + 1, i), 1, d[i - 1]);
      for (int64_t j = i + 1; j <= n; ++j) blas::axpy(n - i, -B(j, i), &A(i + 1, i), 1, &A(i + 1, j), 1);
    }
  }
  return 0;
}

}  // namespace

Plan table_plan() {
  return {ipar(P::NEQBLK), ipar(P::NEQBIO), ipar(P::IJSTEP), ipar(P::NEQSUB), ipar(P::NEQBD), ipar(P::MAXCPU),
          ipar(P::IPOLLD), ipar(P::INVDIA) != 0, (ipar(P::IPRDBG) & kNanScans) != 0};
}

template <class K>
int64_t dense_factor(int64_t ieq, int64_t n, typename K::D* d, typename K::T* a, typename K::T* b, int64_t lda,
                     int64_t panel_step, const Plan& plan) {
  InternalCall call(K::bdia_id);
  if (plan.nan_scans && nan_found<K>(ieq, n, d, a, lda)) {
    // A worker, or the parent under a driver that collects its tasks first,
    // returns; the parent alone ends the run.
    if (zyk__mynode_() != 0 || ipar(P::IERROR) != 0) return 1;
    unit_write(kUnitStdout, " XXCDIA: Parent calling EEXIT\n");
    zyk__eexit_();
  }
  if (n <= 0) return 0;
  const int64_t f = plan.neqsub - ieq + 1;
  const bool rows = panel_step == 0 && plan.ijstep == lda;
  const BlockAddr ad{lda, panel_step == 0 ? 1 : panel_step};
  int64_t r;
  if constexpr (K::nonsym)
    r = rows ? lu_rows<K>(ieq, n, f, d, a, b, lda, plan.invdia) : lu_columns<K>(ieq, n, f, d, a, b, ad, plan.invdia);
  else r = rows ? sym_rows<K>(ieq, n, f, d, a, lda) : sym_columns<K>(ieq, n, f, d, a, ad);
  if (r != 0) return r;
  tail<K>(f, n, d, a, ad);
  return 0;
}

template int64_t dense_factor<RS>(int64_t, int64_t, double*, double*, double*, int64_t, int64_t, const Plan&);
template int64_t dense_factor<RN>(int64_t, int64_t, double*, double*, double*, int64_t, int64_t, const Plan&);
template int64_t dense_factor<CH>(int64_t, int64_t, double*, cplx*, cplx*, int64_t, int64_t, const Plan&);
template int64_t dense_factor<CS>(int64_t, int64_t, cplx*, cplx*, cplx*, int64_t, int64_t, const Plan&);
template int64_t dense_factor<CN>(int64_t, int64_t, cplx*, cplx*, cplx*, int64_t, int64_t, const Plan&);

}  // namespace zyk::diag

using namespace zyk::diag;

extern "C" {

// One block A for the symmetric types, L in A and U in B for rn, cn.
#define ZYK_SYM_BDIA(k, K)                                                                              \
  int64_t zyk__##k##bdia_(const int64_t* ieq, const int64_t* n, K::D* d, K::T* a, const int64_t* lda) { \
    return dense_factor<K>(*ieq, *n, d, a, nullptr, *lda, 0, table_plan());                             \
  }
#define ZYK_NONSYM_BDIA(k, K)                                                                       \
  int64_t zyk__##k##bdia_(const int64_t* ieq, const int64_t* n, K::D* d, K::T* a, K::T* b,          \
                          const int64_t* lda) {                                                     \
    return dense_factor<K>(*ieq, *n, d, a, b, *lda, 0, table_plan());                               \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_BDIA)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_BDIA)
#undef ZYK_SYM_BDIA
#undef ZYK_NONSYM_BDIA

}  // extern "C"
