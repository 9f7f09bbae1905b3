// The vector bodies of the register-blocked kernels, one per instruction set
// (regtile_avx2.cpp, regtile_avx512.cpp): the same arguments and result as
// small_gemm<T, W> of regtile.hpp, with the sums of S split over independent
// vector accumulators (equal to the plain loop up to rounding).
#pragma once

#include <cstdint>

#include "kernels/gemm_common.hpp"

namespace zyk {

// Inner indices in chunks of KC (the last may be shorter): chunk c of A and of
// B starts ASTEP and BSTEP elements after chunk c - 1. KC < 1: one chunk.
struct Chunks {
  int64_t kc, astep, bstep;
};

}  // namespace zyk

namespace zyk::simd {

// The vector bodies of one instruction set, with the arguments and results of
// small_gemm_chunked (dgemm4, zgemm2) and small_gemm_panels (the panel
// forms) of regtile.hpp.
struct Bodies {
  void (*dgemm4)(int64_t kk, const Chunks& ch, int64_t code, const double* a, int64_t iar,
                 int64_t iac, const double* b, int64_t ibr, int64_t ibc, double* c, int64_t icr,
                 int64_t icc);
  void (*zgemm2)(int64_t kk, const Chunks& ch, int64_t code, const cplx* a, int64_t iar,
                 int64_t iac, const cplx* b, int64_t ibr, int64_t ibc, cplx* c, int64_t icr,
                 int64_t icc);
  void (*dgemm4_panels)(int64_t kk, int64_t code, int64_t nb, const double* a, const double* b,
                        int64_t bstep, double* c, int64_t icc, int64_t cstep);
  void (*zgemm2_panels)(int64_t kk, int64_t code, int64_t nb, const cplx* a, const cplx* b,
                        int64_t bstep, cplx* c, int64_t icc, int64_t cstep);
};

// One table per instruction set (regtile_avx2.cpp, regtile_avx512.cpp).
extern const Bodies avx2, avx512;

}  // namespace zyk::simd
