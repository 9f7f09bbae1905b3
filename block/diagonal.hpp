// Factor of one dense diagonal block of a block-format matrix in memory,
// L·D·Lᵀ (rs, cs), L·D·Lᴴ (ch) or L·D·U without interchanges (rn, cn), up to
// NEQSUB, and the mirror and L·D copies around it. Integers are 64-bit and
// every argument is passed by reference.
//
// Block addressing: entry (r, c), r, c = 1, 2, ..., lies ((c-1) div s)·s·NEQBIO
// + (r-1)·s + (c-1) mod s entries after the first entry, s the storage step
// IJSTEP: column-major for s = 1, row-major for s = NEQBIO, panels of s
// columns otherwise. The factor lies in the entries r < c; D holds the
// diagonal values on entry (the block's diagonal slots hold the amounts added
// to them) and the reciprocal pivots on return (equations from NEQSUB on: the
// reduced diagonal, also copied into the slot). Complex entries are two
// reals, real part first, and count as one entry.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

#include "zykkinds.hpp"

extern "C" {

// Dense diagonal block factor xxBDIA of the N x N block A, entry (r, c) at
// (r-1) + (c-1)·LDA: the column case (IJSTEP != LDA) keeps the factor in the
// strict upper triangle, the row case (IJSTEP = LDA) in the strict lower one.
// rn, cn: B receives the undivided other factor in the same triangle and the
// pivot d on its diagonal (1/d with INVDIA). Returns 0, or 1 when the pivot
// test or the NaN scan (IPRDBG bit value 65536) stopped it with NERROR set.
int64_t zyk__rsbdia_(const int64_t* ieq, const int64_t* n, double* d, double* a, const int64_t* lda);
int64_t zyk__rnbdia_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* b,
                     const int64_t* lda);
int64_t zyk__chbdia_(const int64_t* ieq, const int64_t* n, double* d, std::complex<double>* a,
                     const int64_t* lda);
int64_t zyk__csbdia_(const int64_t* ieq, const int64_t* n, std::complex<double>* d,
                     std::complex<double>* a, const int64_t* lda);
int64_t zyk__cnbdia_(const int64_t* ieq, const int64_t* n, std::complex<double>* d,
                     std::complex<double>* a, std::complex<double>* b, const int64_t* lda);

// Diagonal block factor driver xxBBF of the block of N equations from IEQ
// (leading dimension NEQBIO, step IJSTEP): the dense factor alone, or panel
// tasks of NEQBLK columns on up to MAXCPU tasks. W (rs, ch, cs) is a work
// block of the block's size and layout; B (rn, cn) the second block. The
// parameters are read once, at the call, and the panel tasks receive them
// with their call (block/diagonal_kinds.hpp). Returns 0, or 1 when an error
// was recorded and the caller's IERROR is set (every borrowed parameter is
// back then too); otherwise an error ends the run.
int64_t zyk__rsbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* w);
int64_t zyk__rnbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* b);
int64_t zyk__chbbf_(const int64_t* ieq, const int64_t* n, double* d, std::complex<double>* a,
                    std::complex<double>* w);
int64_t zyk__csbbf_(const int64_t* ieq, const int64_t* n, std::complex<double>* d,
                    std::complex<double>* a, std::complex<double>* w);
int64_t zyk__cnbbf_(const int64_t* ieq, const int64_t* n, std::complex<double>* d,
                    std::complex<double>* a, std::complex<double>* b);

// Copy and scale of the panel tasks: for j = 1..NC of the M x NC column-major
// A, W(1..M, j) := A(1..M, j), then A(i, j) := A(i, j)·D(i) (ISTEP = 1) or
// A(i, j)·D(j) (otherwise). ch: real D; cs: complex product, no conjugation.
void zyk__rs_l2u_(const int64_t* m, const int64_t* nc, const int64_t* istep, const double* d, double* a,
                  const int64_t* lda, double* w, const int64_t* ldw);
void zyk__ch_l2u_(const int64_t* m, const int64_t* nc, const int64_t* istep, const double* d,
                  std::complex<double>* a, const int64_t* lda, std::complex<double>* w, const int64_t* ldw);
void zyk__cs_l2u_(const int64_t* m, const int64_t* nc, const int64_t* istep, const std::complex<double>* d,
                  std::complex<double>* a, const int64_t* lda, std::complex<double>* w, const int64_t* ldw);

// CPU copy tasks of the GPU route, one task's share (node k of NTASK) of the
// panel columns JFIRST..JLAST (ISTEP = 1) or of the rows 1..JFIRST-1
// (otherwise), block addressing with step ISTEP. xxL2U: W(r, c-JFIRST+1) :=
// A(r, c), then A(r, c) := A(r, c)·D(r), r < JFIRST. xxTRANS: B(r, c) :=
// A(c, r), r < JFIRST <= c <= JLAST, not conjugated.
void zyk__rsl2u_(const int64_t* ntask, const int64_t* istep, const int64_t* jfirst, const int64_t* jlast,
                 double* a, const int64_t* lda, double* w, const int64_t* ldw, const double* d);
void zyk__chl2u_(const int64_t* ntask, const int64_t* istep, const int64_t* jfirst, const int64_t* jlast,
                 std::complex<double>* a, const int64_t* lda, std::complex<double>* w, const int64_t* ldw,
                 const double* d);
void zyk__csl2u_(const int64_t* ntask, const int64_t* istep, const int64_t* jfirst, const int64_t* jlast,
                 std::complex<double>* a, const int64_t* lda, std::complex<double>* w, const int64_t* ldw,
                 const std::complex<double>* d);
void zyk__dtrans_(const int64_t* ntask, const int64_t* istep, const int64_t* jfirst, const int64_t* jlast,
                  const double* a, const int64_t* lda, double* b, const int64_t* ldb);
void zyk__ztrans_(const int64_t* ntask, const int64_t* istep, const int64_t* jfirst, const int64_t* jlast,
                  const std::complex<double>* a, const int64_t* lda, std::complex<double>* b, const int64_t* ldb);

// Triangle mirror xxBL2U: B(r, c) := A(c, r) for r > c (ch: the conjugate),
// block addressing with step ISTEP (ISTEP = LDA row-major); the diagonal of B
// zeroed when LZERO is true (lowest bit). B may be A.
void zyk__rsbl2u_(const double* a, const int64_t* lda, const int64_t* istep, const int64_t* n, double* b,
                  const int64_t* lzero);
void zyk__chbl2u_(const std::complex<double>* a, const int64_t* lda, const int64_t* istep, const int64_t* n,
                  std::complex<double>* b, const int64_t* lzero);
void zyk__csbl2u_(const std::complex<double>* a, const int64_t* lda, const int64_t* istep, const int64_t* n,
                  std::complex<double>* b, const int64_t* lzero);

// L·D copy xxBLDL of the M-row, N-column block A (mode "T" for IJSTEP 1, "N"
// for IJSTEP = NEQBIO, "n" for the panel layout): W := A, then every row r of
// A times D(r). "T" and "N" share the work over MAXCPU tasks (task body
// xxCLDL, MODE its character code), "n" runs panel by panel in the caller.
void zyk__rsbldl_(const char* mode, const int64_t* n, const int64_t* m, const double* d, double* a, double* w,
                  const int64_t* lda, size_t lmode = 1);
void zyk__chbldl_(const char* mode, const int64_t* n, const int64_t* m, const double* d,
                  std::complex<double>* a, std::complex<double>* w, const int64_t* lda, size_t lmode = 1);
void zyk__csbldl_(const char* mode, const int64_t* n, const int64_t* m, const std::complex<double>* d,
                  std::complex<double>* a, std::complex<double>* w, const int64_t* lda, size_t lmode = 1);
void zyk__rscldl_(const int64_t* mode, const int64_t* n, const int64_t* m, const double* d, double* a,
                  double* w, const int64_t* lda);
void zyk__chcldl_(const int64_t* mode, const int64_t* n, const int64_t* m, const double* d,
                  std::complex<double>* a, std::complex<double>* w, const int64_t* lda);
void zyk__cscldl_(const int64_t* mode, const int64_t* n, const int64_t* m, const std::complex<double>* d,
                  std::complex<double>* a, std::complex<double>* w, const int64_t* lda);
}

namespace zyk::diag {
// The panel width that the block factorization drivers give the diagonal
// factor of a block of N equations, for
// MAXCPU tasks, NEQBLK and NEQBIO; 0 when the panels keep NEQBLK. Panels
// go to the tasks in turn and each is solved down its whole column by the
// one task that owns it; the blocking makes NEQBIO a multiple of
// MAXCPU·NEQBLK, often one panel per task, and then the last panel's column,
// 3·NEQBLK/NEQBIO of the block's work (a fifth with 15 tasks), runs on one
// task after the others have finished. About kPanelsPerTask panels a task
// shorten that tail, at least kLeastPanel wide so that the panel kernels stay
// level-3 (and away from the 4×4 and 2×2 panel kernels, which keep their own
// NEQBLK); a NEQBLK of NEQBIO, the dense factor of the whole block, is kept.
inline constexpr int64_t kPanelsPerTask = 3, kLeastPanel = 16;
int64_t driver_panel_width(int64_t n, int64_t maxcpu, int64_t neqblk, int64_t neqbio);

// xxBBF as the block drivers call it: the panels at most the width above
// unless NEQBD is below NEQBLK (the caller's own width, kept); the kind's
// tag picks the type.
#define ZYK_DRIVER_FACTOR_ARGS(k) kind::k, int64_t ieq, int64_t n, kind::k::D* d, kind::k::T* a, kind::k::T* w
#define ZYK_DRIVER_FACTOR(k, K) int64_t driver_factor(ZYK_DRIVER_FACTOR_ARGS(k));
ZYK_FOR_EACH_KIND(ZYK_DRIVER_FACTOR)
#undef ZYK_DRIVER_FACTOR
}  // namespace zyk::diag
