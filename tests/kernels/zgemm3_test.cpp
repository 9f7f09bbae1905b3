// The complex multiply with scratch: three real products for the three update
// cases and every letter, zgemm otherwise, and the scratch check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>

#include "exec/calls/mmstat.hpp"
#include "kernels/zgemm3.hpp"
#include "tests/kernels/gemm_ref.hpp"
#include "zykstat.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

class Zgemm3 : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_kernel_state();
    ipar(P::IALGOR) = 2;
  }
};

OpForm form(char letter) {
  switch (letter) {
    case 'N': case 'n': return {false, false};
    case 'T': case 't': return {true, false};
    case 'K': case 'k': return {false, true};
    default: return {true, true};
  }
}

constexpr double kUnused = -12345.0;  // marks scratch words no call may touch

struct Outcome {
  std::vector<cplx> c, c0, want;
  std::vector<double> size;
  std::vector<double> scratch;
  int rc;
};

// One call with M = 7, N = 5, K = 4 (LDA, LDB, LDC above the need) and a
// scratch area of LSCRATCH words; the expected C from the plain loop.
Outcome run(char ta, char tb, cplx alpha, cplx beta, int64_t lscratch, int64_t m = 7, int64_t n = 5,
        int64_t k = 4) {
  const OpForm fa = form(ta), fb = form(tb);
  const int64_t lda = (fa.trans ? k : m) + 1, ldb = (fb.trans ? n : k) + 2, ldc = m + 1;
  const auto a = random_array<cplx>(size_t(lda * std::max(m, k)), 41);
  const auto b = random_array<cplx>(size_t(ldb * std::max(n, k)), 42);
  Outcome r;
  r.c0 = random_array<cplx>(size_t(ldc * n), 43);
  r.c = r.c0;
  r.scratch.assign(size_t(lscratch), kUnused);
  const auto p = reference<cplx>(m, n, k, a.data(), lda, fa, b.data(), ldb, fb);
  r.size = p.size;
  r.want = r.c0;
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i)
      r.want[size_t(i + j * ldc)] = alpha * p.s[size_t(i + j * m)] + beta * r.c0[size_t(i + j * ldc)];
  r.rc = zgemm3(ta, tb, m, n, k, alpha, a.data(), lda, b.data(), ldb, beta, r.c.data(), ldc,
                r.scratch.data(), lscratch);
  return r;
}

void expect_product(const Outcome& r, const std::string& what, int64_t m = 7) {
  ASSERT_EQ(r.rc, 0) << what;
  const int64_t ldc = m + 1;
  for (size_t e = 0; e < r.c.size(); ++e) {
    const int64_t i = int64_t(e) % ldc, j = int64_t(e) / ldc;
    const double tol = i < m ? tolerance(4 * r.size[size_t(i + j * m)], std::abs(r.c0[e])) : 0.0;
    expect_close(r.c[e], r.want[e], tol, (what + " element " + std::to_string(e)).c_str());
  }
}

bool scratch_untouched(const Outcome& r) {
  for (double w : r.scratch)
    if (w != kUnused) return false;
  return true;
}

const char kLetters[] = {'N', 'T', 'C', 'K', 'n', 't', 'c', 'k'};

TEST_F(Zgemm3, ThreeProductsEqualTheProductForEveryLetter) {
  const cplx one = 1, zero = 0, minus = -1;
  const std::pair<cplx, cplx> updates[] = {{one, zero}, {one, one}, {minus, one}};
  for (char ta : kLetters)
    for (char tb : kLetters)
      for (const auto& [alpha, beta] : updates) {
        const Outcome r = run(ta, tb, alpha, beta, 400);
        expect_product(r, std::string("letters ") + ta + tb + " alpha " + std::to_string(alpha.real()) +
                              " beta " + std::to_string(beta.real()));
        EXPECT_FALSE(scratch_untouched(r)) << ta << tb << ": the three-product path was not taken";
      }
}

TEST_F(Zgemm3, OneColumnPerChunk) {
  // LSCRATCH = M·K + K with BETA = 0: op(B) goes one column at a time.
  const Outcome r = run('N', 'T', 1.0, 0.0, 7 * 4 + 4);
  expect_product(r, "one column per chunk");
  // K = 1 leaves fewer than the 2·M words of a whole column of C: the last
  // step must still stay inside the area.
  const Outcome s = run('C', 'N', 1.0, 0.0, 7 * 1 + 1, 7, 5, 1);
  expect_product(s, "K = 1");
}

TEST_F(Zgemm3, OtherCallsGoToZgemm) {
  // Another (ALPHA, BETA), or IALGOR without the value 2: one zgemm call, no
  // scratch used; 'K' reaches the BLAS as its conjugate-no-transpose letter.
  const cplx two = 2, zero = 0, minus = -1, mixed(0.5, -2.0);
  for (char ta : kLetters)
    for (const auto& [alpha, beta] : {std::pair{two, zero}, {minus, zero}, {mixed, mixed}}) {
      const Outcome r = run(ta, 'K', alpha, beta, 400);
      expect_product(r, std::string("zgemm path, letter ") + ta);
      EXPECT_TRUE(scratch_untouched(r));
    }
  ipar(P::IALGOR) = 1;
  const Outcome r = run('T', 'C', 1.0, 1.0, 400);
  expect_product(r, "IALGOR 1");
  EXPECT_TRUE(scratch_untouched(r));
}

TEST_F(Zgemm3, EmptyProductsNeedNoScratch) {
  // K = 0 with BETA = 0 clears C; M or N = 0 does nothing.
  const Outcome r = run('N', 'N', 1.0, 0.0, 0, 7, 5, 0);
  expect_product(r, "K = 0");
  const Outcome s = run('N', 'N', -1.0, 1.0, 0, 7, 0, 4);
  EXPECT_EQ(s.rc, 0);
}

TEST_F(Zgemm3, TooLittleScratchIsErrorFifteen) {
  // LSCRATCH = M·K + K − 1 with BETA = 0: "required" is K·N + M·K + 1.
  ipar(P::IERROR) = 1;
  testing::internal::CaptureStderr();
  const Outcome r = run('N', 'N', 1.0, 0.0, 7 * 4 + 4 - 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  EXPECT_EQ(zykdat_[dat::DETAIL + 1], 0);
  EXPECT_EQ(zykdat_[dat::DETAIL + 2], 31);
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], 4 * 5 + 7 * 4 + 1);
  EXPECT_EQ(zykdat_[dat::DETAIL + 4], 1);
  EXPECT_EQ(r.c, r.c0) << "the product must not be formed";
  EXPECT_EQ(err,
            "\n"
            " ZYK__ZGEMM3:  0: FATAL MEMORY ERROR\n"
            "    Scratch storage provided...        31\n"
            "    Scratch storage required...        49\n"
            "    M..........................         7\n"
            "    N..........................         5\n"
            "    K..........................         4\n"
            "\n");
  // BETA = 1 also needs room for the real and imaginary results.
  const Outcome s = run('N', 'N', -1.0, 1.0, 7 * 4 + 2 * 7 * 5 + 4 - 1);
  EXPECT_EQ(s.rc, 1);
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], 4 * 5 + 7 * 4 + 2 * 7 * 5 + 1);
}

TEST_F(Zgemm3, TooLittleScratchEndsTheRunWithoutIerror) {
  EXPECT_EXIT(run('N', 'N', 1.0, 0.0, 10), [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) != 0; },
              "FATAL MEMORY ERROR");
}

TEST_F(Zgemm3, CountsCallsAndSavedOperations) {
  // LOGTIM >= 3: every call is counted; a three-product call saves a quarter
  // of its 8·M·N·K operations.
  ipar(P::LOGTIM) = 3;
  const int64_t reset = 0;
  zyk__mmstats_(&reset, nullptr, nullptr, nullptr);
  rpar(R::SAVOPS) = 0.0;
  run('N', 'N', 1.0, 0.0, 400);
  EXPECT_EQ(rpar(R::SAVOPS), 2.0 * 7 * 5 * 4);
  run('N', 'N', 2.0, 0.0, 400, 3, 6, 2);
  EXPECT_EQ(rpar(R::SAVOPS), 2.0 * 7 * 5 * 4);
  EXPECT_EQ(zyk__zgemm3_cb_.count, 2.0);
  EXPECT_EQ(zyk__zgemm3_cb_.sum[0], 10.0);
  EXPECT_EQ(zyk__zgemm3_cb_.range[1].min, 5);
  EXPECT_EQ(zyk__zgemm3_cb_.range[1].max, 6);
}

}  // namespace
