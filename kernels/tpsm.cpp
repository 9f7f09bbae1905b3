// The panel solve at profile offsets: one triangular block of a strip of a
// factor, whose KOFF neighbouring unknowns are already solved.
#include <cstring>
#include <type_traits>

#include "exec/errors/error.hpp"
#include "exec/text/text.hpp"
#include "kernels/blas.hpp"
#include "kernels/triangular.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

double conj_if(double x, bool) { return x; }
cplx conj_if(cplx x, bool c) { return c ? std::conj(x) : x; }

// A refused argument: the message, the value's name when there is one,
// error 63 and the fatal-error exit.
[[noreturn]] void refuse(const char* message, const char* label,
                         void (*name)(const int64_t*, char*, int64_t*), int64_t value,
                         const char* gap) {
  unit_printf(6, "%s\n", message);
  if (name != nullptr) {
    char text[40] = {};
    int64_t len = 0;
    name(&value, text, &len);
    unit_printf(6, "%s%s%.*s\n", label, gap, static_cast<int>(len), text);
  }
  ipar(P::NERROR) = err::BLAS;
  zyk__eexit_();
}

bool is_one(double alpha) { return alpha == 1.0; }
bool is_one(cplx alpha) { return alpha.real() == 1.0 && alpha.imag() == 0.0; }

template <class T>
void check_panel(int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, T alpha) {
  constexpr int64_t top_code = std::is_same_v<T, cplx> ? 2 : 1;
  if (static_cast<uint64_t>(iside) > 1)
    refuse(" ZYK__XXTPSM: Bad value of ISIDE", "ISIDE=", zyk__pside_, iside, " ");
  if (static_cast<uint64_t>(iuplo) > 1)
    refuse(" ZYK__XXTPSM: Bad value of IUPLO", "IUPLO=", zyk__puplo_, iuplo, " ");
  if ((ita & 7) > top_code)
    refuse(" ZYK__XXTPSM: Bad value of ITRANSA", "ITRANSA=", zyk__ptrans_, ita, " ");
  if (static_cast<uint64_t>(idiag) > 2)
    refuse(" ZYK__XXTPSM: Bad value of IDIAG", "IDIAG", zyk__pdiag_, idiag, "");
  if (!is_one(alpha)) refuse(" ZYK__XXTPSM: Bad value of ALPHA in call.", "", nullptr, 0, "");
}

// The triangle with the diagonal held as reciprocals: own loops, every
// diagonal entry multiplied. a(i, k) and d(i) conjugated under op(A) = A^H.
template <class T>
void reciprocal_solve(bool left, bool upper, bool trans, bool conj, int64_t m, int64_t n,
                      const T* a, int64_t lda, T* b, int64_t ldb) {
  const auto A = [&](int64_t i, int64_t k) { return conj_if(a[i + k * lda], conj); };
  const auto B = [&](int64_t i, int64_t j) -> T& { return b[i + j * ldb]; };
  if (left) {
    for (int64_t j = 0; j < n; ++j) {
      if (!trans && !upper) {  // L x = b, forward
        for (int64_t i = 0; i < m; ++i) {
          B(i, j) *= A(i, i);
          for (int64_t r = i + 1; r < m; ++r) B(r, j) -= B(i, j) * A(r, i);
        }
      } else if (!trans) {  // U x = b, backward
        for (int64_t i = m - 1; i >= 0; --i) {
          B(i, j) *= A(i, i);
          for (int64_t r = 0; r < i; ++r) B(r, j) -= B(i, j) * A(r, i);
        }
      } else if (upper) {  // U^T x = b, forward
        for (int64_t i = 0; i < m; ++i) {
          T s = B(i, j);
          for (int64_t k = 0; k < i; ++k) s -= A(k, i) * B(k, j);
          B(i, j) = s * A(i, i);
        }
      } else {  // L^T x = b, backward
        for (int64_t i = m - 1; i >= 0; --i) {
          T s = B(i, j);
          for (int64_t k = i + 1; k < m; ++k) s -= A(k, i) * B(k, j);
          B(i, j) = s * A(i, i);
        }
      }
    }
    return;
  }
  const auto column_update = [&](int64_t target, int64_t from, T coef) {
    for (int64_t i = 0; i < m; ++i) B(i, target) -= coef * B(i, from);
  };
  const auto column_scale = [&](int64_t j) {
    const T d = A(j, j);
    for (int64_t i = 0; i < m; ++i) B(i, j) *= d;
  };
  if (!trans && upper) {  // X U = B
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t k = 0; k < j; ++k) column_update(j, k, A(k, j));
      column_scale(j);
    }
  } else if (!trans) {  // X L = B
    for (int64_t j = n - 1; j >= 0; --j) {
      for (int64_t k = j + 1; k < n; ++k) column_update(j, k, A(k, j));
      column_scale(j);
    }
  } else if (upper) {  // X U^T = B
    for (int64_t j = n - 1; j >= 0; --j) {
      column_scale(j);
      for (int64_t k = 0; k < j; ++k) column_update(k, j, A(k, j));
    }
  } else {  // X L^T = B
    for (int64_t j = 0; j < n; ++j) {
      column_scale(j);
      for (int64_t k = j + 1; k < n; ++k) column_update(k, j, A(k, j));
    }
  }
}

}  // namespace

template <class T>
void panel_solve(int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, int64_t m, int64_t n,
                 int64_t koff, const T* a, int64_t lda, T* b, int64_t ldb, int64_t itask) {
  const int64_t code = ita & 7;
  const char lt = op_letter(ita);
  const bool left = iside == 0, upper = iuplo == 1, trans = code != opcode::N;
  if (koff >= 1) {
    // B -= op(R)*K (left) or K*op(R) (right): R the rectangle of A next to
    // the triangle, K the solved part of B; forward substitution finds both
    // before the block, backward after it.
    const bool forward = left ? (trans == upper) : (trans != upper);
    const int64_t t = left ? m : n;
    const int64_t at = forward ? -koff : t;  // first row or column of R and K
    const Scratch scratch = task_scratch(itask - 1);
    if (left) {
      const T* r = trans ? a + at : a + at * lda;
      task_gemm(lt, 'N', m, n, koff, T(-1), r, lda, b + at, ldb, T(1), b, ldb, scratch);
    } else {
      const T* r = trans ? a + at * lda : a + at;
      task_gemm('N', lt, m, n, koff, T(-1), b + at * ldb, ldb, r, lda, T(1), b, ldb, scratch);
    }
  }
  if (idiag != 2) {
    const char side = left ? 'L' : 'R', uplo = upper ? 'U' : 'L', diag = idiag == 1 ? 'U' : 'N';
    blas::trsm(side, uplo, lt, diag, m, n, T(1), a, lda, b, ldb);
    return;
  }
  reciprocal_solve(left, upper, trans, code == opcode::C && std::is_same_v<T, cplx>, m, n, a, lda,
                   b, ldb);
}

template void panel_solve<double>(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                                  const double*, int64_t, double*, int64_t, int64_t);
template void panel_solve<cplx>(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                                const cplx*, int64_t, cplx*, int64_t, int64_t);

namespace {

template <class T>
void tpsm(const int64_t* iside, const int64_t* iuplo, const int64_t* ita, const int64_t* idiag,
          const int64_t* m, const int64_t* n, const int64_t* koff, const T* alpha, const T* a,
          const int64_t* lda, T* b, const int64_t* ldb, const int64_t* itask) {
  check_panel<T>(*iside, *iuplo, *ita, *idiag, *alpha);
  panel_solve<T>(*iside, *iuplo, *ita, *idiag, *m, *n, *koff, a, *lda, b, *ldb, *itask);
}

}  // namespace
}  // namespace zyk

extern "C" {

void zyk__rstpsm_(const int64_t* iside, const int64_t* iuplo, const int64_t* itransa,
                  const int64_t* idiag, const int64_t* m, const int64_t* n, const int64_t* koff,
                  const double* alpha, const double* a, const int64_t* lda, double* b,
                  const int64_t* ldb, const int64_t* itask) {
  zyk::tpsm<double>(iside, iuplo, itransa, idiag, m, n, koff, alpha, a, lda, b, ldb, itask);
}

void zyk__cstpsm_(const int64_t* iside, const int64_t* iuplo, const int64_t* itransa,
                  const int64_t* idiag, const int64_t* m, const int64_t* n, const int64_t* koff,
                  const zyk::cplx* alpha, const zyk::cplx* a, const int64_t* lda, zyk::cplx* b,
                  const int64_t* ldb, const int64_t* itask) {
  zyk::tpsm<zyk::cplx>(iside, iuplo, itransa, idiag, m, n, koff, alpha, a, lda, b, ldb, itask);
}

}  // extern "C"
