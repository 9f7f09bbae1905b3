// The library's one door to the BLAS. The installed BLAS takes 32-bit
// integers through the standard Fortran interface; these wrappers take the
// library's 64-bit integers, check that every one fits, and run the BLAS on
// one thread per call (the library divides the work among its own threads).
//
// The routines are overloaded on the scalar (double, std::complex<double>),
// so that one template body serves both: gemm is dgemm or zgemm, ger is dger
// or zgeru, dot is ddot or zdotu, dotc is zdotc.
//
// A size that does not fit is error 63 (BLAS) with the size as detail word
// 1: the run ends, or with IERROR set the BLAS is not called and the routine
// returns 1 (dot, dotc and iamax return 0).
#pragma once

#include <complex>
#include <cstdint>
#include <type_traits>

#include "exec/threads/blas_thread.hpp"

namespace zyk::blas {

using cplx = std::complex<double>;

// The scalar of a call: T is deduced from the array arguments, the scalar
// arguments follow it (so that 1.0 serves a complex call too).
template <class T>
using S = std::type_identity_t<T>;

// C := alpha*op(A)*op(B) + beta*C; letters 'N', 'T', 'C' (complex also 'R',
// conjugate without transpose).
template <class T>
int gemm(char transa, char transb, int64_t m, int64_t n, int64_t k, S<T> alpha, const T* a,
         int64_t lda, const T* b, int64_t ldb, S<T> beta, T* c, int64_t ldc);

// B := alpha*op(A)^-1*B (side 'L') or alpha*B*op(A)^-1 (side 'R').
template <class T>
int trsm(char side, char uplo, char transa, char diag, int64_t m, int64_t n, S<T> alpha,
         const T* a, int64_t lda, T* b, int64_t ldb);

// y := alpha*op(A)*x + beta*y.
template <class T>
int gemv(char trans, int64_t m, int64_t n, S<T> alpha, const T* a, int64_t lda, const T* x,
         int64_t incx, S<T> beta, T* y, int64_t incy);

// A := alpha*x*y^T + A (complex: unconjugated, zgeru).
template <class T>
int ger(int64_t m, int64_t n, S<T> alpha, const T* x, int64_t incx, const T* y, int64_t incy,
        T* a, int64_t lda);

// x^T*y (complex: unconjugated, zdotu).
template <class T>
T dot(int64_t n, const T* x, int64_t incx, const T* y, int64_t incy);
// x^H*y (zdotc).
cplx dotc(int64_t n, const cplx* x, int64_t incx, const cplx* y, int64_t incy);

// y := alpha*x + y;  x := alpha*x;  y := x.
template <class T>
int axpy(int64_t n, S<T> alpha, const T* x, int64_t incx, T* y, int64_t incy);
template <class T>
int scal(int64_t n, S<T> alpha, T* x, int64_t incx);
template <class T>
int copy(int64_t n, const T* x, int64_t incx, T* y, int64_t incy);

// The 1-based position of the first element of largest |x| (complex:
// |re| + |im|); 0 when N < 1.
template <class T>
int64_t iamax(int64_t n, const T* x, int64_t incx);

// Defined for T = double and T = cplx.

// How many multiplies and triangular solves of each scalar the library has
// handed to the BLAS since the process started (for tests that check which
// route a kernel takes).
struct CallCounts {
  int64_t dgemm, dtrsm, zgemm, ztrsm;
};
CallCounts call_counts();

}  // namespace zyk::blas
