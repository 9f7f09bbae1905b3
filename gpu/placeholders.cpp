// Placeholders for the GPU kernels that are not built yet (the GPU
// multiply): each does its share with the BLAS on the GPU thread that runs
// it, and succeeds; the GPU kernels replace them. The GPU triangular solve
// is in gpu/triangular.cpp.
#include "gpu/placeholders.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "gpu/host_memory.hpp"
#include "gpu/software.hpp"
#include "kernels/blas.hpp"
#include "kernels/gemm_tasks.hpp"
#include "reports/units.hpp"
#include "zykdef.hpp"

namespace {

// One product of a GPU piece: the BLAS on the caller's thread.
template <class T>
void piece_product(int64_t ita, int64_t itb, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
                   int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc) {
  zyk::blas::gemm(zyk::op_letter(ita), zyk::op_letter(itb), m, n, k, alpha, a, lda, b, ldb, beta, c,
                  ldc);
}

// The pieces of the share pair (Q, FIRST) of the GPU thread running.
template <class T>
void gpu_share(int64_t q, int64_t first, const int64_t* range, int64_t ita, int64_t itb, char trc,
               int64_t k, int64_t code, const T* a, int64_t lda, const T* b, int64_t ldb, T* c,
               int64_t ldc) {
  const int64_t hr = range[4], hc = range[5];
  if (hr < 1 || hc < 1 || zyk::current_gpu() < 1) return;
  const zyk::Scale<T> sc = zyk::code_scale<T>(code);
  const bool at =
      ita % 8 == zyk::opcode::N || ita == zyk::opcode::CN || ita == zyk::opcode::CN_SCRATCH;
  zyk::for_each_tile(zyk::task_pieces(zyk::current_gpu() - 1, q, first), range, hr, hc, trc,
                     [&](int64_t r, int64_t r2, int64_t g, int64_t g2) {
                       const T* ar = a + (at ? r - 1 : (r - 1) * lda);
                       const T* bg = b + (itb == zyk::opcode::N ? (g - 1) * ldb : g - 1);
                       piece_product(ita, itb, r2 - r + 1, g2 - g + 1, k, sc.alpha, ar, lda, bg,
                                     ldb, sc.beta, c + (r - 1) + (g - 1) * ldc, ldc);
                     });
}

}  // namespace

extern "C" {

#if !ZYK_HAVE_CUDA
// Without the GPU software linked there is no pinned host memory and nothing
// to check; the call layer in gpu/calls.cpp replaces these when it is.
void zyk__checkCublas(void (*)(), int64_t, int64_t, const char* label, int status, void*, ...) {
  std::printf(" %s: cuBLAS status %d\n", label, status);
}

void zyk__cudaHostAlloc(void** ptr, int64_t bytes, int64_t, int64_t, int64_t* failed) {
  zyk::unit_printf(6,
                   "zyk__cudaHostAlloc: Pinned host memory of %lld bytes is not available:"
                   " the library has no GPU software.\n",
                   static_cast<long long>(bytes));
  zyk::unit_flush(6);
  *ptr = nullptr;
  *failed = 1;
}

void zyk__cudaHostRegister(void*, int64_t, int64_t) {}
void zyk__cudaHostUnregister(void*, int64_t) {}
void zyk__cudaFreeHost(void*, int64_t) {}
#endif

// Placeholders: one BLAS product on the caller's thread.
void zyk__rscumm_(const int64_t* ita, const int64_t* itb, const int64_t* m, const int64_t* n,
                  const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                  const double* b, const int64_t* ldb, const double* beta, double* c,
                  const int64_t* ldc) {
  piece_product(*ita, *itb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc);
}
void zyk__cscumm_(const int64_t* ita, const int64_t* itb, const int64_t* m, const int64_t* n,
                  const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                  const double* b, const int64_t* ldb, const double* beta, double* c,
                  const int64_t* ldc) {
  using zyk::cplx;
  piece_product(*ita, *itb, *m, *n, *k, *reinterpret_cast<const cplx*>(alpha),
                reinterpret_cast<const cplx*>(a), *lda, reinterpret_cast<const cplx*>(b), *ldb,
                *reinterpret_cast<const cplx*>(beta), reinterpret_cast<cplx*>(c), *ldc);
}

// Placeholders: the GPU thread's pieces, each by one BLAS product.
void zyk__rscums_(const int64_t* q, const int64_t* first, const int64_t* range, const int64_t* ita,
                  const int64_t* itb, const char* trc, const int64_t*, const int64_t*,
                  const int64_t* k, const int64_t* code, const double* a, const int64_t* lda,
                  const double* b, const int64_t* ldb, double* c, const int64_t* ldc) {
  gpu_share(*q, *first, range, *ita, *itb, *trc, *k, *code, a, *lda, b, *ldb, c, *ldc);
}
void zyk__cscums_(const int64_t* q, const int64_t* first, const int64_t* range, const int64_t* ita,
                  const int64_t* itb, const char* trc, const int64_t*, const int64_t*,
                  const int64_t* k, const int64_t* code, const double* a, const int64_t* lda,
                  const double* b, const int64_t* ldb, double* c, const int64_t* ldc) {
  using zyk::cplx;
  gpu_share(*q, *first, range, *ita, *itb, *trc, *k, *code, reinterpret_cast<const cplx*>(a), *lda,
            reinterpret_cast<const cplx*>(b), *ldb, reinterpret_cast<cplx*>(c), *ldc);
}

}  // extern "C"

namespace zyk {

#if !ZYK_HAVE_CUDA
// Without the GPU software there are no device regions.
bool gpu_memory_view(int, GpuMemoryView*) { return false; }
#endif

}  // namespace zyk
