// The complex multiply by three real products over the whole of C:
// C := ALPHA*op(A)*op(B) + BETA*C with the operation codes and letters of
// both operands and the triangle selector of the multiply driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/gemm_common.hpp"

extern "C" {
void zyk__cs3m_(const int64_t* itransa, const char* transa, const int64_t* itransb,
                const char* transb, const int64_t* m, const int64_t* n, const int64_t* k,
                const zyk::cplx* alpha, const zyk::cplx* a, const int64_t* lda, const zyk::cplx* b,
                const int64_t* ldb, const zyk::cplx* beta, zyk::cplx* c, const int64_t* ldc,
                const char* trc, size_t ltransa = 1, size_t ltransb = 1, size_t ltrc = 1);
}
