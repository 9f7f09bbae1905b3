// The extraction of the trailing block of a matrix file into a dense array:
// the last N equations, assembled or (partly) factored, copied as stored.
// After a factorization with NEQSUB = NEQ − N + 1 and a forward reduction
// with IOPT 2 the array is the reduced trailing system (the Schur complement
// A22 − A21·A11⁻¹·A12).
//
// IEQ1 = NEQ − N + 1 is the first equation extracted; A(k, i) is entry
// (IEQ1 + k − 1, IEQ1 + i − 1) of the matrix. The entry points write the
// diagonal and the zeros above every column's profile; the kernels copy
// every stored entry (r, j), r < j, with both r and j from IEQ1 on:
//   rs, cs       A(i, k) = A(k, i) = v;
//   ch           A(k, i) = v, A(i, k) = conj(v): [L] holds the lower value;
//   rn, cn       [L] pass A(k, i) = v (the lower triangle by rows), [U] pass
//                A(i, k) = v (the upper triangle by columns);
// i and k the array indices of r and j. Rows N + 1..LDA of A are never
// touched.
#pragma once

#include <complex>
#include <cstdint>

extern "C" {

// User entries (ids 33-37): LUA the matrix file, A(LDA, N) the array (the
// complex types as pairs of 8-byte words). Errors: 43 restricted start, 12
// LDA < N, N < 1 or N > NEQ, 55 a file written by rows, columns or windows,
// 25 another data type, 24 another symmetry.
void rsdex_(const int64_t* lua, double* a, const int64_t* lda, const int64_t* n);
void rndex_(const int64_t* lua, double* a, const int64_t* lda, const int64_t* n);
void chdex_(const int64_t* lua, double* a, const int64_t* lda, const int64_t* n);
void csdex_(const int64_t* lua, double* a, const int64_t* lda, const int64_t* n);
void cndex_(const int64_t* lua, double* a, const int64_t* lda, const int64_t* n);

// Profile kernels: segments ISEGX..NUMSEG, the records requested from the
// profile-extraction planner (zyk__iopex2_) unless the file is held in
// memory; the column pointers of a file on disk are relocated in place by
// each record's pool index. Return 0, or 1 when a request or a print
// failed (NERROR set).
int64_t zyk__rspex_(const int64_t* lua, const int64_t* firstrow, int64_t* colptr,
                    const int64_t* lasteq, double* a, const int64_t* lda, const int64_t* n,
                    const int64_t* isegx);
int64_t zyk__chpex_(const int64_t* lua, const int64_t* firstrow, int64_t* colptr,
                    const int64_t* lasteq, std::complex<double>* a, const int64_t* lda,
                    const int64_t* n, const int64_t* isegx);
int64_t zyk__cspex_(const int64_t* lua, const int64_t* firstrow, int64_t* colptr,
                    const int64_t* lasteq, std::complex<double>* a, const int64_t* lda,
                    const int64_t* n, const int64_t* isegx);
int64_t zyk__rnpex_(const int64_t* lua, const int64_t* firstrow, int64_t* colptrl, int64_t* colptru,
                    const int64_t* lasteq, double* a, const int64_t* lda, const int64_t* n,
                    const int64_t* isegx);
int64_t zyk__cnpex_(const int64_t* lua, const int64_t* firstrow, int64_t* colptrl, int64_t* colptru,
                    const int64_t* lasteq, std::complex<double>* a, const int64_t* lda,
                    const int64_t* n, const int64_t* isegx);

// Block kernels (block and slab files): blocks (t, s) of block columns
// s = ISEGX..NUMSEG, block rows max(FIRSTBLK(s), ISEGX)..s, record
// RECOFF(s) + t, through the block-extraction planner (zyk__iobex2_) or in
// place; BLKPTR NEQBIO words of work.
#define ZYK_BLOCK_EXTRACT(name, T)                                                          \
  int64_t name(const int64_t* lua, const int64_t* firstrow, int64_t* blkptr,                \
               const int64_t* lasteq, const int64_t* firstblk, const int64_t* recoff, T* a, \
               const int64_t* lda, const int64_t* n, const int64_t* isegx)
ZYK_BLOCK_EXTRACT(zyk__rsbex_, double);
ZYK_BLOCK_EXTRACT(zyk__rnbex_, double);
ZYK_BLOCK_EXTRACT(zyk__chbex_, std::complex<double>);
ZYK_BLOCK_EXTRACT(zyk__csbex_, std::complex<double>);
ZYK_BLOCK_EXTRACT(zyk__cnbex_, std::complex<double>);
#undef ZYK_BLOCK_EXTRACT
}
