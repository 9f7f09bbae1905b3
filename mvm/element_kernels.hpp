// Element kernels: one element submatrix of a submatrix file applied to NV
// vectors without assembling anything, Y(IEQ(i), v) += sum_j A_e(i, j) *
// X(IEQ(j), v). An equation number of 0 or less leaves its row and column
// out. Vector entry (e, v) lies at position e + (v - 1)*LD of the array, e
// being the global (1-based) equation number; LDX and LDY count entries.
//
// Layouts of S (positions counted from 1):
//   sv1  full square by columns, (i, j) at i + (j - 1)*L;
//   sv2  full square by rows, (i, j) at (i - 1)*L + j;
//   sv4  one triangle packed by columns, column j holds rows 1..j at
//        j*(j - 1)/2 + i: the entry of row i < j is A_e(j, i), its mirror
//        A_e(i, j) the same value (rs, cs) or its conjugate (ch); a
//        non-positive IEQ(j) drops the whole packed column j;
//   sv5  the last equation coupled with every other: S(k) = A_e(L, k) for
//        k < L, mirrored as above, S(L) = A_e(L, L); IEQ(L) <= 0 adds nothing.
// The full kernels are applied as stored (cscsv1_/cscsv2_ serve ch and cs
// and never conjugate). Diagonal entries are multiplied as stored, complex
// ones as complex numbers.
//
// The kernels check nothing (equation numbers above the vector length and
// records shorter than their scheme are the driver's to prevent), never read
// IACCUM, take no memory and push nothing on the routine stack. X is only
// read and must not overlap Y.
#pragma once

#include <complex>
#include <cstdint>

extern "C" {
void zyk__rscsv1_(const double* x, const int64_t* ldx, double* y, const int64_t* ldy, const int64_t* nv,
                  const int64_t* l, const int64_t* ieq, const double* s);
void zyk__rscsv2_(const double* x, const int64_t* ldx, double* y, const int64_t* ldy, const int64_t* nv,
                  const int64_t* l, const int64_t* ieq, const double* s);
void zyk__rscsv4_(const double* x, const int64_t* ldx, double* y, const int64_t* ldy, const int64_t* nv,
                  const int64_t* l, const int64_t* ieq, const double* s);
void zyk__rscsv5_(const double* x, const int64_t* ldx, double* y, const int64_t* ldy, const int64_t* nv,
                  const int64_t* l, const int64_t* ieq, const double* s);
void zyk__cscsv1_(const std::complex<double>* x, const int64_t* ldx, std::complex<double>* y,
                  const int64_t* ldy, const int64_t* nv, const int64_t* l, const int64_t* ieq,
                  const std::complex<double>* s);
void zyk__cscsv2_(const std::complex<double>* x, const int64_t* ldx, std::complex<double>* y,
                  const int64_t* ldy, const int64_t* nv, const int64_t* l, const int64_t* ieq,
                  const std::complex<double>* s);
void zyk__chcsv4_(const std::complex<double>* x, const int64_t* ldx, std::complex<double>* y,
                  const int64_t* ldy, const int64_t* nv, const int64_t* l, const int64_t* ieq,
                  const std::complex<double>* s);
void zyk__cscsv4_(const std::complex<double>* x, const int64_t* ldx, std::complex<double>* y,
                  const int64_t* ldy, const int64_t* nv, const int64_t* l, const int64_t* ieq,
                  const std::complex<double>* s);
void zyk__chcsv5_(const std::complex<double>* x, const int64_t* ldx, std::complex<double>* y,
                  const int64_t* ldy, const int64_t* nv, const int64_t* l, const int64_t* ieq,
                  const std::complex<double>* s);
void zyk__cscsv5_(const std::complex<double>* x, const int64_t* ldx, std::complex<double>* y,
                  const int64_t* ldy, const int64_t* nv, const int64_t* l, const int64_t* ieq,
                  const std::complex<double>* s);
}
