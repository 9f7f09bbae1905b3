// The complex multiply by three real products against zgemm over the codes,
// coefficients, triangles and task counts; the complex driver's route; the
// scratch check and the scratch words given back; the split and the parallel
// subtraction.
#include "kernels/cs3m.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "kernels/blas.hpp"
#include "kernels/gemm_driver.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/kernels/gemm_ref.hpp"
#include "tests/oracle.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

// Checks a complex matrix multiply built from three real products, along with the split of a
// complex array and the strided subtraction. Most tests set the control words, run the routine on
// seeded random data and compare the result with blas::gemm, a naive loop or the complex driver's
// plain route. The workers and tables start once for the suite, while control words and scratch
// are set again before each test. Matrices in panel form come from a helper that keeps a dense
// copy beside the stored words, so one reference serves both layouts.
class ThreeProducts : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    zyk_test::start_tables();
    zyk_test::start_workers(8);
  }
  static void TearDownTestSuite() {
    // A failed ASSERT can leave a loop while MAXCPU is 1, so the count given to start_workers is
    // put back before the workers stop.
    ipar(P::MAXCPU) = 8;
    zyk_test::stop_workers();
    zyk__semend_();
  }
  void SetUp() override {
    reset_kernel_state();
    ipar(P::MINDIM) = 32;
    ipar(P::NEQBLK) = 0;
    ipar(P::IJSTEP) = 1;
    ipar(P::MMGLUE) = 1;
    ipar(P::MAXGPU) = 0;
    ipar(P::GPUFL) = 1;
    ipar(P::IMMPCT) = 100;
    ipar(P::ICHUNK) = 192;
    ipar(P::NEQBHI) = 800;
    ipar(P::NPNODE) = 8;
    ipar(P::NCORES) = 8;
    // The vector gets its full size before use_scratch sees it, since assign may move the storage.
    scratch_.assign(8 * kSlice, 0.0);
    use_scratch(scratch_, kSlice);
  }
  // 16384 words per slice. The largest plain case below, 70 x 45 with K 33, needs 2310 + 1485 +
  // 2*3150 = 10095 by the M*K + K*N + 2*M*N rule, so it fits.
  static constexpr int64_t kSlice = 1 << 14;
  std::vector<double> scratch_;
};

// The BLAS letter of a code; the block-update codes 8, 9, 10 as 0, 1, 2.
char blas_letter(int64_t code) {
  switch (code % 8) {
    case 1: return 'T';
    case 2: return 'C';
    case 3: return 'R';  // 3 and 19
    default: return 'N';
  }
}

// 'u' selects the upper triangle as 'U' does.
bool in_triangle(char trc, int64_t i, int64_t j) {
  // The diagonal belongs to both triangles. Lower-case 'l' and 'f' match nothing and give false
  // for every entry, so a caller with those letters must raise them first.
  return trc == 'F' || ((trc == 'U' || trc == 'u') && i <= j) || (trc == 'L' && i >= j);
}

// The reference fills the whole rectangle while cs3m forms just the triangle asked for. Entries
// inside are therefore compared with the reference within a rounding bound, and the others with
// the C given, exactly.
TEST_F(ThreeProducts, EqualsZgemmInsideTheTriangle) {
  // Three different sizes, so that a mixed-up dimension changes the result or the addressing
  // instead of cancelling out.
  const int64_t m = 37, n = 29, k = 23;
  const std::vector<std::pair<int64_t, int64_t>> codes = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {19, 0},
                                                          {0, 1}, {0, 2}, {2, 2}, {3, 1}};
  for (int64_t maxcpu : {1, 8})
    for (auto [ita, itb] : codes)
      for (cplx alpha : {cplx(1), cplx(-1), cplx(0.5, 2)})
        for (cplx beta : {cplx(0), cplx(1), cplx(2, -1)})
          for (char trc : {'F', 'U', 'L', 'u'}) {
            ipar(P::MAXCPU) = maxcpu;
            const OpForm fa = op_of_code(ita), fb = op_of_code(itb);
            // A transposed operand is stored with its sides swapped: A has K rows then, giving 23
            // + 2 = 25 instead of 37 + 2 = 39. The extra rows make every leading dimension differ
            // from the row count.
            const int64_t lda = (fa.trans ? k : m) + 2, ldb = (fb.trans ? n : k) + 1, ldc = m + 3;
            // Sized by the larger of the two possible column counts, so one expression covers A as
            // stored plain (K columns) or transposed (M columns).
            const auto a = random_array<cplx>(size_t(lda * std::max(m, k)), 31);
            const auto b = random_array<cplx>(size_t(ldb * std::max(n, k)), 32);
            const auto c0 = random_array<cplx>(size_t(ldc * n), 33);
            auto want = c0, c = c0;
            blas::gemm(blas_letter(ita), blas_letter(itb), m, n, k, alpha, a.data(), lda, b.data(),
                       ldb, beta, want.data(), ldc);
            const std::vector<double> words(scratch_);
            ASSERT_EQ(cs3m(ita, itb, m, n, k, alpha, a.data(), lda, b.data(), ldb, beta, c.data(),
                           ldc, trc),
                      0);
            // Checked after every call, because scratch still claimed here would shrink what the
            // next pass of the loops can get.
            EXPECT_EQ(zykdat_[dat::ISCRAT], 0);
            EXPECT_EQ(zykdat_[dat::LENAUX], kSlice);
            const std::string what = "codes " + std::to_string(ita) + "," + std::to_string(itb) +
                                     " MAXCPU " + std::to_string(maxcpu) + " " + trc;
            // K products of |alpha|·|a|·|b| and |beta|·|c0| behind each entry.
            const double scale = std::max(std::abs(alpha) * oracle::max_abs(a) * oracle::max_abs(b),
                                          std::abs(beta) * oracle::max_abs(c0));
            for (int64_t j = 0; j < n; ++j)
              for (int64_t i = 0; i < ldc; ++i) {
                const size_t e = size_t(i + j * ldc);
                if (i < m && in_triangle(trc, i, j)) {
                  // K + 1 terms: the 23 products and BETA times the old entry. The bound is
                  // relative to the largest magnitudes, not to the entry itself, since the
                  // three-product form gets its imaginary part by subtracting larger sums and a
                  // small entry can lose relative accuracy.
                  ASSERT_LE(oracle::difference_error(c[e], want[e], k + 1, scale), oracle::kBound)
                      << what << " " << i << "," << j;
                } else {
                  ASSERT_EQ(c[e], c0[e]) << what << " outside " << i << "," << j;
                }
              }
          }
}

TEST_F(ThreeProducts, EmptyAndShortScratch) {
  ipar(P::MAXCPU) = 8;
  const int64_t m = 40, k = 30;
  const auto a = random_array<cplx>(size_t(m * k), 1);
  auto c = random_array<cplx>(size_t(m * m), 2);
  const auto c0 = c;
  // N = 0 changes nothing.
  EXPECT_EQ(cs3m(0, 0, m, 0, k, cplx(1), a.data(), m, a.data(), k, cplx(0), c.data(), m, 'F'), 0);
  // BETA was 0 in that call, so a C cleared in spite of N = 0 would show here.
  EXPECT_EQ(c, c0);
  // K = 0 leaves BETA times C, as zgemm does, for every form of A and B,
  // whatever the scratch held before.
  for (auto [ita, itb] : std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {1, 0}, {2, 2}, {3, 1}, {19, 0}})
    for (cplx beta : {cplx(0), cplx(2, -1)}) {
      // With K = 0 there is no product to form. Scratch read as if it held one would bring the 7.0
      // into C.
      std::fill(scratch_.begin(), scratch_.end(), 7.0);
      auto got = c0, want = c0;
      const OpForm fa = op_of_code(ita), fb = op_of_code(itb);
      // An operand with K = 0 rows still needs a leading dimension of at least 1 in BLAS. Where K
      // counts the columns instead, the M rows set it.
      const int64_t lda = fa.trans ? 1 : m, ldb = fb.trans ? m : 1;
      blas::gemm(blas_letter(ita), blas_letter(itb), m, m, 0, cplx(1), a.data(), lda, a.data(), ldb,
                 beta, want.data(), m);
      ASSERT_EQ(cs3m(ita, itb, m, m, 0, cplx(1), a.data(), lda, a.data(), ldb, beta, got.data(), m, 'F'), 0);
      // Exact equality is asked for: no sums of products enter, just one scaling by BETA per
      // entry.
      EXPECT_EQ(got, want) << "codes " << ita << "," << itb << " beta " << beta;
    }
  // The need M*K + K*N + 2*M*N beyond the area: error 15 with IERROR set, C
  // untouched, the area words as they were.
  use_scratch(scratch_, 100);
  // Makes the error come back as return value 1 with NERROR set, which the checks below rely on.
  ipar(P::IERROR) = 1;
  EXPECT_EQ(cs3m(0, 1, m, m, k, cplx(1), a.data(), m, a.data(), m, cplx(0), c.data(), m, 'F'), 1);
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  EXPECT_EQ(zykdat_[dat::DETAIL + 2], 800);
  // N equals M here, so M*K + K*N is 2 * 1200 and the need is 2400 + 3200 = 5600.
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], m * k * 2 + 2 * m * m);
  EXPECT_EQ(c, c0);
  EXPECT_EQ(zykdat_[dat::ISCRAT], 0);
  EXPECT_EQ(zykdat_[dat::LENAUX], 100);
}

// Runs the same driver call twice from equal copies of C, changing nothing but IALGOR between
// them. The two routes round differently, so entries are compared within a tolerance.
TEST_F(ThreeProducts, DriverRouteEqualsPlainRoute) {
  const int64_t m = 70, n = 45, k = 33;
  for (int64_t maxcpu : {1, 8})
    for (int64_t ita : {0, 2, 3}) {
      ipar(P::MAXCPU) = maxcpu;
      // Code 2 transposes A, which is then stored as K x M. Codes 0 and 3 keep M rows, and the M*K
      // entries suffice either way.
      const int64_t lda = ita == 2 ? k : m;
      auto a = random_array<cplx>(size_t(m * k), 3);
      const auto b = random_array<cplx>(size_t(k * n), 4);
      const auto c0 = random_array<cplx>(size_t(m * n), 5);
      auto plain = c0, three = c0;
      const cplx alpha(-1), beta(1);
      const int64_t itb = 0;
      const char f = 'F';
      ipar(P::IALGOR) = 0;
      zyk__csgemm_(&ita, &itb, &m, &n, &k, &alpha, a.data(), &lda, b.data(), &k, &beta,
                   plain.data(), &m, &f);
      ipar(P::IALGOR) = 4;
      zyk__csgemm_(&ita, &itb, &m, &n, &k, &alpha, a.data(), &lda, b.data(), &k, &beta,
                   three.data(), &m, &f);
      for (size_t e = 0; e < plain.size(); ++e)
        ASSERT_LT(std::abs(three[e] - plain[e]), 1e-12) << "code " << ita << " entry " << e;
    }
}

// Every letter and mode against a naive split of the stored array.
TEST_F(ThreeProducts, SplitEqualsNaive) {
  ipar(P::NEQBLK) = 4;
  const int64_t m = 9, n = 7, ldz = 11;
  for (int64_t maxcpu : {1, 8})
    for (char letter : {'F', 'L', 'N', 'U', 'T', 'R', 'f', 'l', 'n', 'r', 't'})
      for (int64_t mode : {0, -1, 1, -2, 2}) {
        ipar(P::MAXCPU) = maxcpu;
        // A lower-case letter means the tiled form, where each stored column carries groups of 4
        // rows. T and t have M and N change places.
        const bool tiled = letter >= 'a', tr = letter == 'T' || letter == 't';
        const int64_t h = tiled ? 4 : 1;
        const int64_t rows = h * (tr ? n : m);
        // Rounded up to whole groups of four: N = 7 gives (7 + 3) / 4 = 2 columns, and for 't' M =
        // 9 gives 3.
        const int64_t cols = tiled ? ((tr ? m : n) + 3) / 4 : (tr ? m : n);
        // The leading dimension of Z grows with the tile height, 4 * 11 = 44 for the tiled
        // letters, while X and Y are packed without gaps.
        const int64_t ld = h * ldz;
        auto z = random_array<cplx>(size_t(ld * cols), 8);
        const auto z0 = z;
        std::vector<double> x(size_t(rows * cols), 5.0), y(size_t(rows * cols), 6.0);
        auto wz = z;
        auto wx = x;
        // Moves the mode away from zero so that it always has a sign to flip: 0, 1, 2 become 1, 2,
        // 3 and -1, -2 become -2, -3. The letters R and r then negate it, so R with mode 0 gives
        // -1, the negated real part, and R with mode -1 gives 2, the sum of both parts.
        int64_t code = mode >= 0 ? mode + 1 : mode - 1;
        if (letter == 'R' || letter == 'r') code = -code;
        for (int64_t j = 0; j < cols; ++j)
          for (int64_t i = 0; i < rows; ++i) {
            const cplx v = z0[size_t(i + j * ld)];
            double& o = wx[size_t(i + j * rows)];
            switch (code) {
              case 1: o = v.real(); break;
              case -1: o = -v.real(); break;
              case 2: o = v.real() + v.imag(); break;
              case -2: o = v.real() - v.imag(); break;
              // X and Y were filled with one value each, so their first words stand for every
              // entry.
              case 3: wz[size_t(i + j * ld)] += cplx(x[0], y[0]); break;
              case -3: wz[size_t(i + j * ld)] -= cplx(x[0], y[0]); break;
            }
          }
        // A value the routine cannot properly return, so an LDX left unset fails the check.
        int64_t ldx = -1;
        zyk__reim_(&letter, &m, &n, &mode, z.data(), &ldz, x.data(), &ldx, y.data());
        const std::string what = std::string(1, letter) + " mode " + std::to_string(mode);
        // LDX comes back in untiled rows: for 'n' it is 9, although X holds 4 * 9 = 36 words per
        // column.
        EXPECT_EQ(ldx, tr ? n : m) << what;
        // X and Z are both compared for every mode. Modes 0, 1 and -1 must leave Z as it was, and
        // modes 2 and -2 must leave X.
        EXPECT_EQ(x, wx) << what;
        EXPECT_EQ(z, wz) << what;
      }
  // A letter outside the table: error 63.
  ipar(P::IERROR) = 1;
  const int64_t m1 = 2, n1 = 2, ld1 = 2, mode = 0;
  std::vector<cplx> z(4);
  std::vector<double> x(4, 1.0);
  int64_t ldx = 0;
  // This form takes the sizes by value, and Z as doubles: the standard lets a complex array be
  // read as real and imaginary parts in turn.
  zyk::reim('Q', m1, n1, 1, reinterpret_cast<double*>(z.data()), ld1, x.data(), &ldx, x.data());
  EXPECT_EQ(ipar(P::NERROR), err::BLAS);
  (void)mode;
}

// Lengths of zero and below must write nothing. 7 is fewer than the 8 processors, and 101 leaves 5
// over when shared among 8.
TEST_F(ThreeProducts, ParallelSubtraction) {
  for (int64_t maxcpu : {1, 3, 8})
    for (int64_t n : {-1, 0, 1, 7, 100, 101}) {
      ipar(P::MAXCPU) = maxcpu;
      // The floor of 1 matters for N = -1, where a negative product cast to size_t would ask for a
      // huge array.
      const auto a = random_array<double>(size_t(std::max<int64_t>(n, 1) * 2), 1);
      const auto b = random_array<double>(size_t(std::max<int64_t>(n, 1) * 3), 2);
      std::vector<double> c(size_t(std::max<int64_t>(n, 1) * 2), 9.0);
      auto want = c;
      // The first operand is taken from the second, B - A. WANT starts as a copy of C, so the 9.0
      // between the strided entries must survive.
      for (int64_t i = 0; i < n; ++i) want[size_t(2 * i)] = b[size_t(3 * i)] - a[size_t(2 * i)];
      const int64_t ia = 2, ib = 3, ic = 2;
      zyk__pvsub_(a.data(), &ia, b.data(), &ib, c.data(), &ic, &n);
      EXPECT_EQ(c, want) << "MAXCPU " << maxcpu << " N " << n;
    }
}

}  // namespace

namespace {

// A running total, so a test reads it before and after a call and uses the difference.
int64_t parent_calls(int id) { return zykdat_[dat::CALLS_PARENT + id]; }

// An operand or result given densely (ROWS x COLS, leading dimension ROWS)
// and as the multiply reads it: ordinary, or in the block-update layout with
// panels of H rows, SPARE columns behind the last and PAD in the words of no
// entry.
struct Stored {
  std::vector<cplx> dense, words;
  // LD depends on the layout: rows per column when ordinary, but columns plus spare ones when in
  // panels.
  int64_t rows, ld;
  bool panels;
  int64_t h;
  // Maps entry (I, J), counted from 0, to its word. It needs just the layout fields, so it can be
  // used before the words are filled.
  size_t at(int64_t i, int64_t j) const {
    return size_t(panels ? panel_at(i, j, h, ld) : i + j * ld);
  }
};
Stored stored(int64_t rows, int64_t cols, bool panels, int64_t h, int64_t spare, cplx pad,
              uint64_t seed) {
  Stored s{random_array<cplx>(size_t(rows * cols), seed), {}, rows, 0, panels, h};
  if (panels) {
    s.ld = cols + spare;
    s.words = to_panels(s.dense, rows, cols, rows, h, s.ld, pad);
  } else {
    s.ld = rows + spare;
    // The padding goes everywhere first and the entries are then copied over it, so what remains
    // of PAD marks exactly the words of no entry.
    s.words.assign(size_t(s.ld * cols), pad);
    for (int64_t j = 0; j < cols; ++j)
      for (int64_t i = 0; i < rows; ++i) s.words[s.at(i, j)] = s.dense[size_t(i + j * rows)];
  }
  return s;
}

// Operands and results in the block-update layout (panels of NEQBLK rows,
// short last panels, NaN in the operands' unused words): three real products
// and no complex one form C, equal to zgemm on the dense operands inside the
// triangle, every other word of C, a block-update C's unused words too, as
// it was. BETA 0 and (2, -1) leave a block-update C's other triangle alone.
TEST_F(ThreeProducts, BlockUpdateFormsRunThreeRealProducts) {
  // None is a multiple of H = 4: the last panels hold 3 rows for M = 23, 2 for N = 18 and 1 for K
  // = 13.
  const int64_t m = 23, n = 18, k = 13, h = 4;
  ipar(P::NEQBLK) = h;
  ipar(P::IALGOR) = 4;  // as the complex driver calls it
  ipar(P::LOGTIM) = 2;  // the routine stack counts the calls
  // A NaN read from an operand's padding spreads into C and fails the bound. C's own padding needs
  // an ordinary number, since NaN is unequal to itself and the exact check of untouched words
  // would fail.
  const cplx nan(std::nan(""), std::nan("")), sentinel(7, -7);
  const std::vector<std::pair<int64_t, int64_t>> codes = {
      {8, 0}, {9, 0}, {10, 0}, {8, 9}, {9, 10}, {10, 9}, {8, 10},
      {0, 9}, {0, 10}, {2, 10}, {3, 9}, {19, 10}, {0, 0}, {2, 1}};
  // The remainder by 8 treats 9 and 10 like 1 and 2. Codes 3 and 19 both leave 3 and count as
  // untransposed.
  const auto transposed = [](int64_t code) { return code % 8 == 1 || code % 8 == 2; };
  const auto block = [](int64_t code) { return code >= 8 && code <= 10; };
  for (int64_t maxcpu : {1, 8})
    for (auto [ita, itb] : codes)
      for (char trc : {'F', 'U', 'L', 'f', 'l'})
        for (cplx alpha : {cplx(1), cplx(-1), cplx(0.5, 2)})
          for (cplx beta : {cplx(0), cplx(1), cplx(2, -1)}) {
            ipar(P::MAXCPU) = maxcpu;
            const bool ta = transposed(ita), tb = transposed(itb), block_c = trc >= 'a';
            const Stored a = stored(ta ? k : m, ta ? m : k, block(ita), h, 2, nan, 51);
            const Stored b = stored(tb ? n : k, tb ? k : n, block(itb), h, 3, nan, 52);
            Stored c = stored(m, n, block_c, h, 2, sentinel, 53);
            const std::vector<cplx> given = c.words;
            std::vector<cplx> want = c.dense;
            blas::gemm(blas_letter(ita), blas_letter(itb), m, n, k, alpha, a.dense.data(), a.rows,
                       b.dense.data(), b.rows, beta, want.data(), m);
            // Read right before the call, since the counts keep growing over the passes of the
            // loops.
            const int64_t real0 = parent_calls(rid::rsgemm), cplx0 = parent_calls(rid::csgemm);
            ASSERT_EQ(cs3m(ita, itb, m, n, k, alpha, a.words.data(), a.ld, b.words.data(), b.ld,
                           beta, c.words.data(), c.ld, trc),
                      0);
            const std::string what = "codes " + std::to_string(ita) + "," + std::to_string(itb) +
                                     " MAXCPU " + std::to_string(maxcpu) + " " + trc;
            EXPECT_EQ(parent_calls(rid::rsgemm) - real0, 3) << what;
            EXPECT_EQ(parent_calls(rid::csgemm) - cplx0, 0) << what;
            const double scale =
                std::max(std::abs(alpha) * oracle::max_abs(a.dense) * oracle::max_abs(b.dense),
                         std::abs(beta) * oracle::max_abs(c.dense));
            // Marked by storage position, so the second loop can walk over all the words of C,
            // padding included, without turning a word back into a row and column.
            std::vector<bool> inside(c.words.size(), false);
            // in_triangle knows no 'l' or 'f'. The cast to unsigned char keeps toupper defined for
            // every char value.
            const char tri = static_cast<char>(std::toupper(static_cast<unsigned char>(trc)));
            for (int64_t j = 0; j < n; ++j)
              for (int64_t i = 0; i < m; ++i) {
                if (!in_triangle(tri, i, j)) continue;
                const size_t e = c.at(i, j);
                inside[e] = true;
                ASSERT_LE(oracle::difference_error(c.words[e], want[size_t(i + j * m)], k + 1, scale),
                          oracle::kBound)
                    << what << " " << i << "," << j;
              }
            for (size_t e = 0; e < c.words.size(); ++e) {
              if (inside[e]) continue;
              ASSERT_EQ(c.words[e], given[e]) << what << " outside, word " << e;
            }
          }
  // B untransposed in the block-update layout is no form of the real
  // multiply, and the block-update layout needs NEQBLK: error 63.
  ipar(P::IERROR) = 1;
  // One array serves as A, B and C, which is enough because both calls are expected to be refused.
  std::vector<cplx> x(size_t(64 * 64), cplx(1));
  EXPECT_EQ(cs3m(0, 8, 8, 8, 8, cplx(1), x.data(), 8, x.data(), 8, cplx(1), x.data(), 8, 'F'), 1);
  EXPECT_EQ(ipar(P::NERROR), err::BLAS);
  // Cleared so that the second check cannot pass on the code left by the first.
  ipar(P::NERROR) = 0;
  ipar(P::NEQBLK) = 0;
  EXPECT_EQ(cs3m(9, 0, 8, 8, 8, cplx(1), x.data(), 8, x.data(), 8, cplx(1), x.data(), 8, 'F'), 1);
  EXPECT_EQ(ipar(P::NERROR), err::BLAS);
}

// The complex driver with IALGOR 4 on block-update operands and results
// equals its plain route.
TEST_F(ThreeProducts, BlockUpdateDriverRouteEqualsPlainRoute) {
  const int64_t m = 23, n = 18, k = 13, h = 4;
  for (int64_t maxcpu : {1, 8})
    for (auto [ita, itb, trc] : std::vector<std::tuple<int64_t, int64_t, char>>{
             {8, 0, 'F'}, {9, 0, 'F'}, {10, 0, 'l'}, {0, 9, 'f'}, {0, 10, 'F'}, {9, 10, 'l'}}) {
      ipar(P::MAXCPU) = maxcpu;
      ipar(P::NEQBLK) = h;
      ipar(P::MMGLUE) = 0;
      // Enough for the codes in this table: A is one of 0, 8, 9, 10 and B one of 0, 9, 10, where 9
      // and 10 are the transposed forms.
      const bool ta = ita != 8 && ita != 0, tb = itb != 0;
      const Stored a = stored(ta ? k : m, ta ? m : k, ita >= 8, h, 2, cplx(0), 61);
      const Stored b = stored(tb ? n : k, tb ? k : n, itb >= 8, h, 3, cplx(0), 62);
      const Stored c = stored(m, n, trc >= 'a', h, 2, cplx(0), 63);
      auto plain = c.words, three = c.words;
      const cplx alpha(-1), beta(1);
      ipar(P::IALGOR) = 0;
      zyk__csgemm_(&ita, &itb, &m, &n, &k, &alpha, a.words.data(), &a.ld, b.words.data(), &b.ld,
                   &beta, plain.data(), &c.ld, &trc);
      ipar(P::IALGOR) = 4;
      zyk__csgemm_(&ita, &itb, &m, &n, &k, &alpha, a.words.data(), &a.ld, b.words.data(), &b.ld,
                   &beta, three.data(), &c.ld, &trc);
      const std::string what = "codes " + std::to_string(ita) + "," + std::to_string(itb) + " " +
                               trc + " MAXCPU " + std::to_string(maxcpu);
      for (int64_t j = 0; j < n; ++j)
        for (int64_t i = 0; i < m; ++i) {
          // With 'l' the entries above the diagonal are no part of the result. The other letters
          // in the table, F and f, compare the full rectangle.
          if (trc == 'l' && i < j) continue;
          ASSERT_LT(std::abs(three[c.at(i, j)] - plain[c.at(i, j)]), 1e-12) << what;
        }
    }
}

}  // namespace
