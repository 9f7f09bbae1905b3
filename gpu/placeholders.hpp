// GPU layer routines called by other subsystems; the placeholders in
// gpu/placeholders.cpp stand in for them until the GPU layer is built.
#pragma once

#include <cstdint>

extern "C" {
void zyk__nogpu_(const int64_t* i);  // marks GPU I as not used
void zyk__gpuend_();                 // stops the GPU threads
void zyk__getgpu_();                 // GPU discovery and selection
void zyk__gpuini_();                 // starts MAXGPU GPU threads
void zyk__prtgpu_();                 // the GPU report on the print unit
void zyk__nvmlallon_();              // every device attribute reported
void zyk__nvmlend_();                // ends the use of the device-management library
}

namespace zyk {
// The NVML index of CUDA device DEVICE, -1 when NVML has no such device.
int64_t nvml_index(int64_t device);
}  // namespace zyk
