// The profile solve kernels: one batch of NV vectors, held in memory, solved
// with a factored profile file segment by segment, the factor read through
// the profile-solve record planner (zyk__iops2_ "R"/"F" by segment), or in
// place when the file is held in library memory.
//
// The vectors are vector columns NEQ+1 .. NEQ+NV appended to the matrix:
// VECROW(k) the first row of vector k (always 1 from the solve), VECPTR(k)
// its column pointer, entry r of vector k at base + VECPTR(k) + r, stride 1.
// base is the pool's real base (complex base at half the word offsets for
// the complex types); factor entry (r, j) lies at base + COLPTR(j) + r·IJSTEP,
// COLPTR relative to its segment's record while the record is on disk.
// DIAG: the reciprocal pivots, real for rs, rn and ch, complex for cs and
// cn, passed as 8-byte words. Parameters read: NEQSUB, LOWRHS, LUTRAN,
// IPBACK, INSIDE, NEQBLK, IJSTEP, MAXCPU, IPRS, IWATCH.
#pragma once

#include <complex>
#include <cstdint>

extern "C" {

// Forward reduction L·y = b (rs, rn; zyk__cspfr_ ch, cs, cn), in place. For
// a nonsymmetric file under LUTRAN: Uᵀ·y = b from the [U] unit, each entry
// divided by its pivot; COLPTR is then the pointer list of [U]. Segments
// ending before LOWRHS are not requested. Returns 0, or 1 when a request,
// a print or the update kernel failed (NERROR set).
int64_t zyk__rspfr_(const int64_t* lua, const double* diag, const int64_t* firstrow,
                    int64_t* colptr, const int64_t* lasteq, const int64_t* nv,
                    const int64_t* vecrow, const int64_t* vecptr);
int64_t zyk__cspfr_(const int64_t* lua, const double* diag, const int64_t* firstrow,
                    int64_t* colptr, const int64_t* lasteq, const int64_t* nv,
                    const int64_t* vecrow, const int64_t* vecptr);

// Back substitution, segments NUMSEG down to 1, in place on X(LDX, NV) (LDX
// in entries of the type): Lᵀ·x = z (rs; chpbs_ Lᴴ; cspbs_ cs), or for a
// nonsymmetric file U·x = z from [U] with the reciprocal pivots, under
// LUTRAN Lᵀ·x = z from [L] (COLPTR the list of the unit read). Entries
// NEQSUB..NEQ are left as they are. Returns 0, or 1 (NERROR set; or, for a
// solution entry that is not a finite number, recorded for the solve
// entry: solve/factor_values.hpp).
int64_t zyk__rspbs_(const int64_t* lua, const double* diag, const int64_t* firstrow,
                    int64_t* colptr, const int64_t* lasteq, double* x, const int64_t* ldx,
                    const int64_t* nv, const int64_t* vecrow, const int64_t* vecptr);
int64_t zyk__chpbs_(const int64_t* lua, const double* diag, const int64_t* firstrow,
                    int64_t* colptr, const int64_t* lasteq, std::complex<double>* x,
                    const int64_t* ldx, const int64_t* nv, const int64_t* vecrow,
                    const int64_t* vecptr);
int64_t zyk__cspbs_(const int64_t* lua, const double* diag, const int64_t* firstrow,
                    int64_t* colptr, const int64_t* lasteq, std::complex<double>* x,
                    const int64_t* ldx, const int64_t* nv, const int64_t* vecrow,
                    const int64_t* vecptr);

// One segment KFIRST..KLAST of the back substitution, its pointers absolute:
// the in-place form when IPBACK >= 1 and IJSTEP = 1, else the column form
// (INSIDE >= 0) or the blocked form (INSIDE < 0) with the vectors split over
// MAXCPU tasks. VECROW, VECPTR shifted: vector column c = JFIRST..JLAST
// reads entry c. ISCALE bit 0: multiply each finished entry by DIAG.
void zyk__rspu_(double* base, const double* diag, const int64_t* firstrow, const int64_t* colptr,
                const int64_t* kfirst, const int64_t* klast, double* x, const int64_t* ldx,
                const int64_t* nv, const int64_t* vecrow, const int64_t* vecptr,
                const int64_t* jfirst, const int64_t* jlast, const int64_t* iscale);
void zyk__chpu_(std::complex<double>* base, const double* diag, const int64_t* firstrow,
                const int64_t* colptr, const int64_t* kfirst, const int64_t* klast,
                std::complex<double>* x, const int64_t* ldx, const int64_t* nv,
                const int64_t* vecrow, const int64_t* vecptr, const int64_t* jfirst,
                const int64_t* jlast, const int64_t* iscale);
void zyk__cspu_(std::complex<double>* base, const double* diag, const int64_t* firstrow,
                const int64_t* colptr, const int64_t* kfirst, const int64_t* klast,
                std::complex<double>* x, const int64_t* ldx, const int64_t* nv,
                const int64_t* vecrow, const int64_t* vecptr, const int64_t* jfirst,
                const int64_t* jlast, const int64_t* iscale);

// The column form (xxcu) and the blocked form (xxbub) of task ITASK: vectors
// (ITASK−1)·NVTASK+1 .. min(ITASK·NVTASK, NV) of X. The ch members do not
// conjugate: zyk__chpu_ conjugates the segment around them.
#define ZYK_PROFILE_BACK_TASK(name, T)                                                        \
  void name(const int64_t* itask, T* base, const double* diag, const int64_t* firstrow,        \
            const int64_t* colptr, const int64_t* kfirst, const int64_t* klast, T* x,          \
            const int64_t* ldx, const int64_t* nv, const int64_t* iscale, const int64_t* nvtask)
ZYK_PROFILE_BACK_TASK(zyk__rscu_, double);
ZYK_PROFILE_BACK_TASK(zyk__chcu_, std::complex<double>);
ZYK_PROFILE_BACK_TASK(zyk__cscu_, std::complex<double>);
ZYK_PROFILE_BACK_TASK(zyk__rsbub_, double);
ZYK_PROFILE_BACK_TASK(zyk__chbub_, std::complex<double>);
ZYK_PROFILE_BACK_TASK(zyk__csbub_, std::complex<double>);
#undef ZYK_PROFILE_BACK_TASK

// The in-place row form, serial, vectors through VECPTR with unit stride
// (ch: conjugating dot products).
#define ZYK_PROFILE_BACK_INPLACE(name, T)                                                      \
  void name(T* base, const double* diag, const int64_t* vecrow, const int64_t* vecptr,         \
            const int64_t* jfirst, const int64_t* jlast, const int64_t* firstrow,              \
            const int64_t* colptr, const int64_t* kfirst, const int64_t* klast,                \
            const int64_t* iscale)
ZYK_PROFILE_BACK_INPLACE(zyk__rscuip_, double);
ZYK_PROFILE_BACK_INPLACE(zyk__chcuip_, std::complex<double>);
ZYK_PROFILE_BACK_INPLACE(zyk__cscuip_, std::complex<double>);
#undef ZYK_PROFILE_BACK_INPLACE
}

namespace zyk::solve {
// The pointer offset that makes a segment's relative column pointers address
// its record at pool word offset ADDR: ADDR − 1 in real words, ADDR/2 − 1 in
// complex elements.
inline int64_t record_shift(int64_t addr, bool complex) { return complex ? addr / 2 - 1 : addr - 1; }
}  // namespace zyk::solve
