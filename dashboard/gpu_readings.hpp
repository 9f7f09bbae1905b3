// The Performance-page hooks (hooks.hpp), and what the Performance page reads
// of the GPU layer's device records: the NVML readings of each GPU in use and
// the model name of the first.
#pragma once

#include <cstdint>
#include <string>

#include "dashboard/hooks.hpp"

namespace zyk {

// What the device-management library reports of one GPU; a value below 0
// was not reported.
struct GpuSensors {
  int32_t celsius = -1;
  int32_t mhz = -1;
  int64_t milliwatts = -1;
  int32_t coolingSeconds = 0;  // seconds spent in idle cooling
};

// The readings of GPU GPU (1..MAXGPU): temperature, clock and power read now
// through NVML's quick reads, the seconds of idle cooling from its record;
// all "not reported" without NVML or an NVML device for the GPU.
GpuSensors gpu_sensors(int gpu);
// The model name of the first GPU in use from its NVML record, "Unknown"
// when NVML has no name for it.
std::string gpu_model_name();

}  // namespace zyk
