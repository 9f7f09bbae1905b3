// Placeholders for kernels that are not built yet. Each does the least its
// callers need and succeeds; the code that builds the kernel replaces it.
#include "exec/threads/threads.hpp"
#include "kernels/blas.hpp"
#include "kernels/cs3m.hpp"
#include "kernels/winograd.hpp"
#include "kernels/zgemm3.hpp"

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

// Placeholder: the three-product multiply of the whole of C is one complex
// multiply with the thread's scratch slice, all of C whatever TRC says. A
// conjugated A without transpose (codes 3, 19) goes as 'K', which leaves A
// as it is.
void zyk__cs3m_(const int64_t* itransa, const char* transa, const int64_t*, const char* transb,
                const int64_t* m, const int64_t* n, const int64_t* k, const zyk::cplx* alpha,
                const zyk::cplx* a, const int64_t* lda, const zyk::cplx* b, const int64_t* ldb,
                const zyk::cplx* beta, zyk::cplx* c, const int64_t* ldc, const char*, size_t,
                size_t, size_t) {
  using namespace zyk::opcode;
  const char la = (*itransa == CN || *itransa == CN_SCRATCH) ? 'K' : *transa;
  const zyk::Scratch s = zyk::task_scratch(zyk__mynode_());
  zyk::zgemm3(la, *transb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc, s.words, s.len);
}

}  // extern "C"
