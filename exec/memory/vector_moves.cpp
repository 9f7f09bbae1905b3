// Word moves, strided copies and the strided clear used by the parameter,
// I/O and matrix-file layers and every layer above them. Element i (from 0)
// of a vector V with stride INC is V[i * INC] for either sign of INC.
#include <complex>
#include <cstring>

#include "zykdefc.h"

namespace {

template <class T>
void copy(const T* a, int64_t ia, T* c, int64_t ic, int64_t n) {
  if (ia == 1 && ic == 1) {
    for (int64_t i = 0; i < n; ++i) c[i] = a[i];
    return;
  }
  for (int64_t i = 0; i < n; ++i) c[i * ic] = a[i * ia];
}

}  // namespace

extern "C" {

void zyk__imove_(const int64_t* src, int64_t* dst, const int64_t* n) {
  if (*n > 0) std::memcpy(dst, src, size_t(*n) * sizeof(int64_t));
}

void zyk__rmove_(const double* src, double* dst, const int64_t* n) {
  if (*n > 0) std::memcpy(dst, src, size_t(*n) * sizeof(double));
}

// C(1 + (i-1)*IC) = 0 for i = 1..N; the walk starts at the first element given
// whatever the sign of IC.
void vclr_(double* c, const int64_t* ic, const int64_t* n) {
  const int64_t inc = *ic, count = *n;
  if (inc == 1) {
    if (count > 0) std::memset(c, 0, size_t(count) * sizeof(double));
    return;
  }
  for (int64_t i = 0; i < count; ++i) c[i * inc] = 0.0;
}

void vmov_(const double* a, const int64_t* ia, double* c, const int64_t* ic, const int64_t* n) {
  copy(a, *ia, c, *ic, *n);
}

// Complex vectors arrive as pairs of doubles; std::complex<double> has the
// same layout and may alias them.
void cvmov_(const double* a, const int64_t* ia, double* c, const int64_t* ic, const int64_t* n) {
  using zcomplex = std::complex<double>;
  copy(reinterpret_cast<const zcomplex*>(a), *ia, reinterpret_cast<zcomplex*>(c), *ic, *n);
}

}  // extern "C"
