// Pivot cautions and warnings of the report routine.
//
// The pivot cautions are written by whichever thread factors the column (the
// parent, a CPU worker or a GPU thread) and name it; they tell how many bits
// of precision the pivot D + S lost against the matrix diagonal D:
//
//    (empty record)
//    ZYK CAUTION: PIVOT FOR EQUATION (    120) LOST ( 10) BITS OF PRECISION.
//    CPU THREAD..............    3
//    MATRIX DIAGONAL (D)..... 0.100000000000000E+01
//    SUM ADDED (S)...........-0.999023437500000E+00
//    PIVOT (D+S)............. 0.976562500000000E-03
//
// The replaced-pivot cautions print the reciprocal that took the pivot's
// place instead of the thread. Complex values print real part "," imaginary
// part. Bits lost = trunc(log10(r) / log10(2)) of the ratio r of the
// magnitudes; a zero pivot loses all 52.
#pragma once

#include <complex>
#include <cstdint>

extern "C" {
// Pivot caution of EQUATION, diagonal D, sum added S: real and complex.
// With slab storage (MFMAT 3) the bits are those of the current pivot 1/|D|
// against the smallest and largest pivots PIVMIN and PIVMAX.
int64_t zyk__prt27_(const int64_t* equation, const double* d, const double* s);
int64_t zyk__prt28_(const int64_t* equation, const std::complex<double>* d,
                    const std::complex<double>* s);
// Replaced-pivot caution: the pivot D + S was replaced by the reciprocal R.
int64_t zyk__prt29_(const int64_t* equation, const double* d, const double* s, const double* r);
int64_t zyk__prt30_(const int64_t* equation, const std::complex<double>* d,
                    const std::complex<double>* s, const std::complex<double>* r);
// Warning: the records of submatrix file FILE (its position in the caller's
// list) are not ordered by their lowest equation.
int64_t zyk__prt36_(const int64_t* file);
// Warning: memory grows to REQUESTED words beyond its initial setting.
int64_t zyk__prt59_(const int64_t* requested);
}

namespace zyk::report {

// Bits lost by a pivot of magnitude PIVOT against a diagonal of magnitude
// DIAG, in the plain cautions (a zero diagonal loses all) and in the
// replaced-pivot cautions (a zero diagonal loses none).
int64_t bits_lost(double diag, double pivot);
int64_t bits_lost_replaced(double diag, double pivot);

// Bits lost in slab storage by the current pivot 1/DIAG against PIVMIN and
// PIVMAX; CURRENT receives 1/DIAG (0 when DIAG is 0).
int64_t bits_lost_slab(double diag, double pivmin, double pivmax, double& current);

}  // namespace zyk::report
