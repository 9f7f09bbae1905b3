// Column kernels of the profile product: the columns FIRST..LAST of one
// profile segment applied to NV vectors. Column j stores the rows
// f(j) = IFIRST(j) .. j-1; the entry s(r, j) of row r lies at element
// ICP(j) + r*IJSTEP of BASE (ICP memory-relative: BASE is the real base of
// the memory pool, and for complex data ICP and IJSTEP count complex
// entries). Vector entry (e, v) lies at position e + (v - 1)*LD.
//
// With the sign + when IACCUM >= 0 and - when IACCUM < 0, for each column j
// with f(j) < j and each vector v:
//   rscmvm_, cscmvm_  Y(j) ± sum_r s(r, j)*X(r);  Y(r) ± s(r, j)*X(j)
//   chcmvm_           Y(j) ± sum_r s(r, j)*X(r);  Y(r) ± conj(s(r, j))*X(j)
//   rnclvm_, cnclvm_  Y(j) ± sum_r s(r, j)*X(r)   (the strict lower part, [L])
//   rncuvm_, cncuvm_  Y(r) ± s(r, j)*X(j)         (the strict upper part, [U])
// over r = f(j)..j-1; s(r, j) is A(j, r) in [L] and in the symmetric types,
// A(r, j) in [U]. Products are unconjugated except the mirrored triangle of
// ch. One BLAS inner product and one scaled addition per column and vector.
//
// The kernels check nothing, count nothing and push nothing on the routine
// stack; only Y(f(j)..j, v) of the columns applied changes.
#pragma once

#include <complex>
#include <cstdint>

extern "C" {
void zyk__rscmvm_(const double* base, const int64_t* ifirst, const int64_t* icp, const int64_t* first,
                  const int64_t* last, const double* x, const int64_t* ldx, double* y, const int64_t* ldy,
                  const int64_t* nv);
void zyk__chcmvm_(const std::complex<double>* base, const int64_t* ifirst, const int64_t* icp,
                  const int64_t* first, const int64_t* last, const std::complex<double>* x,
                  const int64_t* ldx, std::complex<double>* y, const int64_t* ldy, const int64_t* nv);
void zyk__cscmvm_(const std::complex<double>* base, const int64_t* ifirst, const int64_t* icp,
                  const int64_t* first, const int64_t* last, const std::complex<double>* x,
                  const int64_t* ldx, std::complex<double>* y, const int64_t* ldy, const int64_t* nv);
void zyk__rnclvm_(const double* base, const int64_t* ifirst, const int64_t* icp, const int64_t* first,
                  const int64_t* last, const double* x, const int64_t* ldx, double* y, const int64_t* ldy,
                  const int64_t* nv);
void zyk__cnclvm_(const std::complex<double>* base, const int64_t* ifirst, const int64_t* icp,
                  const int64_t* first, const int64_t* last, const std::complex<double>* x,
                  const int64_t* ldx, std::complex<double>* y, const int64_t* ldy, const int64_t* nv);
void zyk__rncuvm_(const double* base, const int64_t* ifirst, const int64_t* icp, const int64_t* first,
                  const int64_t* last, const double* x, const int64_t* ldx, double* y, const int64_t* ldy,
                  const int64_t* nv);
void zyk__cncuvm_(const std::complex<double>* base, const int64_t* ifirst, const int64_t* icp,
                  const int64_t* first, const int64_t* last, const std::complex<double>* x,
                  const int64_t* ldx, std::complex<double>* y, const int64_t* ldy, const int64_t* nv);
}
