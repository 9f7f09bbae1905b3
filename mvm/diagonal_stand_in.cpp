// Stand-in for the diagonal multiply, plain loops over the vectors: the
// solve's diagonal scaling needs it before the matrix-vector products are
// built. Same entries and meaning as mvm/diagonal.hpp.
#include <complex>

#include "mvm/diagonal.hpp"
#include "zykdef.hpp"

namespace {

using cplx = std::complex<double>;

// Y(j, v) := t, Y + t or Y − t with t = D(j)·X(j, v); each entry of Y is
// written right after the entry of X at its position was read.
template <class DT, class T>
void diagonal_multiply(const DT* d, int64_t n, const T* x, int64_t ldx, int64_t nv, T* y,
                       int64_t ldy) {
  if (n <= 0 || nv <= 0) return;
  const int64_t accum = zyk::ipar(zyk::P::IACCUM);
  for (int64_t v = 0; v < nv; ++v) {
    const T* xv = x + v * ldx;
    T* yv = y + v * ldy;
    if (accum == 0)
      for (int64_t j = 0; j < n; ++j) yv[j] = d[j] * xv[j];
    else if (accum > 0)
      for (int64_t j = 0; j < n; ++j) yv[j] += d[j] * xv[j];
    else
      for (int64_t j = 0; j < n; ++j) yv[j] -= d[j] * xv[j];
  }
}

}  // namespace

extern "C" {

void zyk__rscdvm_(const double* d, const int64_t* n, const double* x, const int64_t* ldx,
                  const int64_t* nv, double* y, const int64_t* ldy) {
  diagonal_multiply(d, *n, x, *ldx, *nv, y, *ldy);
}
void zyk__chcdvm_(const double* d, const int64_t* n, const cplx* x, const int64_t* ldx,
                  const int64_t* nv, cplx* y, const int64_t* ldy) {
  diagonal_multiply(d, *n, x, *ldx, *nv, y, *ldy);
}
void zyk__cscdvm_(const cplx* d, const int64_t* n, const cplx* x, const int64_t* ldx,
                  const int64_t* nv, cplx* y, const int64_t* ldy) {
  diagonal_multiply(d, *n, x, *ldx, *nv, y, *ldy);
}

void zyk__rspdvm_(const double* d, const int64_t* n, const double* x, const int64_t* ldx,
                  const int64_t* nv, double* y, const int64_t* ldy) {
  zyk__rscdvm_(d, n, x, ldx, nv, y, ldy);
}
void zyk__chpdvm_(const double* d, const int64_t* n, const cplx* x, const int64_t* ldx,
                  const int64_t* nv, cplx* y, const int64_t* ldy) {
  zyk__chcdvm_(d, n, x, ldx, nv, y, ldy);
}
void zyk__cspdvm_(const cplx* d, const int64_t* n, const cplx* x, const int64_t* ldx,
                  const int64_t* nv, cplx* y, const int64_t* ldy) {
  zyk__cscdvm_(d, n, x, ldx, nv, y, ldy);
}

}  // extern "C"
