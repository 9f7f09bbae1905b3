// What the Performance page shows of the GPUs in use, read from the NVML
// device records of the GPU layer.
#include "dashboard/gpu_readings.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "zykdef.hpp"
#include "gpu/nvml.hpp"
#include "zykgpu.hpp"

namespace zyk {
namespace {

// The NVML record index of GPU slot SLOT (0-based), -1 when there is none.
int32_t record_of(int slot) {
  if (slot < 0 || slot >= std::min<int64_t>(ipar(P::MAXGPU), gpu::kMaxGpus)) return -1;
  const int64_t n = nvml_index(gpu::gpudev(slot));
  return n >= 0 && n < kNvmlDevices ? int32_t(n) : -1;
}

}  // namespace

GpuSensors gpu_sensors(int g) {
  GpuSensors s;
  const int32_t n = record_of(g - 1);
  if (n < 0) return s;
  NvmlDevice& r = nvmlDevices[n];
  // The quick read gives 0 when it fails; the start-up read of the record
  // tells whether the device reports a temperature at all.
  int32_t t = 0;
  zyk__GPU_Temp(n, &t);
  if (r.temperature_p != 0) s.celsius = t;
  int32_t mhz = -1, mw = -1;
  zyk__GPU_Clock(n, &mhz);
  zyk__GPU_Power(n, &mw);
  s.mhz = mhz;
  s.milliwatts = mw;
  s.coolingSeconds = std::atomic_ref<int32_t>(r.coolingSeconds).load(std::memory_order_relaxed);
  return s;
}

std::string gpu_model_name() {
  const int32_t n = record_of(0);
  if (n < 0 || nvmlDevices[n].name_p == 0) return "Unknown";
  const char* name = nvmlDevices[n].name;
  const size_t len = strnlen(name, sizeof nvmlDevices[n].name);
  return len == 0 ? "Unknown" : std::string(name, len);
}

}  // namespace zyk
