// Performance-page timing hooks of the kernels, with do-nothing placeholder
// bodies in placeholders.cpp until the Performance page is built.
#pragma once

#include <cstdint>

extern "C" {
// Performance-page timing of kernel function F and of thread T's sections,
// with their operation counts FLOPS.
void zyk__htmlfstart_(const int64_t* f);
void zyk__htmlfend_(const double* flops);
void zyk__htmltstart_(const int64_t* t);
void zyk__htmltend_(const int64_t* t, const double* flops);

// The record of a user-level routine ID (start right after its push, end
// right before its pop) and the estimate FLOPS of its whole work.
void zyk__htmlrstart_(const int64_t* id);
void zyk__htmlrend_();
void zyk__htmlrwork_(const double* flops);
// The progress picture of a solution: LUA, the FIRSTBLK list of a block or
// slab file (nullptr for a profile file), NV vectors in NBATCH batches of
// BATCH, option IOPT.
void zyk__htmlsol_(const int64_t* lua, const int64_t* firstblk, const int64_t* nv,
                   const int64_t* batch, const int64_t* nbatch, const int64_t* iopt);
// A multiply-update of block (ROW, COL) by block SRC starts (DONE 0) or is
// done (DONE 1); a triangular solve of block (ROW, COL) starts or is done.
void zyk__htmlmm_(const int64_t* row, const int64_t* col, const int64_t* src,
                  const int64_t* done);
void zyk__htmltr_(const int64_t* row, const int64_t* col, const int64_t* done);
}
