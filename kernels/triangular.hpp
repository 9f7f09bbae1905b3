// The triangular kernels of the block factorizations and solves.
//
// Triangle-of-product update (zyk__rstrmm_, zyk__cstrmm_): one triangle of
// C := C +- op(A)*op(B) (or op(A)*op(B), or -op(A)*op(B)), shared between
// the GPU threads (a leading sub-triangle) and the CPU tile tasks.
//
// Parallel triangular solve (zyk__rstrsm_, zyk__cstrsm_): op(A)*X = B or
// X*op(A) = B, B overwritten by X, on one of four roads: one BLAS call or
// user routine, one GPU task, CPU strip tasks (zyk__rstrss_, zyk__cstrss_),
// or a split of the right-hand sides between the CPU tasks and the GPUs.
// IDIAG 2 names a diagonal stored as reciprocals.
//
// Panel solve (zyk__rstpsm_, zyk__cstpsm_): one diagonal block of a strip of
// a factor, with KOFF already solved unknowns next to it folded in first.
// Small-panel kernels: the same for one 4x4 (real) or 2x2 (complex) block.
// Row interchanges (zyk__rnspiv_, zyk__cnspiv_).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/gemm_common.hpp"

extern "C" {
void zyk__rstrmm_(const int64_t* itransa, const int64_t* itransb, const int64_t* n,
                  const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                  const double* b, const int64_t* ldb, const double* beta, double* c,
                  const int64_t* ldc, const char* trc, size_t ltrc = 1);
void zyk__cstrmm_(const int64_t* itransa, const int64_t* itransb, const int64_t* n,
                  const int64_t* k, const zyk::cplx* alpha, const zyk::cplx* a, const int64_t* lda,
                  const zyk::cplx* b, const int64_t* ldb, const zyk::cplx* beta, zyk::cplx* c,
                  const int64_t* ldc, const char* trc, size_t ltrc = 1);

void zyk__rstrsm_(const int64_t* iside, const int64_t* iuplo, const int64_t* itransa,
                  const int64_t* idiag, const int64_t* m, const int64_t* n, const double* alpha,
                  const double* a, const int64_t* lda, double* b, const int64_t* ldb);
void zyk__cstrsm_(const int64_t* iside, const int64_t* iuplo, const int64_t* itransa,
                  const int64_t* idiag, const int64_t* m, const int64_t* n, const zyk::cplx* alpha,
                  const zyk::cplx* a, const int64_t* lda, zyk::cplx* b, const int64_t* ldb);

// One CPU task of the strip road: W right-hand sides per task, one strip
// (ZYKDAT.NEQTIL) more from task FIRST on.
void zyk__rstrss_(const int64_t* w, const int64_t* first, const int64_t* ijstep,
                  const int64_t* iside, const int64_t* iuplo, const int64_t* itransa,
                  const int64_t* idiag, const int64_t* m, const int64_t* n, const double* a,
                  const int64_t* lda, double* b, const int64_t* ldb);
void zyk__cstrss_(const int64_t* w, const int64_t* first, const int64_t* ijstep,
                  const int64_t* iside, const int64_t* iuplo, const int64_t* itransa,
                  const int64_t* idiag, const int64_t* m, const int64_t* n, const zyk::cplx* a,
                  const int64_t* lda, zyk::cplx* b, const int64_t* ldb);

// The registered user solve (routine ids 144, 145), or the BLAS under a
// built-in test matrix.
void zyk__rsutr1_(const char* side, const char* uplo, const char* transa, const char* diag,
                  const int64_t* m, const int64_t* n, const double* alpha, const double* a,
                  const int64_t* lda, double* b, const int64_t* ldb, size_t = 1, size_t = 1,
                  size_t = 1, size_t = 1);
void zyk__csutr1_(const char* side, const char* uplo, const char* transa, const char* diag,
                  const int64_t* m, const int64_t* n, const zyk::cplx* alpha, const zyk::cplx* a,
                  const int64_t* lda, zyk::cplx* b, const int64_t* ldb, size_t = 1, size_t = 1,
                  size_t = 1, size_t = 1);

void zyk__rstpsm_(const int64_t* iside, const int64_t* iuplo, const int64_t* itransa,
                  const int64_t* idiag, const int64_t* m, const int64_t* n, const int64_t* koff,
                  const double* alpha, const double* a, const int64_t* lda, double* b,
                  const int64_t* ldb, const int64_t* itask);
void zyk__cstpsm_(const int64_t* iside, const int64_t* iuplo, const int64_t* itransa,
                  const int64_t* idiag, const int64_t* m, const int64_t* n, const int64_t* koff,
                  const zyk::cplx* alpha, const zyk::cplx* a, const int64_t* lda, zyk::cplx* b,
                  const int64_t* ldb, const int64_t* itask);

void zyk__dtrsm4_(const int64_t* idir, const int64_t* idiag, const double* a, const int64_t* inca1,
                  const int64_t* inca2, double* b, const int64_t* incb1, const int64_t* incb2);
void zyk__dtpsm4_(const int64_t* koff, const int64_t* idir, const int64_t* idiag, const double* a,
                  const int64_t* inca1, const int64_t* inca2, double* b, const int64_t* incb1,
                  const int64_t* incb2);
void zyk__dtrsm4i_(const int64_t* idir, const int64_t* idiag, const double* a, double* b);
void zyk__dtpsm4i_(const int64_t* koff, const int64_t* idir, const int64_t* idiag, const double* a,
                   double* b);
void zyk__ztrsm2_(const int64_t* idir, const int64_t* idiag, const zyk::cplx* a,
                  const int64_t* inca1, const int64_t* inca2, zyk::cplx* b, const int64_t* incb1,
                  const int64_t* incb2);
void zyk__ztpsm2_(const int64_t* koff, const int64_t* idir, const int64_t* idiag,
                  const zyk::cplx* a, const int64_t* inca1, const int64_t* inca2, zyk::cplx* b,
                  const int64_t* incb1, const int64_t* incb2);
void zyk__ztrsm2i_(const int64_t* idir, const int64_t* idiag, const zyk::cplx* a, zyk::cplx* b);
void zyk__ztpsm2i_(const int64_t* koff, const int64_t* idir, const int64_t* idiag,
                   const zyk::cplx* a, zyk::cplx* b);

void zyk__rnspiv_(double* a, const int64_t* lda, const int64_t* ncol, const int64_t* ipiv,
                  const int64_t* k1, const int64_t* k2, const int64_t* inc);
void zyk__cnspiv_(zyk::cplx* a, const int64_t* lda, const int64_t* ncol, const int64_t* ipiv,
                  const int64_t* k1, const int64_t* k2, const int64_t* inc);
}

namespace zyk {

// The solve of one panel (zyk__rstpsm_ without the argument checks).
template <class T>
void panel_solve(int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, int64_t m, int64_t n,
                 int64_t koff, const T* a, int64_t lda, T* b, int64_t ldb, int64_t itask);

// The small-panel kernel of W = 4 (real) or 2 (complex) equations and
// right-hand sides, strides in entries.
template <class T>
void small_panel(int64_t koff, bool forward, bool unit, const T* a, int64_t inca1, int64_t inca2,
                 T* b, int64_t incb1, int64_t incb2);

// Task NODE + 1 of the strip road over strips of WIDTH right-hand sides (the
// driver's choice for its call); its multiply scratch is that of
// SCRATCH_NODE.
template <class T>
void strip_solve(int64_t width, int64_t node, int64_t scratch_node, int64_t per_task,
                 int64_t first, int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag,
                 int64_t m, int64_t n, const T* a, int64_t lda, T* b, int64_t ldb);
// The same with the width of ZYKDAT.NEQTIL (the task entry points).
template <class T>
void strip_solve(int64_t node, int64_t scratch_node, int64_t per_task, int64_t first,
                 int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, int64_t m, int64_t n,
                 const T* a, int64_t lda, T* b, int64_t ldb);

}  // namespace zyk
