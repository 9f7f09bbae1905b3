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
}
