// Placeholders for the GPU layer, which is not built yet. Each does the least
// its callers need and succeeds, except pinned host memory, which is reported
// as unavailable.
#include <cstdio>

#include "gpu/host_memory.hpp"
#include "reports/units.hpp"

extern "C" {

// Placeholder: without the GPU layer there is no pinned host memory.
void zyk__cudaHostAlloc(void** ptr, int64_t bytes, int64_t, int64_t, int64_t* failed) {
  zyk::unit_printf(6, "zyk__cudaHostAlloc: Pinned host memory of %lld bytes is not available:"
                      " the library has no GPU layer.\n", static_cast<long long>(bytes));
  zyk::unit_flush(6);
  *ptr = nullptr;
  *failed = 1;
}

// Placeholders: nothing is ever pinned without the GPU layer.
void zyk__cudaHostRegister(void*, int64_t, int64_t) {}
void zyk__cudaHostUnregister(void*, int64_t) {}
void zyk__cudaFreeHost(void*, int64_t) {}

}  // extern "C"

namespace zyk {

// Placeholder: no GPU records yet.
bool gpu_memory_view(int, GpuMemoryView*) { return false; }

}  // namespace zyk
