// Inner products of vector files into a small dense array in the caller's
// memory, the vectors streamed in slices of rows with one parallel multiply
// per slice:
//   xxDVVM  F = X^T Y (X^H Y for ch) over vectors 1..NVX of {X} and 1..NVY
//           of {Y};
//   xxDDVM  F = X^T D X (X^H D X for ch), or X^T D Y for rn and cn, D the
//           first vector of the diagonal file LUD.
// Symmetric types (rs, ch, cs) take NV vectors of each operand and return
// the lower triangle packed by columns, entry (i, j), i >= j, at
// (j-1)NV - (j-1)(j-2)/2 + (i-j) + 1; nonsymmetric ones (rn, cn) the full
// NVX x NVY array. IACCUM 0 replaces F, > 0 adds to it, < 0 subtracts.
//
// On an error NERROR is set, and the run ends unless IERROR is set; every
// return gives back the regions taken, restores the parameters set for the
// call and pops the routine stack. The twins (zyk__) return 0 or 1.
#pragma once

#include <cstdint>

extern "C" {
void rsdvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nv);
void rndvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nvx,
             const int64_t* nvy);
void chdvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nv);
void csdvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nv);
void cndvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nvx,
             const int64_t* nvy);
int64_t zyk__rsdvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nv);
int64_t zyk__rndvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nvx,
                     const int64_t* nvy);
int64_t zyk__chdvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nv);
int64_t zyk__csdvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nv);
int64_t zyk__cndvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nvx,
                     const int64_t* nvy);

void rsddvm_(const int64_t* lux, const int64_t* lud, double* f, const int64_t* nv);
void rnddvm_(const int64_t* lux, const int64_t* lud, const int64_t* luy, double* f,
             const int64_t* nvx, const int64_t* nvy);
void chddvm_(const int64_t* lux, const int64_t* lud, double* f, const int64_t* nv);
void csddvm_(const int64_t* lux, const int64_t* lud, double* f, const int64_t* nv);
void cnddvm_(const int64_t* lux, const int64_t* lud, const int64_t* luy, double* f,
             const int64_t* nvx, const int64_t* nvy);
}
