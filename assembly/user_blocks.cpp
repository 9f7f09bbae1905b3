// The block and slab requests and the built-in test matrices. One body
// serves every type: Field<K> holds what differs between the real, the
// Hermitian (complex values, real diagonal) and the complex requests.
#include "assembly/user_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/host/user_routines.hpp"
#include "exec/threads/dispatch.hpp"
#include "kernels/vector.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::assembly {
namespace {

using cplx = std::complex<double>;

// The argument order carries meaning: the slab form takes a(r, c) from v(c, r), and block_value
// swaps its arguments between [L] and [U] lines to agree with that.
double v(int64_t x, int64_t y) { return zyk__ranaij_(&x, &y); }

// E = 10^(floor(log10 M) + 1), an exact power of ten above M.
double scale(int64_t m) {
  // For M = 250 the loop sees 250 and 25, stops at 2 and returns 1000; M = 10 gives 100, and
  // anything below 10, zero and negatives included, gives 10. The product stays exact because
  // doubles hold powers of ten exactly up to 10^22, beyond the int64_t range.
  double e = 10.0;
  for (int64_t k = std::max<int64_t>(m, 1); k >= 10; k /= 10) e *= 10.0;
  return e;
}

// Drops the sign and folds unknown modes into matrix 1: -3 gives 3, while 0 and 7 give 1.
int64_t test_matrix(int64_t mode) {
  const int64_t m = std::llabs(mode);
  return m == 2 || m == 3 || m == 4 ? m : 1;
}

// What a request's values and diagonal are made of.
struct Real {
  using V = double;
  using D = double;
  static constexpr double unit_diag = 1.0;
  static V off(double x) { return x; }
  static V pair(double re, double) { return re; }
  static D dpair(double re, double) { return re; }
};
struct Herm {
  using V = cplx;
  using D = double;
  // The off-diagonal value of matrix 1 is (-1, -1) here, whose parts have magnitudes summing to 2.
  // The diagonal is real, so it carries that sum in one number, where Cplx puts 1 in each part.
  static constexpr double unit_diag = 2.0;
  static V off(double x) { return {x, x}; }
  static V pair(double re, double im) { return {re, im}; }
  // The diagonal array holds one double per equation, so the imaginary part is discarded.
  static D dpair(double re, double) { return re; }
};
struct Cplx {
  using V = cplx;
  using D = cplx;
  static constexpr double unit_diag = 1.0;
  static V off(double x) { return {x, x}; }
  static V pair(double re, double im) { return {re, im}; }
  static D dpair(double re, double im) { return {re, im}; }
};

// Value (s, o) of a block line of test matrix M, E the value scale.
template <class F, bool Upper>
typename F::V block_value(int64_t m, int64_t s, int64_t o, double e) {
  // An [L] line s holds a(o, s) and a [U] line s holds a(s, o), in the row and column sense of
  // test_slab; the swapped arguments keep both forms on the same real matrix.
  if (m == 2 || m == 4) return F::off(Upper ? v(o, s) : v(s, o));
  if (m == 3) {
    if constexpr (std::is_same_v<F, Real>) {
      return Upper ? double(s) + double(o) * e : double(o) + double(s) * e;
    } else {
      // The two parts keep the indices apart, so e is not used; this is why the complex tasks can
      // do without an order.
      return Upper ? F::pair(double(o), double(s)) : F::pair(double(s), double(o));
    }
  }
  return F::pair(-1.0, -1.0);
}

// Adds test matrix MODE to lines LS..LE-1 with other index O1..O2.
template <class F, bool Upper>
void fill_lines(double* base, const int64_t* tfirst, const int64_t* cp, int64_t ls, int64_t le,
                int64_t o1, int64_t o2, int64_t step, int64_t mode, int64_t n) {
  using V = typename F::V;
  // CP and STEP count values of V from this base, not doubles.
  V* a = reinterpret_cast<V*>(base);
  const int64_t m = test_matrix(mode);
  const double e = scale(n);
  for (int64_t s = ls; s < le; ++s) {
    const int64_t f = tfirst[s - 1];
    if (m == 1) {
      // Only the first stored value of the line, -1.
      if (f >= o1 && f <= o2 && f < s) a[cp[s - 1] + step * f] += block_value<F, Upper>(m, s, f, e);
      continue;
    }
    // Clips the stored range of the line to the requested one and stops before the diagonal, which
    // test_diagonal handles. With f = 3, O1 = 5, O2 = 20 and s = 10 it fills 5 to 9; when lo
    // exceeds hi the line is left alone.
    const int64_t lo = std::max(f, o1), hi = std::min(o2, s - 1);
    for (int64_t o = lo; o <= hi; ++o) a[cp[s - 1] + step * o] += block_value<F, Upper>(m, s, o, e);
  }
}

// Adds the diagonal of test matrix M for j = J1..NT to D, lines in
// increasing order; each line's increments land on its own equation and on
// earlier ones. D holds the inputs' and elements' diagonal (0 without them).
template <class F>
void test_diagonal(typename F::D* d, const int64_t* tfirst, int64_t j1, int64_t nt, int64_t m) {
  using D = typename F::D;
  const D one = F::dpair(F::unit_diag, F::unit_diag);
  const double e = scale(nt);
  for (int64_t j = j1; j <= nt; ++j) {
    const int64_t k = tfirst[j - 1];
    switch (m) {
      case 1:
        d[j - 1] += one;
        // Line j has its single -1 at column k, so both equations it couples gain one unit. For j
        // = 5 and k = 2 that is one on D(5) and one on D(2). A k below J1 couples to nothing in
        // this range, and D(j) keeps just its own unit.
        if (k >= j1 && k < j) d[k - 1] += one;
        break;
      case 2:
        d[j - 1] += one;
        if (k >= j1 && k < j) {
          // Each stored off-diagonal of line j counts once for its column and once for the line.
          // With j = 5 and k = 2, D(2), D(3) and D(4) gain 1 each and D(5) gains 3 on top of its
          // own unit.
          for (int64_t i = k; i < j; ++i) d[i - 1] += one;
          d[j - 1] += double(j - k) * one;
        }
        break;
      case 3:
        // The diagonal uses j + 10 in the high digits where an off-diagonal has its column index:
        // j = 7 with e = 100 gives 7 + 1700 = 1707.
        d[j - 1] += F::dpair(double(j) + double(j + 10) * e, 0.0);
        break;
      default:
        d[j - 1] += F::dpair(v(j, j), v(j, j));
        break;
    }
  }
}

struct OpInfo {
  int64_t id;      // routine id of the operation and of the registered routine
  int64_t detail;  // first error value of error 37
  bool upper;
};
// Indexed by int(op), so the rows must stay in the order of the Op enumerators.
constexpr OpInfo kOps[] = {
    {rid::rsublk, 1, false}, {rid::rnublk, 2, true}, {rid::chublk, 3, false},
    {rid::csublk, 4, false}, {rid::cnublk, 5, true},
};

// The task routine of each operation, and its argument count (the complex
// tasks take no order).
zyk_task_t task_of(Op op) {
  // The cast erases the signature, so the argument order and count given to zyk__par_ in
  // test_block must match the routine chosen here.
  switch (op) {
    case Op::RS_L:
      return reinterpret_cast<zyk_task_t>(&zyk__rsublks_);
    case Op::RN_U:
      return reinterpret_cast<zyk_task_t>(&zyk__rnublks_);
    case Op::CH_L:
      return reinterpret_cast<zyk_task_t>(&zyk__chublks_);
    case Op::CS_L:
      return reinterpret_cast<zyk_task_t>(&zyk__csublks_);
    case Op::CN_U:
      return reinterpret_cast<zyk_task_t>(&zyk__cnublks_);
  }
  return nullptr;
}

// One share of a test-matrix request, lines LS..LE-1, on the calling thread.
void run_share(Op op, double* a, const int64_t* tfirst, const int64_t* cp, const int64_t* ls,
               const int64_t* le) {
  // Reads the same argument words as the queued tasks, so the caller's share is filled under the
  // same limits and mode. The [U] routines take the other index range ahead of the line bounds.
  int64_t* w = zykargs_;
  const int64_t *o1 = &w[args::TMAT_O1], *o2 = &w[args::TMAT_O2], *st = &w[args::TMAT_IJSTEP],
                *md = &w[args::TMAT_MODE], *n = &w[args::TMAT_ORDER];
  switch (op) {
    case Op::RS_L:
      return zyk__rsublks_(a, tfirst, cp, ls, le, o1, o2, st, md, n);
    case Op::RN_U:
      return zyk__rnublks_(a, tfirst, cp, o1, o2, ls, le, st, md, n);
    case Op::CH_L:
      return zyk__chublks_(a, tfirst, cp, ls, le, o1, o2, st, md);
    case Op::CS_L:
      return zyk__csublks_(a, tfirst, cp, ls, le, o1, o2, st, md);
    case Op::CN_U:
      return zyk__cnublks_(a, tfirst, cp, o1, o2, ls, le, st, md);
  }
}

// The base address is kept as an integer in a zykmem_ word and the offset counts int64_t values.
// Both are read again on each call instead of being cached.
const int64_t* test_first() {
  return reinterpret_cast<const int64_t*>(zykmem_[mem::IBASE]) + zyktst_[tst::TFIRST_OFF];
}

void test_block(Op op, double* a, double* d, const int64_t* cp, int64_t j1, int64_t j2,
                int64_t i1, int64_t i2, int64_t ijstep, int64_t mode) {
  const int64_t* tfirst = test_first();
  const bool upper = kOps[int(op)].upper;
  // The first [L] request that finds the word at 0 builds the diagonal from its J1 to the full
  // order, not just to J2, because later lines also add to earlier equations. The word then stops
  // further [L] requests from adding it twice. [U] requests do not touch D.
  if (!upper && zyktst_[tst::DIAG_DONE] == 0) {
    const int64_t nt = zyktst_[tst::ORDER], m = test_matrix(mode);
    if (op == Op::RS_L) test_diagonal<Real>(d, tfirst, j1, nt, m);
    if (op == Op::CH_L) test_diagonal<Herm>(d, tfirst, j1, nt, m);
    if (op == Op::CS_L) test_diagonal<Cplx>(reinterpret_cast<cplx*>(d), tfirst, j1, nt, m);
    zyktst_[tst::DIAG_DONE] = 1;
  }
  const int64_t s = upper ? i1 : j1, l = upper ? i2 : j2;
  const std::vector<int64_t> bounds =
      test_matrix_shares(s, l, std::max<int64_t>(ipar(P::NEQBLK), 1), ipar(P::MAXCPU));
  // An empty line range leaves only now, after the diagonal has had its turn.
  if (bounds.empty()) return;
  int64_t* w = zykargs_;
  // The tasks receive pointers, not values, so the arguments go into shared words that outlive
  // this call's locals. They must stay unchanged until zyk__sync_ returns.
  w[args::TMAT_O1] = upper ? j1 : i1;
  w[args::TMAT_O2] = upper ? j2 : i2;
  w[args::TMAT_IJSTEP] = ijstep;
  w[args::TMAT_MODE] = mode;
  w[args::TMAT_ORDER] = zyktst_[tst::NEQ];
  const int64_t p = int64_t(bounds.size()) - 1;
  // Neighbouring shares use one word in common: the end of share k is the start of share k + 1, so
  // p shares take p + 1 words.
  for (int64_t k = 0; k <= p; ++k) w[args::TMAT_BOUNDS + k] = bounds[size_t(k)];
  const bool cplx_task = op == Op::CH_L || op == Op::CS_L || op == Op::CN_U;
  // The order n is the last argument in the calls below, so a count of 9 leaves just that one out
  // for the complex tasks.
  const int64_t nargs = cplx_task ? 9 : 10;
  const zyk_task_t task = task_of(op);
  // Shares 1..P-1 (from 1) go to tasks 2..P; the caller fills the last one.
  for (int64_t k = 1; k < p; ++k) {
    const int64_t itask = k + 1;
    const int64_t *ls = &w[args::TMAT_BOUNDS + k - 1], *le = &w[args::TMAT_BOUNDS + k];
    const int64_t *o1 = &w[args::TMAT_O1], *o2 = &w[args::TMAT_O2], *st = &w[args::TMAT_IJSTEP],
                  *md = &w[args::TMAT_MODE], *n = &w[args::TMAT_ORDER];
    if (upper) {
      zyk__par_(&itask, &nargs, task, a, tfirst, cp, o1, o2, ls, le, st, md, n);
    } else {
      zyk__par_(&itask, &nargs, task, a, tfirst, cp, ls, le, o1, o2, st, md, n);
    }
  }
  // Queue, run, fill the own share, then wait: the next request rewrites the argument words, so
  // returning before the wait would let running tasks read changed limits. A single share involves
  // no tasks.
  if (p > 1) zyk__run_();
  run_share(op, a, tfirst, cp, &w[args::TMAT_BOUNDS + p - 1], &w[args::TMAT_BOUNDS + p]);
  if (p > 1) zyk__sync_();
}

// Adds rows J1..J2 of the slab form of test matrix M: each entry gets the
// value it ends with in the form's table (the diagonal's own value where the
// table names one).
template <class F>
void test_slab(double* base, const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
               int64_t j1, int64_t j2, int64_t n, int64_t m) {
  using V = typename F::V;
  V* a = reinterpret_cast<V*>(base);
  const int64_t rows = j2 - j1 + 1;
  auto at = [&](int64_t r, int64_t c) -> V& {
    // TABIDX picks a table of one entry per slab row, and r - J1 the entry in it; J1 must
    // therefore be the first row of the slab the tables were made for.
    return a[cp[c - 1] + rowtab[(tabidx[c - 1] - 1) * rows + (r - j1)]];
  };
  const double e = scale(zyktst_[tst::ORDER]);
  const V nn = F::off(double(n));
  switch (m) {
    case 1:
      for (int64_t r = j1; r <= j2; ++r) {
        if (r == 1) {
          // The first row: -1 everywhere but a(1, 1) = N.
          at(1, 1) += nn;
          for (int64_t c = 2; c <= n; ++c) at(1, c) += F::off(-1.0);
          continue;
        }
        // Rows after the first get -1 in column 1 and 1 on the diagonal, nothing else. For n = 4
        // row 1 is 4, -1, -1, -1 and sums to 1, while rows 2 to 4 sum to 0. A row beyond n has no
        // diagonal column, hence the test.
        at(r, 1) += F::off(-1.0);
        if (r <= n) at(r, r) += F::off(1.0);
      }
      break;
    case 2:
    case 4:
      // The two modes differ only on the diagonal: n for mode 2, the generated v(c, c) for mode 4.
      for (int64_t c = 1; c <= n; ++c)
        for (int64_t r = j1; r <= j2; ++r) at(r, c) += m == 2 && r == c ? nn : F::off(v(c, r));
      break;
    default:
      // Row and column are packed as in the real block form: with e = 100, a(3, 7) is 703 and a(3,
      // 3) is 3 + 1300 = 1303. Complex slabs get the same number with a zero imaginary part.
      for (int64_t c = 1; c <= n; ++c)
        for (int64_t r = j1; r <= j2; ++r)
          at(r, c) += r == c ? F::pair(double(r) + double(r + 10) * e, 0.0)
                             : F::pair(double(r) + double(c) * e, 0.0);
      break;
  }
}

// Calls a registered routine, which stores its values as into a cleared
// piece, so that they add to what the piece held: the held records and
// diagonal words are set aside and cleared for the call, then added back.
template <class Call>
void add_to_held(double* t, const HeldValues& h, Call call) {
  // Negative counts are taken as zero. Three records of 10 words and 5 diagonal words make 35; a
  // total of zero calls the routine directly, with nothing cleared.
  const int64_t n = std::max<int64_t>(h.nregions, 0) * h.len + std::max<int64_t>(h.dwords, 0);
  if (n == 0) return call();
  std::vector<double> kept(static_cast<size_t>(n));
  // Both passes walk the records and then the diagonal in this one order, which is what matches
  // each saved word to its place.
  auto each = [&](auto f) {
    double* k = kept.data();
    for (int64_t r = 0; r < h.nregions; ++r, k += h.len) f(t + h.offsets[r], k, h.len);
    if (h.dwords > 0) f(h.d, k, h.dwords);
  };
  // Saving and clearing happen per record before the routine runs, so a value it stores is not
  // counted together with the old one.
  each([](double* w, double* k, int64_t len) {
    std::copy(w, w + len, k);
    std::fill(w, w + len, 0.0);
  });
  call();
  // Entries the routine left alone are still zero here and simply get their held value back.
  each([](double* w, const double* k, int64_t len) {
    for (int64_t i = 0; i < len; ++i) w[i] += k[i];
  });
}

}  // namespace

std::vector<int64_t> test_matrix_shares(int64_t s, int64_t l, int64_t neqblk, int64_t maxcpu) {
  std::vector<int64_t> b;
  if (l < s) return b;
  maxcpu = std::max<int64_t>(maxcpu, 1);
  const int64_t blocks = (l - s + neqblk) / neqblk, q = blocks / maxcpu, r = blocks % maxcpu;
  // With fewer blocks than processors q is 0 and each block becomes its own share, so no share is
  // empty.
  const int64_t p = q > 0 ? maxcpu : r;
  b.push_back(s);
  for (int64_t k = 0; k < p; ++k) {
    // The r surplus blocks go to the last shares, where the final block may be a partial one; the
    // minimum below cuts it at L + 1.
    const int64_t len = q > 0 ? (k < maxcpu - r ? q : q + 1) * neqblk : neqblk;
    b.push_back(std::min(b.back() + len, l + 1));
  }
  b.back() = l + 1;
  return b;
}

int block_request(Op op, double* a, double* d, const int64_t* first, const int64_t* cp,
                  int64_t j1, int64_t j2, int64_t i1, int64_t i2, int64_t ijstep,
                  const HeldValues& held) {
  const OpInfo& info = kOps[int(op)];
  // The object's lifetime spans the whole request, so the routine-stack entry also covers the
  // registered routine and the error return.
  UserCall call(info.id);
  const int64_t source = zyktst_[tst::SOURCE];
  if (source == 0) {
    add_to_held(a, held, [&] { zyk__zykusr_(&info.id, a, d, first, cp, &j1, &j2, &i1, &i2, &ijstep); });
    return 0;
  }
  if (source < 0 || source > 4) return raise_error(err::USRSUB, {info.detail});
  // The source word, 1 to 4 at this point, doubles as the test matrix mode.
  test_block(op, a, d, cp, j1, j2, i1, i2, ijstep, source);
  return 0;
}

int slab_request(bool complex, double* a, const int64_t* cp, const int64_t* rowtab,
                 const int64_t* tabidx, int64_t j1, int64_t j2, int64_t n,
                 const HeldValues& held) {
  const int64_t id = complex ? rid::cnuslb : rid::rnuslb;
  UserCall call(id);
  const int64_t source = zyktst_[tst::SOURCE];
  if (source == 0) {
    add_to_held(a, held, [&] { zyk__zykusr_(&id, a, cp, rowtab, tabidx, &j1, &j2, &n); });
    return 0;
  }
  // The error value is the routine id here, whereas block requests report the small number from
  // kOps.
  if (source < 0 || source > 4) return raise_error(err::USRSUB, {id});
  const int64_t m = test_matrix(source);
  // Slabs are filled on the calling thread alone, without tasks or the shared argument words.
  if (complex) {
    test_slab<Cplx>(a, cp, rowtab, tabidx, j1, j2, n, m);
  } else {
    test_slab<Real>(a, cp, rowtab, tabidx, j1, j2, n, m);
  }
  return 0;
}

}  // namespace zyk::assembly

using zyk::assembly::Op;

extern "C" {

// These entries pass no HeldValues, so a registered routine called through them works on A and D
// as they stand, with nothing set aside or added back.
#define ZYK_BLOCK_OP(name, op)                                                                \
  void name(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* j1, \
            const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* ijstep) { \
    zyk::assembly::block_request(op, a, d, first, cp, *j1, *j2, *i1, *i2, *ijstep);           \
  }
ZYK_BLOCK_OP(zyk__rsublk_, Op::RS_L)
ZYK_BLOCK_OP(zyk__rnublk_, Op::RN_U)
ZYK_BLOCK_OP(zyk__chublk_, Op::CH_L)
ZYK_BLOCK_OP(zyk__csublk_, Op::CS_L)
ZYK_BLOCK_OP(zyk__cnublk_, Op::CN_U)
#undef ZYK_BLOCK_OP

void zyk__rnuslb_(double* a, const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                  const int64_t* j1, const int64_t* j2, const int64_t* n) {
  zyk::assembly::slab_request(false, a, cp, rowtab, tabidx, *j1, *j2, *n);
}
void zyk__cnuslb_(double* a, const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                  const int64_t* j1, const int64_t* j2, const int64_t* n) {
  zyk::assembly::slab_request(true, a, cp, rowtab, tabidx, *j1, *j2, *n);
}

using zyk::assembly::Real;
using zyk::assembly::Herm;
using zyk::assembly::Cplx;

void zyk__rsublks_(double* a, const int64_t* tfirst, const int64_t* cp, const int64_t* ls,
                   const int64_t* le, const int64_t* i1, const int64_t* i2, const int64_t* ijstep,
                   const int64_t* mode, const int64_t* n) {
  zyk::assembly::fill_lines<Real, false>(a, tfirst, cp, *ls, *le, *i1, *i2, *ijstep, *mode, *n);
}
// For [U] the other index range J1..J2 comes before the line bounds, the reverse of [L];
// fill_lines takes the lines first in both cases.
void zyk__rnublks_(double* a, const int64_t* tfirst, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* ls, const int64_t* le, const int64_t* ijstep,
                   const int64_t* mode, const int64_t* n) {
  zyk::assembly::fill_lines<Real, true>(a, tfirst, cp, *ls, *le, *j1, *j2, *ijstep, *mode, *n);
}
void zyk__chublks_(double* a, const int64_t* tfirst, const int64_t* cp, const int64_t* ls,
                   const int64_t* le, const int64_t* i1, const int64_t* i2, const int64_t* ijstep,
                   const int64_t* mode) {
  // The order passed is a placeholder 1: it only sets the value scale, which block_value does not
  // use for complex types.
  zyk::assembly::fill_lines<Herm, false>(a, tfirst, cp, *ls, *le, *i1, *i2, *ijstep, *mode, 1);
}
void zyk__csublks_(double* a, const int64_t* tfirst, const int64_t* cp, const int64_t* ls,
                   const int64_t* le, const int64_t* i1, const int64_t* i2, const int64_t* ijstep,
                   const int64_t* mode) {
  zyk::assembly::fill_lines<Cplx, false>(a, tfirst, cp, *ls, *le, *i1, *i2, *ijstep, *mode, 1);
}
void zyk__cnublks_(double* a, const int64_t* tfirst, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* ls, const int64_t* le, const int64_t* ijstep,
                   const int64_t* mode) {
  zyk::assembly::fill_lines<Cplx, true>(a, tfirst, cp, *ls, *le, *j1, *j2, *ijstep, *mode, 1);
}

}  // extern "C"
