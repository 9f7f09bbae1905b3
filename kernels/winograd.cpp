// The Winograd-Strassen multiply: seven half-size products and fifteen block
// sums a level, recursively, down to plain multiplies of at most MINDIM on a
// side. One body serves the real and the complex form.
//
// Odd sizes are handled by overlapping halves instead of padding: with
// ml = M div 2 and mh = M - ml the top rows of op(A) and C are 1..mh and the
// bottom rows ml+1..M (sharing row mh when M is odd), likewise for N; along
// K the second half of op(A) is a zero column followed by columns kh+1..K.
// The shared middle row and column of C serve as temporary storage and are
// put right before the level ends.
#include "kernels/winograd.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <type_traits>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "kernels/blas.hpp"
#include "kernels/geadd.hpp"
#include "exec/calls/mmstat.hpp"
#include "kernels/zgemm3.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

// Z := X + Y (ADD) or X - Y on ROWS x COLS blocks of words, column by
// column. Z is X or Y itself or lies apart from both (the recursion never
// overlaps them otherwise), so the words of a column are independent and go
// through the vector unit.
template <bool ADD>
void sum_words(const double* x, int64_t ldx, const double* y, int64_t ldy, double* z, int64_t ldz,
               int64_t rows, int64_t cols) {
  for (int64_t j = 0; j < cols; ++j) {
    const double* xj = x + j * ldx;
    const double* yj = y + j * ldy;
    double* zj = z + j * ldz;
#pragma GCC ivdep
    for (int64_t i = 0; i < rows; ++i) zj[i] = ADD ? xj[i] + yj[i] : xj[i] - yj[i];
  }
}

// Words per entry, for the sums of untransposed blocks.
constexpr int64_t words_of(double) { return 1; }
constexpr int64_t words_of(cplx) { return 2; }
const double* as_words(const double* x) { return x; }
const double* as_words(const cplx* x) { return reinterpret_cast<const double*>(x); }
double* as_words(double* x) { return x; }
double* as_words(cplx* x) { return reinterpret_cast<double*>(x); }

// Block sums Z := op(X) + op(Y) (ADD) or Z := op(X) - op(Y), ROWS x COLS:
// two untransposed blocks by words, a transposed one through the library's
// matrix add and subtract.
template <bool ADD, class T>
void block_sum(const T* x, int64_t ldx, char tx, const T* y, int64_t ldy, char ty, T* z,
               int64_t ldz, int64_t rows, int64_t cols) {
  if (tx == 'N' && ty == 'N') {
    const int64_t w = words_of(T());
    sum_words<ADD>(as_words(x), w * ldx, as_words(y), w * ldy, as_words(z), w * ldz, w * rows, cols);
    return;
  }
  matrix_sum<T, ADD>(x, ldx, tx, y, ldy, ty, z, ldz, rows, cols);
}
template <class T>
void block_add(const T* x, int64_t ldx, char tx, const T* y, int64_t ldy, char ty, T* z,
               int64_t ldz, int64_t rows, int64_t cols) {
  block_sum<true>(x, ldx, tx, y, ldy, ty, z, ldz, rows, cols);
}
template <class T>
void block_sub(const T* x, int64_t ldx, char tx, const T* y, int64_t ldy, char ty, T* z,
               int64_t ldz, int64_t rows, int64_t cols) {
  block_sum<false>(x, ldx, tx, y, ldy, ty, z, ldz, rows, cols);
}

// One plain product C := ALPHA*op(A)*op(B) + BETA*C with the letters 'N',
// 'T', 'C' and 'K' (conjugate without transpose). The complex form lends the
// rest of the work to the complex multiply as its scratch.
void leaf(char ta, char tb, int64_t m, int64_t n, int64_t k, const double* a, int64_t lda,
          const double* b, int64_t ldb, double* c, int64_t ldc, double*, double*,
          double alpha = 1.0, double beta = 0.0) {
  blas::gemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
void leaf(char ta, char tb, int64_t m, int64_t n, int64_t k, const cplx* a, int64_t lda,
          const cplx* b, int64_t ldb, cplx* c, int64_t ldc, cplx* w, cplx* wend,
          cplx alpha = cplx(1), cplx beta = cplx(0)) {
  const int64_t entries = std::max<int64_t>(wend - w - 2, 0);
  zgemm3(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc,
         entries > 0 ? reinterpret_cast<double*>(w) : nullptr, entries);
}

bool transposed(char code) { return code == 'T' || code == 'C'; }
bool conjugated(char code) { return code == 'C' || code == 'K'; }

// An operand of the recursion: the stored array and its letter. op(X)(i, l)
// (0-based) is X(i, l) untransposed, X(l, i) transposed.
template <class T>
struct Operand {
  const T* x;
  int64_t ld;
  char code;
  // The block of op(X) whose first entry is op(X)(i, l).
  const T* at(int64_t i, int64_t l) const { return transposed(code) ? x + l + i * ld : x + i + l * ld; }
  // The letter of the block sums: the transpose alone (a conjugation is
  // postponed to the products of the sums, which is exact).
  char sum() const { return transposed(code) ? 'T' : 'N'; }
  // The letter of a product of a work block formed from this operand.
  char work() const { return conjugated(code) ? 'K' : 'N'; }
};

// The sums of a level that read the same columns, fused so that each column
// passes through the cache once; each entry is formed by the same additions
// in the same order as by the sums one at a time. C's top left (MH x NH)
// holds M6, its top right (MH x NL) M3 with M5's share of its first row
// added when M is odd, its bottom left (rows MH on) M7 and its bottom right
// M5; W holds M1 (leading dimension MH). After: the top left U2 = M1 + M6
// in its first row and U3 = U2 + M7 below, the top right C12 = U2 + (M3 + M5).
template <class T>
void sums_after_m1(const T* w, T* c, int64_t ldc, int64_t ml, int64_t mh, int64_t nl, int64_t nh) {
  const int64_t dm = mh - ml, dn = nh - nl;
  for (int64_t col = 0; col < nh; ++col) {
    T* u = c + col * ldc;
    const T* m1 = w + col * mh;
    const T* m7 = u + mh;
#pragma GCC ivdep
    for (int64_t i = 0; i < mh; ++i) u[i] = m1[i] + u[i];
    if (col >= dn) {
      // Column COL of U2 meets the top right's column COL - DN; below it in
      // C the column of M5 (its rows from the second on when M is odd).
      T* c12 = c + (nh + col - dn) * ldc;
      const T* m5 = c12 + mh;
      if (dm == 1) c12[0] = u[0] + c12[0];
#pragma GCC ivdep
      for (int64_t i = 0; i < ml; ++i) c12[dm + i] = u[dm + i] + (c12[dm + i] + m5[i]);
    }
#pragma GCC ivdep
    for (int64_t i = 0; i < ml; ++i) u[dm + i] = u[dm + i] + m7[i];
  }
}

// After M4 (in C's bottom left): C21 = U3 - M4 and C22 = M5 + U3, U3 read
// once from the top left's rows DM on.
template <class T>
void sums_after_m4(T* c, int64_t ldc, int64_t ml, int64_t mh, int64_t nl, int64_t nh) {
  const int64_t dm = mh - ml, dn = nh - nl;
  for (int64_t col = 0; col < nh; ++col) {
    const T* u3 = c + dm + col * ldc;
    T* c21 = c + mh + col * ldc;
#pragma GCC ivdep
    for (int64_t i = 0; i < ml; ++i) c21[i] = u3[i] - c21[i];
    if (col >= dn) {
      T* c22 = c + mh + (nh + col - dn) * ldc;
#pragma GCC ivdep
      for (int64_t i = 0; i < ml; ++i) c22[i] = c22[i] + u3[i];
    }
  }
}

// The last level on even sides, its seven products plain multiplies: a
// product that is added to a quarter of C is added by the multiply itself,
// so that C's quarters hold the partial sums and fewer passes over them
// remain (and M1 needs no work). Quarters of H_M x H_N; WA and WB take the
// sums of A and B.
template <class T>
void last_level(Operand<T> a, Operand<T> b, T* c, int64_t ldc, int64_t hm, int64_t hk, int64_t hn,
                T* wa, T* wb, T* wend) {
  const char sa = a.sum(), sb = b.sum();
  T* const c11 = c;
  T* const c21 = c + hm;
  T* const c12 = c + hn * ldc;
  T* const c22 = c12 + hm;
  T* const wn = wb + hk * hn;
  const Operand<T> s{wa, hm, a.work()}, t{wb, hk, b.work()};
  const Operand<T> a11{a.at(0, 0), a.ld, a.code}, a12{a.at(0, hk), a.ld, a.code};
  const Operand<T> a22{a.at(hm, hk), a.ld, a.code};
  const Operand<T> b11{b.at(0, 0), b.ld, b.code}, b21{b.at(hk, 0), b.ld, b.code};
  const Operand<T> b22{b.at(hk, hn), b.ld, b.code};
  // Z := ALPHA*op(X)*op(Y) + BETA*Z.
  const auto mult = [&](const Operand<T>& x, const Operand<T>& y, T* z, T alpha, T beta) {
    leaf(x.code, y.code, hm, hn, hk, x.x, x.ld, y.x, y.ld, z, ldc, wn, wend, alpha, beta);
  };
  const T one(1), zero(0);
  // S3 = A11 - A21;  T3 = B22 - B12;  C21 = M7 = S3*T3.
  block_sub(a.at(0, 0), a.ld, sa, a.at(hm, 0), a.ld, sa, wa, hm, hm, hk);
  block_sub(b.at(hk, hn), b.ld, sb, b.at(0, hn), b.ld, sb, wb, hk, hk, hn);
  mult(s, t, c21, one, zero);
  // S1 = A21 + A22;  T1 = B12 - B11;  C22 = M5 = S1*T1.
  block_add(a.at(hm, 0), a.ld, sa, a.at(hm, hk), a.ld, sa, wa, hm, hm, hk);
  block_sub(b.at(0, hn), b.ld, sb, b.at(0, 0), b.ld, sb, wb, hk, hk, hn);
  mult(s, t, c22, one, zero);
  // S2 = S1 - A11;  T2 = B22 - T1;  C12 = M6 = S2*T2.
  block_sub(wa, hm, 'N', a.at(0, 0), a.ld, sa, wa, hm, hm, hk);
  block_sub(b.at(hk, hn), b.ld, sb, wb, hk, 'N', wb, hk, hk, hn);
  mult(s, t, c12, one, zero);
  // C11 = M1 = A11*B11; then in one pass over C, column by column,
  // U2 = M1 + M6, U3 = U2 + M7 (C21), U2 + M5 (C12) and U3 + M5 (C22).
  mult(a11, b11, c11, one, zero);
  for (int64_t j = 0; j < hn; ++j) {
    const T* m1 = c11 + j * ldc;
    T* m5 = c22 + j * ldc;
    T* u = c12 + j * ldc;
    T* m7 = c21 + j * ldc;
#pragma GCC ivdep
    for (int64_t i = 0; i < hm; ++i) {
      const T u2 = m1[i] + u[i];
      const T u3 = u2 + m7[i];
      m7[i] = u3;
      u[i] = u2 + m5[i];
      m5[i] = u3 + m5[i];
    }
  }
  // S4 = A12 - S2;  C12 += M3 = S4*B22.
  block_sub(a.at(0, hk), a.ld, sa, wa, hm, 'N', wa, hm, hm, hk);
  mult(s, b22, c12, one, one);
  // T4 = T2 - B21;  C21 = U3 - M4 = U3 - A22*T4;  C11 = M1 + M2 = M1 + A12*B21.
  block_sub(wb, hk, 'N', b.at(hk, 0), b.ld, sb, wb, hk, hk, hn);
  mult(a22, t, c21, -one, one);
  mult(a12, b21, c11, one, one);
}

// The work one level takes before its products: WA, WB and the kept row.
int64_t level_work(int64_t m, int64_t k, int64_t n) {
  const int64_t mh = m - m / 2, kh = k - k / 2, nh = n - n / 2;
  return mh * std::max(kh, nh) + kh * nh + (m % 2) * (n / 2);
}

// C := op(A)*op(B), M x N, with the work W..WEND.
template <class T>
void winos(Operand<T> a, Operand<T> b, T* c, int64_t ldc, int64_t m, int64_t k, int64_t n, T* w,
           T* wend) {
  const int64_t mindim = std::max<int64_t>(ipar(P::MINDIM), 1);
  // A level needs at least 2 on each side, and its work must fit; either
  // failing, one plain multiply forms the product.
  if (m <= mindim || k <= mindim || n <= mindim || level_work(m, k, n) > wend - w) {
    leaf(a.code, b.code, m, n, k, a.x, a.ld, b.x, b.ld, c, ldc, w, wend);
    return;
  }
  const int64_t ml = m / 2, mh = m - ml, kl = k / 2, kh = k - kl, nl = n / 2, nh = n - nl;
  const int64_t dm = mh - ml, dk = kh - kl, dn = nh - nl;
  T* const wa = w;
  T* const wb = w + mh * std::max(kh, nh);
  if (dm == 0 && dk == 0 && dn == 0 && std::min({mh, kh, nh}) <= mindim) {
    last_level(a, b, c, ldc, mh, kh, nh, wa, wb, wend);
    return;
  }
  T* const wn = wb + kh * nh;  // the work of the level's products
  const char sa = a.sum(), sb = b.sum();
  const auto cb = [&](int64_t i, int64_t j) { return c + i + j * ldc; };
  // One of the seven products into Z (leading dimension LDZ) with the work
  // from FROM on.
  const auto rec = [&](Operand<T> x, Operand<T> y, T* z, int64_t ldz, int64_t rows, int64_t inner,
                       int64_t cols, T* from) { winos<T>(x, y, z, ldz, rows, inner, cols, from, wend); };
  const Operand<T> wa_ml{wa, ml, a.work()}, wa_mh{wa, mh, a.work()};
  const Operand<T> wbw{wb, kh, b.work()};

  // T3 = B22 - B12;  S3 = A11 - A21 (their last ml rows);  M7 = S3*T3.
  block_sub(b.at(kl, nl), b.ld, sb, b.at(0, nl), b.ld, sb, wb, kh, kh, nh);
  block_sub(a.at(dm, 0), a.ld, sa, a.at(mh, 0), a.ld, sa, wa, ml, ml, kh);
  rec(wa_ml, wbw, cb(mh, 0), ldc, ml, kh, nh, wn);
  // S1 = A21 + A22 (A22 begins with a zero column when K is odd).
  if (dk == 1) {
    for (int64_t i = 0; i < mh; ++i) wa[i] = a.at(ml + i, 0)[0];
  }
  block_add(a.at(ml, dk), a.ld, sa, a.at(ml, kh), a.ld, sa, wa + dk * mh, mh, mh, kl);
  // T1 = B12 - B11;  M5 = S1*T1 (its last nl columns) into C's bottom right.
  block_sub(b.at(0, nl), b.ld, sb, b.at(0, 0), b.ld, sb, wb, kh, kh, nh);
  rec(wa_mh, Operand<T>{wb + dn * kh, kh, b.work()}, cb(ml, nh), ldc, mh, kh, nl, wn);
  // T2 = B22 - T1;  S2 = S1 - A11;  M6 = S2*T2 into C's top left.
  block_sub(b.at(kl, nl), b.ld, sb, wb, kh, 'N', wb, kh, kh, nh);
  block_sub(wa, mh, 'N', a.at(0, 0), a.ld, sa, wa, mh, mh, kh);
  rec(wa_mh, wbw, c, ldc, mh, kh, nh, wn);
  // S4 = A12 - S2.
  if (dk == 1) {
    const int64_t one = 1;
    const T minus(-1);
    if constexpr (std::is_same_v<T, double>) {
      dyax_(&mh, &minus, wa, &one, wa, &one);
    } else {
      zyax_(&mh, &minus, wa, &one, wa, &one);
    }
  }
  block_sub(a.at(0, kh), a.ld, sa, wa + dk * mh, mh, 'N', wa + dk * mh, mh, mh, kl);
  // M3 = S4*B22 into C's top right, whose row mh holds M5's first row when M
  // is odd: keep that row, then M3 + M5.
  if (dm == 1) {
    for (int64_t j = 0; j < nl; ++j) wn[j] = *cb(mh - 1, nh + j);
  }
  rec(wa_mh, Operand<T>{b.at(kl, nh), b.ld, b.code}, cb(0, nh), ldc, mh, kh, nl, wn + dm * nl);
  // The kept row's share of C12 now, since M1's work takes its place.
  if (dm == 1) blas::axpy(nl, 1.0, wn, 1, cb(0, nh), ldc);
  // M1 = A11*B11;  U2 = M1 + M6;  C12 = U2 + (M3 + M5);  U3 = U2 + M7.
  rec(Operand<T>{a.at(0, 0), a.ld, a.code}, Operand<T>{b.at(0, 0), b.ld, b.code}, wa, mh, mh, kh,
      nh, wn);
  sums_after_m1(wa, c, ldc, ml, mh, nl, nh);
  // T4 = T2 - B21;  M4 = A22*T4;  C21 = U3 - M4;  C22 = M5 + U3.
  block_sub(wb, kh, 'N', b.at(kl, 0), b.ld, sb, wb, kh, kh, nh);
  rec(Operand<T>{a.at(mh, kh), a.ld, a.code}, Operand<T>{wb + dk, kh, b.work()}, cb(mh, 0), ldc, ml,
      kl, nh, wn);
  sums_after_m4(c, ldc, ml, mh, nl, nh);
  // M2 = A12*B21;  C11 = M2 + M1.
  rec(Operand<T>{a.at(0, kh), a.ld, a.code}, Operand<T>{b.at(kh, 0), b.ld, b.code}, c, ldc, mh, kl,
      nh, wn);
  block_add(c, ldc, 'N', wa, mh, 'N', c, ldc, mh, nh);
}

template <class T>
struct Form;
template <>
struct Form<double> {
  static constexpr int kind = 1;  // error detail 4
  static constexpr const char* unit = "R*8";
  static void print(int64_t lu, const char* what, double v) {
    unit_printf(lu, "%s specified was %f\n", what, v);
  }
};
template <>
struct Form<cplx> {
  static constexpr int kind = 2;
  static constexpr const char* unit = "C*16";
  static void print(int64_t lu, const char* what, cplx v) {
    unit_printf(lu, "%s specified was (%f,%f)\n", what, v.real(), v.imag());
  }
};

// Error 34: a coefficient the recursion does not take.
template <class T>
[[noreturn]] void bad_scalar(const char* what, const char* only, T v) {
  const int64_t lu = ipar(P::LUERR);
  unit_printf(lu, "Winograd-Strassen received bad %s:\n", what);
  unit_printf(lu, "%s\n", only);
  Form<T>::print(lu, what, v);
  unit_flush(lu);
  fatal_error(err::VALUE, {static_cast<int64_t>(std::real(v)), 1});
}

// Error 15: the work array is shorter than R.
template <class T>
[[noreturn]] void short_work(int64_t m, int64_t n, int64_t k, int64_t lwork, int64_t need) {
  const int64_t lu = ipar(P::LUERR);
  const auto line = [&](const char* name, int64_t v) {
    unit_printf(lu, "              %s=%lld\n", name, static_cast<long long>(v));
  };
  unit_printf(lu, "zyk__xxgemmw: Not enough memory for Winograd-Strassen\n");
  line("BLAS dimension m.............", m);
  line("BLAS dimension n.............", n);
  line("BLAS dimension k.............", k);
  line("ZYK Parameter IALGOR.........", ipar(P::IALGOR));
  line("ZYK Parameter MINDIM.........", ipar(P::MINDIM));
  line("ZYK Parameter MAXCPU.........", ipar(P::MAXCPU));
  unit_printf(lu, "              Memory provided...(%s words)=%lld\n", Form<T>::unit,
              static_cast<long long>(lwork));
  unit_printf(lu, "              Memory required...(%s words)=%lld\n", Form<T>::unit,
              static_cast<long long>(need));
  unit_printf(lu, "              Report this error to Korvane.\n");
  unit_printf(lu, "              Temporary fix: Set IALGOR=0 and rerun.\n");
  unit_flush(lu);
  fatal_error(err::MEMORY, {1, lwork, need, Form<T>::kind});
}

// A letter of the caller: upper case; a real 'C' is the transpose.
template <class T>
char caller_letter(char code) {
  const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(code)));
  return (std::is_same_v<T, double> && u == 'C') ? 'T' : u;
}

}  // namespace

int64_t winograd_work(int64_t m, int64_t n, int64_t k, bool beta_one) {
  const int64_t big = std::max(n, k);
  return (m * big + n * k) / 3 + (m + 3 * n + k + big) / 2 + 32 + (beta_one ? m * n : 0);
}

template <class T>
void gemmw(char transa, char transb, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
           int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc, T* work,
           int64_t lwork) {
  if (alpha != T(1) && alpha != T(-1)) bad_scalar("alpha", "Only alpha=1 or -1 is implemented.", alpha);
  if (beta != T(0) && beta != T(1)) bad_scalar("beta", "Only beta=0 and 1 are implemented.", beta);
  const bool add = beta == T(1);
  const int64_t need = winograd_work(m, n, k, add);
  const int64_t mindim = ipar(P::MINDIM);
  if (m >= mindim && n >= mindim && k >= mindim && lwork < need) short_work<T>(m, n, k, lwork, need);
  if (ipar(P::LOGTIM) > 2) add_saved_ops(double(m * n * k));
  const char ta = caller_letter<T>(transa), tb = caller_letter<T>(transb);
  const Operand<T> oa{a, lda, ta}, ob{b, ldb, tb};
  // At MINDIM or below no level runs: one plain multiply with the caller's
  // coefficients straight into C.
  if (m <= mindim || n <= mindim || k <= mindim) {
    if constexpr (std::is_same_v<T, double>) {
      blas::gemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    } else {
      const int64_t entries = std::max<int64_t>(lwork - 2, 0);
      zgemm3(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc,
             entries > 0 ? reinterpret_cast<double*>(work) : nullptr, entries);
    }
    return;
  }
  T* const end = work + lwork;
  if (!add) {
    winos<T>(oa, ob, c, ldc, m, k, n, work, end);
    if (alpha == T(-1)) {
      for (int64_t j = 0; j < n; ++j)
        for (int64_t i = 0; i < m; ++i) c[i + j * ldc] = -c[i + j * ldc];
    }
    return;
  }
  // BETA = 1: the product in WORK (leading dimension M), then C := C +- it.
  winos<T>(oa, ob, work, m, m, k, n, work + m * n, end);
  if (alpha == T(1)) {
    block_add(c, ldc, 'N', work, m, 'N', c, ldc, m, n);
  } else {
    block_sub(c, ldc, 'N', work, m, 'N', c, ldc, m, n);
  }
}

template void gemmw<double>(char, char, int64_t, int64_t, int64_t, double, const double*, int64_t,
                            const double*, int64_t, double, double*, int64_t, double*, int64_t);
template void gemmw<cplx>(char, char, int64_t, int64_t, int64_t, cplx, const cplx*, int64_t,
                          const cplx*, int64_t, cplx, cplx*, int64_t, cplx*, int64_t);

namespace {

// Y(iy) := DA*X(ix) for N entries; a negative increment walks its vector from
// the far end, as the BLAS does.
template <class T>
void yax(int64_t n, T da, const T* x, int64_t incx, T* y, int64_t incy) {
  if (n < 1) return;
  if (incx == 0 && incy == 1) {
    const T v = da * x[0];
    std::fill(y, y + n, v);
    return;
  }
  int64_t ix = incx < 0 ? (1 - n) * incx : 0, iy = incy < 0 ? (1 - n) * incy : 0;
  if (da == T(1)) {
    for (int64_t i = 0; i < n; ++i, ix += incx, iy += incy) y[iy] = x[ix];
  } else {
    for (int64_t i = 0; i < n; ++i, ix += incx, iy += incy) y[iy] = da * x[ix];
  }
}

}  // namespace
}  // namespace zyk

extern "C" {

void zyk__rsgemmw_(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                   const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                   const double* b, const int64_t* ldb, const double* beta, double* c,
                   const int64_t* ldc, double* work, const int64_t* lwork, size_t, size_t) {
  zyk::gemmw<double>(*transa, *transb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc, work,
                     *lwork);
}

void zyk__csgemmw_(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                   const int64_t* k, const zyk::cplx* alpha, const zyk::cplx* a,
                   const int64_t* lda, const zyk::cplx* b, const int64_t* ldb,
                   const zyk::cplx* beta, zyk::cplx* c, const int64_t* ldc, zyk::cplx* work,
                   const int64_t* lwork, size_t, size_t) {
  zyk::gemmw<zyk::cplx>(*transa, *transb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc,
                        work, *lwork);
}

void dyax_(const int64_t* n, const double* da, const double* x, const int64_t* incx, double* y,
           const int64_t* incy) {
  zyk::yax<double>(*n, *da, x, *incx, y, *incy);
}

void zyax_(const int64_t* n, const zyk::cplx* za, const zyk::cplx* x, const int64_t* incx,
           zyk::cplx* y, const int64_t* incy) {
  zyk::yax<zyk::cplx>(*n, *za, x, *incx, y, *incy);
}

}  // extern "C"
