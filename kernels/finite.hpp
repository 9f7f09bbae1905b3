// What a solve may find in what it read back from a factor: an entry that
// is not a finite number, and a pivot of 0 (a reciprocal 0 no factorization
// stores unless its bad-pivot policy put it there).
// The sweeps run in vector lanes (kernels/finite_body.hpp) and keep no
// branch in their loop, so that they cost about an instruction per word
// where the values are in the cache already.
#pragma once

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>

namespace zyk::kernels {

// |v| <= DBL_MAX is false for an infinity and for a NaN.
inline bool finite(double v) { return std::fabs(v) <= DBL_MAX; }
inline bool finite(const std::complex<double>& v) {
  return (std::fabs(v.real()) <= DBL_MAX) & (std::fabs(v.imag()) <= DBL_MAX);
}

inline bool nonzero(double v) { return v != 0.0; }
inline bool nonzero(const std::complex<double>& v) { return (v.real() != 0.0) | (v.imag() != 0.0); }

// Whether the N words at X are all finite numbers.
bool all_finite(const double* x, int64_t n);

// The first of the N reciprocal pivots at D that is 0, from 1; 0 when
// none is. A pivot that is not a finite number is left to the solution it
// makes (an entry that is not a finite number either).
int64_t first_zero(const double* d, int64_t n);
inline int64_t first_zero(const std::complex<double>* d, int64_t n) {
  bool zero = false;
  for (int64_t i = 0; i < n; ++i) zero |= !nonzero(d[i]);
  if (!zero) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (!nonzero(d[i])) return i + 1;
  return 0;
}

}  // namespace zyk::kernels
