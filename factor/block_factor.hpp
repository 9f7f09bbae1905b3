// The block factorization driver: one assemble-and-factor call carried
// through a matrix file in block storage, block column by block column,
// left-looking. Each stored block of the column is built by the segment
// builder, optionally saved to LUAO, updated by the earlier block rows,
// solved by the factored diagonal block of its block row; the diagonal block
// is then updated by the finished off-diagonal blocks of the column and
// factored, and the right-hand sides are reduced by each finished block.
// Records go through the block record pool (zyk__iobaf2_) unless the
// working file is held in memory, where they are worked in place.
//
// The symmetric members (rs L·D·Lᵀ, ch L·D·Lᴴ, cs L·D·Lᵀ) take 33 arguments,
// the nonsymmetric ones (rn, cn: L·U without interchanges) 32 (no ILDW):
//   ISCR ISAVEA LUAO IBLK1 IBLKE IFACT LUF D FIRSTROW BLKPTR LASTEQ FIRSTBLK
//   RECOFF [ILDW] LUAI COEF NUMAI LISTS LUS NSUB ISIDAT ISRDAT IRBEG IREND
//   RADDR IADDR IUSER IRHS LUX LUXOUT NRHS STREAM NVB
// Flags are logical words (bit 0). Returns 0, or 1 when a request, a
// transfer, a build, a block factor, a reduction or a report failed (NERROR
// set; with IERROR 0 the run has already ended).
#pragma once

#include <cstdint>

// The parameter lists of the two kinds of member, for their declarations
// here and their definitions in block_factor.cpp: the symmetric ones have
// ILDW between RECOFF and LUAI.
#define ZYK_BLOCK_FACTOR_HEAD_PARAMS                                                              \
  const int64_t* iscr, const int64_t* isavea, const int64_t* luao, const int64_t* iblk1,          \
      const int64_t* iblke, const int64_t* ifact, const int64_t* luf, double* d,                  \
      const int64_t* firstrow, int64_t* blkptr, const int64_t* lasteq, const int64_t* firstblk,   \
      const int64_t* recoff
#define ZYK_BLOCK_FACTOR_TAIL_PARAMS                                                              \
  const int64_t* luai, const double* coef, const int64_t* numai, const int64_t* lists,            \
      const int64_t* lus, const int64_t* nsub, const int64_t* isidat, const int64_t* isrdat,      \
      const int64_t* irbeg, const int64_t* irend, const double* raddr, const double* iaddr,       \
      const int64_t* iuser, const int64_t* irhs, const int64_t* lux, int64_t* luxout,             \
      const int64_t* nrhs, int64_t* stream, const int64_t* nvb
#define ZYK_BLOCK_FACTOR_SYM_PARAMS \
  (ZYK_BLOCK_FACTOR_HEAD_PARAMS, const int64_t* ildw, ZYK_BLOCK_FACTOR_TAIL_PARAMS)
#define ZYK_BLOCK_FACTOR_NONSYM_PARAMS (ZYK_BLOCK_FACTOR_HEAD_PARAMS, ZYK_BLOCK_FACTOR_TAIL_PARAMS)

extern "C" {
int64_t zyk__rsbfac_ ZYK_BLOCK_FACTOR_SYM_PARAMS;
int64_t zyk__chbfac_ ZYK_BLOCK_FACTOR_SYM_PARAMS;
int64_t zyk__csbfac_ ZYK_BLOCK_FACTOR_SYM_PARAMS;
int64_t zyk__rnbfac_ ZYK_BLOCK_FACTOR_NONSYM_PARAMS;
int64_t zyk__cnbfac_ ZYK_BLOCK_FACTOR_NONSYM_PARAMS;
}
