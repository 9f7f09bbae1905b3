// The complex multiply by three real products over the whole of C:
// C := ALPHA*op(A)*op(B) + BETA*C with the operation codes and letters of
// both operands and the triangle selector of the multiply driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/gemm_common.hpp"

namespace zyk {

// The body of zyk__cs3m_ with the operation codes of both operands (0, 1, 2,
// 3, 19, and 8, 9, 10 on the block-update layout for A; 0, 1, 2, 9, 10 for
// B): C := BETA·C + ALPHA·op(A)·op(B) where TRC selects ('F' all of C,
// 'U'/'L' one triangle, 'f'/'l' the same of a C in the block-update layout).
// Returns 1 after error 15 (scratch) or 63 (code, or a block-update form
// with NEQBLK < 1) when IERROR is set.
int cs3m(int64_t ita, int64_t itb, int64_t m, int64_t n, int64_t k, cplx alpha, const cplx* a,
         int64_t lda, const cplx* b, int64_t ldb, cplx beta, cplx* c, int64_t ldc, char trc);

// The conversions of zyk__reim_ by internal code on Z given as words (so
// that Z may start at an imaginary part): 1 X = Re Z, -1 X = -Re Z,
// 2 X = Re Z + Im Z, -2 X = Re Z - Im Z, 3 Z = BETA·Z + ALPHA·(X + i·Y),
// -3 Z = BETA·Z - ALPHA·(X + i·Y), inside the triangle TRI ('U', 'L', or 'F'
// all). Returns 1 after error 63 (a letter outside the table) when IERROR
// is set.
int reim(char letter, int64_t m, int64_t n, int64_t code, double* z, int64_t ldz, double* x,
         int64_t* ldx, double* y, cplx alpha = cplx(1), cplx beta = cplx(1), char tri = 'F');

// C := B - A on strided real vectors, shared among the CPU tasks.
void pvsub(const double* a, int64_t ia, const double* b, int64_t ib, double* c, int64_t ic,
           int64_t n);

}  // namespace zyk

extern "C" {
// Splits or adds back a complex matrix: LETTER the stored form, MODE the
// conversion (internal code MODE + 1 for MODE >= 0, MODE - 1 else); LDX
// receives the leading dimension of X.
void zyk__reim_(const char* letter, const int64_t* m, const int64_t* n, const int64_t* mode,
                zyk::cplx* z, const int64_t* ldz, double* x, int64_t* ldx, double* y,
                size_t lletter = 1);
// One task's piece of zyk__reim_: X and Y with leading dimension ROWS.
void zyk__reims_(const int64_t* rows, const int64_t* cols, const int64_t* code, zyk::cplx* z,
                 const int64_t* ldz, double* x, double* y);
// C := B - A, strided, in parallel.
void zyk__pvsub_(const double* a, const int64_t* ia, const double* b, const int64_t* ib,
                 double* c, const int64_t* ic, const int64_t* n);

void zyk__cs3m_(const int64_t* itransa, const char* transa, const int64_t* itransb,
                const char* transb, const int64_t* m, const int64_t* n, const int64_t* k,
                const zyk::cplx* alpha, const zyk::cplx* a, const int64_t* lda, const zyk::cplx* b,
                const int64_t* ldb, const zyk::cplx* beta, zyk::cplx* c, const int64_t* ldc,
                const char* trc, size_t ltransa = 1, size_t ltransb = 1, size_t ltrc = 1);
}
