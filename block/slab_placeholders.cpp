// TEMPORARY: one BLAS gemm in place of the parallel general multiply.
#include "block/slab_placeholders.hpp"

#include "kernels/blas.hpp"

namespace {
// Forwards the real and complex multiply entries to one overloaded blas::gemm, turning each
// integer transpose code into a BLAS letter: 1 gives 'T' and every other value 'N'.
char letter(int64_t code) { return code == 1 ? 'T' : 'N'; }
}  // namespace

extern "C" {

// The trailing character and its length are ignored, so all of C is updated whatever they hold.
void zyk__rsgemm_(const int64_t* ta, const int64_t* tb, const int64_t* m, const int64_t* n, const int64_t* k,
                  const double* alpha, const double* a, const int64_t* lda, const double* b,
                  const int64_t* ldb, const double* beta, double* c, const int64_t* ldc, const char*,
                  size_t) {
  zyk::blas::gemm(letter(*ta), letter(*tb), *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc);
}

// Code 1 means a plain transpose here too; the complex entry never asks for a conjugated operand.
void zyk__csgemm_(const int64_t* ta, const int64_t* tb, const int64_t* m, const int64_t* n, const int64_t* k,
                  const std::complex<double>* alpha, const std::complex<double>* a, const int64_t* lda,
                  const std::complex<double>* b, const int64_t* ldb, const std::complex<double>* beta,
                  std::complex<double>* c, const int64_t* ldc, const char*, size_t) {
  zyk::blas::gemm(letter(*ta), letter(*tb), *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc);
}

}  // extern "C"
