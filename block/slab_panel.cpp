// Slab panel LU with partial pivoting: one body over real and complex data.
//
// The NTASK tasks share the slab's rows in blocks of NEQBLK rows. For each
// panel column i every task updates its rows of column i by the panel's
// earlier columns and posts its best candidate row in its pivot word; the
// owner of row i gathers the candidates in task order, interchanges rows i
// and p over the whole slab, inverts the pivot, forms row i of U inside the
// panel and only then publishes i in ZYKPOLL.colfin; every task then scales
// its rows of column i. The interchange writes rows of other tasks' blocks:
// they are waiting for the publication at that moment.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "block/slab.hpp"
#include "block/slab_layout.hpp"
#include "block/slab_tasks.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/blas.hpp"
#include "kernels/gemm_driver.hpp"
#include "profile/pivot.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"

namespace zyk::slab {
namespace {

constexpr int64_t kPrintPivots = 32;        // IPRF bit of the interchange message
constexpr double kTinyReciprocal = 1e-300;  // a reciprocal at most this small ...
constexpr double kHugePivot = 1e300;        // ... stores a pivot of this size

double magnitude(double v) { return std::fabs(v); }
double magnitude(cplx v) { return std::hypot(v.real(), v.imag()); }

// The U diagonal of a pivot whose reciprocal is RECIP (of the value V that
// was inverted when RECIP was replaced by 0): the pivot itself, or
// kHugePivot in the pivot's direction when RECIP is too small to invert.
double u_diagonal(double recip, double v) {
  if (magnitude(recip) > kTinyReciprocal) return 1.0 / recip;
  return (recip != 0.0 ? recip : v) < 0.0 ? -kHugePivot : kHugePivot;
}
cplx u_diagonal(cplx recip, cplx v) {
  if (magnitude(recip) > kTinyReciprocal) return pivot::reciprocal(recip);
  const cplx w = recip != 0.0 ? std::conj(recip) : v;
  const double a = magnitude(w);
  if (!(a > 0.0) || !std::isfinite(a)) return {kHugePivot, 0.0};
  return {kHugePivot * (w.real() / a), kHugePivot * (w.imag() / a)};
}

std::string value_text(double v) { return fmt::E(v, 22, 15); }
std::string value_text(cplx v) { return fmt::E(v.real(), 22, 15) + "," + fmt::E(v.imag(), 22, 15); }

template <class T>
void print_interchange(int64_t node, int64_t i, int64_t p, T aii, T api) {
  const std::string text = std::string(Names<T>::panel) + fmt::I(node, 2) + ": Equation (" + fmt::I(i, 6) +
                           ") pivoted with (" + fmt::I(p, 6) + ")\n" + fmt::X(16) + "A(" + fmt::I(i, 6) +
                           "," + fmt::I(i, 6) + ") =" + value_text(aii) + "\n" + fmt::X(16) + "A(" +
                           fmt::I(p, 6) + "," + fmt::I(i, 6) + ") =" + value_text(api) + "\n";
  unit_write(print_unit(), text);
}

// No usable pivot in column i: the run ends, whatever IERROR holds.
[[noreturn]] void no_pivot(int64_t i, double aii, double best) {
  fatal_error(err::PIVOT, {i, 1}, {aii, 0.0, best});
}
[[noreturn]] void no_pivot(int64_t i, cplx aii, double best) {
  fatal_error(err::PIVOT, {i, 2}, {aii.real(), aii.imag(), 0.0, 0.0, best, 0.0});
}

template <class T>
struct Panel {
  Slab<T> s;
  T* d;
  int64_t* ipiv;
  int64_t nfirst, nlastc, kcol1, kcol2, nlastr, ntask, node;
  int64_t neqsub = ipar(P::NEQSUB);
  bool blas_path = s.neqbio % s.neqblk == 0;

  // The first row of the task's m-th block, or > NLASTR.
  int64_t block_start(int64_t m) const { return nfirst + s.neqblk * (node + m * ntask); }
  int64_t owner(int64_t r) const { return ((r - nfirst) / s.neqblk) % ntask; }

  // Calls F(r0, r1) for each of the task's blocks, clipped to rows LO.. .
  template <class F>
  void each_block(int64_t lo, F&& f) const {
    for (int64_t m = 0;; ++m) {
      const int64_t b = block_start(m);
      if (b > nlastr) return;
      const int64_t r0 = std::max(b, lo), r1 = std::min(b + s.neqblk - 1, nlastr);
      if (r0 <= r1) f(r0, r1);
    }
  }

  // L(r0..r1, i) -= L(r0..r1, KCOL1..KCOL1+k-1) * U(KCOL1..KCOL1+k-1, i)
  void update(int64_t r0, int64_t r1, int64_t i, int64_t k) const {
    if (k <= 0) return;
    const int64_t rows = r1 - r0 + 1;
    if (blas_path) {
      if (s.step == 1)
        blas::gemv('T', k, rows, T(-1.0), s.l(r0, kcol1), s.ldx(), s.u(kcol1, i), 1, T(1.0), s.l(r0, i),
                   s.istr());
      else
        blas::gemv('N', rows, k, T(-1.0), s.l(r0, kcol1), s.ldx(), s.u(kcol1, i), s.step, T(1.0),
                   s.l(r0, i), 1);
      return;
    }
    for (int64_t r = r0; r <= r1; ++r) *s.l(r, i) -= blas::dot(k, s.l(r, kcol1), s.step, s.u(kcol1, i), s.step);
  }

  // The best candidate of rows r0..r1 of column i: rows below NEQSUB whose
  // magnitude is strictly greater than BEST (the first of equal ones wins; a
  // NaN or an exact zero never does).
  void search(int64_t r0, int64_t r1, int64_t i, int64_t& row, double& best) const {
    const int64_t hi = std::min(r1, neqsub - 1);
    for (int64_t r = r0; r <= hi; ++r) {
      const double a = pivot_magnitude(*s.l(r, i));
      if (a > best) {
        best = a;
        row = r;
      }
    }
  }

  void swap_rows(int64_t i, int64_t p) const {
    for (int64_t c = nfirst; c <= nlastc; ++c) std::swap(*s.l(i, c), *s.l(p, c));
  }

  // U(i, i+1..KCOL2) = L(i, i+1..KCOL2) - L(i, KCOL1..KCOL1+k-1) * U(KCOL1.., i+1..KCOL2)
  void u_row(int64_t i, int64_t k) const {
    const int64_t n = kcol2 - i;
    if (n <= 0) return;
    if (blas_path) {
      blas::copy(n, s.l(i, i + 1), s.step, s.u(i, i + 1), s.istr());
      if (k <= 0) return;
      if (s.step == 1)
        blas::gemv('T', k, n, T(-1.0), s.u(kcol1, i + 1), s.ldx(), s.l(i, kcol1), 1, T(1.0), s.u(i, i + 1),
                   s.neqbio);
      else
        blas::gemv('N', n, k, T(-1.0), s.u(kcol1, i + 1), s.ldx(), s.l(i, kcol1), s.step, T(1.0),
                   s.u(i, i + 1), 1);
      return;
    }
    for (int64_t j = i + 1; j <= kcol2; ++j) {
      T v = *s.l(i, j);
      if (k >= 1) v -= blas::dot(k, s.l(i, kcol1), s.step, s.u(kcol1, j), s.step);
      *s.u(i, j) = v;
    }
  }

  void scale(int64_t r0, int64_t r1, int64_t i) const {
    const T f = d[i - 1];
    if (blas_path) {
      blas::scal(r1 - r0 + 1, f, s.l(r0, i), s.istr());
      return;
    }
    for (int64_t r = r0; r <= r1; ++r) *s.l(r, i) *= f;
  }
};

// Column I's pivot row P taken, as chosen among the candidates (P past
// NLASTR: none, and the run ends): the interchange counted, printed and
// made by SWAP (AT(r) is the value of row r in column I before it), then
// D(I) and the U diagonal from the pivot. False when the pivot test stops
// the factor.
template <class T, class At, class Swap>
bool take_pivot(Panel<T>& g, int64_t node, int64_t i, int64_t p, double best, At&& at, Swap&& swap) {
  const T aii = at(i);
  if (p > g.nlastr) no_pivot(i, aii, best);
  const T api = at(p);
  g.ipiv[i - 1] = p;
  if (p != i) {
    ipar(P::NPIVOT) += 1;
    if ((ipar(P::IPRF) & kPrintPivots) != 0) print_interchange(node, i, p, aii, api);
    swap();
  }
  T& di = g.d[i - 1];
  di = api;
  const T value = di, zero = T(0.0);
  if (pivot::test(&di, &zero, &di, p) != 0) return false;
  *g.s.u(i, i) = ipar(P::INVDIA) != 0 ? di : u_diagonal(di, value);
  return true;
}

template <class T>
int64_t panel_factor(Panel<T>& g) {
  if (g.kcol2 < g.kcol1) return 0;
  const bool spin = g.ntask > 1 && ipar(P::IPOLLD) > 0;
  const int64_t kindc = spin ? 0 : 1, kindp = spin ? 0 : 2, node = g.node;
  int64_t* colfin = &zykpoll_[poll::COLFIN];
  int64_t* words = &zykpoll_[poll::PIVOT];
  for (int64_t i = g.kcol1; i <= g.kcol2; ++i) {
    const int64_t k = std::min(i, g.neqsub) - g.kcol1;
    const bool eliminated = i < g.neqsub;
    int64_t row = g.nlastr + 1;
    double best = 0.0;
    g.each_block(i, [&](int64_t r0, int64_t r1) {
      g.update(r0, r1, i, k);
      if (eliminated) g.search(r0, r1, i, row, best);
    });
    const bool owner = g.owner(i) == node;
    if (eliminated) {
      publish_progress(words[node], row, kindp, node);
      if (owner) {
        // The owner's candidate is the starting best: it wins ties, and
        // among the others the lower task number wins.
        int64_t p = row;
        double top = best;
        for (int64_t j = 0; j < g.ntask; ++j) {
          if (j == node) {
            publish_progress(words[j], 0, kindp, node);
            continue;
          }
          if (!wait_progress(words[j], 1, kindp, node, j)) return 1;
          const int64_t q = zyk__valget_(&words[j]);
          publish_progress(words[j], 0, kindp, node);
          if (q <= g.nlastr) {
            const double a = pivot_magnitude(*g.s.l(q, i));
            if (a > top) {
              top = a;
              p = q;
            }
          }
        }
        if (!take_pivot(
                g, node, i, p, top, [&](int64_t r) { return *g.s.l(r, i); }, [&] { g.swap_rows(i, p); })) {
          // Column i is never published: release every waiting task.
          if (g.ntask > 1) abort_progress(node);
          return 1;
        }
      }
    } else if (owner) {
      g.d[i - 1] = *g.s.l(i, i);
    }
    if (owner) {
      g.u_row(i, k);
      publish_progress(*colfin, i, kindc, node);
    } else if (!wait_progress(*colfin, i, kindc, node)) {
      return 1;
    }
    if (eliminated) g.each_block(i + 1, [&](int64_t r0, int64_t r1) { g.scale(r0, r1, i); });
  }
  return 0;
}

// The same factor of panel KCOL1..KCOL2 by the calling thread alone, with
// the panel's rows KCOL1..NLASTR copied into PANEL by columns (ld the panel
// rows) and factored by recursive halving: the left half factored, the
// right half's top rows solved with its unit lower triangle and the rows
// below them reduced by one product, then the right half. A single column
// chooses its pivot by the rule of NTASK panel tasks, interchanges the
// whole panel rows, inverts the pivot and scales its multipliers, as the
// task kernel does column by column. Every row of the panel lies before
// NEQSUB. Afterwards the panel's interchanges are applied to the slab rows
// over all its columns, and the panel's columns from the diagonal down are
// written back: the stored values above the diagonal stay those the task
// kernel leaves there.
template <class T>
class Halving {
 public:
  Halving(Panel<T>& g, T* panel) : g_(g), p_(panel), w_(g.kcol2 - g.kcol1 + 1), m_(g.nlastr - g.kcol1 + 1) {}

  int64_t run() {
    copy(false, w_);
    const int64_t done = halves(0, w_);
    if (done < w_) {
      // A column the pivot test stopped keeps its interchange, as in the task kernel.
      for (int64_t i = g_.kcol1; i <= g_.kcol1 + done; ++i)
        if (g_.ipiv[i - 1] != i) g_.swap_rows(i, g_.ipiv[i - 1]);
      rows(true, done, 0, m_, [&](int64_t t, int64_t c, T& v) { v = at(t, c); });
    } else {
      // The stored values above the diagonal: those of the rows the
      // interchanges bring in, taken before anything is written. The
      // columns outside the panel take the interchanges while the
      // panel's columns are written back.
      std::vector<int64_t> from = std::vector<int64_t>(size_t(m_));
      std::iota(from.begin(), from.end(), g_.kcol1);
      for (int64_t i = g_.kcol1; i <= g_.kcol2; ++i)
        std::swap(from[size_t(i - g_.kcol1)], from[size_t(g_.ipiv[i - 1] - g_.kcol1)]);
      std::vector<T> upper(size_t(w_ * w_));
      for (int64_t t = 0; t + 1 < w_; ++t)
        for (int64_t c = t + 1; c < w_; ++c) upper[size_t(t * w_ + c)] = *g_.s.l(from[size_t(t)], g_.kcol1 + c);
      copy(true, done);
      for (int64_t t = 0; t + 1 < w_; ++t)
        for (int64_t c = t + 1; c < w_; ++c) *g_.s.l(g_.kcol1 + t, g_.kcol1 + c) = upper[size_t(t * w_ + c)];
    }
    for (int64_t c = 1; c < done; ++c)
      for (int64_t t = 0; t < c; ++t) *g_.s.u(g_.kcol1 + t, g_.kcol1 + c) = at(t, c);
    return done == w_ ? 0 : 1;
  }

 private:
  T& at(int64_t t, int64_t c) const { return p_[c * m_ + t]; }
  T* col(int64_t c) const { return p_ + c * m_; }

  // F(t, c, value) for the stored values of panel row t (the slab's row
  // KCOL1 + t) in its first N columns, or with LOWER only those up to the
  // diagonal. Rows go in groups of kGroup, so that the copies between rows
  // and columns of the panel run in tiles.
  static constexpr int64_t kGroup = 8;
  template <class F>
  void rows(bool lower, int64_t n, int64_t g0, int64_t g1, F&& f) const {
    for (int64_t t0 = g0 * kGroup; t0 < std::min(m_, g1 * kGroup); t0 += kGroup) {
      const int64_t t1 = std::min(t0 + kGroup, m_);
      T* r[kGroup];
      for (int64_t t = t0; t < t1; ++t) r[t - t0] = g_.s.l(g_.kcol1 + t, g_.kcol1);
      for (int64_t c = 0; c < (lower ? std::min(t1, n) : n); ++c)
        for (int64_t t = lower ? std::max(t0, c) : t0; t < t1; ++t) f(t, c, r[t - t0][g_.s.step * c]);
    }
  }

  // The panel rows copied in (LOWER false, the first N columns) or their
  // factored part out (LOWER true, the first N columns up to the diagonal),
  // the groups of rows shared among the CPU tasks.
  void copy(bool lower, int64_t n) {
    copy_lower_ = lower;
    copy_n_ = n;
    const int64_t groups = (m_ + kGroup - 1) / kGroup;
    copy_tasks_ = std::min<int64_t>(std::max<int64_t>(ipar(P::MAXCPU), 1), groups / kGroupsPerTask + 1);
    on_tasks(this, copy_tasks_);
  }

 public:
  // Node's share of the copy.
  void share(int64_t node) const {
    const auto [g0, g1] = task_share((m_ + kGroup - 1) / kGroup, copy_tasks_, node);
    if (copy_lower_) {
      rows(true, copy_n_, g0, g1, [&](int64_t t, int64_t c, T& v) { v = at(t, c); });
      outer_interchanges(node);
    } else {
      rows(false, copy_n_, g0, g1, [&](int64_t t, int64_t c, T& v) { at(t, c) = v; });
    }
  }

 private:
  // The panel's interchanges in order over the task's share of the slab
  // columns left and right of the panel.
  void outer_interchanges(int64_t node) const {
    const int64_t left = g_.kcol1 - g_.nfirst;
    const auto [k0, k1] = task_share(left + g_.nlastc - g_.kcol2, copy_tasks_, node);
    for (int64_t i = g_.kcol1; i <= g_.kcol2; ++i) {
      const int64_t p = g_.ipiv[i - 1];
      if (p == i) continue;
      for (int64_t k = k0; k < k1; ++k) {
        const int64_t c = k < left ? g_.nfirst + k : g_.kcol2 + 1 + (k - left);
        std::swap(*g_.s.l(i, c), *g_.s.l(p, c));
      }
    }
  }
  static constexpr int64_t kGroupsPerTask = 16;  // the least share worth a task
  static constexpr double kTaskProduct = 1 << 18;  // multiply-adds worth the CPU tasks

  // Columns J0..J0+N-1 factored; returns how many of the panel's columns
  // are factored when it stops (all up to J0+N, or those before the failed one).
  int64_t halves(int64_t j0, int64_t n) {
    if (n == 1) return column(j0) ? j0 + 1 : j0;
    const int64_t n1 = n / 2, n2 = n - n1, j1 = j0 + n1;
    const int64_t done = halves(j0, n1);
    if (done < j1) return done;
    blas::trsm('L', 'L', 'N', 'U', n1, n2, T(1.0), &at(j0, j0), m_, &at(j0, j1), m_);
    // The rows below take the product by the CPU tasks when it is large:
    // the panel of a tall slab has thousands of rows.
    if (m_ > j1) {
      const int64_t rows = m_ - j1;
      if (double(rows) * double(n2) * double(n1) >= kTaskProduct)
        parallel_gemm<T>(opcode::N, opcode::N, rows, n2, n1, T(-1.0), &at(j1, j0), m_, &at(j0, j1), m_, T(1.0),
                         &at(j1, j1), m_, 'F');
      else
        blas::gemm('N', 'N', rows, n2, n1, T(-1.0), &at(j1, j0), m_, &at(j0, j1), m_, T(1.0), &at(j1, j1), m_);
    }
    return halves(j1, n2);
  }

  // Column J: pivot, interchange, reciprocal and multipliers. False when
  // the pivot test stopped the factor.
  bool column(int64_t j) {
    const int64_t i = g_.kcol1 + j, none = g_.nlastr + 1;
    std::fill(rows_.begin(), rows_.end(), none);
    std::fill(best_.begin(), best_.end(), 0.0);
    const T* x = col(j);
    // Row blocks of NEQBLK rows from NFIRST, owned by the tasks in turn.
    const int64_t blk = g_.s.neqblk;
    for (int64_t t = j; t < m_;) {
      const int64_t r = g_.kcol1 + t, task = g_.owner(r);
      const int64_t end = std::min(m_, t + blk - (r - g_.nfirst) % blk);
      double& top = best_[size_t(task)];
      for (; t < end; ++t) {
        const double a = pivot_magnitude(x[t]);
        if (a > top) {
          top = a;
          rows_[size_t(task)] = g_.kcol1 + t;
        }
      }
    }
    // The owner's candidate first, then the others in task order.
    const int64_t owner = g_.owner(i);
    int64_t p = rows_[size_t(owner)];
    double top = best_[size_t(owner)];
    for (int64_t k = 0; k < g_.ntask; ++k)
      if (k != owner && rows_[size_t(k)] <= g_.nlastr && best_[size_t(k)] > top) {
        top = best_[size_t(k)];
        p = rows_[size_t(k)];
      }
    const auto value_at = [&](int64_t r) { return at(r - g_.kcol1, j); };
    const auto swap = [&] {
      for (int64_t c = 0; c < w_; ++c) std::swap(at(j, c), at(p - g_.kcol1, c));
    };
    if (!take_pivot(g_, owner, i, p, top, value_at, swap)) return false;
    const T di = g_.d[i - 1];
    T* y = col(j);
    for (int64_t t = j + 1; t < m_; ++t) y[t] *= di;
    return true;
  }

  Panel<T>& g_;
  T* p_;
  int64_t w_, m_;
  bool copy_lower_ = false;
  int64_t copy_n_ = 0, copy_tasks_ = 1;
  std::vector<int64_t> rows_ = std::vector<int64_t>(size_t(g_.ntask));
  std::vector<double> best_ = std::vector<double>(size_t(g_.ntask));
};

template <class T>
int64_t entry(const int64_t* nfirst, const int64_t* nlastc, const int64_t* kcol1, const int64_t* kcol2,
              const int64_t* nlastr, const int64_t* ntask, T* d, T* al, T* au, const int64_t* lptr,
              const int64_t* uptr, int64_t* ipiv) {
  Panel<T> g{Slab<T>{al, au, lptr, uptr}, d, ipiv, *nfirst, *nlastc, *kcol1, *kcol2, *nlastr,
             std::max<int64_t>(*ntask, 1), *ntask > 1 ? zyk__mynode_() : 0};
  return panel_factor(g);
}

}  // namespace

template <class T>
int64_t factor_panel_alone(int64_t nfirst, int64_t nlastc, int64_t kcol1, int64_t kcol2, int64_t nlastr,
                           int64_t ntask, T* d, T* al, T* au, const int64_t* lptr, const int64_t* uptr,
                           int64_t* ipiv, std::vector<T>& panel) {
  if (kcol2 < kcol1) return 0;
  Panel<T> g{Slab<T>{al, au, lptr, uptr}, d, ipiv, nfirst, nlastc, kcol1, kcol2, nlastr, std::max<int64_t>(ntask, 1), 0};
  panel.resize(size_t((kcol2 - kcol1 + 1) * (nlastr - kcol1 + 1)));
  return Halving<T>(g, panel.data()).run();
}
template int64_t factor_panel_alone(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, double*, double*,
                                    double*, const int64_t*, const int64_t*, int64_t*, std::vector<double>&);
template int64_t factor_panel_alone(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, cplx*, cplx*, cplx*,
                                    const int64_t*, const int64_t*, int64_t*, std::vector<cplx>&);

}  // namespace zyk::slab

using zyk::slab::cplx;

extern "C" {

#define ZYK_SBFS(k, K)                                                                                 \
  int64_t zyk__##k##sbfs_(const int64_t* nfirst, const int64_t* nlastc, const int64_t* kcol1,          \
                          const int64_t* kcol2, const int64_t* nlastr, const int64_t* ntask,           \
                          zyk::kind::k::T* d, zyk::kind::k::T* al, zyk::kind::k::T* au,                \
                          const int64_t* lptr, const int64_t* uptr, int64_t* ipiv) {                   \
    return zyk::slab::entry(nfirst, nlastc, kcol1, kcol2, nlastr, ntask, d, al, au, lptr, uptr, ipiv); \
  }
ZYK_FOR_EACH_NONSYM_KIND(ZYK_SBFS)
#undef ZYK_SBFS

}  // extern "C"
