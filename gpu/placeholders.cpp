// Placeholders for the GPU layer, which is not built yet. Each does the least
// its callers need and succeeds, except pinned host memory, which is reported
// as unavailable; the GPU layer replaces them.
#include <cstdint>
#include <cstdio>

#include "exec/host/loader.hpp"
#include "gpu/host_memory.hpp"
#include "gpu/placeholders.hpp"
#include "gpu/software.hpp"
#include "reports/units.hpp"
#include "zykdef.hpp"

extern "C" {

// Placeholder: marks the linked GPU software as the GPU layer will.
void zyk__checkGPUSW() {
  std::printf("\n Linked with GPU software\n");
  zykdat_[zyk::dat::GPU_USABLE] = 1;
  zykdat_[zyk::dat::GPU_LIBS] = 1;
}

// Placeholder: no device discovery yet; no GPU is used.
void zyk__getgpu1() {
  zyk::cudaGlobal[0] = 0;
  zyk::ipar(zyk::P::NGPUHW) = 0;
  zyk::ipar(zyk::P::MAXGPU) = 0;
}

// Placeholder: one attempt through the CUBLAS table, no retries.
void* zyk__cublascreate_(const int64_t*) {
  using Create = int (*)(void**);
  void* handle = nullptr;
  if (zyk::CUBLAS[zyk::cublas::cublasCreate_v2] == nullptr) return nullptr;
  const int status = reinterpret_cast<Create>(zyk::CUBLAS[zyk::cublas::cublasCreate_v2])(&handle);
  return status == 0 ? handle : nullptr;
}

// Placeholder: the failing call is only named by its status.
void zyk__checkCublas(void (*)(), int64_t, int64_t, const char* label, int status, void*, ...) {
  std::printf(" %s: cuBLAS status %d\n", label, status);
}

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

// Placeholders: no GPU is selected, started, stopped or reported.
void zyk__nogpu_(const int64_t*) {}
void zyk__gpuend_() {}
void zyk__getgpu_() {}
void zyk__gpuini_() {}
void zyk__prtgpu_() {}
void zyk__nvmlallon_() {}

// Placeholder: the device-management library is not in use yet.
void zyk__nvmlend_() {}

}  // extern "C"

namespace zyk {

// Placeholder: NVML is not bound yet; no CUDA device has an NVML index.
int64_t nvml_index(int64_t) { return -1; }

// Placeholder: no GPU records yet.
bool gpu_memory_view(int, GpuMemoryView*) { return false; }

}  // namespace zyk
