// Trace lines of the product drivers: each multiply is described by one
// formula line with the sizes or index ranges of its operands, and the
// progress table that may follow it has a two-record header.
//
//    Y{1000,5} = D{1000,5} - A[1000,1000] * B{1000,5} REAL SYMMETRIC
//    F[5,3] = X{1000,5]T * Y{1000,3] REAL NONSYMMETRIC
//    C{1:100,1:5} = A{50,100}T * B{1:50,5} COMPLEX
//    C[1:100,101:200] = A{50,100}T * B{50,100} REAL HERMITIAN
//
// Braces mark vector files or blocks of vectors, square brackets matrices
// and dense arrays, a trailing T a transposed operand. When IACCUM is not 0
// the product is added to (IACCUM > 0) or subtracted from (IACCUM < 0) an
// existing operand, which the line shows right after " = ". Numbers are
// written with exactly their decimal digits, so the line is as long as its
// numbers make it. The type word is " REAL" for data type 1 and " COMPLEX"
// otherwise; symmetry 1, 2 and 3 add " SYMMETRIC", " NONSYMMETRIC" and
// " HERMITIAN", any other value nothing.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Y{N,NV} = A[N,N] * B{N,NV}: a matrix-vectors multiply.
int64_t zyk__prt72_(const int64_t* n, const int64_t* nv, const int64_t* idtype, const int64_t* isym);
// F[NVX,NVY] = X{N,NVX]T * Y{N,NVY]: a vectors-vectors multiply into a dense array.
int64_t zyk__prt75_(const int64_t* n, const int64_t* nvx, const int64_t* nvy, const int64_t* idtype,
                    const int64_t* isym);
// C{I1:I2,J1:J2} = op(A) * B{K1:K2,N}: one column step of a vector-file
// product; A is shown as {M,K} when TRANS is "N", else as {K,M}T.
// TRANS_LEN is the passed length of TRANS.
int64_t zyk__prt69_(const char* trans, const int64_t* i1, const int64_t* i2, const int64_t* j1,
                    const int64_t* j2, const int64_t* k1, const int64_t* k2, const int64_t* idtype,
                    size_t trans_len);
// C[I1:I2,J1:J2] = A{K,M}T * B{K,N}: one block of a block-format product.
int64_t zyk__prt71_(const int64_t* i1, const int64_t* i2, const int64_t* j1, const int64_t* j2,
                    const int64_t* k, const int64_t* idtype, const int64_t* isym);
// Progress-table headers after a trace line: over columns, over vectors.
int64_t zyk__prt70_();
int64_t zyk__prt73_();
}
