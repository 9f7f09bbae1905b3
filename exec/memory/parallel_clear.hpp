// The parallel clear of pool memory over the CPU tasks: the caller (task 1,
// node 0) posts tasks 2..MAXCPU, clears its own slice and waits. Used by the
// matrix-file initialisers for files held in memory, by the segment
// builders and the record scatter kernels for their targets, and by the
// products.
#pragma once

#include <cstdint>

extern "C" {

// Zeroes NUMREG regions of LENREG words, region r starting at
// ARRAY(LBASE(r) + 1), shared among the MAXCPU tasks. Parent thread only; two
// calls must not overlap (the task reads the arguments from module state).
void zyk__pclr_(const int64_t* lbase, const int64_t* numreg, const int64_t* lenreg,
                double* array);
// The task of zyk__pclr_: clears the calling task's slice of every region.
void zyk__pclrs();
}

namespace zyk {

// The parallel clear split into its parts: pclr_setup stores the arguments
// for the tasks and returns the words of each task's slice for NTASKS tasks;
// pclr_slice(k) clears the slice of task k (1-based) of every region,
// words (k-1)*lencpu .. min(k*lencpu, LENREG) - 1 counted from 0.
int64_t pclr_setup(const int64_t* lbase, int64_t numreg, int64_t lenreg, double* array,
                   int64_t ntasks);
void pclr_slice(int64_t k);

}  // namespace zyk
