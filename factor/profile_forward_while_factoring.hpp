// Reduction of right-hand sides while a profile matrix is factored: once
// per pass of the profile driver, every vector of the call is reduced by the
// factored columns KFIRST..KLAST that the pass holds in memory (their
// pointers absolute). The vectors are extra columns NEQ + 1 .. NEQ + NVB of
// the matrix: VECROW and VECPTR are indexed by those column numbers, VECPTR
// counts values (complex: complex elements) from the buffer of the batch,
// and the update is the segment update kernel, unconjugated for every type.
// After the last pass (bit 0 of LASTPASS) the symmetric types scale the
// eliminated equations by the reciprocal pivots DIAG.
//
// Batches: NVB = NRHS one batch, in LUXOUT's memory or the first buffer of
// STREAM, moved by nobody here; otherwise the first pass (bit 0 of
// FIRSTPASS) copies vector by vector from LUX when the record lengths of
// LUX and LUXOUT differ, and every other pass streams LUX (first pass) or
// LUXOUT through STREAM back to LUXOUT. Returns 0, or 1 when a transfer or a
// print failed (NERROR set).
#pragma once

#include <cstdint>

extern "C" {
#define ZYK_PFR2_SYM(name)                                                                     \
  int64_t name(const double* diag, const int64_t* firstrow, const int64_t* colptr,            \
               const int64_t* kfirst, const int64_t* klast, const int64_t* lux,              \
               const int64_t* luxout, const int64_t* vecrow, int64_t* vecptr,                \
               const int64_t* nvb, const int64_t* nrhs, int64_t* stream,                     \
               const int64_t* firstpass, const int64_t* lastpass);
#define ZYK_PFR2_NONSYM(name)                                                                  \
  int64_t name(const int64_t* firstrow, const int64_t* colptr, const int64_t* kfirst,        \
               const int64_t* klast, const int64_t* lux, const int64_t* luxout,              \
               const int64_t* vecrow, int64_t* vecptr, const int64_t* nvb,                   \
               const int64_t* nrhs, int64_t* stream, const int64_t* firstpass,               \
               const int64_t* lastpass);
ZYK_PFR2_SYM(zyk__rspfr2_)
ZYK_PFR2_SYM(zyk__chpfr2_)
ZYK_PFR2_SYM(zyk__cspfr2_)
ZYK_PFR2_NONSYM(zyk__rnpfr2_)
ZYK_PFR2_NONSYM(zyk__cnpfr2_)
#undef ZYK_PFR2_SYM
#undef ZYK_PFR2_NONSYM
}
