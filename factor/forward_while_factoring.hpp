// Reduction of right-hand sides while a matrix is factored: every vector of
// the call is reduced by one block of the factor right after it is final,
// so that the factor is never read again for them. BLOCK (a real pool
// index) holds, in the layout of IJSTEP, the block of block row I1 (source
// rows, eliminated equations only) and block column J1 (target rows):
// X(J1 + c − 1) −= Σ_r BLOCK(r, c)·X(I1 + r − 1); J1 = I1 marks the
// diagonal block, whose unit factor is solved (and the rows from NEQSUB on
// updated); in slab storage (MFMAT 3) the rn and cn forms first apply the
// interchanges IPIV(J1..J1+nb−1) to the vectors, in increasing order. On the last block (bit 0 of ILASTB) the symmetric types scale
// the eliminated equations by the reciprocal pivots D, always in the store
// form. Vectors: NVB = NRHS one batch kept in LUXOUT's memory or in STREAM's
// first buffer; otherwise batches through STREAM (read from LUX on the first
// call, bit 0 of IFIRSTB). FLOPS receives the operation count. Returns 0, or
// 1 when a transfer or a print failed.
#pragma once

#include <cstdint>

extern "C" {
#define ZYK_BFR2_SYM(name)                                                                     \
  int64_t name(const double* d, const int64_t* block, const int64_t* j1, const int64_t* i1,  \
               const int64_t* lux, const int64_t* luxout, const int64_t* nvb,                \
               const int64_t* nv, int64_t* stream, const int64_t* ifirstb,                   \
               const int64_t* ilastb, double* flops);
#define ZYK_BFR2_NONSYM(name)                                                                  \
  int64_t name(const int64_t* block, const int64_t* ipiv, const int64_t* j1, const int64_t* i1, \
               const int64_t* lux, const int64_t* luxout, const int64_t* nvb,                \
               const int64_t* nv, int64_t* stream, const int64_t* ifirstb,                   \
               const int64_t* ilastb, double* flops);
ZYK_BFR2_SYM(zyk__rsbfr2_)
ZYK_BFR2_SYM(zyk__chbfr2_)
ZYK_BFR2_SYM(zyk__csbfr2_)
ZYK_BFR2_NONSYM(zyk__rnbfr2_)
ZYK_BFR2_NONSYM(zyk__cnbfr2_)
#undef ZYK_BFR2_SYM
#undef ZYK_BFR2_NONSYM
}
