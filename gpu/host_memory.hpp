// Pinned host memory and the device-memory view of the GPU layer, as the
// memory pool uses them.
#pragma once

#include <cstdint>

#include "exec/observers/gpu_entries.hpp"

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

// Fills VIEW for GPU G; false when the GPU layer has nothing to show.
bool gpu_memory_view(int g, GpuMemoryView* view);

}  // namespace zyk
