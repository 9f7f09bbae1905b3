// The register-blocked kernels' body for AVX-512 (4-double vectors in 32 registers).
// This file is compiled for that instruction set only; the kernels call it
// when the run-time choice of vector code allows.
#include "kernels/regtile_body.hpp"
#include "kernels/regtile_simd.hpp"

namespace zyk::simd {

void dgemm4_avx512(int64_t kk, const Chunks& ch, int64_t code, const double* a, int64_t iar,
                   int64_t iac, const double* b, int64_t ibr, int64_t ibc, double* c, int64_t icr,
                   int64_t icc) {
  block<false>(kk, ch, code, a, iar, iac, b, ibr, ibc, c, icr, icc);
}

void zgemm2_avx512(int64_t kk, const Chunks& ch, int64_t code, const cplx* a, int64_t iar,
                   int64_t iac, const cplx* b, int64_t ibr, int64_t ibc, cplx* c, int64_t icr,
                   int64_t icc) {
  block<true>(kk, ch, code, reinterpret_cast<const double*>(a), iar, iac,
                    reinterpret_cast<const double*>(b), ibr, ibc, reinterpret_cast<double*>(c), icr,
                    icc);
}

void dgemm4_panels_avx512(int64_t kk, int64_t code, int64_t nb, const double* a, const double* b,
                      int64_t bstep, double* c, int64_t icc, int64_t cstep) {
  panels<false, 4>(kk, code, nb, a, b, bstep, c, icc, cstep);
}

void zgemm2_panels_avx512(int64_t kk, int64_t code, int64_t nb, const cplx* a, const cplx* b,
                      int64_t bstep, cplx* c, int64_t icc, int64_t cstep) {
  panels<true, 4>(kk, code, nb, reinterpret_cast<const double*>(a),
               reinterpret_cast<const double*>(b), bstep, reinterpret_cast<double*>(c), icc,
               cstep);
}

}  // namespace zyk::simd
