// The dense checks of solutions and factors, measured as LAPACK's testing
// measures them, for real and complex data:
//   backward error  ‖b − op(A)·x‖₁ / (n·ε·‖op(A)‖₁·‖x‖₁)  of each solution x;
//   factor error    ‖A − L·U‖₁ / (n·ε·‖A‖₁)  of a factor, where L·U is
//                   L·D·Lᵀ (symmetric), L·D·Lᴴ (Hermitian) or L·U itself;
//   product error   ‖C − A·B‖₁ / (k·ε·‖A‖₁·‖B‖₁)  of a product of K terms
//                   (C = α·A·B + β·C0: ‖C − α·A·B − β·C0‖₁ over
//                   k·ε·(|α|·‖A‖₁·‖B‖₁ + |β|·‖C0‖₁));
//   difference      max |got − want| / (n·ε·scale)  of values computed by
//                   sums of N terms of size SCALE against their true values
//                   (computed here, in another order), entry by entry.
// A right result measures at most kBound, a small multiple of what rounding
// leaves. The measures scale with the data and the order, so one bound
// holds for every test matrix; on the well-conditioned matrices of the
// tests a single wrong entry of a factor or a solution, by more than a few
// units in its last digits of ‖A‖, lifts them far above it.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

namespace zyk::oracle {

inline constexpr double kBound = 30.0;
inline constexpr double kEps = std::numeric_limits<double>::epsilon();

inline double conj_of(double v) { return v; }
inline std::complex<double> conj_of(std::complex<double> v) { return std::conj(v); }

// A dense matrix of M × N, column-major, 0-based.
template <class T>
struct Matrix {
  int64_t m = 0, n = 0;
  std::vector<T> v;
  Matrix() = default;
  Matrix(int64_t rows, int64_t cols) : m(rows), n(cols), v(size_t(rows * cols), T(0)) {}
  T& operator()(int64_t i, int64_t j) { return v[size_t(i + j * m)]; }
  T operator()(int64_t i, int64_t j) const { return v[size_t(i + j * m)]; }
};

// The M × N matrix of F(i, j) (0-based), N × N when N is left out.
template <class T, class F>
Matrix<T> matrix(int64_t m, int64_t n, const F& f) {
  Matrix<T> a(m, n);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) a(i, j) = T(f(i, j));
  return a;
}
template <class T, class F>
Matrix<T> matrix(int64_t n, const F& f) {
  return matrix<T>(n, n, f);
}
// The N × 1 matrix of a vector, the N × K matrix of K vectors.
template <class T>
Matrix<T> column(const std::vector<T>& x) {
  Matrix<T> c(int64_t(x.size()), 1);
  c.v = x;
  return c;
}
template <class T>
Matrix<T> columns(const std::vector<std::vector<T>>& xs) {
  Matrix<T> c(xs.empty() ? 0 : int64_t(xs[0].size()), int64_t(xs.size()));
  for (int64_t j = 0; j < c.n; ++j) std::copy(xs[size_t(j)].begin(), xs[size_t(j)].end(), &c(0, j));
  return c;
}

// ‖A‖₁, the largest column sum; ‖A‖∞, the largest row sum.
template <class T>
double norm1(const Matrix<T>& a) {
  double r = 0;
  for (int64_t j = 0; j < a.n; ++j) {
    double s = 0;
    for (int64_t i = 0; i < a.m; ++i) s += std::abs(a(i, j));
    r = std::max(r, s);
  }
  return r;
}
template <class T>
double norm_inf(const Matrix<T>& a) {
  std::vector<double> s(size_t(a.m), 0.0);
  for (int64_t j = 0; j < a.n; ++j)
    for (int64_t i = 0; i < a.m; ++i) s[size_t(i)] += std::abs(a(i, j));
  return a.m == 0 ? 0.0 : *std::max_element(s.begin(), s.end());
}

// NUM / DEN, where DEN is 0 only for an exact result: 0 when NUM is 0 too,
// else as large as it gets.
inline double ratio(double num, double den) {
  if (den > 0) return num / den;
  return num == 0 ? 0.0 : std::numeric_limits<double>::infinity();
}

// The largest backward error of the columns of X as solutions of
// op(A)·X = B, op(A) = Aᵀ when TRANSPOSED (not conjugated): the norm of
// op(A) is ‖A‖∞ then.
template <class T>
double backward_error(const Matrix<T>& a, const Matrix<T>& x, const Matrix<T>& b,
                      bool transposed = false) {
  const int64_t n = a.m;
  const double anorm = transposed ? norm_inf(a) : norm1(a);
  double worst = 0;
  for (int64_t c = 0; c < x.n; ++c) {
    std::vector<T> r(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) r[size_t(i)] = b(i, c);
    double xnorm = 0;
    for (int64_t j = 0; j < a.n; ++j) {
      const T xj = x(j, c);
      xnorm += std::abs(xj);
      if (xj == T(0)) continue;
      for (int64_t i = 0; i < n; ++i) r[size_t(i)] -= (transposed ? a(j, i) : a(i, j)) * xj;
    }
    double rnorm = 0;
    for (const T& e : r) rnorm += std::abs(e);
    worst = std::max(worst, ratio(rnorm, double(std::max<int64_t>(n, 1)) * kEps * anorm * xnorm));
  }
  return worst;
}
template <class T>
double backward_error(const Matrix<T>& a, const std::vector<T>& x, const std::vector<T>& b,
                      bool transposed = false) {
  return backward_error(a, column(x), column(b), transposed);
}
template <class T>
double backward_error(const Matrix<T>& a, const std::vector<std::vector<T>>& x,
                      const std::vector<std::vector<T>>& b, bool transposed = false) {
  return backward_error(a, columns(x), columns(b), transposed);
}

// ‖A − L·U‖₁ / (n·ε·‖A‖₁) for any L and U whose product is N × N; the
// zeros of a column of L and of a row of U cost nothing, so that banded and
// profile factors are checked in the time their nonzeros take.
template <class T>
double factor_error(const Matrix<T>& a, const Matrix<T>& l, const Matrix<T>& u) {
  Matrix<T> e = a;
  std::vector<int64_t> rows, cols;
  for (int64_t k = 0; k < l.n; ++k) {
    rows.clear();
    cols.clear();
    for (int64_t i = 0; i < l.m; ++i)
      if (l(i, k) != T(0)) rows.push_back(i);
    for (int64_t j = 0; j < u.n; ++j)
      if (u(k, j) != T(0)) cols.push_back(j);
    for (const int64_t j : cols) {
      const T ukj = u(k, j);
      for (const int64_t i : rows) e(i, j) -= l(i, k) * ukj;
    }
  }
  return ratio(norm1(e), double(std::max<int64_t>(a.n, 1)) * kEps * norm1(a));
}

// The unit lower triangle of L: its strict lower part, ones on the
// diagonal; what lies on and above L's diagonal is not read.
template <class T>
Matrix<T> unit_lower(const Matrix<T>& l) {
  Matrix<T> r(l.m, l.n);
  for (int64_t j = 0; j < l.n; ++j) {
    r(j, j) = T(1);
    for (int64_t i = j + 1; i < l.m; ++i) r(i, j) = l(i, j);
  }
  return r;
}

// The factor error of A = L·D·Lᵀ (HERMITIAN: L·D·Lᴴ), L unit lower (its
// strict lower part read), D = diag(d).
template <class T>
double ldlt_error(const Matrix<T>& a, const Matrix<T>& l, const std::vector<T>& d,
                  bool hermitian) {
  const Matrix<T> lu = unit_lower(l);
  Matrix<T> r(lu.n, lu.m);
  for (int64_t j = 0; j < lu.m; ++j)
    for (int64_t k = 0; k < lu.n; ++k)
      r(k, j) = d[size_t(k)] * (hermitian ? conj_of(lu(j, k)) : lu(j, k));
  return factor_error(a, lu, r);
}

// The factor error of A = L·U, L unit lower (its strict lower part read), U
// upper (its part below the diagonal not read).
template <class T>
double lu_error(const Matrix<T>& a, const Matrix<T>& l, const Matrix<T>& u) {
  Matrix<T> r(u.m, u.n);
  for (int64_t j = 0; j < u.n; ++j)
    for (int64_t i = 0; i <= std::min(j, u.m - 1); ++i) r(i, j) = u(i, j);
  return factor_error(a, unit_lower(l), r);
}

// The largest magnitude of the entries, 0 for none.
template <class T>
double max_abs(const std::vector<T>& v) {
  double r = 0;
  for (const T& e : v) r = std::max(r, double(std::abs(e)));
  return r;
}
template <class T>
double max_abs(const Matrix<T>& a) {
  return max_abs(a.v);
}

// |GOT − WANT| / (n·ε·SCALE) of a value that a sum of N terms, none larger
// than SCALE, gives (N at least 1): both computations of it lie within a
// few n·ε·SCALE of the exact value, whatever order they add in. A NaN
// measures as large as it gets.
template <class T>
double difference_error(const T& got, const T& want, int64_t n, double scale) {
  const double d = std::abs(got - want);
  if (d != d) return std::numeric_limits<double>::infinity();
  return ratio(d, double(std::max<int64_t>(n, 1)) * kEps * scale);
}
// The largest of the entries' differences, the vectors of equal length.
template <class T>
double difference_error(const std::vector<T>& got, const std::vector<T>& want, int64_t n,
                        double scale) {
  if (got.size() != want.size()) return std::numeric_limits<double>::infinity();
  double worst = 0;
  for (size_t i = 0; i < got.size(); ++i)
    worst = std::max(worst, difference_error(got[i], want[i], n, scale));
  return worst;
}

// ‖C − A·B‖₁ / (k·ε·‖A‖₁·‖B‖₁) of C as the M × N product of A (M × K) and
// B (K × N); with C0, of C as α·A·B + β·C0.
template <class T>
double product_error(const Matrix<T>& c, const Matrix<T>& a, const Matrix<T>& b, T alpha = T(1),
                     T beta = T(0), const Matrix<T>* c0 = nullptr) {
  Matrix<T> e = c;
  for (int64_t j = 0; j < b.n; ++j)
    for (int64_t k = 0; k < a.n; ++k) {
      const T bkj = alpha * b(k, j);
      if (bkj == T(0)) continue;
      for (int64_t i = 0; i < a.m; ++i) e(i, j) -= a(i, k) * bkj;
    }
  double size = std::abs(alpha) * norm1(a) * norm1(b);
  if (c0 && beta != T(0)) {
    for (size_t i = 0; i < e.v.size(); ++i) e.v[i] -= beta * c0->v[i];
    size += std::abs(beta) * norm1(*c0);
  }
  const double r = norm1(e);
  if (r != r) return std::numeric_limits<double>::infinity();
  return ratio(r, double(std::max<int64_t>(a.n, 1)) * kEps * size);
}

}  // namespace zyk::oracle
