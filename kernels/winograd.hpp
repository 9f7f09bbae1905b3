// The Winograd-Strassen multiply: the same C := ALPHA·op(A)·op(B) + BETA·C
// as the BLAS general multiply, in a work array the caller supplies (LWORK
// real words for the real form, LWORK complex entries for the complex form).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/gemm_common.hpp"

namespace zyk {

// The work R that a multiply with all of M, N, K at least MINDIM must be
// given (entries of the scalar type), BETA_ONE when BETA is 1.
int64_t winograd_work(int64_t m, int64_t n, int64_t k, bool beta_one);

// The body of both forms: ALPHA 1 or -1, BETA 0 or 1 (error 34 otherwise,
// error 15 for a short WORK; both end the run).
template <class T>
void gemmw(char transa, char transb, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
           int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc, T* work,
           int64_t lwork);

}  // namespace zyk

extern "C" {
// Y(1 + (i-1)*INCY) := DA*X(1 + (i-1)*INCX), i = 1..N (a negative increment
// starts at the far end of its vector); copies when DA is 1.
void dyax_(const int64_t* n, const double* da, const double* x, const int64_t* incx, double* y,
           const int64_t* incy);
void zyax_(const int64_t* n, const zyk::cplx* za, const zyk::cplx* x, const int64_t* incx,
           zyk::cplx* y, const int64_t* incy);

void zyk__rsgemmw_(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                   const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                   const double* b, const int64_t* ldb, const double* beta, double* c,
                   const int64_t* ldc, double* work, const int64_t* lwork, size_t ltransa = 1,
                   size_t ltransb = 1);
void zyk__csgemmw_(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                   const int64_t* k, const zyk::cplx* alpha, const zyk::cplx* a,
                   const int64_t* lda, const zyk::cplx* b, const int64_t* ldb,
                   const zyk::cplx* beta, zyk::cplx* c, const int64_t* ldc, zyk::cplx* work,
                   const int64_t* lwork, size_t ltransa = 1, size_t ltransb = 1);
}
