// The CPU share of the operations that the level-3 drivers split between the
// CPU tasks and the GPUs, and the conjugation of a strided complex vector.
//
// Kinds: 1 multiply, 2 triangular solve, 3 triangle-of-product multiply. The
// share of kind k is ZYKDR8.CPURAT(k), the fraction of the work done on the
// CPU (-1 until the first request of the kind); it lasts for the run.
#pragma once

#include <cstdint>

#include "kernels/gemm_common.hpp"

extern "C" {
// Before an operation: on the first request of kind IFUNCT the share comes
// from IPCT (-1: the CPU and GPU performance figures; 0..100 the percentage
// itself); every request records SIZE and returns the share in percent in
// IPCT (truncated).
void zyk__cpur1_(const int64_t* ifunct, int64_t* ipct, const double* size);
// After an operation: moves the share of kind IFUNCT towards the one that
// makes the CPU part take CSAFE percent of the GPU part's time, by at most
// +0.05 or -0.1 per call and never below 0; IPCT returns it in percent.
void zyk__cpur2_(const int64_t* ifunct, int64_t* ipct, const double* cputim, const double* gputim);
// C(1 + k*IC) := conj(A(1 + k*IA)) for k = 0..N-1 (strides in complex entries;
// A = C with IA = IC conjugates in place).
void cvconj_(const zyk::cplx* a, const int64_t* ia, zyk::cplx* c, const int64_t* ic,
             const int64_t* n);
}
