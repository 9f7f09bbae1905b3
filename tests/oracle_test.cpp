// The dense checks of tests/oracle.hpp on answers known right and known
// wrong: a solution, a factor, a product and sums computed here in double
// precision measure within the bound; the same with one entry off by 1e-8
// of its size (a fault that the old absolute checks of 1e-12 caught)
// measure far above it, for real and complex data, plain and transposed,
// symmetric and not.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/oracle.hpp"

namespace {

using zyk::oracle::kBound;
using zyk::oracle::Matrix;
using cplx = std::complex<double>;

// A well-conditioned N×N matrix with entries of differing sizes: a heavy
// diagonal, off-diagonal entries falling with the distance, complex ones
// for cplx (Hermitian when HERMITIAN).
template <class T>
Matrix<T> test_matrix(int64_t n, bool hermitian) {
  return zyk::oracle::matrix<T>(n, [&](int64_t i, int64_t j) {
    if (i == j) return T(4.0 + 0.25 * double(i % 5));
    const double v =
        1.0 / double(1 + (i > j ? i - j : j - i)) + (hermitian ? 0.0 : 0.01 * double((3 * i + 7 * j) % 11));
    if constexpr (std::is_same_v<T, cplx>) {
      const double w = 0.3 / double(1 + i + j);
      if (hermitian) return i > j ? cplx(v, w) : cplx(v, -w);
      return cplx(v, i > j ? w : 0.5 * w);
    } else {
      return T(v);
    }
  });
}

// Unpivoted L·U of A in place (the matrices here need no pivots): the
// strict lower part L, the upper part U.
template <class T>
Matrix<T> lu_in_place(Matrix<T> a) {
  for (int64_t k = 0; k < a.n; ++k)
    for (int64_t i = k + 1; i < a.n; ++i) {
      a(i, k) /= a(k, k);
      for (int64_t j = k + 1; j < a.n; ++j) a(i, j) -= a(i, k) * a(k, j);
    }
  return a;
}

// The solution of op(A)·x = b through the L·U of A.
template <class T>
std::vector<T> solve(const Matrix<T>& lu, std::vector<T> b, bool transposed) {
  const int64_t n = lu.n;
  if (!transposed) {
    for (int64_t i = 0; i < n; ++i)
      for (int64_t k = 0; k < i; ++k) b[size_t(i)] -= lu(i, k) * b[size_t(k)];
    for (int64_t i = n - 1; i >= 0; --i) {
      for (int64_t k = i + 1; k < n; ++k) b[size_t(i)] -= lu(i, k) * b[size_t(k)];
      b[size_t(i)] /= lu(i, i);
    }
  } else {  // Uᵀ·Lᵀ·x = b
    for (int64_t i = 0; i < n; ++i) {
      for (int64_t k = 0; k < i; ++k) b[size_t(i)] -= lu(k, i) * b[size_t(k)];
      b[size_t(i)] /= lu(i, i);
    }
    for (int64_t i = n - 1; i >= 0; --i)
      for (int64_t k = i + 1; k < n; ++k) b[size_t(i)] -= lu(k, i) * b[size_t(k)];
  }
  return b;
}

template <class T>
std::vector<T> rhs(int64_t n) {
  std::vector<T> b;
  for (int64_t i = 0; i < n; ++i) b.push_back(T(1.0 + double(i % 7) - 0.5 * double(i % 3)));
  return b;
}

template <class T>
class Oracle : public testing::Test {};
using Scalars = testing::Types<double, cplx>;
TYPED_TEST_SUITE(Oracle, Scalars);

// The orders of blocked code: 1, 2, a block less one, a block, a block and
// one, several blocks and a remainder (blocks of 8 here).
constexpr int64_t kOrders[] = {1, 2, 7, 8, 9, 29};

TYPED_TEST(Oracle, RightSolutionPassesAndOneEntryOffBy1e8Fails) {
  using T = TypeParam;
  for (const int64_t n : kOrders) {
    for (const bool transposed : {false, true}) {
      SCOPED_TRACE("n " + std::to_string(n) + (transposed ? " transposed" : ""));
      const Matrix<T> a = test_matrix<T>(n, false);
      const std::vector<T> b = rhs<T>(n);
      std::vector<T> x = solve(lu_in_place(a), b, transposed);
      EXPECT_LE(zyk::oracle::backward_error(a, x, b, transposed), kBound);
      // The middle entry and the last one.
      for (const int64_t at : {n / 2, n - 1}) {
        std::vector<T> wrong = x;
        wrong[size_t(at)] *= 1.0 + 1e-8;
        EXPECT_GT(zyk::oracle::backward_error(a, wrong, b, transposed), kBound) << "entry " << at;
      }
      // Several right-hand sides: the worst column counts.
      const std::vector<std::vector<T>> xs{x, x}, bs{b, b};
      std::vector<std::vector<T>> wrong = xs;
      wrong[1][0] *= 1.0 + 1e-8;
      EXPECT_LE(zyk::oracle::backward_error(a, xs, bs, transposed), kBound);
      EXPECT_GT(zyk::oracle::backward_error(a, wrong, bs, transposed), kBound);
    }
  }
}

TYPED_TEST(Oracle, RightFactorPassesAndOneEntryOffBy1e8Fails) {
  using T = TypeParam;
  for (const int64_t n : kOrders) {
    SCOPED_TRACE("n " + std::to_string(n));
    const Matrix<T> a = test_matrix<T>(n, false);
    const Matrix<T> lu = lu_in_place(a);
    EXPECT_LE(zyk::oracle::lu_error(a, lu, lu), kBound);
    Matrix<T> wrong_u = lu;
    wrong_u(n - 1, n - 1) *= 1.0 + 1e-8;
    EXPECT_GT(zyk::oracle::lu_error(a, lu, wrong_u), kBound);
    if (n > 1) {
      Matrix<T> wrong_l = lu;
      wrong_l(n - 1, 0) *= 1.0 + 1e-8;
      EXPECT_GT(zyk::oracle::lu_error(a, wrong_l, lu), kBound);
    }
  }
}

// L·D·Lᵀ of a symmetric matrix, L·D·Lᴴ of a Hermitian one, from its L·U:
// L the same, D the diagonal of U.
TYPED_TEST(Oracle, RightLdltPassesAndOneEntryOffBy1e8Fails) {
  using T = TypeParam;
  const bool hermitian = std::is_same_v<T, cplx>;
  for (const int64_t n : kOrders) {
    SCOPED_TRACE("n " + std::to_string(n));
    const Matrix<T> a = test_matrix<T>(n, true);
    const Matrix<T> lu = lu_in_place(a);
    std::vector<T> d;
    for (int64_t k = 0; k < n; ++k) d.push_back(lu(k, k));
    EXPECT_LE(zyk::oracle::ldlt_error(a, lu, d, hermitian), kBound);
    std::vector<T> wrong_d = d;
    wrong_d[0] *= 1.0 + 1e-8;
    EXPECT_GT(zyk::oracle::ldlt_error(a, lu, wrong_d, hermitian), kBound);
    if (n > 1) {
      Matrix<T> wrong_l = lu;
      wrong_l(n - 1, n - 2) *= 1.0 + 1e-8;
      EXPECT_GT(zyk::oracle::ldlt_error(a, wrong_l, d, hermitian), kBound);
    }
    if constexpr (std::is_same_v<T, cplx>) {
      // A Hermitian factor read as symmetric (or the conjugate left out).
      if (n > 1) {
        EXPECT_GT(zyk::oracle::ldlt_error(a, lu, d, false), kBound);
      }
    }
  }
}

// A product computed here in another order (by rows of A, the sum of each
// entry backwards) against A·B; the same with one entry off by 1e-8.
TYPED_TEST(Oracle, RightProductPassesAndOneEntryOffBy1e8Fails) {
  using T = TypeParam;
  for (const int64_t k : kOrders) {
    SCOPED_TRACE("k " + std::to_string(k));
    const Matrix<T> a = test_matrix<T>(k, false);
    const Matrix<T> b = zyk::oracle::matrix<T>(k, 3, [&](int64_t i, int64_t j) {
      return test_matrix<T>(k, false)(i, (j * 5) % k) * T(double(j + 1));
    });
    Matrix<T> c(k, 3);
    for (int64_t i = 0; i < k; ++i)
      for (int64_t j = 0; j < 3; ++j)
        for (int64_t q = k - 1; q >= 0; --q) c(i, j) += a(i, q) * b(q, j);
    EXPECT_LE(zyk::oracle::product_error(c, a, b), kBound);
    for (const int64_t at : {int64_t(0), k * 3 - 1}) {
      Matrix<T> wrong = c;
      wrong.v[size_t(at)] *= 1.0 + 1e-8;
      EXPECT_GT(zyk::oracle::product_error(wrong, a, b), kBound) << "entry " << at;
    }
    // C = α·A·B + β·C0, C0 the product itself.
    const T alpha(-0.5), beta(2.0);
    Matrix<T> update = c;
    for (T& e : update.v) e = alpha * e + beta * e;
    EXPECT_LE(zyk::oracle::product_error(update, a, b, alpha, beta, &c), kBound);
    update.v[size_t(k)] *= 1.0 + 1e-8;
    EXPECT_GT(zyk::oracle::product_error(update, a, b, alpha, beta, &c), kBound);
  }
}

// Sums of N terms computed forwards and backwards measured against each
// other, entry by entry, at the size of their terms; one off by 1e-8 fails.
TYPED_TEST(Oracle, RightSumsPassAndOneOffBy1e8Fails) {
  using T = TypeParam;
  for (const int64_t n : kOrders) {
    SCOPED_TRACE("n " + std::to_string(n));
    const Matrix<T> a = test_matrix<T>(n, false);
    std::vector<T> forwards(size_t(n), T(0)), backwards(size_t(n), T(0));
    for (int64_t i = 0; i < n; ++i)
      for (int64_t q = 0; q < n; ++q) {
        forwards[size_t(i)] += a(i, q) / T(3.0);
        backwards[size_t(i)] += a(i, n - 1 - q) / T(3.0);
      }
    const double scale = zyk::oracle::max_abs(a) / 3.0;
    EXPECT_LE(zyk::oracle::difference_error(forwards, backwards, n, scale), kBound);
    EXPECT_LE(zyk::oracle::difference_error(forwards[0], backwards[0], n, scale), kBound);
    std::vector<T> wrong = forwards;
    wrong[size_t(n - 1)] *= 1.0 + 1e-8;
    EXPECT_GT(zyk::oracle::difference_error(wrong, backwards, n, scale), kBound);
    EXPECT_GT(zyk::oracle::difference_error(wrong[size_t(n - 1)], backwards[size_t(n - 1)], n, scale),
              kBound);
  }
}

// The exact answer (zero residual) measures 0; a zero matrix with a
// nonzero right-hand side measures as large as it gets.
TEST(OracleEdges, ExactAnswersMeasureZeroAndImpossibleOnesInfinite) {
  const Matrix<double> one = zyk::oracle::matrix<double>(1, [](int64_t, int64_t) { return 2.0; });
  EXPECT_EQ(zyk::oracle::backward_error(one, std::vector<double>{1.5}, std::vector<double>{3.0}), 0.0);
  const Matrix<double> zero(1, 1);
  EXPECT_EQ(zyk::oracle::backward_error(zero, std::vector<double>{0.0}, std::vector<double>{1.0}),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(zyk::oracle::difference_error(1.0, 1.0, 4, 0.0), 0.0);
  EXPECT_EQ(zyk::oracle::difference_error(1.0, 2.0, 4, 0.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(zyk::oracle::difference_error(std::nan(""), 1.0, 4, 1.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(zyk::oracle::difference_error(std::vector<double>{1.0}, std::vector<double>{1.0, 2.0}, 1, 1.0),
            std::numeric_limits<double>::infinity());
}

}  // namespace
