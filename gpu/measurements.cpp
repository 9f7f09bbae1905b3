// The record of the GPU measurements, present with or without the GPU
// software (the pages show zeros without it).
#include "gpu/bandwidth.hpp"

namespace zyk::gpu {

Measurements measured{};

void reset_measurements() {
  measured.cpuGpuState = 0;
  for (auto& row : measured.cpuGpuRate)
    for (float& v : row) v = 0.0f;
  for (int g = 0; g < 16; ++g) measured.gpuRateAll[g] = measured.gpuRateSingle[g] = measured.gpuRateParallel[g] = 0.0f;
  measured.gpuCooled.store(0, std::memory_order_relaxed);
}

}  // namespace zyk::gpu
