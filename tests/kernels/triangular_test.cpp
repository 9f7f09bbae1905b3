// The triangular kernels: row interchanges, the small-panel kernels and the
// panel solve against a naive substitution, the parallel solve against the
// BLAS on each road, the triangle-of-product update against a naive
// product, and the refusals.
#include "exec/text/concat.hpp"
#include "kernels/triangular.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "exec/threads/threads.hpp"
#include "kernels/blas.hpp"
#include "kernels/regtile.hpp"
#include "exec/calls/opcount.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/kernels/gemm_ref.hpp"
#include "tests/oracle.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

constexpr int64_t kWorkers = 16;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class T>
T nan_of() {
  return T(kNaN);
}

double conj_v(double x) { return x; }
cplx conj_v(cplx x) { return std::conj(x); }

// A triangle of order N (leading dimension LD) that is well conditioned:
// diagonal entries near 2, the others of size 1/N.
template <class T>
std::vector<T> triangle(int64_t n, int64_t ld, uint64_t seed) {
  auto a = random_array<T>(size_t(ld * std::max<int64_t>(n, 1)), seed);
  for (auto& x : a) x /= double(std::max<int64_t>(n, 1));
  for (int64_t i = 0; i < n; ++i) a[size_t(i + i * ld)] += T(2.0);
  return a;
}

// Dense op(A) of the stored triangle: UNIT ones on the diagonal, RECIP the
// reciprocals of the stored diagonal.
template <class T>
std::vector<T> dense_op(const std::vector<T>& a, int64_t ld, int64_t n, bool upper, bool trans,
                        bool conj, int64_t idiag) {
  std::vector<T> d(size_t(n * n), T(0));
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < n; ++i) {
      if (upper ? i > j : i < j) continue;
      T v = a[size_t(i + j * ld)];
      if (i == j) v = idiag == 1 ? T(1) : idiag == 2 ? T(1) / v : v;
      if (conj) v = conj_v(v);
      d[size_t(trans ? j + i * n : i + j * n)] = v;
    }
  return d;
}

// X of op(A)*X = B (left) or X*op(A) = B (right) by Gaussian elimination of
// the dense triangular operator (column-major M x N, leading dimension LDB).
template <class T>
void naive_solve(bool left, const std::vector<T>& op, int64_t order, int64_t m, int64_t n, T* b,
                 int64_t ldb) {
  const auto O = [&](int64_t i, int64_t j) { return op[size_t(i + j * order)]; };
  const bool lower = [&] {
    for (int64_t j = 0; j < order; ++j)
      for (int64_t i = 0; i < j; ++i)
        if (O(i, j) != T(0)) return false;
    return true;
  }();
  if (left) {
    for (int64_t c = 0; c < n; ++c)
      for (int64_t s = 0; s < order; ++s) {
        const int64_t i = lower ? s : order - 1 - s;
        T v = b[i + c * ldb];
        for (int64_t k = 0; k < order; ++k)
          if (k != i && (lower ? k < i : k > i)) v -= O(i, k) * b[k + c * ldb];
        b[i + c * ldb] = v / O(i, i);
      }
  } else {
    // X*O = B: column j of B = sum_k X(:, k) O(k, j).
    for (int64_t r = 0; r < m; ++r)
      for (int64_t s = 0; s < order; ++s) {
        const int64_t j = lower ? order - 1 - s : s;
        T v = b[r + j * ldb];
        for (int64_t k = 0; k < order; ++k)
          if (k != j && (lower ? k > j : k < j)) v -= b[r + k * ldb] * O(k, j);
        b[r + j * ldb] = v / O(j, j);
      }
  }
}

// The solution GOT against WANT, solved on well-conditioned triangles of
// order N: its error a few n·ε of the largest entry of the solution (and of
// the right-hand side, which shares the array) at most.
template <class T>
double solution_error(const std::vector<T>& got, const std::vector<T>& want, int64_t n) {
  return oracle::difference_error(got, want, n, std::max(1.0, oracle::max_abs(want)));
}

bool failed(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

class Triangular : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    zyk_test::start_tables();
    zyk_test::start_workers(kWorkers);
  }
  static void TearDownTestSuite() {
    ipar(P::MAXCPU) = kWorkers;
    zyk_test::stop_workers();
    zyk__semend_();
  }
  void SetUp() override {
    reset_kernel_state();
    for (int i = 0; i < 3; ++i) zykdr8_[dr8::CPURAT + i] = -1.0;
    zyktst_[tst::SOURCE] = 0;
    scratch_.assign(size_t(kWorkers) * kSlice, 0.0);
    use_scratch(scratch_, kSlice);
    ipar(P::MAXCPU) = 1;
    ipar(P::MAXGPU) = 0;
    ipar(P::GPUFL) = 0;
    ipar(P::ITRPCT) = 100;
    ipar(P::ITMPCT) = 100;
    ipar(P::ITRCHK) = 0;
    ipar(P::ICHUNK) = 7;
    ipar(P::NCORES) = kWorkers;
    ipar(P::NEQBIO) = 0;
    ipar(P::IJSTEP) = 1;
    ipar(P::NEQBLK) = 64;
    ipar(P::MMGLUE) = 1;
    ipar(P::NEQBHI) = 800;
    ipar(P::NPNODE) = kWorkers;
    ipar(P::MNKRND) = 1;
    ipar(P::ITMCHK) = 192;
    ipar(P::NCHUNK) = 2;
    ipar(P::NEQGPU) = 2240;
    ipar(P::MEMGPU) = int64_t(1) << 33;
  }
  static constexpr int64_t kSlice = 1 << 16;
  std::vector<double> scratch_;
  zyk_test::Watchdog watchdog_{280};
};

// ------------------------------------------------------------- row swaps

template <class T>
void check_row_swaps() {
  const int64_t lda = 9, rows = 8;
  const std::vector<int64_t> ipiv = {3, 2, 8, 4, 7, 6, 8, 8};
  for (int64_t ncol = 0; ncol <= 5; ++ncol) {
    const auto a0 = random_array<T>(size_t(lda * 6), 5);
    auto a = a0;
    const int64_t k1 = 1, k2 = rows, up = 1, down = -1;
    auto want = a0;
    for (int64_t k = k1; k <= k2; ++k)
      for (int64_t j = 0; j < ncol; ++j)
        std::swap(want[size_t(k - 1 + j * lda)], want[size_t(ipiv[k - 1] - 1 + j * lda)]);
    if constexpr (std::is_same_v<T, double>) {
      zyk__rnspiv_(a.data(), &lda, &ncol, ipiv.data(), &k1, &k2, &up);
    } else {
      zyk__cnspiv_(a.data(), &lda, &ncol, ipiv.data(), &k1, &k2, &up);
    }
    ASSERT_TRUE(a == want) << "NCOL " << ncol;
    if constexpr (std::is_same_v<T, double>) {
      zyk__rnspiv_(a.data(), &lda, &ncol, ipiv.data(), &k1, &k2, &down);
    } else {
      zyk__cnspiv_(a.data(), &lda, &ncol, ipiv.data(), &k1, &k2, &down);
    }
    ASSERT_TRUE(a == a0) << "INC -1 after INC 1, NCOL " << ncol;
    // K2 < K1: no pass either way.
    const int64_t lo = 5, hi = 4;
    for (int64_t inc : {up, down}) {
      if constexpr (std::is_same_v<T, double>) {
        zyk__rnspiv_(a.data(), &lda, &ncol, ipiv.data(), &lo, &hi, &inc);
      } else {
        zyk__cnspiv_(a.data(), &lda, &ncol, ipiv.data(), &lo, &hi, &inc);
      }
      ASSERT_TRUE(a == a0);
    }
  }
}

TEST(RowSwaps, ForwardBackwardAndEmptyRanges) {
  check_row_swaps<double>();
  check_row_swaps<cplx>();
}

// ------------------------------------------------------ small-panel kernels

// The kernel's view: T(r, s) at (r-1)*INCA1 + (s-1)*INCA2 from the origin,
// X(r, k) at (r-1)*INCB1 + (k-1)*INCB2; a naive solve of the same system
// over the logical W + KOFF unknowns. NaN fills every entry the kernel must
// not read.
template <class T>
void check_small(int64_t koff, int64_t idir, int64_t idiag, int64_t inca1, int64_t inca2,
                 int64_t incb1, int64_t incb2, bool contiguous) {
  constexpr int64_t W = std::is_same_v<T, double> ? 4 : 2;
  const bool fwd = idir == 1, unit = (idiag & 1) != 0;
  const int64_t kk = std::max<int64_t>(koff, 0);
  // Logical index s runs over 1-kk..W (forward) or 1..W+kk (backward).
  const int64_t lo = fwd ? 1 - kk : 1, hi = fwd ? W : W + kk;
  const int64_t span = 64 * (W + kk + 2);
  std::vector<T> abuf(size_t(2 * span), nan_of<T>()), bbuf(size_t(2 * span), nan_of<T>());
  const int64_t ao = span, bo = span;  // origin of T(1,1) and X(1,1)
  const auto apos = [&](int64_t r, int64_t s) { return ao + (r - 1) * inca1 + (s - 1) * inca2; };
  const auto bpos = [&](int64_t r, int64_t k) { return bo + (r - 1) * incb1 + (k - 1) * incb2; };
  std::mt19937_64 gen(uint64_t(koff * 31 + idir * 7 + idiag + inca2 * 3 + incb1));
  for (int64_t r = 1; r <= W; ++r)
    for (int64_t s = lo; s <= hi; ++s) {
      const bool in_tri = fwd ? s <= r : s >= r;
      const bool known = s < 1 || s > W;
      if (!(in_tri || known)) continue;
      if (s == r && unit) continue;  // stays NaN: never read
      T v = value(gen, T()) * 0.3;
      if (s == r) v += T(1.5);
      abuf[size_t(apos(r, s))] = v;
    }
  for (int64_t s = lo; s <= hi; ++s)
    for (int64_t k = 1; k <= W; ++k) bbuf[size_t(bpos(s, k))] = value(gen, T());
  const auto b0 = bbuf;
  if (contiguous) {
    if constexpr (std::is_same_v<T, double>) {
      zyk__dtpsm4i_(&koff, &idir, &idiag, abuf.data() + ao, bbuf.data() + bo);
    } else {
      zyk__ztpsm2i_(&koff, &idir, &idiag, abuf.data() + ao, bbuf.data() + bo);
    }
  } else if (koff == 0 && incb2 > 0) {
    if constexpr (std::is_same_v<T, double>) {
      zyk__dtrsm4_(&idir, &idiag, abuf.data() + ao, &inca1, &inca2, bbuf.data() + bo, &incb1, &incb2);
    } else {
      zyk__ztrsm2_(&idir, &idiag, abuf.data() + ao, &inca1, &inca2, bbuf.data() + bo, &incb1, &incb2);
    }
  } else {
    if constexpr (std::is_same_v<T, double>) {
      zyk__dtpsm4_(&koff, &idir, &idiag, abuf.data() + ao, &inca1, &inca2, bbuf.data() + bo, &incb1,
                   &incb2);
    } else {
      zyk__ztpsm2_(&koff, &idir, &idiag, abuf.data() + ao, &inca1, &inca2, bbuf.data() + bo, &incb1,
                   &incb2);
    }
  }
  const std::string what = "KOFF " + std::to_string(koff) + " IDIR " + std::to_string(idir) +
                           " IDIAG " + std::to_string(idiag) + " strides " +
                           std::to_string(inca1) + "," + std::to_string(inca2) + "," +
                           std::to_string(incb1) + "," + std::to_string(incb2);
  for (int64_t k = 1; k <= W; ++k) {
    T x[W];
    for (int64_t i = 0; i < W; ++i) {
      const int64_t r = fwd ? i + 1 : W - i;
      T v = b0[size_t(bpos(r, k))];
      for (int64_t s = lo; s <= hi; ++s) {
        if (s == r) continue;
        const bool known = s < 1 || s > W, solved = fwd ? (s >= 1 && s < r) : (s <= W && s > r);
        if (!(known || solved)) continue;
        const T xs = known ? b0[size_t(bpos(s, k))] : x[s - 1];
        v -= abuf[size_t(apos(r, s))] * xs;
      }
      x[r - 1] = unit ? v : v * abuf[size_t(apos(r, r))];
    }
    for (int64_t r = 1; r <= W; ++r)
      ASSERT_LE(oracle::difference_error(bbuf[size_t(bpos(r, k))], x[r - 1], hi - lo + 1, 1.0 + oracle::max_abs(b0)),
                oracle::kBound)
          << what;
  }
  // Nothing but the block changed.
  for (size_t i = 0; i < bbuf.size(); ++i) {
    const int64_t off = int64_t(i) - bo;
    bool in_block = false;
    for (int64_t r = 1; r <= W; ++r)
      for (int64_t k = 1; k <= W; ++k) in_block |= off == (r - 1) * incb1 + (k - 1) * incb2;
    if (!in_block) {
      ASSERT_TRUE(std::isnan(std::abs(b0[i])) ? std::isnan(std::abs(bbuf[i])) : bbuf[i] == b0[i])
          << what;
    }
  }
}

template <class T>
void small_table() {
  constexpr int64_t W = std::is_same_v<T, double> ? 4 : 2;
  const int64_t ld = W + 7;
  for (int64_t koff : {0, 2, 5})
    for (int64_t idir : {1, -1})
      for (int64_t idiag : {0, 1, -1, 2}) {
        check_small<T>(koff, idir, idiag, 1, ld, 1, ld + 3, false);     // column-major pair
        check_small<T>(koff, idir, idiag, ld, 1, ld, 1, false);         // transposed views
        check_small<T>(koff, idir, idiag, 1, -ld, -1, ld, false);       // negative INCA2, INCB1
        check_small<T>(koff, idir, idiag, 1, ld, 1, -ld, false);        // negative INCB2
        check_small<T>(koff, idir, idiag, 1, W, W, 1, true);            // contiguous forms
        if (testing::Test::HasFatalFailure()) return;
      }
}

TEST(SmallPanel, EveryKernelAgainstTheNaiveSolveWithNaNOutsideItsReads) {
  small_table<double>();
  small_table<cplx>();
}

// ---------------------------------------------------------------- panel solve

template <class T>
void call_tpsm(int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, int64_t m, int64_t n,
               int64_t koff, T alpha, const T* a, int64_t lda, T* b, int64_t ldb) {
  const int64_t itask = 1;
  if constexpr (std::is_same_v<T, double>) {
    zyk__rstpsm_(&iside, &iuplo, &ita, &idiag, &m, &n, &koff, &alpha, a, &lda, b, &ldb, &itask);
  } else {
    zyk__cstpsm_(&iside, &iuplo, &ita, &idiag, &m, &n, &koff, &alpha, a, &lda, b, &ldb, &itask);
  }
}

// The strip: a triangle of order t + KOFF (the block and its known part in
// the order the substitution meets them); the panel solve of the block with
// its KOFF solved unknowns equals the naive solve of the whole strip.
template <class T>
void check_tpsm(int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, int64_t koff) {
  const bool left = iside == 0, upper = iuplo == 1;
  const int64_t code = ita & 7;
  const bool trans = code != 0, conj = code == 2;
  const int64_t m = 7, n = 5, t = left ? m : n, kk = std::max<int64_t>(koff, 0);
  const int64_t big = t + kk, lda = big + 2;
  const auto a = triangle<T>(big, lda, uint64_t(17 + ita + 3 * idiag + 5 * koff));
  // Forward substitution meets the known part first: the block is last.
  const bool forward = left ? (trans == upper) : (trans != upper);
  const int64_t off = forward ? kk : 0;
  const int64_t ldb = (left ? big : m) + 3;
  const auto b0 = random_array<T>(size_t(ldb * (left ? n : big)), 23);
  // Reference: the whole strip solved.
  auto want = b0;
  const auto op = dense_op(a, lda, big, upper, trans, conj, idiag);
  naive_solve(left, op, big, left ? big : m, left ? n : big, want.data(), ldb);
  // The known part of B holds its solution; the block the right-hand sides.
  auto b = b0;
  for (int64_t j = 0; j < (left ? n : big); ++j)
    for (int64_t i = 0; i < (left ? big : m); ++i) {
      const int64_t along = left ? i : j;
      if (along < off || along >= off + t) b[size_t(i + j * ldb)] = want[size_t(i + j * ldb)];
    }
  const T* ap = a.data() + off * (lda + 1);
  T* bp = b.data() + (left ? off : off * ldb);
  call_tpsm<T>(iside, iuplo, ita, idiag, m, n, koff, T(1), ap, lda, bp, ldb);
  const std::string what = "side " + std::to_string(iside) + " uplo " + std::to_string(iuplo) +
                           " code " + std::to_string(ita) + " idiag " + std::to_string(idiag) +
                           " koff " + std::to_string(koff);
  EXPECT_LE(solution_error(b, want, big), oracle::kBound) << what;
}

TEST_F(Triangular, PanelSolveAgainstTheNaiveSolveOfTheStrip) {
  for (int64_t iside : {0, 1})
    for (int64_t iuplo : {0, 1})
      for (int64_t idiag : {0, 1, 2})
        for (int64_t koff : {-1, 0, 3}) {
          for (int64_t ita : {0, 1, 8, 9}) check_tpsm<double>(iside, iuplo, ita, idiag, koff);
          for (int64_t ita : {0, 1, 2, 10}) check_tpsm<cplx>(iside, iuplo, ita, idiag, koff);
        }
}

TEST_F(Triangular, PanelSolveRefusesItsBadArguments) {
  double a = 1.0, b = 1.0;
  cplx ca = 1.0, cb = 1.0;
  EXPECT_EXIT(zyk_test::merge_stdout(); call_tpsm<double>(2, 0, 0, 0, 1, 1, 0, 1.0, &a, 1, &b, 1), failed,
              " ZYK__XXTPSM: Bad value of ISIDE\nISIDE= ");
  EXPECT_EXIT(zyk_test::merge_stdout(); call_tpsm<double>(0, -1, 0, 0, 1, 1, 0, 1.0, &a, 1, &b, 1), failed,
              " ZYK__XXTPSM: Bad value of IUPLO\nIUPLO= ");
  EXPECT_EXIT(zyk_test::merge_stdout(); call_tpsm<double>(0, 0, 2, 0, 1, 1, 0, 1.0, &a, 1, &b, 1), failed,
              " ZYK__XXTPSM: Bad value of ITRANSA\nITRANSA= 2\\(C\\)");
  EXPECT_EXIT(zyk_test::merge_stdout(); call_tpsm<cplx>(0, 0, 3, 0, 1, 1, 0, cplx(1.0), &ca, 1, &cb, 1), failed,
              " ZYK__XXTPSM: Bad value of ITRANSA\nITRANSA= 3\\(CN\\)");
  EXPECT_EXIT(zyk_test::merge_stdout(); call_tpsm<double>(0, 0, 0, 3, 1, 1, 0, 1.0, &a, 1, &b, 1), failed,
              " ZYK__XXTPSM: Bad value of IDIAG\nIDIAG");
  EXPECT_EXIT(zyk_test::merge_stdout(); call_tpsm<double>(0, 0, 0, 0, 1, 1, 0, 2.0, &a, 1, &b, 1), failed,
              " ZYK__XXTPSM: Bad value of ALPHA in call.");
  EXPECT_EXIT(zyk_test::merge_stdout(); call_tpsm<cplx>(0, 0, 0, 0, 1, 1, 0, cplx(1.0, 1e-300), &ca, 1, &cb, 1), failed,
              " ZYK__XXTPSM: Bad value of ALPHA in call.");
}

// ------------------------------------------------------------ parallel solve

template <class T>
void call_trsm(int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, int64_t m, int64_t n,
               T alpha, const T* a, int64_t lda, T* b, int64_t ldb) {
  if constexpr (std::is_same_v<T, double>) {
    zyk__rstrsm_(&iside, &iuplo, &ita, &idiag, &m, &n, &alpha, a, &lda, b, &ldb);
  } else {
    zyk__cstrsm_(&iside, &iuplo, &ita, &idiag, &m, &n, &alpha, a, &lda, b, &ldb);
  }
}

struct Solve {
  int64_t iside, iuplo, ita, idiag, m, n, neqblk, ijstep, maxcpu;
  double alpha;
};

std::string describe(const Solve& s) {
  return "side " + std::to_string(s.iside) + " uplo " + std::to_string(s.iuplo) + " code " +
         std::to_string(s.ita) + " idiag " + std::to_string(s.idiag) + " M " +
         std::to_string(s.m) + " N " + std::to_string(s.n) + " NEQBLK " +
         std::to_string(s.neqblk) + " IJSTEP " + std::to_string(s.ijstep) + " MAXCPU " +
         std::to_string(s.maxcpu) + " alpha " + std::to_string(s.alpha);
}

// The solve against the BLAS on the dense triangle (reciprocals taken for
// IDIAG 2, conjugated for codes 3 and 19). Codes 8-10 hold the lower
// triangle, and on the right side B, in row panels of NEQBLK rows.
template <class T>
void check_solve(const Solve& s) {
  const std::string what = describe(s);
  const bool left = s.iside == 0, upper = s.iuplo == 1, panels = (s.ita & 8) != 0;
  const bool complex = std::is_same_v<T, cplx>;
  const int64_t order = left ? s.m : s.n, lda = order + 1, ldb = s.m + 2;
  const auto a = triangle<T>(order, lda, uint64_t(s.ita * 13 + order));
  const auto b0 = random_array<T>(size_t(ldb * s.n), 29);
  // The dense reference operand and its BLAS letter.
  auto ar = a;
  char lt = "NTCN"[s.ita & 3];
  if (s.ita == 3 || s.ita == 19) {
    for (auto& x : ar) x = conj_v(x);
    lt = 'N';
  }
  if (!complex && lt == 'C') lt = 'T';
  if (s.idiag == 2)
    for (int64_t i = 0; i < order; ++i) ar[size_t(i + i * lda)] = T(1) / ar[size_t(i + i * lda)];
  auto want = b0;
  blas::trsm(left ? 'L' : 'R', upper ? 'U' : 'L', lt, s.idiag == 1 ? 'U' : 'N', s.m, s.n,
             T(s.alpha), ar.data(), lda, want.data(), ldb);

  ipar(P::MAXCPU) = s.maxcpu;
  ipar(P::NEQBLK) = s.neqblk;
  ipar(P::IJSTEP) = s.ijstep;
  ipar(P::NEQBIO) = 64;
  auto ac = a;
  auto b = b0;
  if (panels) {
    const auto ap = to_panels(a, order, order, lda, s.neqblk, order);
    std::vector<T> bp = b0;
    if (!left) bp = to_panels(b0, s.m, s.n, ldb, s.neqblk, s.n);
    auto apc = ap;
    call_trsm<T>(s.iside, s.iuplo, s.ita, s.idiag, s.m, s.n, T(s.alpha), apc.data(), order,
                 bp.data(), left ? ldb : s.n);
    ASSERT_TRUE(apc == ap) << what << ": A changed";
    if (!left) {
      for (int64_t j = 0; j < s.n; ++j)
        for (int64_t i = 0; i < s.m; ++i) b[size_t(i + j * ldb)] = bp[size_t(panel_at(i, j, s.neqblk, s.n))];
    } else {
      b = bp;
    }
  } else {
    call_trsm<T>(s.iside, s.iuplo, s.ita, s.idiag, s.m, s.n, T(s.alpha), ac.data(), lda, b.data(),
                 ldb);
    if (s.ita != 19) {
      ASSERT_TRUE(ac == a) << what << ": A changed";
    } else {
      // A lent as scratch: only the triangle may have changed.
      for (int64_t j = 0; j < order; ++j)
        for (int64_t i = 0; i < lda; ++i)
          if (i >= order || (upper ? i > j : i < j)) {
            ASSERT_EQ(ac[size_t(i + j * lda)], a[size_t(i + j * lda)]) << what << ": outside";
          }
    }
  }
  EXPECT_EQ(ipar(P::ICHUNK), 7) << what;
  EXPECT_EQ(ipar(P::ITRCHK), 0) << what;
  ASSERT_LE(solution_error(b, want, order), oracle::kBound) << what;
}

// Every road: the direct one (MAXCPU 1, IJSTEP 1), the strip road (IDIAG 2,
// NEQBLK = IJSTEP, block-update codes, several tasks).
template <class T>
void solve_table(const std::vector<int64_t>& codes) {
  const int64_t sizes[] = {1, 4, 7, 64, 200};
  const int64_t neqblks[] = {0, 2, 4, 8, 64};
  const int64_t maxcpus[] = {1, 2, 3, 8, 16};
  const double alphas[] = {1.0, 2.0, 0.0};
  int64_t v = 0;
  for (int64_t iside : {0, 1})
    for (int64_t iuplo : {0, 1})
      for (int64_t ita : codes)
        for (int64_t idiag : {0, 1, 2})
          for (int64_t mi = 0; mi < 5; ++mi) {
            ++v;
            Solve s{iside, iuplo, ita, idiag, sizes[mi], sizes[(mi + v) % 5], neqblks[v % 5], 1,
                    maxcpus[(v / 2) % 5], alphas[v % 3]};
            const int64_t pick = v % 3;
            s.ijstep = pick == 0 ? 1 : pick == 1 ? s.neqblk : 64;  // 1, NEQBLK, NEQBIO
            const bool panels = (ita & 8) != 0;
            if (panels && (iuplo == 1 || s.neqblk < 1)) continue;  // lower triangles only
            const bool trans = (ita & 7) == 1 || (ita & 7) == 2;
            const bool direct = idiag != 2 && !panels && s.maxcpu == 1 &&
                                (s.ijstep == 1 || s.ijstep == 64) && s.neqblk != s.ijstep;
            if (iside == 1 && (!trans || iuplo == 1)) {
              // Solved by the BLAS road only.
              if (idiag == 2 || panels) continue;
              s.maxcpu = 1;
              s.ijstep = 1;
              if (s.neqblk == 1) s.neqblk = 2;
            } else if (panels && iside == 1) {
              s.ijstep = s.neqblk;
            }
            (void)direct;
            check_solve<T>(s);
            if (testing::Test::HasFatalFailure()) return;
          }
}

TEST_F(Triangular, RealSolveOnEveryRoadAgainstTheBlas) {
  solve_table<double>({0, 1, 2, 3, 19, 8, 9, 10});
}

TEST_F(Triangular, ComplexSolveOnEveryRoadAgainstTheBlas) {
  solve_table<cplx>({0, 1, 2, 3, 19, 8, 9, 10});
}

// The orders blocked code meets about strips of NEQBLK 8: 1, 2, a block
// less one, a block, a block and one, several blocks and a remainder; on
// the strip road (several tasks, IJSTEP NEQBLK), the direct one, the right
// side and the row panels.
template <class T>
void blocked_orders() {
  for (const int64_t t : {1, 2, 7, 8, 9, 26}) {
    const Solve rows[] = {
        {0, 0, 0, 0, t, 5, 8, 8, 3, 1.0},  // left, lower, strips on three tasks
        {0, 1, 2, 2, t, 5, 8, 1, 1, 2.0},  // left, upper, transposed, reciprocal pivots
        {1, 0, 1, 0, 5, t, 8, 8, 3, 1.0},  // right, lower, transposed
        {0, 0, 9, 1, t, 4, 8, 8, 2, 1.0},  // row panels of 8, unit diagonal
    };
    for (const Solve& s : rows) {
      check_solve<T>(s);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST_F(Triangular, OrdersAboutTheStripWidth) {
  blocked_orders<double>();
  blocked_orders<cplx>();
}

// Row panels of the register width with strips of the same width: the
// later blocks are folded in by the register kernel, a conjugated complex
// block by the multiply; full blocks and a short last one.
template <class T>
void register_width_row_panels() {
  const int64_t w = kRegSide<T>;
  for (int64_t ita : {9, 10})
    for (int64_t idiag : {0, 1, 2})
      for (int64_t m : {6 * w, 6 * w + 1})
        for (int64_t maxcpu : {1, 3}) {
          check_solve<T>(Solve{0, 0, ita, idiag, m, 3 * w, w, w, maxcpu, 1.0});
          if (testing::Test::HasFatalFailure()) return;
        }
}

// K*n*(n+1) (complex x4) reaches the routine's total on the direct road
// (MAXCPU 1) and on the strip road, n the order of the triangle.
template <class T>
void check_solve_count(int64_t iside, int64_t maxcpu) {
  const int64_t m = 12, n = 7, order = iside == 0 ? m : n, count = iside == 0 ? n : m;
  const auto a = triangle<T>(order, order, 5);
  auto b = random_array<T>(size_t(m * n), 6);
  ipar(P::MAXCPU) = maxcpu;
  ipar(P::NEQBLK) = 4;
  ipar(P::IJSTEP) = 1;
  ipar(P::LOGTIM) = 3;
  const int64_t id = std::is_same_v<T, double> ? rid::rstrsm : rid::cstrsm;
  const double before = report::operations_total(id);
  call_trsm<T>(iside, 0, 1, 0, m, n, T(1), a.data(), order, b.data(), m);
  ipar(P::LOGTIM) = 0;
  const double want = (std::is_same_v<T, double> ? 1.0 : 4.0) * double(count * order * (order + 1));
  EXPECT_EQ(report::operations_total(id) - before, want) << "side " << iside << " MAXCPU " << maxcpu;
}

TEST_F(Triangular, SolveCountsReachTheRoutineTotal) {
  for (int64_t iside : {0, 1})
    for (int64_t maxcpu : {1, 4}) {
      check_solve_count<double>(iside, maxcpu);
      check_solve_count<cplx>(iside, maxcpu);
    }
}

TEST_F(Triangular, RowPanelsOfTheRegisterWidth) {
  register_width_row_panels<double>();
  register_width_row_panels<cplx>();
}

// The strip plans: K 10 over 4 tasks gives strips of 3; strips of NEQBLK
// when IJSTEP = NEQBLK.
TEST_F(Triangular, StripWidths) {
  const int64_t m = 6;
  const auto a = triangle<double>(m, m, 3);
  struct {
    int64_t k, p, neqblk, ijstep, w;
  } plans[] = {{10, 4, 0, 1, 3}, {3, 8, 64, 1, 1}, {50, 4, 4, 4, 4}, {7, 2, 64, 1, 4}};
  for (const auto& pl : plans) {
    auto b = random_array<double>(size_t(m * pl.k), 4);
    auto want = b;
    blas::trsm('L', 'L', 'N', 'U', m, pl.k, 1.0, a.data(), m, want.data(), m);
    ipar(P::MAXCPU) = pl.p;
    ipar(P::NEQBLK) = pl.neqblk;
    ipar(P::IJSTEP) = pl.ijstep;
    call_trsm<double>(0, 0, 0, 2 - 1, m, pl.k, 1.0, a.data(), m, b.data(), m);
    EXPECT_EQ(zykdat_[dat::NEQTIL], pl.w) << "K " << pl.k << " P " << pl.p;
    EXPECT_LE(solution_error(b, want, m), oracle::kBound);
  }
}

// The split between the CPU tasks and the GPUs runs on emulated GPUs in
// tests/gpu/triangular_test.cpp.

void run_strip(int64_t iside, int64_t iuplo, int64_t ita, int64_t m) {
  double a = 1.0, b = 1.0;
  const int64_t w = 1, first = 1, ij = 1, idiag = 0, n = 1, ld = 1;
  zyk__rstrss_(&w, &first, &ij, &iside, &iuplo, &ita, &idiag, &m, &n, &a, &ld, &b, &ld);
}

TEST_F(Triangular, StripTaskRefusesTheRightSideCasesItDoesNotSolve) {
  zykdat_[dat::NEQTIL] = 1;
  EXPECT_EXIT(zyk_test::merge_stdout(); run_strip(1, 1, 1, 1), failed,
              "CASE7: SIDE=R, TRANSA=T, UPLO=U is not supported in XXTRSMS\nISIDE  = 1\\(R\\)\n"
              "IUPLO  = 1\\(U\\)\nITRANSA= 1\\(T\\)\nIDIAG  = 0\\(N\\)");
  for (int64_t m : {1, 0}) {
    EXPECT_EXIT(zyk_test::merge_stdout(); run_strip(1, 0, 0, m), failed,
                "CASE5: SIDE=R, TRANSA=N, UPLO=L is not supported in XXTRSMS\nISIDE  = 1\\(R\\)");
    EXPECT_EXIT(zyk_test::merge_stdout(); run_strip(1, 1, 8, m), failed,
                "CASE5: SIDE=R, TRANSA=N, UPLO=U is not supported in XXTRSMS");
  }
}

// --------------------------------------------------- triangle-of-product

template <class T>
void call_trmm(int64_t ita, int64_t itb, int64_t n, int64_t k, T alpha, const T* a, int64_t lda,
               const T* b, int64_t ldb, T beta, T* c, int64_t ldc, char trc) {
  if constexpr (std::is_same_v<T, double>) {
    zyk__rstrmm_(&ita, &itb, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, &trc);
  } else {
    zyk__cstrmm_(&ita, &itb, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, &trc);
  }
}

struct Product {
  int64_t n, k, ita, itb;
  char trc;
  double alpha, beta;
  int64_t maxcpu, neqblk;
};

// The triangle within rounding; outside the tiles that meet it (tile side
// NEQTIL from row 1 and column 1) C is unchanged bit for bit.
template <class T>
void check_product(const Product& pr) {
  const std::string what = "N " + std::to_string(pr.n) + " K " + std::to_string(pr.k) +
                           " codes " + std::to_string(pr.ita) + "/" + std::to_string(pr.itb) +
                           " TRC " + pr.trc + " (" + std::to_string(pr.alpha) + ", " +
                           std::to_string(pr.beta) + ") MAXCPU " + std::to_string(pr.maxcpu) +
                           " NEQBLK " + std::to_string(pr.neqblk);
  const int64_t n = pr.n, k = pr.k;
  const OpForm fa = op_of_code(pr.ita), fb = op_of_code(pr.itb);
  const int64_t lda = (fa.trans ? k : n) + 1, ldb = (fb.trans ? n : k) + 2, ldc = n + 3;
  const auto a0 = random_array<T>(size_t(lda * std::max<int64_t>(fa.trans ? n : k, 1)), 31);
  const auto b = random_array<T>(size_t(ldb * std::max<int64_t>(fb.trans ? k : n, 1)), 32);
  const auto c0 = random_array<T>(size_t(ldc * n), 33);
  const auto p = reference<T>(n, n, k, a0.data(), lda, fa, b.data(), ldb, fb);
  auto a = a0;
  auto c = c0;
  ipar(P::MAXCPU) = pr.maxcpu;
  ipar(P::NEQBLK) = pr.neqblk;
  ipar(P::IJSTEP) = 3;
  call_trmm<T>(pr.ita, pr.itb, n, k, T(pr.alpha), a.data(), lda, b.data(), ldb, T(pr.beta),
               c.data(), ldc, pr.trc);
  EXPECT_EQ(ipar(P::NEQBLK), pr.neqblk) << what;
  EXPECT_EQ(zykdat_[dat::ITMRUN], 100) << what;
  if (pr.ita != 19) {
    ASSERT_TRUE(a == a0) << what << ": A changed";
  }
  const int64_t s = zykdat_[dat::NEQTIL];
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < ldc; ++i) {
      const size_t at = size_t(i + j * ldc);
      const bool tri = i < n && (pr.trc == 'F' || (pr.trc == 'U' ? i <= j : i >= j));
      if (tri) {
        const size_t e = size_t(i + j * n);
        const T want = T(pr.alpha) * p.s[e] + T(pr.beta) * c0[at];
        ASSERT_LE(std::abs(c[at] - want), 2 * tolerance(p.size[e], magnitude(c0[at]))) << what;
      } else {
        const int64_t ib = i / s, jb = j / s;
        const bool meets = i < n && (pr.trc == 'U' ? jb >= ib : ib >= jb);
        if (!meets) {
          ASSERT_EQ(c[at], c0[at]) << what << ": (" << i << ", " << j << ")";
        }
      }
    }
}

template <class T>
void product_table(const std::vector<std::pair<int64_t, int64_t>>& forms,
                   size_t only = SIZE_MAX) {
  const int64_t ns[] = {1, 5, 64, 300}, ks[] = {0, 1, 40, 300};
  const int64_t maxcpus[] = {1, 2, 3, 8, 16}, neqblks[] = {0, 4, 64};
  const std::pair<double, double> pairs[] = {{-1, 1}, {1, 1}, {1, 0}, {-1, 0}};
  int64_t v = 0;
  for (size_t f = 0; f < forms.size(); ++f)
    for (char trc : {'U', 'L', 'F'})
      for (int64_t ni = 0; ni < 4; ++ni)
        for (int64_t ki = 0; ki < 4; ++ki) {
          ++v;
          if (only != SIZE_MAX && f != only) continue;
          const auto [ita, itb] = forms[f];
          const auto sc = pairs[v % 4];
          check_product<T>({ns[ni], ks[ki], ita, itb, trc, sc.first, sc.second, maxcpus[v % 5],
                            neqblks[(v / 5) % 3]});
          if (testing::Test::HasFatalFailure()) return;
        }
}

TEST_F(Triangular, RealTriangleOfProductAgainstTheNaiveProduct) {
  product_table<double>({{1, 0}, {0, 1}, {0, 0}, {1, 1}});
}

// The complex forms each a case of their own (the same rows of the table),
// so a slow build runs them side by side.
const std::vector<std::pair<int64_t, int64_t>> kComplexForms = {{1, 0}, {0, 1}, {2, 0}, {3, 0}, {19, 1}};

class TriangleForms : public Triangular, public testing::WithParamInterface<size_t> {};

TEST_P(TriangleForms, ComplexTriangleOfProductWithConjugatedA) {
  product_table<cplx>(kComplexForms, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Forms, TriangleForms, testing::Range(size_t(0), kComplexForms.size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           const auto& form = kComplexForms[info.param];
                           return concat("A", std::to_string(form.first), "B", std::to_string(form.second));
                         });

// The block factor's own form: TRC 'l' with A (code 8) and B (9, 10) N x K
// and C N x N, all in row panels of NEQBLK rows (K or N columns a panel).
// The lower triangle within rounding; the panel tiles above the diagonal
// tiles are unchanged bit for bit. The operation count N*N*K (complex x4)
// reaches the routine's total.
template <class T>
void check_panel_product(int64_t n, int64_t k, int64_t h, int64_t itb, int64_t maxcpu) {
  const std::string what = "N " + std::to_string(n) + " K " + std::to_string(k) + " NEQBLK " +
                           std::to_string(h) + " code B " + std::to_string(itb) + " MAXCPU " +
                           std::to_string(maxcpu);
  const auto a0 = random_array<T>(size_t(n * k), 41), b0 = random_array<T>(size_t(n * k), 42);
  const auto c0 = random_array<T>(size_t(n * n), 43);
  const auto p = reference<T>(n, n, k, a0.data(), n, op_of_code(8), b0.data(), n, op_of_code(itb));
  const auto ap = to_panels(a0, n, k, n, h, k), bp = to_panels(b0, n, k, n, h, k);
  auto c = to_panels(c0, n, n, n, h, n);
  ipar(P::MAXCPU) = maxcpu;
  ipar(P::NEQBLK) = h;
  ipar(P::IJSTEP) = h;
  ipar(P::LOGTIM) = 3;
  const int64_t id = std::is_same_v<T, double> ? rid::rstrmm : rid::cstrmm;
  const double before = report::operations_total(id);
  call_trmm<T>(8, itb, n, k, T(-1), ap.data(), k, bp.data(), k, T(1), c.data(), n, 'l');
  ipar(P::LOGTIM) = 0;
  const double flops = (std::is_same_v<T, double> ? 1.0 : 4.0) * double(n * n * k);
  EXPECT_EQ(report::operations_total(id) - before, flops) << what;
  EXPECT_EQ(zykdat_[dat::NEQTIL], h) << what;
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < n; ++i) {
      const size_t at = size_t(panel_at(i, j, h, n)), e = size_t(i + j * n);
      if (i >= j) {
        ASSERT_LE(std::abs(c[at] - (c0[e] - p.s[e])), 2 * tolerance(p.size[e], magnitude(c0[e])))
            << what << ": (" << i << ", " << j << ")";
      } else if (i / h < j / h) {
        ASSERT_EQ(c[at], c0[e]) << what << ": (" << i << ", " << j << ")";
      }
    }
}

TEST_F(Triangular, BlockUpdateFormOfTheLowerTriangle) {
  for (int64_t h : {4, 8})
    for (int64_t n : {h, 5 * h + 3})
      for (int64_t k : {int64_t(1), 3 * h})
        for (int64_t maxcpu : {1, 3}) {
          check_panel_product<double>(n, k, h, 9, maxcpu);
          check_panel_product<cplx>(n, k, h / 2, 9, maxcpu);
          check_panel_product<cplx>(n, k, h / 2, 10, maxcpu);
          if (HasFatalFailure()) return;
        }
}

// The coarsening of the tiles, against the naive product:
// - 4-wide tiles of a 512 x 512 'F' give 2048 tiles per task over 8 tasks:
//   the factor is min(NEQBHI div 4 = 10, 45, 8) = 8, then the recount gives
//   NEQBHI div 32 = 1 and the tiles stay 32 wide;
// - it stops where the busiest task would get more to do: 8-wide tiles of a
//   64 x 64 'U' are 36 tiles, 9 for each of 4 tasks; tiles of 24 would be
//   6, two tasks forming two of them (twice the area of 9 tiles of 8), so
//   the tiles stay 8 wide.
TEST_F(Triangular, CoarseningOfTheTiles) {
  struct Case {
    int64_t n, k, maxcpu, neqbhi, neqblk;
    char trc;
    int64_t side;
  };
  for (const Case& cs : {Case{512, 1, 8, 40, 4, 'F', 32}, Case{64, 3, 4, 800, 8, 'U', 8}}) {
    const int64_t n = cs.n, k = cs.k;
    SCOPED_TRACE(std::string(1, cs.trc) + " " + std::to_string(n));
    const auto a = random_array<double>(size_t(n * k), 1), b = random_array<double>(size_t(k * n), 2);
    std::vector<double> c(size_t(n * n), 0.0);
    ipar(P::MAXCPU) = cs.maxcpu;
    ipar(P::NPNODE) = cs.maxcpu;
    ipar(P::NEQBHI) = cs.neqbhi;
    ipar(P::IJSTEP) = 3;
    ipar(P::NEQBLK) = cs.neqblk;
    call_trmm<double>(1, 0, n, k, 1.0, a.data(), k, b.data(), k, 0.0, c.data(), n, cs.trc);
    EXPECT_EQ(zykdat_[dat::NEQTIL], cs.side);
    EXPECT_EQ(ipar(P::NEQBLK), cs.neqblk);
    const auto p = reference<double>(n, n, k, a.data(), k, op_of_code(1), b.data(), k, op_of_code(0));
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i <= (cs.trc == 'U' ? j : n - 1); ++i) {
        const size_t e = size_t(i + j * n);
        ASSERT_LE(std::abs(c[e] - p.s[e]), tolerance(p.size[e], 0.0)) << i << " " << j;
      }
  }
}

// The split of the leading triangle between two GPUs: CPURAT 0.75 gives the
// GPUs l = 500 of N = 1000, three 384-wide tiles, the CPU rows 501-1000.
TEST_F(Triangular, SplitOfTheTriangleBetweenTwoGpusAndTheTasks) {
  const int64_t n = 1000, k = 8;
  const auto a = random_array<double>(size_t(n * k), 1), b = random_array<double>(size_t(k * n), 2);
  const auto c0 = random_array<double>(size_t(n * n), 3);
  auto c = c0;
  ipar(P::MAXCPU) = 4;
  ipar(P::MAXGPU) = 2;
  ipar(P::ITMPCT) = 75;
  ipar(P::NEQBHI) = 64;  // CPU tiles stay 64 wide
  zykdr8_[dr8::CPURAT + 2] = 0.75;
  call_trmm<double>(0, 1, n, k, -1.0, a.data(), n, b.data(), n, 1.0, c.data(), n, 'L');
  EXPECT_EQ(zykargs_[args::TRM_GPU_RANGE + 1], 500);
  EXPECT_EQ(zykargs_[args::TRM_GPU_RANGE + 4], 384);
  EXPECT_EQ(zykargs_[args::TRM_GPU_Q], 1);
  EXPECT_EQ(zykargs_[args::TRM_GPU_FIRST], 2);
  EXPECT_EQ(ipar(P::NEQGPU), 2240);
  const auto p = reference<double>(n, n, k, a.data(), n, {}, b.data(), n, {true, false});
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = j; i < n; ++i) {
      const size_t e = size_t(i + j * n);
      ASSERT_NEAR(c[e], c0[e] - p.s[e], tolerance(p.size[e], std::abs(c0[e]))) << i << " " << j;
    }
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < j - 384; ++i) ASSERT_EQ(c[size_t(i + j * n)], c0[size_t(i + j * n)]);
}

TEST_F(Triangular, TriangleOfProductRefusesScalarsItCannotCarry) {
  std::vector<double> a(4, 1.0), b(4, 1.0), c(4, 0.0);
  EXPECT_EXIT(zyk_test::merge_stdout(); call_trmm<double>(0, 1, 2, 2, 2.0, a.data(), 2, b.data(), 2, 1.0, c.data(), 2, 'U'),
              failed, " ZYK__XXTRMM: Bad value of ALPHA or BETA in call.");
  EXPECT_EXIT(zyk_test::merge_stdout(); call_trmm<double>(0, 1, 2, 2, 1.0, a.data(), 2, b.data(), 2, 0.5, c.data(), 2, 'U'),
              failed, " ZYK__XXTRMM: Bad value of ALPHA or BETA in call.");
}

// The registered user solve takes the single-task road with MMGLUE 4: the
// 11 arguments as the caller gave them; under a built-in test matrix the
// hook solves with the BLAS itself.
struct {
  int calls = 0;
  char side = ' ', trans = ' ';
  const double* a = nullptr;
  double* b = nullptr;
  int64_t ldb = 0;
} user_seen;
void user_solve(const char* side, const char*, const char* trans, const char*, const int64_t*,
                const int64_t*, const double*, const double* a, const int64_t*, double* b,
                const int64_t* ldb) {
  ++user_seen.calls;
  user_seen.side = *side;
  user_seen.trans = *trans;
  user_seen.a = a;
  user_seen.b = b;
  user_seen.ldb = *ldb;
}

TEST_F(Triangular, GlueValueFourCallsTheRegisteredSolveOrTheBlasUnderATestMatrix) {
  const int64_t m = 9, n = 5;
  const auto a = triangle<double>(m, m, 4);
  const auto b0 = random_array<double>(size_t(m * n), 5);
  auto b = b0;
  int64_t& entry = zykdat_[dat::USER_ENTRY + (rid::rsutr1 - rid::FIRST_USER_ROUTINE)];
  entry = reinterpret_cast<int64_t>(&user_solve);
  ipar(P::MMGLUE) = 4;
  call_trsm<double>(0, 1, 1, 0, m, n, 1.0, a.data(), m, b.data(), m);
  EXPECT_EQ(user_seen.calls, 1);
  EXPECT_EQ(user_seen.side, 'L');
  EXPECT_EQ(user_seen.trans, 'T');
  EXPECT_EQ(user_seen.a, a.data());
  EXPECT_EQ(user_seen.b, b.data());
  EXPECT_EQ(user_seen.ldb, m);
  EXPECT_TRUE(b == b0);

  zyktst_[tst::SOURCE] = 1;
  call_trsm<double>(0, 1, 1, 0, m, n, 1.0, a.data(), m, b.data(), m);
  zyktst_[tst::SOURCE] = 0;
  entry = 0;
  EXPECT_EQ(user_seen.calls, 1);
  auto want = b0;
  blas::trsm('L', 'U', 'T', 'N', m, n, 1.0, a.data(), m, want.data(), m);
  EXPECT_TRUE(b == want);
}

// A task whose strips lie past the right-hand sides touches nothing.
TEST_F(Triangular, EmptyStripTouchesNothing) {
  const int64_t m = 8, n = 6;
  const auto a = triangle<double>(m, m, 6);
  const auto b0 = random_array<double>(size_t(m * n), 7);
  auto b = b0;
  zykdat_[dat::NEQTIL] = 2;
  ipar(P::NEQBLK) = 4;
  // Tasks 1..3 take two right-hand sides each: task 4 has none.
  strip_solve<double>(3, 0, 2, 5, 0, 0, 0, 2, m, n, a.data(), m, b.data(), m);
  EXPECT_TRUE(b == b0);
  strip_solve<double>(2, 0, 2, 5, 0, 0, 0, 2, m, n, a.data(), m, b.data(), m);
  EXPECT_FALSE(b == b0);
  for (int64_t j = 0; j < 4; ++j)
    for (int64_t i = 0; i < m; ++i) ASSERT_EQ(b[size_t(i + j * m)], b0[size_t(i + j * m)]);
}

}  // namespace
