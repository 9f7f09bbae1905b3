// The BLAS layer: each routine on both scalars against a plain loop, the
// range check of the 64-bit sizes, and OpenBLAS kept on one thread per
// calling thread.
#include <gtest/gtest.h>

#include <limits>

#include "kernels/blas.hpp"
#include "tests/kernels/gemm_ref.hpp"
#include "tests/oracle.hpp"

// The weak reference resolves to null when the linked BLAS lacks this function, so the program
// still links and the thread test can skip itself.
extern "C" int openblas_get_num_threads() __attribute__((weak));

using namespace zyk;
using namespace zyk::test;

namespace {

class Blas : public ::testing::Test {
 protected:
  void SetUp() override { reset_kernel_state(); }
};

template <class T>
void check_level3() {
  // Three different sizes, so that a swapped dimension or leading dimension does not pass
  // unnoticed.
  const int64_t m = 6, n = 5, k = 4;
  const auto a = random_array<T>(size_t(m * k), 1), b = random_array<T>(size_t(k * n), 2);
  auto c = random_array<T>(size_t(m * n), 3);
  const auto c0 = c;
  // C := 2·A^T·B − C with A held K×M.
  ASSERT_EQ(blas::gemm('T', 'N', m, n, k, 2.0, a.data(), k, b.data(), k, -1.0, c.data(), m), 0);
  // The reference is the bare product; the factors 2 and -1 are applied in the comparison, against
  // C0 because gemm overwrites C.
  const auto p = reference<T>(m, n, k, a.data(), k, {true, false}, b.data(), k, {false, false});
  for (size_t e = 0; e < c.size(); ++e)
    expect_close(c[e], T(2) * p.s[e] - c0[e], tolerance(2 * p.size[e], 1), "gemm");
  // Solve L·X = B for a lower-triangular L with a strong diagonal.
  auto l = random_array<T>(size_t(m * m), 4);
  // I + I*M is the diagonal entry in column-major order.
  for (int64_t i = 0; i < m; ++i) l[size_t(i + i * m)] += T(8);
  auto x = random_array<T>(size_t(m * n), 5);
  const auto rhs = x;
  ASSERT_EQ(blas::trsm('L', 'L', 'N', 'N', m, n, 1.0, l.data(), m, x.data(), m), 0);
  // With 'L' trsm reads only the lower triangle, while L holds random entries above it too. They
  // are zeroed here so that the residual is formed with the matrix actually solved.
  const auto lower = oracle::matrix<T>(m, [&](int64_t i, int64_t j) { return i >= j ? l[size_t(i + j * m)] : T(0); });
  const auto column = [&](const std::vector<T>& v, int64_t j) {
    return std::vector<T>(v.begin() + j * m, v.begin() + (j + 1) * m);
  };
  // No exact solution is at hand, so each column of X is judged by how well it satisfies L·X = B,
  // using the right-hand side saved before trsm overwrote it.
  for (int64_t j = 0; j < n; ++j)
    EXPECT_LE(oracle::backward_error(lower, column(x, j), column(rhs, j)), oracle::kBound) << "trsm column " << j;
}

template <class T>
void check_level2_and_1() {
  const int64_t m = 5, n = 3;
  // X has 2n = 6 entries: stride 2 reads entries 0, 2 and 4, while ger and dot below read 0, 1 and
  // 2.
  const auto a = random_array<T>(size_t(m * n), 6), x = random_array<T>(size_t(2 * n), 7);
  auto y = random_array<T>(size_t(m), 8);
  const auto y0 = y;
  // y := A·x(stride 2 over the first n of 2n) + y.
  ASSERT_EQ(blas::gemv('N', m, n, 1.0, a.data(), m, x.data(), 2, 1.0, y.data(), 1), 0);
  for (int64_t i = 0; i < m; ++i) {
    T s = y0[size_t(i)];
    for (int64_t j = 0; j < n; ++j) s += a[size_t(i + j * m)] * x[size_t(2 * j)];
    expect_close(y[size_t(i)], s, 1e-14, "gemv");
  }
  auto g = a;
  ASSERT_EQ(blas::ger(m, n, 3.0, y0.data(), 1, x.data(), 1, g.data(), m), 0);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i)
      expect_close(g[size_t(i + j * m)], a[size_t(i + j * m)] + T(3) * y0[size_t(i)] * x[size_t(j)],
                   1e-14, "ger (unconjugated)");
  T d = T(0);
  for (int64_t i = 0; i < n; ++i) d += x[size_t(i)] * y0[size_t(i)];
  expect_close(blas::dot(n, x.data(), 1, y0.data(), 1), d, 1e-14, "dot (unconjugated)");
  // Z becomes (Y0 - 2·A(:,1))/2 in two calls, so scal works on the result of axpy.
  auto z = y0;
  ASSERT_EQ(blas::axpy(m, -2.0, a.data(), 1, z.data(), 1), 0);
  ASSERT_EQ(blas::scal(m, 0.5, z.data(), 1), 0);
  for (int64_t i = 0; i < m; ++i)
    expect_close(z[size_t(i)], (y0[size_t(i)] - T(2) * a[size_t(i)]) * 0.5, 1e-14, "axpy, scal");
  std::vector<T> w(static_cast<size_t>(m));
  ASSERT_EQ(blas::copy(m, a.data() + m, 1, w.data(), 1), 0);
  EXPECT_TRUE(std::equal(w.begin(), w.end(), a.begin() + m)) << "copy";
  // Entries 2 and 3 tie at magnitude 4, and the 1-based index of the first is expected. An empty
  // vector gives 0, which is no valid index.
  std::vector<T> v = {T(1), T(-4), T(4), T(2)};
  EXPECT_EQ(blas::iamax(4, v.data(), 1), 2) << "first of the largest";
  EXPECT_EQ(blas::iamax(0, v.data(), 1), 0);
}

TEST_F(Blas, RealRoutinesMatchPlainLoops) {
  check_level3<double>();
  check_level2_and_1<double>();
}

TEST_F(Blas, ComplexRoutinesMatchPlainLoops) {
  check_level3<cplx>();
  check_level2_and_1<cplx>();
  const std::vector<cplx> x = {{1, 2}, {0, -1}}, y = {{3, 4}, {2, 2}};
  // x^H·y = (1−2i)(3+4i) + (i)(2+2i) = (11 − 2i) + (−2 + 2i)
  EXPECT_EQ(blas::dotc(2, x.data(), 1, y.data(), 1), cplx(9, 0));
}

TEST_F(Blas, SizesBeyondThirtyTwoBitsAreRefused) {
  // With IERROR set: error 63, the size as detail, the BLAS not called.
  ipar(P::IERROR) = 1;
  // 2^31 = 2147483648, the smallest positive size a 32-bit int cannot hold.
  const int64_t big = int64_t(std::numeric_limits<int>::max()) + 1;
  double a = 1, b = 1, c = 7;
  testing::internal::CaptureStderr();
  EXPECT_EQ(blas::gemm('N', 'N', 1, 1, 1, 1.0, &a, big, &b, 1, 0.0, &c, 1), 1);
  // -BIG would still fit in 32 bits; -BIG - 1 = -2147483649 is the first negative value that does
  // not.
  EXPECT_EQ(blas::axpy(1, 1.0, &a, -big - 1, &c, 1), 1);
  // iamax returns an index instead of an error code, so its refusal shows as 0.
  EXPECT_EQ(blas::iamax(big, &a, 1), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ipar(P::NERROR), err::BLAS);
  EXPECT_EQ(zykdat_[dat::DETAIL + 1], big);
  // A gemm that ran would have stored 1·1 = 1 here, since beta is 0.
  EXPECT_EQ(c, 7.0);
  EXPECT_NE(err.find("2147483648 of dgemm"), std::string::npos) << err;
  EXPECT_NE(err.find("-2147483649 of daxpy"), std::string::npos) << err;
}

TEST_F(Blas, RefusalEndsTheRunWithoutIerror) {
  double a = 1;
  // The call runs in a child process, so ending the run does not end the tests. The cast comes
  // before the shift because 1 << 40 overflows an int.
  EXPECT_EXIT(blas::scal(int64_t(1) << 40, 2.0, &a, 1),
              [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) != 0; }, "1099511627776 of dscal");
}

TEST_F(Blas, OpenBlasRunsOnOneThreadAfterTheFirstCall) {
  if (!openblas_get_num_threads) GTEST_SKIP() << "not OpenBLAS";
  double a = 1, b = 2;
  ASSERT_EQ(blas::copy(1, &a, 1, &b, 1), 0);
  EXPECT_EQ(openblas_get_num_threads(), 1);
}

}  // namespace
