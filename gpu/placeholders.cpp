// Stand-ins of the GPU call layer for a build without the GPU software
// (no pinned host memory, no device regions, nothing to check). The GPU
// kernels are in gpu/multiply.cpp and gpu/triangular.cpp.
#include "gpu/placeholders.hpp"

#include <cstdint>
#include <cstdio>

#include "gpu/host_memory.hpp"
#include "gpu/software.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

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

}  // extern "C"

namespace zyk {

#if !ZYK_HAVE_CUDA
// Without the GPU software there are no device regions.
bool gpu_memory_view(int, GpuMemoryView*) { return false; }
#endif

}  // namespace zyk
