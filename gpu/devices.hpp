// The device facts of GPU discovery: the run time's record of every CUDA
// device with the attributes the record no longer carries, the library's use
// flags and flop rates, and the FP64 rate table by compute capability.
#pragma once

#include <cstdint>

#if ZYK_HAVE_CUDA
#include <cuda_runtime_api.h>
#endif

#include "zykgpu.hpp"

namespace zyk::gpu {

// zykdat_ words of the discovery state.
namespace word {
inline constexpr int GPUSW = dat::GPU_USABLE;     // 9609: GPU software usable
inline constexpr int GPUCHK = dat::GPU_LIBS;      // 9611: devices examined, NVML started
inline constexpr int GPUDISP = dat::GPU_SELECTED; // 9632: a selected GPU drives a display
}  // namespace word

// One device as the library rates it.
struct ZykProps {
  int32_t use;           // 1 may be used, 0 excluded
  int32_t flops_per_sm;  // FP64 operations per SM per clock
  int32_t flops;         // per clock: multiprocessors x flops_per_sm
};
extern ZykProps zykProps[kMaxGpus];

// What the CUDA 13 device record lacks, read with cudaDeviceGetAttribute.
struct DeviceAttributes {
  int32_t clock_khz;         // attribute 13
  int32_t compute_mode;      // attribute 20
  int32_t kernel_timeout;    // attribute 17
  int32_t memory_clock_khz;  // attribute 36
};
extern DeviceAttributes deviceAttrs[kMaxGpus];

#if ZYK_HAVE_CUDA
extern cudaDeviceProp deviceProps[kMaxGpus];
#endif

// {major, minor, FP64 flops per SM per clock}, searched in order; a device
// not listed is rated at kDefaultFlopsPerSM.
inline constexpr int kFlopsRows = 18;
inline constexpr int32_t GpuFlopsPerSM[kFlopsRows][3] = {
    {2, 0, 16}, {2, 1, 4}, {3, 0, 8}, {3, 2, 8}, {3, 5, 64}, {3, 7, 64},
    {5, 0, 4},  {5, 2, 4}, {5, 3, 4}, {6, 0, 32}, {6, 1, 4}, {6, 2, 4},
    {7, 0, 32}, {7, 5, 2}, {8, 0, 32}, {8, 6, 2}, {8, 9, 2}, {9, 0, 64}};
inline constexpr int32_t kDefaultFlopsPerSM = 64;
// The largest architecture the table knows.
inline constexpr int32_t kLargestArchitecture = 90;

// Flops per SM per clock of capability MAJOR.MINOR, 0 when not in the table.
inline int32_t table_flops(int major, int minor) {
  for (const auto& row : GpuFlopsPerSM)
    if (row[0] == major && row[1] == minor && row[2] != 0) return row[2];
  return 0;
}

}  // namespace zyk::gpu
