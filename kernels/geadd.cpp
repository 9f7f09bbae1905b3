// Matrix add and subtract: one body over the scalar and the operation.
#include "kernels/geadd.hpp"

#include <functional>
#include <type_traits>
#include <utility>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

// Entries of C per unrolled step: one 64-byte line of 8 reals or 4 complex.
template <class T>
inline constexpr int64_t kStep = 64 / sizeof(T);

// Column j of C from the columns (or rows, when transposed) of A and B: every
// case has its own loop, so that nothing is tested per entry. A transposed
// operand steps by its leading dimension.
template <class T, class Op, bool TA, bool TB>
void fill(const T* a, int64_t lda, const T* b, int64_t ldb, T* c, int64_t ldc, int64_t m, int64_t n,
          Op op) {
  const int64_t sa = TA ? lda : 1, sb = TB ? ldb : 1;
  for (int64_t j = 0; j < n; ++j) {
    const T* aj = a + (TA ? j : j * lda);
    const T* bj = b + (TB ? j : j * ldb);
    T* cj = c + j * ldc;
    int64_t i = 0;
    for (; i + kStep<T> <= m; i += kStep<T>)
      for (int64_t u = 0; u < kStep<T>; ++u) cj[i + u] = op(aj[(i + u) * sa], bj[(i + u) * sb]);
    for (; i < m; ++i) cj[i] = op(aj[i * sa], bj[i * sb]);
  }
}

bool identity(char letter) { return letter == 'N' || letter == 'n'; }
bool transpose(char letter) { return letter == 'T' || letter == 't'; }

}  // namespace

// ADD: the add forms, which refuse letters other than N/n/T/t.
template <class T, bool ADD>
void matrix_sum(const T* a, int64_t lda, char la, const T* b, int64_t ldb, char lb, T* c,
                int64_t ldc, int64_t m, int64_t n) {
  constexpr bool kReal = std::is_same_v<T, double>;
  constexpr int routine =
      ADD ? (kReal ? rid::dgeadd : rid::zgeadd) : (kReal ? rid::dgesub : rid::zgesub);
  InternalCall call(routine);
  if (ADD) {
    for (const auto& [name, letter] : {std::pair{"TRANSA", la}, std::pair{"TRANSB", lb}}) {
      if (identity(letter) || transpose(letter)) continue;
      unit_printf(ipar(P::LUERR), " %s: Illegal value of %s=%c\n", routine_name(routine), name,
                  letter);
      raise_error(err::BLAS, {routine, static_cast<unsigned char>(letter)});
      return;
    }
  }
  if (m >= 1 && n >= 1) {
    using Op = std::conditional_t<ADD, std::plus<T>, std::minus<T>>;
    const bool ta = !identity(la), tb = !identity(lb);
    if (!ta && !tb) fill<T, Op, false, false>(a, lda, b, ldb, c, ldc, m, n, Op());
    if (!ta && tb) fill<T, Op, false, true>(a, lda, b, ldb, c, ldc, m, n, Op());
    if (ta && !tb) fill<T, Op, true, false>(a, lda, b, ldb, c, ldc, m, n, Op());
    if (ta && tb) fill<T, Op, true, true>(a, lda, b, ldb, c, ldc, m, n, Op());
  }
  if (ipar(P::LOGTIM) >= 3) {
    // Reals: one operation per entry; complex: two.
    const double ops = double(m) * double(n) * double(sizeof(T) / sizeof(double));
    const int64_t id = routine;
    zyk__prt37_(&ops, &id);
  }
}

#define ZYK_MATRIX_SUM(T, ADD)                                                                    \
  template void matrix_sum<T, ADD>(const T*, int64_t, char, const T*, int64_t, char, T*, int64_t, \
                                   int64_t, int64_t);
ZYK_MATRIX_SUM(double, true)
ZYK_MATRIX_SUM(double, false)
ZYK_MATRIX_SUM(cplx, true)
ZYK_MATRIX_SUM(cplx, false)
#undef ZYK_MATRIX_SUM

}  // namespace zyk

using zyk::cplx;

// dgeadd_ and zgeadd_ are in kernels/blas_homonyms.cpp.
extern "C" {

void dgesub_(const double* a, const int64_t* lda, const char* transa, const double* b,
             const int64_t* ldb, const char* transb, double* c, const int64_t* ldc,
             const int64_t* m, const int64_t* n, size_t, size_t) {
  zyk::matrix_sum<double, false>(a, *lda, *transa, b, *ldb, *transb, c, *ldc, *m, *n);
}
void zgesub_(const cplx* a, const int64_t* lda, const char* transa, const cplx* b,
             const int64_t* ldb, const char* transb, cplx* c, const int64_t* ldc, const int64_t* m,
             const int64_t* n, size_t, size_t) {
  zyk::matrix_sum<cplx, false>(a, *lda, *transa, b, *ldb, *transb, c, *ldc, *m, *n);
}

}  // extern "C"
