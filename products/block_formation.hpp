// The block formation: the stored blocks of a block- or slab-format matrix
// file C that meet the product window, formed as op(A)·B, D + op(A)·B or
// D − op(A)·B (IACCUM 0, positive, negative) from the vector files A (the
// rows) and B (the columns), op(A) = Aᵀ for OP "T" and Aᴴ for "C" (the real
// members take "C" as "T"). The window is placed by MMROW and MMCOL; the
// diagonal of C goes to DIAG, not into the blocks. The vectors pass in
// chunks of KC equations, every block through the formation's write-behind
// pool once per chunk.
//
// Arguments by reference: A, B (vector file lists), C, D (matrix lists), OP
// (one character), NUMSEG, NEQ, NEQBIO (C's block order), DIAG, then C's
// segment table as the caller read it: the first-row list (NEQ words, for
// the block prints), LASTEQ, FIRSTB and RECOFF (NUMSEG words each), the
// pending-entry table (NEQ words) and a work table of NEQBIO words.
//
// Returns 0, or 1 with NERROR set (IERROR set; otherwise an error ends the
// run). Every return gives back the panels, the block buffers and the pool
// and restores MFMAT, NEQBLK, NEQBIO and IJSTEP.
#pragma once

#include <cstdint>

extern "C" {
#define ZYK_BLOCK_FORMATION(xx)                                                                  \
  int64_t zyk__##xx##bvvm_(const int64_t* a, const int64_t* b, int64_t* c, int64_t* d,          \
                           const char* op, const int64_t* numseg, const int64_t* neq,           \
                           const int64_t* neqbio, double* diag, const int64_t* firstrow,        \
                           const int64_t* lasteq, const int64_t* firstb, const int64_t* recoff, \
                           int64_t* pending, int64_t* work, int64_t oplen);
ZYK_BLOCK_FORMATION(rs)
ZYK_BLOCK_FORMATION(rn)
ZYK_BLOCK_FORMATION(ch)
ZYK_BLOCK_FORMATION(cs)
ZYK_BLOCK_FORMATION(cn)
#undef ZYK_BLOCK_FORMATION
}
