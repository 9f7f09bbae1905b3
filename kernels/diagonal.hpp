// The diagonal multiply: a diagonal held as one array of N entries applied
// to NV vectors, Y := D·X, Y := Y + D·X or Y := Y − D·X as IACCUM is zero,
// positive or negative at the call. Entry (j, v) of X lies at j + (v−1)·LDX,
// of Y at j + (v−1)·LDY, counted in entries (complex entries are pairs of
// reals, real part first). X and Y may be the same array (in-place scaling).
//
//   rs, rn: real D, real vectors        zyk__rspdvm_ -> zyk__rscdvm_
//   ch:     real D, complex vectors     zyk__chpdvm_ -> zyk__chcdvm_
//   cs, cn: complex D, complex vectors  zyk__cspdvm_ -> zyk__cscdvm_
//
// The xxPDVM entries forward to the kernels unchanged; the reductions of
// right-hand sides while factoring call the kernels directly. Nothing is
// checked, posted or reported; only Y(1..N, 1..NV) is written.
#pragma once

#include <cstdint>

extern "C" {
void zyk__rspdvm_(const double* d, const int64_t* n, const double* x, const int64_t* ldx,
                  const int64_t* nv, double* y, const int64_t* ldy);
void zyk__chpdvm_(const double* d, const int64_t* n, const double* x, const int64_t* ldx,
                  const int64_t* nv, double* y, const int64_t* ldy);
void zyk__cspdvm_(const double* d, const int64_t* n, const double* x, const int64_t* ldx,
                  const int64_t* nv, double* y, const int64_t* ldy);
void zyk__rscdvm_(const double* d, const int64_t* n, const double* x, const int64_t* ldx,
                  const int64_t* nv, double* y, const int64_t* ldy);
void zyk__chcdvm_(const double* d, const int64_t* n, const double* x, const int64_t* ldx,
                  const int64_t* nv, double* y, const int64_t* ldy);
void zyk__cscdvm_(const double* d, const int64_t* n, const double* x, const int64_t* ldx,
                  const int64_t* nv, double* y, const int64_t* ldy);
}
