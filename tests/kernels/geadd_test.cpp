// Matrix add and subtract: every letter pair of both forms and both scalars,
// column lengths around the unrolled step, in-place use, empty shapes, the
// refused letters of the add forms and the operation count.
#include "kernels/geadd.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/calls/opcount.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/kernels/gemm_ref.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

// The tests below set IERROR, LUERR and LOGTIM and do not put them back, so each one relies on
// this setup, which runs before every test, for its starting state.
class AddSub : public testing::Test {
 protected:
  void SetUp() override {
    zyk_test::make_started_tables();
    reset_kernel_state();
  }
};

// Passes every scalar by address, as the entries expect; the trailing 1, 1 are the lengths of the
// two letter strings. The overload for cplx picks the z entries in the same way.
void call(bool add, const double* a, int64_t lda, char ta, const double* b, int64_t ldb, char tb,
          double* c, int64_t ldc, int64_t m, int64_t n) {
  (add ? dgeadd_ : dgesub_)(a, &lda, &ta, b, &ldb, &tb, c, &ldc, &m, &n, 1, 1);
}
void call(bool add, const cplx* a, int64_t lda, char ta, const cplx* b, int64_t ldb, char tb,
          cplx* c, int64_t ldc, int64_t m, int64_t n) {
  (add ? zgeadd_ : zgesub_)(a, &lda, &ta, b, &ldb, &tb, c, &ldc, &m, &n, 1, 1);
}

// op(X)(i, j) for a letter: the identity for N/n, else the transpose.
template <class T>
T op_entry(const std::vector<T>& x, int64_t ld, char letter, int64_t i, int64_t j) {
  return (letter == 'N' || letter == 'n') ? x[size_t(i + j * ld)] : x[size_t(j + i * ld)];
}

// Runs one call on random operands and compares every stored entry of C, padding included, with
// op_entry on A and B. The ASSERT macros leave only this function, so the caller's loops go on to
// the next case.
template <class T>
void check_letters(bool add, char ta, char tb, int64_t m, int64_t n) {
  const std::string what = std::string(add ? "add " : "sub ") + ta + tb + " M " +
                           std::to_string(m) + " N " + std::to_string(n);
  // Three different leading dimensions, so a mix-up between them shows. A and B have room for a
  // square of side max(M, N), which serves either letter: with M 17 and N 5 a transposed A is read
  // as 5 x 17, and LDA is 18.
  const int64_t lda = std::max(m, n) + 1, ldb = std::max(m, n) + 2, ldc = m + 3;
  const auto a = random_array<T>(size_t(lda * std::max(m, n)), 1);
  const auto b = random_array<T>(size_t(ldb * std::max(m, n)), 2);
  const auto c0 = random_array<T>(size_t(ldc * n), 3);
  auto c = c0;
  call(add, a.data(), lda, ta, b.data(), ldb, tb, c.data(), ldc, m, n);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < ldc; ++i) {
      const size_t at = size_t(i + j * ldc);
      // Rows M to LDC - 1 are the three padding rows of each column and must keep their random
      // start values.
      if (i >= m) {
        ASSERT_EQ(c[at], c0[at]) << what << " wrote past column " << j;
        continue;
      }
      const T x = op_entry(a, lda, ta, i, j), y = op_entry(b, ldb, tb, i, j);
      // Equality is exact because each real part is a single rounded addition or subtraction, the
      // same one on both sides.
      ASSERT_EQ(c[at], add ? x + y : x - y) << what << " at (" << i << ", " << j << ")";
    }
}

TEST_F(AddSub, EveryLetterPairAndColumnLength) {
  // Lengths below, at and above the step of 8 reals or 4 complex entries;
  // the subtract forms take any letter but N/n (here 'C') as the transpose,
  // without conjugation.
  for (const int64_t m : {1, 3, 4, 7, 8, 11, 17})
    for (const char ta : {'N', 'n', 'T', 't'})
      for (const char tb : {'N', 'T', 'n', 't'}) {
        check_letters<double>(true, ta, tb, m, 5);
        check_letters<cplx>(true, ta, tb, m, 5);
        check_letters<double>(false, ta, tb, m, 6);
        check_letters<cplx>(false, ta, tb, m, 6);
      }
  // op_entry does not conjugate for 'C', so the complex case would fail if the kernel did.
  check_letters<double>(false, 'C', 'N', 9, 4);
  check_letters<cplx>(false, 'T', 'C', 5, 7);
}

TEST_F(AddSub, InPlaceAndEmpty) {
  const int64_t m = 13, n = 4, ld = 15;
  const auto a0 = random_array<double>(size_t(ld * n), 4),
             b = random_array<double>(size_t(ld * n), 5);
  auto a = a0;
  // C is A itself with the same leading dimension and letter N, so each result lands on the entry
  // it was read from; a0 keeps the operand for the check.
  call(true, a.data(), ld, 'N', b.data(), ld, 'N', a.data(), ld, m, n);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < ld; ++i) {
      const size_t e = size_t(i + j * ld);
      EXPECT_EQ(a[e], i < m ? a0[e] + b[e] : a0[e]);
    }
  const auto c0 = random_array<cplx>(64, 6);
  // A negative size counts as empty, like zero: C must come back unchanged.
  for (const auto& [mm, nn] : {std::pair<int64_t, int64_t>{0, 4}, {4, 0}, {-1, 3}}) {
    auto c = c0;
    call(false, c0.data(), 8, 'N', c0.data(), 8, 'T', c.data(), 8, mm, nn);
    EXPECT_TRUE(c == c0) << mm << " " << nn;
  }
}

TEST_F(AddSub, AddFormsRefuseOtherLettersWithErrorSixtyThree) {
  // With these settings a refused call returns here, leaving its number in NERROR and its message
  // on standard output, where the capture finds it.
  ipar(P::IERROR) = 1;
  ipar(P::LUERR) = 6;
  const auto a = random_array<double>(64, 7);
  struct Bad {
    bool complex;
    char ta, tb;
  };
  // Each case has exactly one refused letter, in either position.
  for (const Bad& bad : {Bad{false, 'C', 'N'}, Bad{false, 'N', 'x'}, Bad{true, 'T', 'C'}}) {
    std::vector<double> c(64, 3.0);
    // Cleared for each case, or the number left by the previous one would satisfy the check.
    ipar(P::NERROR) = 0;
    testing::internal::CaptureStdout();
    if (bad.complex) {
      std::vector<cplx> z(16, cplx(3, 3));
      const auto za = random_array<cplx>(16, 8);
      call(true, za.data(), 4, bad.ta, za.data(), 4, bad.tb, z.data(), 4, 4, 4);
      EXPECT_TRUE(z == std::vector<cplx>(16, cplx(3, 3)));
    } else {
      call(true, a.data(), 8, bad.ta, a.data(), 8, bad.tb, c.data(), 8, 8, 8);
      EXPECT_TRUE(c == std::vector<double>(64, 3.0));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Finds the refused letter by testing TRANSA first: {'N', 'x'} gives 'x'. Only capital N and T
    // count as valid here, so a case with a lower-case TRANSA would need this line changed.
    const char letter = (bad.ta == 'N' || bad.ta == 'T') ? bad.tb : bad.ta;
    EXPECT_EQ(ipar(P::NERROR), err::BLAS);
    EXPECT_EQ(zykdat_[dat::DETAIL + 1], bad.complex ? rid::zgeadd : rid::dgeadd);
    // The detail word holds the letter as its character code.
    EXPECT_EQ(zykdat_[dat::DETAIL + 2], letter);
    EXPECT_NE(out.find(std::string("Illegal value of ") +
                       (letter == bad.ta ? "TRANSA=" : "TRANSB=") + letter),
              std::string::npos)
        << out;
  }
}

TEST_F(AddSub, ReportsOneOperationPerRealEntryAndTwoPerComplexEntry) {
  ipar(P::LOGTIM) = 3;
  const auto a = random_array<double>(200, 9);
  const auto z = random_array<cplx>(200, 10);
  std::vector<double> c(200);
  std::vector<cplx> w(200);
  struct Count {
    int id;
    double ops;
  };
  testing::internal::CaptureStdout();
  // The totals accumulate, so the check uses differences. The order here must match that of the
  // counts table below.
  const double before[4] = {
      report::operations_total(rid::dgeadd), report::operations_total(rid::zgeadd),
      report::operations_total(rid::dgesub), report::operations_total(rid::zgesub)};
  call(true, a.data(), 10, 'N', a.data(), 10, 'T', c.data(), 10, 10, 7);
  call(true, z.data(), 10, 'T', z.data(), 10, 'N', w.data(), 10, 9, 10);
  call(false, a.data(), 10, 'N', a.data(), 10, 'N', c.data(), 10, 3, 5);
  call(false, z.data(), 10, 'N', z.data(), 10, 'N', w.data(), 10, 0, 5);
  testing::internal::GetCapturedStdout();
  // M times N, doubled for complex: 10 x 7 = 70, 2 x 9 x 10 = 180, 3 x 5 = 15, and 0 for the call
  // with M = 0. Such small whole numbers are exact in a double, so equality holds.
  const Count counts[4] = {
      {rid::dgeadd, 70}, {rid::zgeadd, 180}, {rid::dgesub, 15}, {rid::zgesub, 0}};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(report::operations_total(counts[i].id) - before[i], counts[i].ops) << counts[i].id;
}

}  // namespace
