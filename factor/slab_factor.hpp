// The slab factorization driver: a nonsymmetric matrix file in slab storage
// factored out of core as P·A = L·U with partial pivoting, slab by slab
// (NEQBIO columns each, rows 1..NUMEQ), left-looking. Each slab is built in
// memory by the segment builder, takes the interchanges and the factors of
// every earlier slab, is factored with partial pivoting by the slab kernel,
// and is written back ([U] above the diagonal and the [U] copy of the
// diagonal block, [L] from the diagonal down), the right-hand sides being
// reduced by it on the way. Records go through the slab record pool
// (zyk__iosaf2_) unless the file is held in memory, where they are worked
// in place. The L factor is kept in the row order of its own slab: the
// interchanges of a slab apply to the later slabs and to the vectors only.
//
// 34 arguments by reference:
//   IBLK1 IBLKE LUA D FIRSTROW ROWPTR BLKPTR TABIDX LIDX LASTEQ RECOFF
//   BLKADR IPIV ROWMAP IKEEP LUAI COEF NUMAI LISTS LUS NSUB ISIDAT ISRDAT
//   IRBEG IREND RADDR IADDR IUSER IRHS LUX LUXOUT NV STREAM NVB
// Flags are logical words (bit 0). Returns 0, or 1 when a request, a
// transfer, a build, the slab kernel, a reduction or a report failed (NERROR
// set; with IERROR 0 the run has already ended).
#pragma once

#include <cstdint>

// The parameter list of the members, for their declarations here and their
// definitions in slab_factor.cpp.
#define ZYK_SLAB_FACTOR_PARAMS                                                                 \
  (const int64_t* iblk1, const int64_t* iblke, const int64_t* lua, double* d,                \
   const int64_t* firstrow, int64_t* rowptr, int64_t* blkptr, int64_t* tabidx, int64_t* lidx, \
   const int64_t* lasteq, const int64_t* recoff, int64_t* blkadr, int64_t* ipiv,              \
   int64_t* rowmap, const int64_t* ikeep, const int64_t* luai, const double* coef,           \
   const int64_t* numai, const int64_t* lists, const int64_t* lus, const int64_t* nsub,      \
   const int64_t* isidat, const int64_t* isrdat, const int64_t* irbeg, const int64_t* irend, \
   const double* raddr, const double* iaddr, const int64_t* iuser, const int64_t* irhs,      \
   const int64_t* lux, int64_t* luxout, const int64_t* nv, int64_t* stream, const int64_t* nvb)

extern "C" {
int64_t zyk__rnsfac_ ZYK_SLAB_FACTOR_PARAMS;
int64_t zyk__cnsfac_ ZYK_SLAB_FACTOR_PARAMS;
}
