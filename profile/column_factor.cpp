// Column factor kernels: one body per form (the symmetric types rs, ch, cs
// and the L/U types rn, cn) over the five data types, and one body for the
// parallel and the serial forms, which differ only in how a row waits for
// its column (Progress or Serial below).
#include "profile/column_factor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "exec/calls/stack.hpp"
#include "exec/threads/progress.hpp"
#include "kernels/inner_product.hpp"
#include "profile/pivot.hpp"
#include "exec/calls/opcount.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

using cplx = std::complex<double>;

struct RS : kind::rs { static constexpr int64_t id = rid::rscfs; };
struct CH : kind::ch { static constexpr int64_t id = rid::chcfs; };
struct CS : kind::cs { static constexpr int64_t id = rid::cscfs; };
struct RN : kind::rn { static constexpr int64_t id = rid::rncfs; };
struct CN : kind::cn { static constexpr int64_t id = rid::cncfs; };

// A pivot whose reciprocal is at most this small goes into a U slot as
// kHugePivot in its direction.
constexpr double kTinyReciprocal = 1e-300;
constexpr double kHugePivot = 1e300;

// The arguments of one call; equations are 1-based, positions element
// indices of BASE.
template <class K>
struct Segment {
  using T = typename K::T;
  using D = typename K::D;
  T* base;
  D* d;
  const int64_t* first;
  const int64_t* cu;  // the column pointers (rn, cn: of the U columns)
  const int64_t* cl;  // rn, cn: the pointers of the L rows
  int64_t j1, j2, j3, ju, jseg, jseg0, limit;
  int64_t step = ipar(P::IJSTEP);
  int64_t inside = ipar(P::INSIDE);
  int64_t invdia = ipar(P::INVDIA);
  // Rows above FROM are left out of the inner products of the rows JSEG..
  // (a caller has applied them); the pivot step still takes every row,
  // unless WABOVE holds the share of the rows above FROM, already divided
  // by their pivots, for each column J1.. (rs, ch, cs).
  int64_t from = 0;
  const D* wabove = nullptr;

  // The first row of the inner product of row I of column J (top row M).
  int64_t start(int64_t i, int64_t m) const { return std::max({top(i), m, from}); }
  int64_t top(int64_t j) const { return first[j - 1]; }
  T* col(int64_t j, int64_t r) const { return base + (cu[j - 1] + r * step); }
  T* row(int64_t j, int64_t r) const { return base + (cl[j - 1] + r * step); }
  D& diag(int64_t j) const { return d[j - 1]; }
};

// The parallel form: a row waits until its column is published.
struct Progress {
  int64_t* word;
  int64_t kind, node;
  int64_t finished() const { return shared_word(*word).load(std::memory_order_acquire); }
  bool wait_for(int64_t col) const { return wait_progress(*word, col, kind, node); }
  void publish(int64_t col) const { publish_progress(*word, col, kind, node); }
};

// The serial form: every column it needs is finished.
struct Serial {
  static int64_t finished() { return std::numeric_limits<int64_t>::max(); }
  static bool wait_for(int64_t) { return true; }
  static void publish(int64_t) {}
};

enum class Col { DONE, FAILED, RELEASED };

template <class K>
typename K::T inner(int64_t n, const typename K::T* x, const typename K::T* y, int64_t inc) {
  return column_kernel::inner<K::herm>(n, x, inc, y, inc);
}

double times(double a, double b) { return a * b; }
cplx times(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

double magnitude(double v) { return std::fabs(v); }
double magnitude(cplx v) { return std::hypot(v.real(), v.imag()); }

// kHugePivot in the direction of the pivot that RECIP stands for (of D when
// RECIP was replaced by 0; positive when D is 0 too).
double huge_pivot(double recip, double d) {
  return (recip != 0.0 ? recip : d) < 0.0 ? -kHugePivot : kHugePivot;
}
cplx huge_pivot(cplx recip, cplx d) {
  const cplx v = recip != 0.0 ? std::conj(recip) : d;
  const double a = magnitude(v);
  if (!(a > 0.0) || !std::isfinite(a)) return {kHugePivot, 0.0};
  return {kHugePivot * (v.real() / a), kHugePivot * (v.imag() / a)};
}

// What the U column's diagonal slot holds: 1/d(j) itself with INVDIA, else
// the pivot in use, 1/D(j).
template <class D>
D u_slot(D recip, D d, int64_t invdia) {
  if (invdia != 0) return recip;
  if (magnitude(recip) > kTinyReciprocal) return pivot::reciprocal(recip);
  return huge_pivot(recip, d);
}

// Applies ROW to rows LO..HI in increasing order, each once its column is
// finished, reading the progress word once per round. False when the step
// was aborted.
template <class Sync, class Row>
bool follow_rows(const Sync& sync, int64_t lo, int64_t hi, Row&& row) {
  int64_t next = lo;
  for (;;) {
    const int64_t f = sync.finished();
    for (const int64_t top = std::min(f, hi); next <= top; ++next) row(next);
    if (f >= hi) return true;
    if (!sync.wait_for(next)) return false;
  }
}

// Column j of rs, ch, cs.
template <class K, class Sync>
Col symmetric_column(const Segment<K>& g, int64_t j, const Sync& sync, double& count) {
  using D = typename K::D;
  const int64_t m = g.top(j);
  if (m < g.limit && m < j) {
    const int64_t lo = std::max(m, g.jseg), hi = std::min(j - 1, g.j2);
    // u(i,j) = a(i,j) - sum over k < i of L(i,k)*u(k,j)   (ch: conj L(i,k))
    auto reduce = [&](int64_t i) {
      const int64_t t = g.start(i, m), n = std::min(i, g.limit) - t;
      if (n <= 0) return;
      *g.col(j, i) -= inner<K>(n, g.col(i, t), g.col(j, t), g.step);
      count += double(n);
    };
    if (g.jseg < j && lo <= hi && !follow_rows(sync, lo, hi, reduce)) return Col::RELEASED;
  } else if (j <= g.j2 && !sync.wait_for(j - 1)) {
    return Col::RELEASED;
  }
  if (j > g.j2) return Col::DONE;
  // L(k,j) = u(k,j)/d(k) and w = sum of d(k)*|L(k,j)|^2 (cs: L(k,j)^2).
  const int64_t k0 = g.wabove ? std::max(m, g.from) : m, n = std::min(j, g.limit) - k0;
  D w = n > 0 ? pivot::diagonal_step(n, g.col(j, k0), g.step, &g.diag(k0)) : D(0.0);
  if (g.wabove) w += g.wabove[j - g.j1];
  if (j < g.limit) {
    const D s = -w;
    if (pivot::test(&g.diag(j), &s, &g.diag(j), j) != 0) return Col::FAILED;
  } else {
    g.diag(j) -= w;
  }
  sync.publish(j);
  return Col::DONE;
}

// Column j of U and row j of L of rn, cn.
template <class K, class Sync>
Col lu_column(const Segment<K>& g, int64_t j, const Sync& sync, double& count) {
  using T = typename K::T;
  const int64_t m = g.top(j), hi = std::min(j - 1, g.j2);
  if (m < g.limit && m < j) {
    // U(i,j) = A(i,j) - sum over k < i of L(i,k)*U(k,j)
    auto u_entry = [&](int64_t i) {
      const int64_t t = g.start(i, m), n = std::min(i, g.limit) - t;
      if (n <= 0) return;
      *g.col(j, i) -= inner<K>(n, g.row(i, t), g.col(j, t), g.step);
      count += double(n);
    };
    // L(j,i) = (A(j,i) - sum over k < i of L(j,k)*U(k,i)) / d(i)
    auto l_entry = [&](int64_t i) {
      const int64_t t = g.start(i, m), n = std::min(i, g.limit) - t;
      T& e = *g.row(j, i);
      if (n > 0) {
        e -= inner<K>(n, g.col(i, t), g.row(j, t), g.step);
        count += double(n);
      }
      if (i < g.limit) e = times(e, g.diag(i));
    };
    if (j <= g.ju) {
      const int64_t lo = std::max(m, g.jseg0);
      if (lo < j && lo <= hi && !follow_rows(sync, lo, hi, u_entry)) return Col::RELEASED;
    }
    const int64_t lo = std::max(m, g.jseg);
    if (lo < j && lo <= hi && !follow_rows(sync, lo, hi, l_entry)) return Col::RELEASED;
  } else if (j <= g.j2 && !sync.wait_for(j - 1)) {
    return Col::RELEASED;
  }
  if (j > g.j2) return Col::DONE;
  const int64_t n = std::min(j, g.limit) - m;
  T u = 0.0;
  if (n > 0) {
    u = inner<K>(n, g.col(j, m), g.row(j, m), g.step);
    count += double(n);
  }
  if (j < g.limit) {
    const T diag = g.diag(j), s = -u;
    if (pivot::test(&g.diag(j), &s, &g.diag(j), j) != 0) return Col::FAILED;
    if (g.inside < 0) *g.col(j, j) = u_slot(g.diag(j), diag + s, g.invdia);
  } else {
    g.diag(j) -= u;
  }
  sync.publish(j);
  return Col::DONE;
}

template <class K, class Sync>
Col column(const Segment<K>& g, int64_t j, const Sync& sync, double& count) {
  if constexpr (K::nonsym) return lu_column(g, j, sync, count);
  else return symmetric_column(g, j, sync, count);
}

template <class K>
int64_t parallel(const Segment<K>& g, int64_t task, int64_t nstep) {
  InternalCall call(K::id);  // popped on every return, a failed pivot's too
  const int64_t kind = ipar(P::MAXCPU) >= 2 && ipar(P::IPOLLD) <= 0 ? 1 : 0;
  const Progress sync{&zykpoll_[poll::COLFIN], kind, task - 1};
  // Other tasks share the range when task 2 has a column in it.
  const bool shared = nstep >= 2 && g.j3 > g.j1;
  double count = 0.0;
  for (int64_t j = g.j1 + task - 1; j <= g.j3; j += nstep) {
    const Col c = column(g, j, sync, count);
    if (c == Col::DONE) continue;
    // Column j will never be published: release the tasks that wait for it.
    if (c == Col::FAILED && shared) abort_progress(task - 1);
    return 1;
  }
  if (ipar(P::LOGTIM) < 3) return 0;
  const double ops = K::madd * count;
  const int64_t id = K::id;
  return zyk__prt37_(&ops, &id) == 1 ? 1 : 0;
}

template <class K>
int64_t serial(Segment<K> g, int64_t from = 0) {
  g.from = from;
  double count = 0.0;
  for (int64_t j = g.j1; j <= g.j2; ++j)
    if (column(g, j, Serial{}, count) != Col::DONE) return 1;
  return 0;
}

int64_t neqsub() { return ipar(P::NEQSUB); }

}  // namespace

template <class K>
int64_t serial_from_above(Segment<K> g, int64_t from, const typename K::D* wabove) {
  g.wabove = wabove;
  return serial(g, from);
}

int64_t serial_factor_from(double* base, double* d, const int64_t* first, const int64_t* cp, int64_t j1,
                           int64_t j2, int64_t limit, int64_t from, const double* wabove) {
  return serial_from_above(Segment<RS>{base, d, first, cp, cp, j1, j2, j2, j2, j1, j1, limit}, from, wabove);
}
int64_t serial_factor_from(cplx* base, double* d, const int64_t* first, const int64_t* cp, int64_t j1,
                           int64_t j2, int64_t limit, int64_t from, const double* wabove) {
  return serial_from_above(Segment<CH>{base, d, first, cp, cp, j1, j2, j2, j2, j1, j1, limit}, from, wabove);
}
int64_t serial_factor_from(cplx* base, cplx* d, const int64_t* first, const int64_t* cp, int64_t j1, int64_t j2,
                           int64_t limit, int64_t from, const cplx* wabove) {
  return serial_from_above(Segment<CS>{base, d, first, cp, cp, j1, j2, j2, j2, j1, j1, limit}, from, wabove);
}
int64_t serial_factor_from(double* base, double* d, const int64_t* first, const int64_t* cpl, const int64_t* cpu,
                           int64_t j1, int64_t j2, int64_t limit, int64_t from) {
  return serial(Segment<RN>{base, d, first, cpu, cpl, j1, j2, j2, j2, j1, j1, limit}, from);
}
int64_t serial_factor_from(cplx* base, cplx* d, const int64_t* first, const int64_t* cpl, const int64_t* cpu,
                           int64_t j1, int64_t j2, int64_t limit, int64_t from) {
  return serial(Segment<CN>{base, d, first, cpu, cpl, j1, j2, j2, j2, j1, j1, limit}, from);
}

}  // namespace zyk

using namespace zyk;

extern "C" {

// The symmetric types read one set of column pointers; rn, cn those of the
// L rows and of the U columns, and the parallel form takes JU.
#define ZYK_SYM_CF(k, K)                                                                                 \
  int64_t zyk__##k##cfs_(const int64_t* task, K::T* base, K::D* d, const int64_t* first,                 \
                         const int64_t* cp, const int64_t* j1, const int64_t* j2, const int64_t* j3,     \
                         const int64_t* nstep, const int64_t* jseg) {                                    \
    return parallel(Segment<K>{base, d, first, cp, cp, *j1, *j2, *j3, *j2, *jseg, *jseg, neqsub()},      \
                    *task, *nstep);                                                                      \
  }                                                                                                      \
  int64_t zyk__##k##cf_(K::T* base, K::D* d, const int64_t* first, const int64_t* cp, const int64_t* j1, \
                        const int64_t* j2, const int64_t* jseg, const int64_t* limit) {                  \
    return serial(Segment<K>{base, d, first, cp, cp, *j1, *j2, *j2, *j2, *jseg, *jseg, *limit});         \
  }
#define ZYK_NONSYM_CF(k, K)                                                                             \
  int64_t zyk__##k##cfs2_(const int64_t* task, K::T* base, K::D* d, const int64_t* first,               \
                          const int64_t* cpl, const int64_t* cpu, const int64_t* j1, const int64_t* j2, \
                          const int64_t* j3, const int64_t* ju, const int64_t* nstep,                   \
                          const int64_t* jseg, const int64_t* jseg0) {                                  \
    return parallel(Segment<K>{base, d, first, cpu, cpl, *j1, *j2, *j3, *ju, *jseg, *jseg0, neqsub()},  \
                    *task, *nstep);                                                                     \
  }                                                                                                     \
  int64_t zyk__##k##cfs_(const int64_t* task, K::T* base, K::D* d, const int64_t* first,                \
                         const int64_t* cpl, const int64_t* cpu, const int64_t* j1, const int64_t* j2,  \
                         const int64_t* j3, const int64_t* nstep, const int64_t* jseg,                  \
                         const int64_t* jseg0) {                                                        \
    return zyk__##k##cfs2_(task, base, d, first, cpl, cpu, j1, j2, j3, j2, nstep, jseg, jseg0);         \
  }                                                                                                     \
  int64_t zyk__##k##cf_(K::T* base, K::D* d, const int64_t* first, const int64_t* cpl,                  \
                        const int64_t* cpu, const int64_t* j1, const int64_t* j2, const int64_t* jseg,  \
                        const int64_t* jseg0, const int64_t* limit) {                                   \
    return serial(Segment<K>{base, d, first, cpu, cpl, *j1, *j2, *j2, *j2, *jseg, *jseg0, *limit});     \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_CF)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_CF)
#undef ZYK_SYM_CF
#undef ZYK_NONSYM_CF

}  // extern "C"
