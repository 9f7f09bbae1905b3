// Pinned host memory and the device-memory view of the GPU layer, as the
// memory pool uses them.
#pragma once

#include <cstdint>

extern "C" {
// Allocates BYTES of pinned host memory into *PTR; *FAILED = 1 when it
// could not be had.
void zyk__cudaHostAlloc(void** ptr, int64_t bytes, int64_t print, int64_t mode, int64_t* failed);
// Registers BYTES of host memory at ADDR as pinned, and removes the
// registration.
void zyk__cudaHostRegister(void* addr, int64_t bytes, int64_t print);
void zyk__cudaHostUnregister(void* addr, int64_t print);
// Frees memory got by zyk__cudaHostAlloc.
void zyk__cudaFreeHost(void* addr, int64_t print);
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

// Fills VIEW for GPU G; false when the GPU layer has nothing to show.
bool gpu_memory_view(int g, GpuMemoryView* view);

}  // namespace zyk
