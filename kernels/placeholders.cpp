// Placeholders for kernels that are not built yet. Each does the least its
// callers need and succeeds; the code that builds the kernel replaces it.
#include "kernels/blas.hpp"
#include "kernels/winograd.hpp"

extern "C" {

// Placeholder: the Winograd-Strassen multiply is not built yet; the product
// is formed by the BLAS without the work array.
void zyk__rsgemmw_(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                   const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                   const double* b, const int64_t* ldb, const double* beta, double* c,
                   const int64_t* ldc, double*, const int64_t*, size_t, size_t) {
  zyk::blas::gemm(*transa, *transb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc);
}
void zyk__csgemmw_(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                   const int64_t* k, const zyk::cplx* alpha, const zyk::cplx* a,
                   const int64_t* lda, const zyk::cplx* b, const int64_t* ldb,
                   const zyk::cplx* beta, zyk::cplx* c, const int64_t* ldc, zyk::cplx*,
                   const int64_t*, size_t, size_t) {
  zyk::blas::gemm(*transa, *transb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc);
}

}  // extern "C"
