// The diagonal multiply: Y := D·X, Y := Y + D·X or Y := Y − D·X as IACCUM is
// zero, positive or negative at the call, for NV vectors of N entries. X and
// Y may be the same array (in-place scaling). The forwarding entries
// (xxpdvm) pass their arguments to the kernel of the same form (xxcdvm):
//   rs, rn  real D, real X and Y
//   ch      real D (the Hermitian diagonal), complex X and Y
//   cs, cn  complex D, complex X and Y, no conjugation
// Entry (j, v) of X lies at position j + (v − 1)·LDX, counted in entries.
// Only Y(1..N, 1..NV) is written; nothing is checked or posted.
#pragma once

#include <complex>
#include <cstdint>

extern "C" {
void zyk__rspdvm_(const double* d, const int64_t* n, const double* x, const int64_t* ldx,
                  const int64_t* nv, double* y, const int64_t* ldy);
void zyk__chpdvm_(const double* d, const int64_t* n, const std::complex<double>* x,
                  const int64_t* ldx, const int64_t* nv, std::complex<double>* y,
                  const int64_t* ldy);
void zyk__cspdvm_(const std::complex<double>* d, const int64_t* n, const std::complex<double>* x,
                  const int64_t* ldx, const int64_t* nv, std::complex<double>* y,
                  const int64_t* ldy);

void zyk__rscdvm_(const double* d, const int64_t* n, const double* x, const int64_t* ldx,
                  const int64_t* nv, double* y, const int64_t* ldy);
void zyk__chcdvm_(const double* d, const int64_t* n, const std::complex<double>* x,
                  const int64_t* ldx, const int64_t* nv, std::complex<double>* y,
                  const int64_t* ldy);
void zyk__cscdvm_(const std::complex<double>* d, const int64_t* n, const std::complex<double>* x,
                  const int64_t* ldx, const int64_t* nv, std::complex<double>* y,
                  const int64_t* ldy);
}
