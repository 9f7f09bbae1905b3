// Placeholders for the GPU kernels that are not built yet (the GPU
// triangular solve; the multiply is in gpu/multiply.cpp): each does its
// share with the BLAS on the GPU thread that runs it, and succeeds; the GPU
// kernels replace them.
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

// The right-hand sides of the running GPU thread's chunk of W.
template <class T>
void gpu_solve(int64_t w, int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, int64_t m,
               int64_t n, const T* a, int64_t lda, T* b, int64_t ldb) {
  const int64_t count = iside == 1 ? m : n, first = (zyk::current_gpu() - 1) * w;
  const int64_t mine = std::min(first + w, count) - first;
  if (zyk::current_gpu() < 1 || mine < 1) return;
  const char side = iside == 1 ? 'R' : 'L', uplo = iuplo == 1 ? 'U' : 'L';
  const char trans = zyk::op_letter(ita), diag = idiag == 1 ? 'U' : 'N';
  T* bs = iside == 1 ? b + first : b + first * ldb;
  zyk::blas::trsm(side, uplo, trans, diag, iside == 1 ? mine : m, iside == 1 ? n : mine, T(1), a,
                  lda, bs, ldb);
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

// Placeholders: the GPU thread's right-hand sides by one BLAS solve.
void zyk__rscutrs_(const int64_t* w, const int64_t* iside, const int64_t* iuplo,
                   const int64_t* ita, const int64_t* idiag, const int64_t* m, const int64_t* n,
                   const double* a, const int64_t* lda, double* b, const int64_t* ldb) {
  gpu_solve(*w, *iside, *iuplo, *ita, *idiag, *m, *n, a, *lda, b, *ldb);
}
void zyk__cscutrs_(const int64_t* w, const int64_t* iside, const int64_t* iuplo,
                   const int64_t* ita, const int64_t* idiag, const int64_t* m, const int64_t* n,
                   const double* a, const int64_t* lda, double* b, const int64_t* ldb) {
  using zyk::cplx;
  gpu_solve(*w, *iside, *iuplo, *ita, *idiag, *m, *n, reinterpret_cast<const cplx*>(a), *lda,
            reinterpret_cast<cplx*>(b), *ldb);
}

}  // extern "C"

namespace zyk {

#if !ZYK_HAVE_CUDA
// Without the GPU software there are no device regions.
bool gpu_memory_view(int, GpuMemoryView*) { return false; }
#endif

}  // namespace zyk
