// The arguments that the block and slab solve passes and the forward
// reduction while factoring share, gathered once by
// their entry points.
#pragma once

#include <complex>
#include <cstdint>

#include "kernels/triangular.hpp"

namespace zyk::solve {

struct PassLists {
  const int64_t* lua;
  const int64_t *firstrow, *lasteq, *firstblk, *recoff;
  const int64_t* ipiv;  // the slab passes only
  int64_t* blkptr;
  int64_t nblkf, ibatch;
};

// Rows k and IPIV(k) of the NV vectors exchanged for k = K1..K2, in
// increasing order (INC 1) or decreasing (INC −1).
inline void interchange(double* x, int64_t ldx, int64_t nv, const int64_t* ipiv, int64_t k1,
                        int64_t k2, int64_t inc) {
  zyk__rnspiv_(x, &ldx, &nv, ipiv, &k1, &k2, &inc);
}
inline void interchange(std::complex<double>* x, int64_t ldx, int64_t nv, const int64_t* ipiv,
                        int64_t k1, int64_t k2, int64_t inc) {
  zyk__cnspiv_(x, &ldx, &nv, ipiv, &k1, &k2, &inc);
}

// Operation counts per multiply-update and triangular solve: real 2 per
// multiply-add, complex 8.
template <class T>
inline constexpr double kOpsPerMultiply = sizeof(T) == 8 ? 2.0 : 8.0;
template <class T>
inline constexpr double kOpsPerSolve = sizeof(T) == 8 ? 1.0 : 4.0;

}  // namespace zyk::solve
