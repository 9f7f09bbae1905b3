// The entry points whose names OpenBLAS exports too, with other arguments
// (dgeadd_ and zgeadd_ take M, N, ALPHA, A, LDA, BETA, C, LDC there; its
// zaxpyc_ takes 32-bit counts): thin wrappers over the library's own
// routines, which the library's code calls by their internal names.
//
// They have an object of their own, so that a static link takes it only for
// a program's own calls of these names that no library before it on the
// link line has answered; the library's calls need the internal routines,
// which are elsewhere, and so never bind to another library's routines of
// the same names, in the shared library or the static one.
#include "kernels/geadd.hpp"
#include "kernels/vector.hpp"

using zyk::cplx;

extern "C" {

void dgeadd_(const double* a, const int64_t* lda, const char* transa, const double* b,
             const int64_t* ldb, const char* transb, double* c, const int64_t* ldc,
             const int64_t* m, const int64_t* n, size_t, size_t) {
  zyk::matrix_sum<double, true>(a, *lda, *transa, b, *ldb, *transb, c, *ldc, *m, *n);
}
void zgeadd_(const cplx* a, const int64_t* lda, const char* transa, const cplx* b,
             const int64_t* ldb, const char* transb, cplx* c, const int64_t* ldc, const int64_t* m,
             const int64_t* n, size_t, size_t) {
  zyk::matrix_sum<cplx, true>(a, *lda, *transa, b, *ldb, *transb, c, *ldc, *m, *n);
}

void zaxpyc_(const int64_t* n, const double* za, const double* zx, const int64_t* incx,
             double* zy, const int64_t* incy) {
  zyk::conj_axpy(*n, za, zx, *incx, zy, *incy);
}

}  // extern "C"
