// The named entry points of the register-blocked kernels.
#include "kernels/regtile.hpp"

using zyk::cplx;

extern "C" {

// Swapping a stride pair transposes that operand: IAR = 1 with IAC = LDA reads A as stored by
// columns, IAR = LDA with IAC = 1 reads its transpose.
void zyk__dgemm4_(const int64_t* kk, const int64_t* code, const double* a, const int64_t* iar,
                  const int64_t* iac, const double* b, const int64_t* ibr, const int64_t* ibc,
                  double* c, const int64_t* icr, const int64_t* icc) {
  zyk::small_gemm<double, 4>(*kk, *code, a, *iar, *iac, b, *ibr, *ibc, c, *icr, *icc);
}

void zyk__dgemm4i_(const int64_t* kk, const int64_t* code, const double* a, const double* b,
                   double* c) {
  // B is packed by rows but C by columns: B(2, 1) is b[4], while C(2, 1) is c[1].
  zyk::small_gemm_packed<double, 4>(*kk, *code, a, b, c);
}

void zyk__zgemm2_(const int64_t* kk, const int64_t* code, const cplx* a, const int64_t* iar,
                  const int64_t* iac, const cplx* b, const int64_t* ibr, const int64_t* ibc,
                  cplx* c, const int64_t* icr, const int64_t* icc) {
  // Strides count complex elements, not doubles; S is formed without conjugation.
  zyk::small_gemm<cplx, 2>(*kk, *code, a, *iar, *iac, b, *ibr, *ibc, c, *icr, *icc);
}

void zyk__zgemm2i_(const int64_t* kk, const int64_t* code, const cplx* a, const cplx* b,
                   cplx* c) {
  // With W = 2, C(1, 2) is c[2] but B(1, 2) is b[1].
  zyk::small_gemm_packed<cplx, 2>(*kk, *code, a, b, c);
}

}  // extern "C"
