// The task helpers of the multiply kernels.
#include "kernels/gemm_common.hpp"

#include <cstdio>
#include <cstdlib>

#include "exec/text/text.hpp"
#include "kernels/blas.hpp"
#include "kernels/winograd.hpp"
#include "kernels/zgemm3.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk {

// Gives the multiply tasks one calling form for real and complex data, so that templated callers
// need not know which kernel runs or whether it uses scratch. A slice is a plain pointer and
// length that owns nothing; slices of different nodes do not overlap, as each starts LENAUX words
// after the one before.
Scratch task_scratch(int64_t node) {
  const int64_t len = zykdat_[dat::LENAUX];
  if (len <= 0) return {nullptr, 0};
  // Word offsets count 8-byte words from the real base of the pool.
  const uintptr_t base = static_cast<uintptr_t>(zykmem_[mem::RBASE]);
  // With ISCRAT 1000 and LENAUX 500, node 2 starts at word 2000, which is byte 16000 from the
  // base.
  const int64_t word = zykdat_[dat::ISCRAT] + node * len;
  return {reinterpret_cast<double*>(base + static_cast<uintptr_t>(word) * sizeof(double)), len};
}

char op_letter(int64_t code) {
  const int64_t no_nul = 0;
  char letter = ' ';
  zyk__ctrans_(&code, &letter, &no_nul);
  return letter;
}

// The slice stays unnamed: it is taken only to match the complex overload.
int task_gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a,
              int64_t lda, const double* b, int64_t ldb, double beta, double* c, int64_t ldc,
              Scratch) {
  return blas::gemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

int task_gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, cplx alpha, const cplx* a,
              int64_t lda, const cplx* b, int64_t ldb, cplx beta, cplx* c, int64_t ldc,
              Scratch scratch) {
  return zgemm3(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, scratch.words, scratch.len);
}

int winograd_gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha,
                  const double* a, int64_t lda, const double* b, int64_t ldb, double beta,
                  double* c, int64_t ldc, Scratch s) {
  zyk__rsgemmw_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, s.words, &s.len);
  return 0;
}

int winograd_gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, cplx alpha, const cplx* a,
                  int64_t lda, const cplx* b, int64_t ldb, cplx beta, cplx* c, int64_t ldc,
                  Scratch s) {
  // Integer division drops an odd last word: 1001 words give 500 entries.
  const int64_t entries = s.len / 2;
  zyk__csgemmw_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc,
                reinterpret_cast<cplx*>(s.words), &entries);
  return 0;
}

void task_stop(const char* text) {
  unit_printf(6, "%s\n", text);
  // _Exit need not flush stdio buffers, so buffered text could be lost without this.
  std::fflush(nullptr);
  // Skips static destructors and atexit handlers, which other running tasks could otherwise
  // collide with.
  std::_Exit(1);
}

}  // namespace zyk
