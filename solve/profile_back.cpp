// Profile back substitution of one batch: segments from the last to the
// first, each applied by one of three forms of one body over the types:
//   column form   for j = KLAST..KFIRST: finish x(j) (times DIAG(j) when
//                 scaling), then x(f..j−1) −= S(f..j−1, j)·x(j)  (axpy, ger)
//   blocked form  the same by aligned blocks of NEQBLK columns: the block's
//                 triangle column by column, then one product for the rows
//                 above it, x(E..c0−1) −= S(E..c0−1, c0..c1)·x(c0..c1)
//   in-place form row by row, x(i) −= Σ S(i, k)·x(k) over the later columns
//                 of the segment, by dot products with unit stride
// S(r, j) the stored entry; for rs, cs and rn under LUTRAN it is Lᵀ(r, j),
// for ch the conjugate is used (Lᴴ), for rn and cn without LUTRAN U(r, j).
// The column and blocked forms split the vectors over MAXCPU tasks; the ch
// segment is conjugated in place around them and restored afterwards.
#include <algorithm>
#include <complex>
#include <type_traits>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/memory/pool.hpp"
#include "exec/threads/dispatch.hpp"
#include "files/file_calls.hpp"
#include "files/storage.hpp"
#include "kernels/blas.hpp"
#include "kernels/finite.hpp"
#include "files/window_prints.hpp"
#include "solve/factor_values.hpp"
#include "solve/profile.hpp"
#include "solve/record_planners.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::solve {
namespace {

using cplx = std::complex<double>;

constexpr int64_t kPrintSegments = 0x200;  // IPRS
constexpr int64_t kCaptionLower = 3, kCaptionUpper = 4;
constexpr int64_t kBackFunction = 6;  // the Performance page's kernel function
// The in-place form's gather array: 8 KB on the stack.
constexpr int64_t kGatherBytes = 8192;

struct RS : kind::rs {
  static constexpr int pbs = rid::rspbs, pu = rid::rspu, cu = rid::rscu, bub = rid::rsbub,
                       cuip = rid::rscuip;
  static constexpr auto column = zyk__rscu_, blocked = zyk__rsbub_;
};
struct CH : kind::ch {
  static constexpr int pbs = rid::chpbs, pu = rid::chpu, cu = rid::chcu, bub = rid::chbub,
                       cuip = rid::chcuip;
  static constexpr auto column = zyk__chcu_, blocked = zyk__chbub_;
};
struct CS : kind::cs {
  static constexpr int pbs = rid::cspbs, pu = rid::cspu, cu = rid::cscu, bub = rid::csbub,
                       cuip = rid::cscuip;
  static constexpr auto column = zyk__cscu_, blocked = zyk__csbub_;
};

// The word where task ITASK leaves the first equation of the segment it
// found with an entry that is not a finite number (0: none).
int64_t& found_word(int64_t itask) { return zykargs_[args::PU_FOUND + itask - 1]; }

// The arguments of one task of the column or blocked form.
template <class K>
struct Task {
  using T = typename K::T;
  T* base;
  const typename K::D* diag;
  const int64_t *firstrow, *colptr;
  int64_t kfirst, klast;
  T* x;
  int64_t ldx, nv, iscale, nvtask, itask;

  T& s(int64_t r, int64_t j) const { return base[colptr[j - 1] + r * ipar(P::IJSTEP)]; }
  T* xv(int64_t r, int64_t v) const { return x + (r - 1) + (v - 1) * ldx; }
  int64_t p() const { return (itask - 1) * nvtask + 1; }
  int64_t q() const { return std::min(itask * nvtask, nv); }

  // x(j, p..q) *= DIAG(j): entry j is final once every later column is in.
  void finish(int64_t j) const {
    if ((iscale & 1) == 0 || j >= ipar(P::NEQSUB)) return;
    for (int64_t v = p(); v <= q(); ++v) *xv(j, v) *= diag[j - 1];
  }
  // x(f..f+n−1, p..q) −= S(f..f+n−1, j)·x(j, p..q).
  void column(int64_t j, int64_t f, int64_t n) const {
    if (n <= 0) return;
    const int64_t step = ipar(P::IJSTEP), a = p(), cols = q() - a + 1;
    if (cols == 1)
      blas::axpy<T>(n, -*xv(j, a), &s(f, j), step, xv(f, a), 1);
    else
      blas::ger<T>(n, cols, T(-1), &s(f, j), step, xv(j, a), ldx, xv(f, a), ldx);
  }
};

// The task's rows of the segment once they are final (every column of
// the segment is in): the first equation not a finite number in its word.
template <class K>
void check_rows(const Task<K>& t) {
  const int64_t rows = std::min(t.klast, ipar(P::NEQSUB) - 1) - t.kfirst + 1;
  const Entry e = first_not_finite<typename K::T>(
      rows, t.q() - t.p() + 1, [&](int64_t v) { return t.xv(t.kfirst, t.p() + v - 1); });
  found_word(t.itask) = e.row > 0 ? t.kfirst - 1 + e.row : 0;
}

template <class K>
void column_form(const Task<K>& t) {
  const InternalCall call(K::cu);
  if (t.p() > t.q()) return;
  const int64_t neqsub = ipar(P::NEQSUB);
  for (int64_t j = t.klast; j >= t.kfirst; --j) {
    t.finish(j);
    const int64_t f = t.firstrow[j - 1];
    t.column(j, f, std::min(j, neqsub) - f);
  }
  check_rows(t);
}

template <class K>
void blocked_form(const Task<K>& t) {
  using T = typename K::T;
  const InternalCall call(K::bub);
  if (t.p() > t.q()) return;
  const int64_t nb = std::max<int64_t>(ipar(P::NEQBLK), 1), neqsub = ipar(P::NEQSUB);
  const int64_t step = ipar(P::IJSTEP), a = t.p(), cols = t.q() - a + 1;
  // Segments begin on a block boundary, so the first block is whole.
  for (int64_t b = (t.klast + nb - 1) / nb; b >= (t.kfirst + nb - 1) / nb; --b) {
    const int64_t c0 = (b - 1) * nb + 1, c1 = std::min(b * nb, t.klast);
    int64_t e = t.firstrow[c0 - 1];
    for (int64_t c = c0 + 1; c <= c1; ++c) e = std::min(e, t.firstrow[c - 1]);
    if (e > neqsub) continue;
    for (int64_t j = c1; j >= c0; --j) {
      t.finish(j);
      t.column(j, c0, std::min(j, neqsub) - c0);
    }
    // Every column of the block is stored from E, zeros where it is not
    // reached, so the rows above the triangle form one dense block.
    const int64_t m = std::min(c0, neqsub) - e, k = c1 - c0 + 1;
    if (m <= 0) continue;
    const T* blk = &t.s(e, c0);
    if (step == 1) {
      const int64_t lda = c1 > c0 ? t.colptr[c0] - t.colptr[c0 - 1] : c1 - t.firstrow[c1 - 1];
      blas::gemm<T>('N', 'N', m, cols, k, T(-1), blk, lda, t.xv(c0, a), t.ldx, T(1), t.xv(e, a),
                    t.ldx);
    } else {
      // The block's panel is stored row by row.
      blas::gemm<T>('T', 'N', m, cols, k, T(-1), blk, step, t.xv(c0, a), t.ldx, T(1), t.xv(e, a),
                    t.ldx);
    }
  }
  check_rows(t);
}

// The first equation of the segment whose entry in a vector is not a
// finite number once the rows are final (0: none).
template <class K>
int64_t inplace_form(typename K::T* base, const typename K::D* diag, const int64_t* vecrow,
                     const int64_t* vecptr, int64_t jfirst, int64_t jlast, const int64_t* firstrow,
                     const int64_t* colptr, int64_t kfirst, int64_t klast, int64_t iscale) {
  using T = typename K::T;
  const InternalCall call(K::cuip);
  constexpr int64_t chunk = kGatherBytes / int64_t(sizeof(T));
  T w[chunk];
  const int64_t neqsub = ipar(P::NEQSUB);
  int64_t low = kfirst, high = 1;
  for (int64_t j = kfirst; j <= klast; ++j) {
    low = std::min(low, firstrow[j - 1]);
    high = std::max(high, firstrow[j - 1]);
  }
  for (int64_t i = std::min(klast, neqsub - 1); i >= low; --i) {
    for (int64_t k0 = std::max(i + 1, kfirst); k0 <= klast; k0 += chunk) {
      const int64_t k1 = std::min(k0 + chunk - 1, klast);
      // Row i of the chunk; L its last column that reaches row i.
      int64_t last = k1;
      if (i >= high) {
        for (int64_t k = k0; k <= k1; ++k) w[k - k0] = base[colptr[k - 1] + i];
      } else {
        last = k0 - 1;
        for (int64_t k = k0; k <= k1; ++k) {
          const bool reaches = firstrow[k - 1] <= i;
          w[k - k0] = reaches ? base[colptr[k - 1] + i] : T(0);
          if (reaches) last = k;
        }
      }
      if (last < k0) continue;
      for (int64_t c = jfirst; c <= jlast; ++c) {
        const int64_t from = std::max(vecrow[c - 1], k0);
        if (last < from) continue;
        const T* xc = base + vecptr[c - 1];
        const int64_t n = last - from + 1;
        T sum;
        if constexpr (K::herm)
          sum = blas::dotc(n, w + (from - k0), 1, xc + from, 1);
        else
          sum = blas::dot<T>(n, w + (from - k0), 1, xc + from, 1);
        base[vecptr[c - 1] + i] -= sum;
      }
    }
    if ((iscale & 1) != 0 && i >= kfirst)
      for (int64_t c = jfirst; c <= jlast; ++c) base[vecptr[c - 1] + i] *= diag[i - 1];
  }
  // The rows are final.
  const Entry e = first_not_finite<T>(std::min(klast, neqsub - 1) - kfirst + 1, jlast - jfirst + 1,
                                      [&](int64_t v) { return base + vecptr[jfirst + v - 2] + kfirst; });
  return e.row > 0 ? kfirst - 1 + e.row : 0;
}

// The ch factor is read conjugated by the column and blocked forms: the
// imaginary parts of the stored entries of KFIRST..KLAST change sign.
template <class K>
void conjugate_segment(typename K::T* base, const int64_t* firstrow, const int64_t* colptr,
                       int64_t kfirst, int64_t klast) {
  const int64_t step = ipar(P::IJSTEP);
  for (int64_t j = kfirst; j <= klast; ++j)
    for (int64_t r = firstrow[j - 1]; r < j; ++r) {
      auto& e = base[colptr[j - 1] + r * step];
      e = std::conj(e);
    }
}

// Task entries for zyk__par_: every argument an address.
template <class K, bool Blocked>
void task_entry(const int64_t* itask, typename K::T* base, const double* diag,
                const int64_t* firstrow, const int64_t* colptr, const int64_t* kfirst,
                const int64_t* klast, typename K::T* x, const int64_t* ldx, const int64_t* nv,
                const int64_t* iscale, const int64_t* nvtask) {
  const Task<K> t{base,   reinterpret_cast<const typename K::D*>(diag),
                  firstrow, colptr, *kfirst, *klast, x, *ldx, *nv, *iscale, *nvtask, *itask};
  if constexpr (Blocked)
    blocked_form(t);
  else
    column_form(t);
}

// The operation count of the dashboard: over the segment's columns j and
// the vector columns c, j − max(FIRSTROW(j), VECROW(c)) + 1 where positive.
double back_ops(const int64_t* firstrow, int64_t kfirst, int64_t klast, const int64_t* vecrow,
                int64_t jfirst, int64_t jlast) {
  double sum = 0;
  for (int64_t j = kfirst; j <= klast; ++j)
    for (int64_t c = jfirst; c <= jlast; ++c)
      sum += double(std::max<int64_t>(0, j - std::max(firstrow[j - 1], vecrow[c - 1]) + 1));
  return sum;
}

// One segment; the largest equation whose entry a form found not a finite
// number (0: none).
template <class K>
int64_t segment_back(typename K::T* base, const double* diag, const int64_t* firstrow,
                     const int64_t* colptr, int64_t kfirst, int64_t klast, typename K::T* x,
                     int64_t ldx, int64_t nv, const int64_t* vecrow, const int64_t* vecptr,
                     int64_t jfirst, int64_t jlast, int64_t iscale) {
  using D = typename K::D;
  const InternalCall call(K::pu);
  int64_t found = 0;
  const bool watch = ipar(P::IWATCH) > 0;
  if (watch) {
    const int64_t f = kBackFunction, thread = 0;
    dashboard_hooks.htmlfstart(&f);
    dashboard_hooks.htmltstart(&thread);
  }
  const D* d = reinterpret_cast<const D*>(diag);
  // The in-place form reads the factor with unit stride.
  if (ipar(P::IPBACK) >= 1 && ipar(P::IJSTEP) == 1) {
    found = inplace_form<K>(base, d, vecrow, vecptr, jfirst, jlast, firstrow, colptr, kfirst,
                            klast, iscale);
  } else {
    if constexpr (K::herm) conjugate_segment<K>(base, firstrow, colptr, kfirst, klast);
    const bool blocked = ipar(P::INSIDE) < 0;
    const int64_t maxcpu = ipar(P::IPBACK) >= 1 ? 1 : std::max<int64_t>(ipar(P::MAXCPU), 1);
    const int64_t nvtask = (nv + maxcpu - 1) / maxcpu;
    int64_t* w = zykargs_;
    w[args::PU_KFIRST] = kfirst;
    w[args::PU_KLAST] = klast;
    w[args::PU_LDX] = ldx;
    w[args::PU_NV] = nv;
    w[args::PU_ISCALE] = iscale;
    w[args::PU_NVTASK] = nvtask;
    const auto entry = blocked ? K::blocked : K::column;
    for (int64_t t = 1; t <= maxcpu; ++t) found_word(t) = 0;
    int64_t posted = 0;
    for (int64_t t = 2; t <= maxcpu && (t - 1) * nvtask + 1 <= nv; ++t, ++posted) {
      w[args::PU_TASKS + t - 1] = t;
      const int64_t nargs = 12;
      zyk__par_(&t, &nargs, reinterpret_cast<zyk_task_t>(entry), &w[args::PU_TASKS + t - 1], base,
                diag, firstrow, colptr, &w[args::PU_KFIRST], &w[args::PU_KLAST], x,
                &w[args::PU_LDX], &w[args::PU_NV], &w[args::PU_ISCALE], &w[args::PU_NVTASK]);
    }
    if (posted > 0) zyk__run_();
    const Task<K> own{base, d, firstrow, colptr, kfirst, klast, x, ldx, nv, iscale, nvtask, 1};
    if (blocked)
      blocked_form(own);
    else
      column_form(own);
    if (posted > 0) zyk__sync_();
    if constexpr (K::herm) conjugate_segment<K>(base, firstrow, colptr, kfirst, klast);
    for (int64_t t = 1; t <= posted + 1; ++t) found = std::max(found, found_word(t));
  }
  if (watch) {
    const double ops = back_ops(firstrow, kfirst, klast, vecrow, jfirst, jlast);
    const int64_t thread = 0;
    dashboard_hooks.htmltend(&thread, &ops);
    dashboard_hooks.htmlfend(&ops);
  }
  return found;
}

template <class K>
int64_t back(const int64_t* lua, const double* diag, const int64_t* firstrow, int64_t* colptr,
             const int64_t* lasteq, typename K::T* x, int64_t ldx, int64_t nv,
             const int64_t* vecrow, const int64_t* vecptr) {
  using T = typename K::T;
  const InternalCall call(K::pbs);
  const int64_t neq = lua[lua::NUMEQ], numseg = lua[lua::NUMSEG];
  // U from [U] with its pivots, unless the file is symmetric or the solve
  // transposed: then the unit factor of [L].
  const bool upper = lua[lua::ISYM] == sym::NONSYMMETRIC && ipar(P::LUTRAN) == 0;
  const int64_t lu = upper ? lua[lua::UUNIT] : lua[lua::LUNIT];
  const int64_t icap = upper ? kCaptionUpper : kCaptionLower, iscale = upper ? -1 : 0;
  const bool in_memory = files::held_in_memory(lu);
  T* base = reinterpret_cast<T*>(pool_word(0));
  const int64_t jfirst = neq + 1, jlast = neq + nv;
  for (int64_t iseg = numseg; iseg >= 1; --iseg) {
    const int64_t kfirst = iseg == 1 ? 1 : lasteq[iseg - 2] + 1, klast = lasteq[iseg - 1];
    const int64_t n = klast - kfirst + 1;
    int64_t addr = 0, shift = 0;
    if (!in_memory) {
      if (zyk__iops2_("R", &lu, &iseg, &addr, 1) != 0) return 1;
      shift = record_shift(addr, K::complex);
      zyk__segrel_(&n, &shift, colptr + kfirst - 1);
    }
    if ((ipar(P::IPRS) & kPrintSegments) != 0) {
      const int64_t label = 0, one = 1, idtype = K::idtype;
      if (zyk__prtseg_(reinterpret_cast<const double*>(base), firstrow, colptr, &label, &kfirst,
                       &klast, &one, &klast, &idtype, &icap) != 0)
        return 1;
    }
    // An entry that is not a finite number: the factor read cannot be one.
    const int64_t bad = segment_back<K>(base, diag, firstrow, colptr, kfirst, klast, x, ldx, nv,
                                        vecrow - neq, vecptr - neq, jfirst, jlast, iscale);
    if (bad > 0) {
      for (int64_t v = 1; v <= nv; ++v)
        if (!kernels::finite(x[(bad - 1) + (v - 1) * ldx])) return note_unfinished(lu, bad, v);
    }
    if (!in_memory) {
      const int64_t undo = -shift;
      zyk__segrel_(&n, &undo, colptr + kfirst - 1);
      if (zyk__iops2_("F", &lu, &iseg, &addr, 1) != 0) return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace zyk::solve

using namespace zyk::solve;
using zyk::solve::cplx;

extern "C" {

// One task of the column (BLOCKED false) or the blocked form.
#define ZYK_PROFILE_BACK_TASK(name, K, blocked)                                                      \
  void name(const int64_t* itask, K::T* base, const double* diag, const int64_t* firstrow,          \
            const int64_t* colptr, const int64_t* kfirst, const int64_t* klast, K::T* x,            \
            const int64_t* ldx, const int64_t* nv, const int64_t* iscale, const int64_t* nvtask) {  \
    task_entry<K, blocked>(itask, base, diag, firstrow, colptr, kfirst, klast, x, ldx, nv, iscale,  \
                           nvtask);                                                                 \
  }

// The back substitution of the symmetric types; DIAG holds the reciprocal
// pivots, complex for cs.
#define ZYK_PROFILE_BACK(k, K)                                                                       \
  int64_t zyk__##k##pbs_(const int64_t* lua, const double* diag, const int64_t* firstrow,            \
                         int64_t* colptr, const int64_t* lasteq, K::T* x, const int64_t* ldx,        \
                         const int64_t* nv, const int64_t* vecrow, const int64_t* vecptr) {          \
    return back<K>(lua, diag, firstrow, colptr, lasteq, x, *ldx, *nv, vecrow, vecptr);               \
  }                                                                                                  \
  void zyk__##k##pu_(K::T* base, const double* diag, const int64_t* firstrow, const int64_t* colptr, \
                     const int64_t* kfirst, const int64_t* klast, K::T* x, const int64_t* ldx,       \
                     const int64_t* nv, const int64_t* vecrow, const int64_t* vecptr,                \
                     const int64_t* jfirst, const int64_t* jlast, const int64_t* iscale) {           \
    segment_back<K>(base, diag, firstrow, colptr, *kfirst, *klast, x, *ldx, *nv, vecrow, vecptr,     \
                    *jfirst, *jlast, *iscale);                                                       \
  }                                                                                                  \
  ZYK_PROFILE_BACK_TASK(zyk__##k##cu_, K, false)                                                     \
  ZYK_PROFILE_BACK_TASK(zyk__##k##bub_, K, true)                                                     \
  void zyk__##k##cuip_(K::T* base, const double* diag, const int64_t* vecrow, const int64_t* vecptr, \
                       const int64_t* jfirst, const int64_t* jlast, const int64_t* firstrow,         \
                       const int64_t* colptr, const int64_t* kfirst, const int64_t* klast,           \
                       const int64_t* iscale) {                                                      \
    inplace_form<K>(base, reinterpret_cast<const K::D*>(diag), vecrow, vecptr, *jfirst, *jlast,      \
                    firstrow, colptr, *kfirst, *klast, *iscale);                                     \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_PROFILE_BACK)
#undef ZYK_PROFILE_BACK
#undef ZYK_PROFILE_BACK_TASK

}  // extern "C"
