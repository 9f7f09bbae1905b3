// Internal vector primitives: the strided adds, the parallel copy over the
// CPU tasks (the parallel clear beside it is the pool's, included here), and
// the library's pseudo-random generator. The user-callable ones (vclr_,
// vmov_, cvmov_, vsub_, maxmgv_, zaxpyc_, vecran_, cvran_) are declared in
// zykdefc.h.
#pragma once

#include <cstdint>

#include "exec/memory/parallel_clear.hpp"
#include "zykdefc.h"

extern "C" {

// C(i) = A(i) + B(i), real and complex (pairs of doubles, strides in elements).
void zyk__vadd_(const double* a, const int64_t* ia, const double* b, const int64_t* ib,
                double* c, const int64_t* ic, const int64_t* n);
void zyk__cvadd_(const double* a, const int64_t* ia, const double* b, const int64_t* ib,
                 double* c, const int64_t* ic, const int64_t* n);

// vmov_ shared among the MAXCPU tasks. Parent thread only; two calls must not
// overlap (the strides and piece length live in zykargs_).
void zyk__pvmov_(const double* a, const int64_t* ia, double* c, const int64_t* ic,
                 const int64_t* n);

// One generator step: returns the value and advances ISEED.
double zyk__rannum_(int64_t* iseed);
// Entry (I, J) of the built-in test matrices: a generator value seeded by I
// and J, in (0, 1) on the diagonal and in (-0.5, 0.5) off it.
double zyk__ranaij_(const int64_t* i, const int64_t* j);
}

namespace zyk {

// The elements (1-based first, count) that task T of the parallel copy of N
// elements over P tasks copies: task t = 2..P elements (t-2)*m + 1 on, m each,
// task 1 (the caller) the rest from (P-1)*m + 1 to N, m = N div P.
struct Piece {
  int64_t first, count;
};
Piece pvmov_piece(int64_t t, int64_t n, int64_t p);

// ZY(i) += ZA * conj(ZX(i)), i = 0..N-1, complex values as pairs and strides
// in elements: the body of zaxpyc_, which the library's own code calls by
// this name (OpenBLAS exports a zaxpyc_ of its own).
void conj_axpy(int64_t n, const double* za, const double* zx, int64_t incx, double* zy,
               int64_t incy);

}  // namespace zyk
