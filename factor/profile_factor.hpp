// The profile factorization driver: one assemble-and-factor call carried
// through a matrix file in profile (skyline) storage, left-looking over the
// segments in passes of NSPP consecutive segments. Each pass brings the
// factored segments it needs into memory through the profile record pool
// (zyk__iopaf2_), has the segment builder assemble its new segments,
// optionally keeps them in LUAO, updates them by every earlier segment their
// profiles reach, factors them, reduces the right-hand sides by the pass and
// writes the factored segments back. A file held in memory is worked in
// place. The nonsymmetric members handle the U columns (file [U]) before
// the L rows (file [L]), one triangle in memory at a time.
//
// rs (L·D·Lᵀ), ch (L·D·Lᴴ), cs (L·D·Lᵀ): 36 arguments; rn, cn (L·U): 37,
// IADDRU after IADDRL:
//   ISCR ISAVEA LUAO NSPP ISEG1 IFACT LUF DIAG FIRSTROW COLPTR(L) COLPTR(U)
//   LASTEQ LOWSEG IREACH IADDR(L) [IADDRU] LUAI COEF NUMAI LISTS LUS NSUB
//   ISIDAT ISRDAT IRBEG IREND RADDR IADDR IUSER IRHS LUX LUXOUT NRHS VECROW
//   VECPTR STREAM NVB
// (the symmetric members take their one COLPTR twice). Flags are logical
// words (bit 0). Returns 0, or 1 when a request, a transfer, a build, a
// factor kernel, a reduction or a report failed (NERROR set; with IERROR 0
// the run has already ended).
#pragma once

#include <cstdint>

extern "C" {
#define ZYK_PROFILE_FACTOR_SYM(name)                                                           \
  int64_t name(const int64_t* iscr, const int64_t* isavea, const int64_t* luao,              \
               const int64_t* nspp, const int64_t* iseg1, const int64_t* ifact,              \
               const int64_t* luf, double* diag, const int64_t* firstrow, int64_t* colptr,   \
               int64_t* colptr2, const int64_t* lasteq, const int64_t* lowseg,               \
               int64_t* ireach, int64_t* iaddr, const int64_t* luai, const double* coef,     \
               const int64_t* numai, const int64_t* lists, const int64_t* lus,               \
               const int64_t* nsub, const int64_t* isidat, const int64_t* isrdat,            \
               const int64_t* irbeg, const int64_t* irend, const double* raddr,              \
               const double* eiaddr, const int64_t* iuser, const int64_t* irhs,              \
               const int64_t* lux, int64_t* luxout, const int64_t* nrhs,                     \
               const int64_t* vecrow, int64_t* vecptr, int64_t* stream, const int64_t* nvb);
#define ZYK_PROFILE_FACTOR_NONSYM(name)                                                        \
  int64_t name(const int64_t* iscr, const int64_t* isavea, const int64_t* luao,              \
               const int64_t* nspp, const int64_t* iseg1, const int64_t* ifact,              \
               const int64_t* luf, double* diag, const int64_t* firstrow, int64_t* colptrl,  \
               int64_t* colptru, const int64_t* lasteq, const int64_t* lowseg,               \
               int64_t* ireach, int64_t* iaddrl, int64_t* iaddru, const int64_t* luai,       \
               const double* coef, const int64_t* numai, const int64_t* lists,               \
               const int64_t* lus, const int64_t* nsub, const int64_t* isidat,               \
               const int64_t* isrdat, const int64_t* irbeg, const int64_t* irend,            \
               const double* raddr, const double* eiaddr, const int64_t* iuser,              \
               const int64_t* irhs, const int64_t* lux, int64_t* luxout, const int64_t* nrhs, \
               const int64_t* vecrow, int64_t* vecptr, int64_t* stream, const int64_t* nvb);
ZYK_PROFILE_FACTOR_SYM(zyk__rspfac_)
ZYK_PROFILE_FACTOR_SYM(zyk__chpfac_)
ZYK_PROFILE_FACTOR_SYM(zyk__cspfac_)
ZYK_PROFILE_FACTOR_NONSYM(zyk__rnpfac_)
ZYK_PROFILE_FACTOR_NONSYM(zyk__cnpfac_)
#undef ZYK_PROFILE_FACTOR_SYM
#undef ZYK_PROFILE_FACTOR_NONSYM
}
