// What a solve may find in what it read back from a factor: an entry that
// is not a finite number, and a reciprocal pivot no factorization stores.
// Branch-free, so that a loop that already holds the values tests them
// without leaving its vector form.
#pragma once

#include <cfloat>
#include <cmath>
#include <complex>

namespace zyk::kernels {

// |v| <= DBL_MAX is false for an infinity and for a NaN.
inline bool finite(double v) { return std::fabs(v) <= DBL_MAX; }
inline bool finite(const std::complex<double>& v) {
  return (std::fabs(v.real()) <= DBL_MAX) & (std::fabs(v.imag()) <= DBL_MAX);
}

inline bool nonzero(double v) { return v != 0.0; }
inline bool nonzero(const std::complex<double>& v) { return (v.real() != 0.0) | (v.imag() != 0.0); }

// A reciprocal pivot a factorization may have stored: a finite number, and
// not 0 unless ZERO_KEPT (the bad-pivot policy in force puts 0 in place of
// a rejected pivot, which drops the equation from every solve).
template <class D>
bool usable_reciprocal(const D& r, bool zero_kept) {
  return finite(r) & (zero_kept | nonzero(r));
}

}  // namespace zyk::kernels
