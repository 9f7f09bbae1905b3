// Stand-ins of the GPU call layer for a build without the GPU software
// (nothing to check; without pinned host memory and device regions the
// defaults of exec/observers/gpu_entries.hpp answer). The GPU kernels are
// in gpu/multiply.cpp and gpu/triangular.cpp.
#include "gpu/placeholders.hpp"

#include <cstdint>
#include <cstdio>

#include "gpu/host_memory.hpp"
#include "gpu/software.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

extern "C" {

#if !ZYK_HAVE_CUDA
// Without the GPU software linked there is nothing to check; the call layer
// in gpu/calls.cpp replaces this when it is.
void zyk__checkCublas(void (*)(), int64_t, int64_t, const char* label, int status, void*, ...) {
  std::printf(" %s: cuBLAS status %d\n", label, status);
}
#endif

}  // extern "C"

