// The Performance-page hooks (hooks.hpp), and what the Performance page reads
// of the GPU layer's device records: placeholders in placeholders.cpp until
// the GPU layer reports its devices.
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

// The readings of GPU GPU (1..16); all "not reported" without the library.
GpuSensors gpu_sensors(int gpu);
// The model name of the first GPU in use.
std::string gpu_model_name();

}  // namespace zyk
