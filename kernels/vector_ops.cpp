// Strided vector operations in the argument style of an array processor
// (vector, stride, ..., count). Element i (from 0 here) of a vector V with
// stride INC is V[i * INC] for either sign of INC: the walk starts at the
// first element given and runs from the first element to the last, in order.
#include <cmath>
#include <complex>

#include "kernels/vector.hpp"

namespace {

using zcomplex = std::complex<double>;

// Complex vectors arrive as pairs of doubles; std::complex<double> has the
// same layout and may alias them.
const zcomplex* as_complex(const double* p) { return reinterpret_cast<const zcomplex*>(p); }
zcomplex* as_complex(double* p) { return reinterpret_cast<zcomplex*>(p); }

// C(i) = A(i) + B(i) (SIGN = +1) or B(i) - A(i) (SIGN = -1).
template <int SIGN, class T>
void combine(const T* a, int64_t ia, const T* b, int64_t ib, T* c, int64_t ic, int64_t n) {
  auto f = [](const T& x, const T& y) { return SIGN > 0 ? x + y : y - x; };
  if (ia == 1 && ib == 1 && ic == 1) {
    for (int64_t i = 0; i < n; ++i) c[i] = f(a[i], b[i]);
    return;
  }
  for (int64_t i = 0; i < n; ++i) c[i * ic] = f(a[i * ia], b[i * ib]);
}

}  // namespace

extern "C" {

void zyk__vadd_(const double* a, const int64_t* ia, const double* b, const int64_t* ib,
                double* c, const int64_t* ic, const int64_t* n) {
  combine<+1>(a, *ia, b, *ib, c, *ic, *n);
}

void zyk__cvadd_(const double* a, const int64_t* ia, const double* b, const int64_t* ib,
                 double* c, const int64_t* ic, const int64_t* n) {
  combine<+1>(as_complex(a), *ia, as_complex(b), *ib, as_complex(c), *ic, *n);
}

void vsub_(const double* a, const int64_t* ia, const double* b, const int64_t* ib, double* c,
           const int64_t* ic, const int64_t* n) {
  combine<-1>(a, *ia, b, *ib, c, *ic, *n);
}

// An element replaces the maximum unless the maximum is >= its magnitude, so
// the first of equal magnitudes wins and a NaN, which compares with nothing,
// takes the place of the maximum.
void maxmgv_(const double* a, const int64_t* ia, double* c, int64_t* nc, const int64_t* n) {
  const int64_t inc = *ia, count = *n;
  double big = 0.0;
  int64_t at = 1;
  for (int64_t i = 0; i < count; ++i) {
    const double m = std::fabs(a[i * inc]);
    if (!(big >= m)) {
      big = m;
      at = i + 1;
    }
  }
  *c = big;
  *nc = at;
}

}  // extern "C"

// ZY(i) += ZA * conj(ZX(i)): with ZA = (a, b), ZX(i) = (x, y) the real part
// grows by a*x + b*y and the imaginary part by b*x - a*y. ZA = 0 returns
// before ZY is read, so NaNs in ZX cannot reach it. zaxpyc_
// (kernels/blas_homonyms.cpp) is its entry point.
void zyk::conj_axpy(int64_t n, const double* za, const double* zx, int64_t incx, double* zy,
                    int64_t incy) {
  const int64_t ix = 2 * incx, iy = 2 * incy;
  const double ar = za[0], ai = za[1];
  if (n < 1 || (ar == 0.0 && ai == 0.0)) return;
  for (int64_t i = 0; i < n; ++i) {
    const double x = zx[i * ix], y = zx[i * ix + 1];
    zy[i * iy] += ar * x + ai * y;
    zy[i * iy + 1] += ai * x - ar * y;
  }
}
