// The segment and block loops of the matrix-file product: the off-diagonal
// part of an assembled profile (storage format 1) or block (format 2) matrix
// file applied to the NV vectors of a pass, after the diagonal multiply has
// started Y. Records come through the profile or block record planner
// (mvm/record_pools.hpp) when the file is on disk, and are used in place
// when it is held in library memory.
//
//   rs, cs, ch  zyk__rspmvm_, zyk__cspmvm_, zyk__chpmvm_   both triangles from [L]
//               zyk__rsbmvm_, zyk__csbmvm_, zyk__chbmvm_   (ch: the mirror conjugated)
//   rn, cn      zyk__rnpuvm_, zyk__cnpuvm_ / zyk__rnbuvm_, zyk__cnbuvm_   [U], strictly above
//               zyk__rnplvm_, zyk__cnplvm_ / zyk__rnblvm_, zyk__cnblvm_   [L] (block: with
//               the diagonal blocks, both triangles, their diagonal zeroed)
//
// Y(., v) := Y(., v) ± A_offdiag·X(., v), the sign of IACCUM (+ when >= 0).
// X and Y are 8-byte words (complex entries are pairs); LDX and LDY count
// entries. For a nonsymmetric file the upper loop runs before the lower one
// in every pass. The ch block loop forms conj(B)·X as conj(B·conj(X)): it
// conjugates the pass's pieces of X and Y in place around that product and
// back, so X ends as it was but is written meanwhile.
//
// KIND not 0 (first pass only) says that the records still hold entries as
// the data-entry calls left them: each record is brought into stored form
// through the "Scratch Buffer" at pool offset SCRATCH (LENRLU words, by the
// pending-entry table PENDING), written back to its file and multiplied; a
// record pool slot that held the raw record receives the converted one, and
// a file in library memory is converted where it lies.
//
// Each loop returns 0, or 1 when a planner request, a read or write or a
// print failed (NERROR set).
#pragma once

#include <cstdint>

extern "C" {
// Profile: IFIRST first rows f(1..N), ICP the column pointers of the part
// (relocated during the call and restored), SEGEND the segments' last
// columns.
#define ZYK_PROFILE_LOOP(name)                                                                    \
  int64_t name(const int64_t* lua, const int64_t* ifirst, int64_t* icp, const int64_t* segend,   \
               const int64_t* pending, const double* x, const int64_t* ldx, double* y,           \
               const int64_t* ldy, const int64_t* nv, const int64_t* kind, const int64_t* scratch);
ZYK_PROFILE_LOOP(zyk__rspmvm_)
ZYK_PROFILE_LOOP(zyk__chpmvm_)
ZYK_PROFILE_LOOP(zyk__cspmvm_)
ZYK_PROFILE_LOOP(zyk__rnplvm_)
ZYK_PROFILE_LOOP(zyk__cnplvm_)
ZYK_PROFILE_LOOP(zyk__rnpuvm_)
ZYK_PROFILE_LOOP(zyk__cnpuvm_)
#undef ZYK_PROFILE_LOOP

// Block: LOCS a work table of NEQBIO words, LASTEQ the block columns' last
// equations, FIRSTROW their first stored block rows, RECOFF their record
// offsets (block (I, i) is record I + RECOFF(i)); PASS goes to the picture.
#define ZYK_BLOCK_LOOP(name)                                                                      \
  int64_t name(const int64_t* lua, const int64_t* ifirst, int64_t* locs, const int64_t* lasteq,  \
               const int64_t* firstrow, const int64_t* recoff, const int64_t* pending,           \
               const double* x, const int64_t* ldx, double* y, const int64_t* ldy,               \
               const int64_t* nv, const int64_t* kind, const int64_t* scratch,                   \
               const int64_t* pass);
ZYK_BLOCK_LOOP(zyk__rsbmvm_)
ZYK_BLOCK_LOOP(zyk__chbmvm_)
ZYK_BLOCK_LOOP(zyk__csbmvm_)
ZYK_BLOCK_LOOP(zyk__rnblvm_)
ZYK_BLOCK_LOOP(zyk__cnblvm_)
ZYK_BLOCK_LOOP(zyk__rnbuvm_)
ZYK_BLOCK_LOOP(zyk__cnbuvm_)
#undef ZYK_BLOCK_LOOP
}
