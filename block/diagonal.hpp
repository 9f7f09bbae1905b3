// The kernels of one diagonal block of a block-format matrix in memory:
// the triangle mirror, the L·D copies, the diagonal block factor driver and
// the dense diagonal block factor. Entry (r, c), r, c = 1, 2, ..., of a block
// with leading dimension LDA and storage step s lies
// ((c−1) div s)·s·LDA + (r−1)·s + ((c−1) mod s) entries after its first
// entry (s = IJSTEP: 1 column-major, NEQBIO row-major, else panels of s
// columns); complex entries are pairs of reals and count as one entry.
//
// Symmetric types keep the factor in the entries r < c: the diagonal block
// (s, s) holds its unit factor there, D the reciprocal pivots. Equations from
// NEQSUB on are not eliminated: they receive the updates, and D(k) and the
// diagonal slot both end holding the reduced diagonal.
#pragma once

#include <cstdint>

extern "C" {
// Mirror: B(r, c) := A(c, r) for r > c (ch: conjugated); B(j, j) := 0 when
// bit 0 of LZERO is set. B may be A.
void zyk__rsbl2u_(const double* a, const int64_t* lda, const int64_t* istep, const int64_t* n,
                  double* b, const int64_t* lzero);
void zyk__chbl2u_(const double* a, const int64_t* lda, const int64_t* istep, const int64_t* n,
                  double* b, const int64_t* lzero);
void zyk__csbl2u_(const double* a, const int64_t* lda, const int64_t* istep, const int64_t* n,
                  double* b, const int64_t* lzero);

// L·D copy of an M×N block (M rows, N columns in the addressing rule; MODE
// "T" step 1, "N" step LDA, "n" step IJSTEP): W := A, then A(r, c) := A(r, c)·D(r).
void zyk__rsbldl_(const char* mode, const int64_t* n, const int64_t* m, const double* d, double* a,
                  double* w, const int64_t* lda, int64_t modelen);
void zyk__chbldl_(const char* mode, const int64_t* n, const int64_t* m, const double* d, double* a,
                  double* w, const int64_t* lda, int64_t modelen);
void zyk__csbldl_(const char* mode, const int64_t* n, const int64_t* m, const double* d, double* a,
                  double* w, const int64_t* lda, int64_t modelen);

// Diagonal block factor driver: the block of equations IEQ..IEQ+N−1 in the
// layout of IJSTEP with leading dimension NEQBIO; D from equation IEQ on.
// Symmetric types: W a work block. Nonsymmetric types: A holds the whole
// block (the transposed block, as the [L] diagonal record), B receives the
// undivided upper factor with the pivot d (1/d with INVDIA) on its diagonal.
// Returns 0, or 1 with NERROR set (a bad pivot).
int64_t zyk__rsbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* w);
int64_t zyk__chbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* w);
int64_t zyk__csbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* w);
int64_t zyk__rnbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* b);
int64_t zyk__cnbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* b);

// Dense diagonal block factor (A column-major with leading dimension LDA;
// the row case, IJSTEP = LDA, keeps the factor in the other triangle).
// Returns 0, or 1 when a pivot test stopped it (NERROR set).
int64_t zyk__rsbdia_(const int64_t* ieq, const int64_t* n, double* d, double* a,
                     const int64_t* lda);
int64_t zyk__chbdia_(const int64_t* ieq, const int64_t* n, double* d, double* a,
                     const int64_t* lda);
int64_t zyk__csbdia_(const int64_t* ieq, const int64_t* n, double* d, double* a,
                     const int64_t* lda);
int64_t zyk__rnbdia_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* b,
                     const int64_t* lda);
int64_t zyk__cnbdia_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* b,
                     const int64_t* lda);
}
