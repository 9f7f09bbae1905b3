// The inner products of the column kernels (the column factor and the column
// update, which must form the same entry the same way whether a segment is
// factored whole or after its earlier segments were applied to it): BLAS dot
// calls, except real ones shorter than kShortInner on contiguous columns,
// summed here in four running sums. The rows of a block below its own first
// row (the blocked factors take the rows above it off first) and the ragged
// rows of the blocked updates make hundreds of short ones per block, and a
// BLAS call costs several times their arithmetic.
#pragma once

#include <complex>
#include <cstdint>
#include <type_traits>

#include "kernels/blas.hpp"

namespace zyk::column_kernel {

inline constexpr int64_t kShortInner = 64;

inline double short_inner(int64_t n, const double* x, const double* y) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int64_t k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += x[k] * y[k];
    s1 += x[k + 1] * y[k + 1];
    s2 += x[k + 2] * y[k + 2];
    s3 += x[k + 3] * y[k + 3];
  }
  for (; k < n; ++k) s0 += x[k] * y[k];
  return (s0 + s1) + (s2 + s3);
}

// x^T y of N entries, X with increment INCX and Y with INCY (HERM: x^H y).
template <bool Herm, class T>
T inner(int64_t n, const T* x, int64_t incx, const T* y, int64_t incy) {
  if constexpr (std::is_same_v<T, double>) {
    if (incx == 1 && incy == 1 && n < kShortInner) return short_inner(n, x, y);
    return blas::dot(n, x, incx, y, incy);
  } else if constexpr (Herm) {
    return blas::dotc(n, x, incx, y, incy);
  } else {
    return blas::dot(n, x, incx, y, incy);
  }
}

}  // namespace zyk::column_kernel
