// GPU layer routines called by other subsystems. Discovery is in
// gpu/discovery.cpp, the threads in gpu/gpu_threads.cpp, posting in
// gpu/posting.cpp, the GPU multiply in gpu/multiply.cpp, the triangular
// solve in gpu/triangular.cpp; gpu/placeholders.cpp keeps the call layer's
// stand-ins for a build without the GPU software.
#pragma once

#include <cstdint>

#include "exec/observers/gpu_entries.hpp"

extern "C" {
void zyk__nogpu_(const int64_t* i);  // marks GPU I as not used
void zyk__gpuend_();                 // stops the GPU threads
void zyk__getgpu_();                 // GPU discovery and selection
void zyk__gpuini_();                 // starts MAXGPU GPU threads
void zyk__prtgpu_();                 // the GPU report on the print unit
void zyk__nvmlallon_();              // every device attribute reported
void zyk__nvmlend_();                // ends the use of the device-management library

// The GPU tasks of the split multiply and triangular drivers. ZYK__GPUPAR_
// posts SUB with NARGS (0..16) argument addresses to GPU thread IGPU (1..16);
// ZYK__GPURUN_ completes the post, run, sync sequence (the tasks start when
// posted); ZYK__GPUSYN_ waits for them and takes the fatal-error exit when
// one of them set NERROR. A slot without a running GPU thread runs its task
// at once on the poster.
void zyk__gpupar_(const int64_t* igpu, const int64_t* nargs, zyk_gpu_task_t sub, ...);
void zyk__gpurun_();
void zyk__gpusyn_();

// One GPU product C := ALPHA*op(A)*op(B) + BETA*C, op by operation code.
void zyk__rscumm_(const int64_t* itransa, const int64_t* itransb, const int64_t* m,
                  const int64_t* n, const int64_t* k, const double* alpha, const double* a,
                  const int64_t* lda, const double* b, const int64_t* ldb, const double* beta,
                  double* c, const int64_t* ldc);
void zyk__cscumm_(const int64_t* itransa, const int64_t* itransb, const int64_t* m,
                  const int64_t* n, const int64_t* k, const double* alpha, const double* a,
                  const int64_t* lda, const double* b, const int64_t* ldb, const double* beta,
                  double* c, const int64_t* ldc);

// The GPU share of a split multiply: RANGE = (first row, last row, first
// column, last column, piece rows, piece columns) of C is cut into pieces,
// numbered in the tile task's order with its triangle test; the GPU thread
// forms the pieces that the share pair (Q, FIRST) deals it, as the CPU tasks
// are dealt theirs. CODE is the update code.
void zyk__rscums_(const int64_t* q, const int64_t* first, const int64_t* range,
                  const int64_t* itransa, const int64_t* itransb, const char* trc, const int64_t* m,
                  const int64_t* n, const int64_t* k, const int64_t* code, const double* a,
                  const int64_t* lda, const double* b, const int64_t* ldb, double* c,
                  const int64_t* ldc);
void zyk__cscums_(const int64_t* q, const int64_t* first, const int64_t* range,
                  const int64_t* itransa, const int64_t* itransb, const char* trc, const int64_t* m,
                  const int64_t* n, const int64_t* k, const int64_t* code, const double* a,
                  const int64_t* lda, const double* b, const int64_t* ldb, double* c,
                  const int64_t* ldc);

// The GPU share of a split triangular solve: GPU task g solves right-hand
// sides (g-1)*W+1 .. min(g*W, count) of B (M x N; the columns for ISIDE 0,
// the rows for ISIDE 1). Operands in the ordinary layout.
void zyk__rscutrs_(const int64_t* w, const int64_t* iside, const int64_t* iuplo,
                   const int64_t* itransa, const int64_t* idiag, const int64_t* m, const int64_t* n,
                   const double* a, const int64_t* lda, double* b, const int64_t* ldb);
void zyk__cscutrs_(const int64_t* w, const int64_t* iside, const int64_t* iuplo,
                   const int64_t* itransa, const int64_t* idiag, const int64_t* m, const int64_t* n,
                   const double* a, const int64_t* lda, double* b, const int64_t* ldb);

// The GPU block factor of one panel square of NEQ columns from global
// equation IEQ1 inside a diagonal block (leading dimension NEQBIO, IJSTEP 1
// or NEQBIO): GPU thread g (1..NTASK) takes the tile columns of NEQDIA
// columns g-1, g-1+NTASK, ..., factoring each small diagonal tile on its CPU,
// and meets the others through ZYKPOLL.colfin. D the reciprocal pivots from
// IEQ1, A the square (rn, cn: AL and AU). The symmetric forms ignore a sixth
// argument.
void zyk__rscubf_(const int64_t* ieq1, const int64_t* neq, const int64_t* ntask, double* d, double* a);
void zyk__chcubf_(const int64_t* ieq1, const int64_t* neq, const int64_t* ntask, double* d, double* a);
void zyk__cscubf_(const int64_t* ieq1, const int64_t* neq, const int64_t* ntask, double* d, double* a);
void zyk__rncubf_(const int64_t* ieq1, const int64_t* neq, const int64_t* ntask, double* d, double* al,
                  double* au);
void zyk__cncubf_(const int64_t* ieq1, const int64_t* neq, const int64_t* ntask, double* d, double* al,
                  double* au);
}

namespace zyk {
// The NVML index of CUDA device DEVICE, -1 when NVML has no such device.
int64_t nvml_index(int64_t device);

// The GPU thread (1..16) a GPU task runs as on the calling thread, 0 outside
// GPU tasks.
int64_t current_gpu();

// Fills the table through which the layers below reach the GPU layer
// (exec/observers/gpu_entries.hpp) with this layer's entries. Run at the
// start of the run and when discovery or the GPU threads start; again is
// harmless.
void install_gpu_entries();
}  // namespace zyk
