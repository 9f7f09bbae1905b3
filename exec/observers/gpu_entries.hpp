// The GPU layer as the layers below it see it: a table of its entry points,
// filled by the GPU layer (install_gpu_entries, gpu/placeholders.hpp) at the
// start of the run and when it starts its devices. The defaults are the
// answers of a program without GPUs: no software linked, no device, no pinned
// host memory, nothing posted. A layer below the GPU layer calls through the
// table (one load and an indirect call) and never includes the GPU layer.
//
// The names are those of the GPU layer's entries without the zyk__ prefix
// and the trailing underscore (gpupar is zyk__gpupar_); gpu/placeholders.hpp,
// gpu/software.hpp and gpu/host_memory.hpp say what each does.
#pragma once

#include <cstdint>

extern "C" {
// A GPU task routine as it is posted; it is called with the posted argument
// addresses.
typedef void (*zyk_gpu_task_t)();
}

namespace zyk {

// One recorded device-memory region of a GPU.
struct GpuDeviceRegion {
  uint64_t address;
  uint64_t bytes;
  int32_t in_use;
  char label[17];
};

// What the memory table shows of GPU g.
struct GpuMemoryView {
  int64_t total;       // device memory in bytes (0: no record, the GPU is skipped)
  int64_t pool_bytes;  // bytes of the GPU's device pool
  int nregions;
  GpuDeviceRegion regions[16];
};

struct GpuEntries {
  // The loader's check of the GPU software: the software marked linked, the
  // devices counted, a cuBLAS handle for GPU *G and its status report.
  void (*checkGPUSW)();
  void (*getgpu1)();
  void* (*cublascreate)(const int64_t* g);
  void (*checkCublas)(void (*entry)(), int64_t gpu, int64_t stream, const char* label, int status,
                      void* handle, ...);
  // The resource controller: the GPU threads started and stopped, the use
  // of the device-management library ended.
  void (*gpuini)();
  void (*gpuend)();
  void (*nvmlend)();
  // The device-management index of CUDA device DEVICE, -1 when there is none.
  int64_t (*nvml_index)(int64_t device);
  // Pinned host memory and the device-memory view of the memory pool.
  void (*cudaHostAlloc)(void** ptr, int64_t bytes, int64_t print, int64_t mode, int64_t* failed);
  void (*cudaHostRegister)(void* addr, int64_t bytes, int64_t print);
  void (*cudaHostUnregister)(void* addr, int64_t print);
  void (*cudaFreeHost)(void* addr, int64_t print);
  bool (*gpu_memory_view)(int g, GpuMemoryView* view);
  // The GPU tasks of the split multiply, triangular-solve and block-factor
  // drivers: posted, run and waited for; the wait without the error exit.
  void (*gpupar)(const int64_t* igpu, const int64_t* nargs, zyk_gpu_task_t sub, ...);
  void (*gpurun)();
  void (*gpusyn)();
  void (*collect_batch)();
  // The task routines the drivers post (never called from below).
  zyk_gpu_task_t rscumm, cscumm, rscums, cscums, rscutrs, cscutrs;
  zyk_gpu_task_t rscubf, chcubf, cscubf, rncubf, cncubf;
};

// The table every layer below the GPU layer calls through.
extern GpuEntries gpu_entries;

}  // namespace zyk
