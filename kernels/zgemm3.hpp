// The complex general multiply with a scratch area: C := ALPHA·op(A)·op(B)
// + BETA·C, formed from three real products (the 3M method) when IALGOR has
// the value 2 set and (ALPHA, BETA) is (1, 0), (1, 1) or (-1, 1); by zgemm
// otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/gemm_common.hpp"

namespace zyk {

// IALGOR value that asks the complex multiply with scratch for three real
// products; its scratch need grows with the product's size.
inline constexpr int64_t kIalgorThreeProducts = 2;

// TRANSA, TRANSB: 'N', 'T', 'C' or 'K' (conjugate without transpose), either
// case. SCRATCH holds LSCRATCH real words. Returns 0, or 1 when the scratch is
// too small for the three-product path and IERROR is set (error 15; C is
// then not formed).
int zgemm3(char transa, char transb, int64_t m, int64_t n, int64_t k, cplx alpha, const cplx* a,
           int64_t lda, const cplx* b, int64_t ldb, cplx beta, cplx* c, int64_t ldc,
           double* scratch, int64_t lscratch);

}  // namespace zyk

extern "C" {
// The entry point of zgemm3; the lengths of the two letters are not read.
void zyk__zgemm3_(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                  const int64_t* k, const zyk::cplx* alpha, const zyk::cplx* a,
                  const int64_t* lda, const zyk::cplx* b, const int64_t* ldb,
                  const zyk::cplx* beta, zyk::cplx* c, const int64_t* ldc, double* scratch,
                  const int64_t* lscratch, size_t ltransa = 1, size_t ltransb = 1);
}
