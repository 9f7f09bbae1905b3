// Slab storage as the slab kernels address it: the L part by rows, entry
// (r, c) at AL[LPTR(r) + IJSTEP*c], and the U part by columns, entry (r, c) at
// AU[UPTR(c) + IJSTEP*r] (1-based rows and columns, offsets in entries). Both
// parts may be the same memory-pool base. Inside a block of NEQBIO rows
// (columns) neighbouring rows of L and columns of U lie ISTR entries apart:
// NEQBIO when IJSTEP = 1, else 1. The dense products take the leading
// dimension LDX: NEQBLK when IJSTEP = NEQBLK, else NEQBIO.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>

#include "zykdef.hpp"

namespace zyk::slab {

using cplx = std::complex<double>;

template <class T>
struct Slab {
  T* al;
  T* au;
  const int64_t* lptr;
  const int64_t* uptr;
  int64_t step = ipar(P::IJSTEP);
  int64_t neqblk = ipar(P::NEQBLK);
  int64_t neqbio = ipar(P::NEQBIO);

  T* l(int64_t r, int64_t c) const { return al + (lptr[r - 1] + step * c); }
  T* u(int64_t r, int64_t c) const { return au + (uptr[c - 1] + step * r); }
  int64_t istr() const { return step == 1 ? neqbio : 1; }
  int64_t ldx() const { return neqblk == step ? neqblk : neqbio; }
};

// The magnitude that chooses a pivot: |x| real, |re| + |im| complex.
inline double pivot_magnitude(double v) { return std::fabs(v); }
inline double pivot_magnitude(cplx v) { return std::fabs(v.real()) + std::fabs(v.imag()); }

// Routine ids and names of the two forms.
template <class T>
struct Names;
template <>
struct Names<double> {
  static constexpr const char* panel = " ZYK__RNSBFS:";
};
template <>
struct Names<cplx> {
  static constexpr const char* panel = " ZYK__CNSBFS:";
};

}  // namespace zyk::slab
