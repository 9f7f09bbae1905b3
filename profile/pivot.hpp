// The pivot step of every factorization: the diagonal step that scales a
// reduced column by the reciprocal pivots of its rows and returns the update
// of the diagonal, and the pivot test that forms d = DIAG + S, checks it,
// stores 1/d and keeps the statistics (NUMSCG, PIVMIN, PIVMAX), with the
// bad-pivot policy of MZERO: 0 error 33, 1 the reciprocal RPIVOT, otherwise
// the registered user pivot routine (id 140 real, 141 complex).
//
// Any thread may run the step: the parent, a CPU worker or a GPU thread. It
// takes no lock: the column kernels pivot in equation order, each pivot after
// the previous column's publication (release/acquire on the progress word),
// so the statistics and the record in the error detail words (pivrec) are
// written by one thread at a time. Its messages go to standard output, one
// write per line, and name the calling thread's node.
//
// A pivot is bad when |d| <= PIVLOW, when d or 1/d is not finite, or when it
// shrank the diagonal by 2^NBITSZ or more (zykdr8_ dr8::PIVOT_ZERO); from
// 2^NBITSP (dr8::PIVOT_CAUTION) on it is kept with a caution. In slab storage
// (MFMAT 3) the shrinkage is the spread of |1/d| against PIVMIN and PIVMAX.
#pragma once

#include <complex>
#include <cstdint>
#include <string>

extern "C" {
// Diagonal steps: x(k) := x(k)*R(k) for the N entries of X, INCX apart, with R
// contiguous. rs: returns sum x_new(k)*x_old(k); ch (R real): the real sum of
// R(k)*|x_old(k)|^2; cs: the unconjugated sum x_new(k)*x_old(k). N <= 0: 0.
double zyk__rsdiag_(const int64_t* n, double* x, const int64_t* incx, const double* r);
double zyk__chdiag_(const int64_t* n, std::complex<double>* x, const int64_t* incx, const double* r);
std::complex<double> zyk__csdiag_(const int64_t* n, std::complex<double>* x, const int64_t* incx,
                                  const std::complex<double>* r);

// Pivot tests: d = DIAG + S; RECIP receives 1/d (the rs, rn and ch pivots are
// real, the cs and cn pivots complex). DIAG and RECIP may be the same word:
// DIAG is read once, on entry. Returns 0 to go on, 1 to stop (NERROR is set,
// or a caution could not be written).
int64_t zyk__rscdiv_(const double* diag, const double* s, double* recip, const int64_t* eq);
int64_t zyk__cscdiv_(const std::complex<double>* diag, const std::complex<double>* s,
                     std::complex<double>* recip, const int64_t* eq);

// The bad-pivot action of MZERO 1 or above: returns 1 to stop, else 0.
int64_t zyk__rscpiv_(const int64_t* eq, const double* diag, const double* s, double* recip);
int64_t zyk__cscpiv_(const int64_t* eq, const std::complex<double>* diag, const std::complex<double>* s,
                     std::complex<double>* recip);
}

namespace zyk::pivot {

using cplx = std::complex<double>;

// IPRDBG bit value of the message test mode: every pivot test prints all its
// messages and fails with error 33.
inline constexpr int64_t kMessageTest = 131072;

// The C++ forms of the entries above, for the kernels.
double diagonal_step(int64_t n, double* x, int64_t incx, const double* r);
double diagonal_step(int64_t n, cplx* x, int64_t incx, const double* r);
cplx diagonal_step(int64_t n, cplx* x, int64_t incx, const cplx* r);
int64_t test(const double* diag, const double* s, double* recip, int64_t eq);
int64_t test(const cplx* diag, const cplx* s, cplx* recip, int64_t eq);

// 1/d: real division, and Smith's rule for a complex d (no overflow in the
// intermediate products; d = 0 gives not-a-number parts).
inline double reciprocal(double d) { return 1.0 / d; }
cplx reciprocal(cplx d);

// The line of the error tail that names the thread of NODE that found the
// bad pivot of equation EQ: the parent, CPU thread n or GPU thread g (node
// 256 + g).
std::string found_by_line(int64_t node, int64_t eq);

}  // namespace zyk::pivot
