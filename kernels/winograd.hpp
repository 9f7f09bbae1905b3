// The Winograd-Strassen multiply: the same C := ALPHA·op(A)·op(B) + BETA·C
// as the BLAS general multiply, in a work array the caller supplies (LWORK
// real words for the real form, LWORK complex entries for the complex form).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/gemm_common.hpp"

extern "C" {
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
