// The GPU layer of a library built without the GPU software: no device is
// ever counted or selected, so there is nothing to start, stop or report.
#include <cstdio>

#include "gpu/bandwidth.hpp"
#include "gpu/tasks.hpp"

extern "C" {
void zyk__getgpu_() {}
void zyk__prtgpu_() {}
void zyk__nogpu_(const int64_t*) {}
void zyk__gpuini_() {}
void zyk__gpuend_() { std::fflush(stdout); }
void zyk__CpuGpu() {}
void* zyk__gpu(void*) { return nullptr; }
}

namespace zyk::gpu {
void fork_gpu_threads(int64_t) {}
void kill_gpu_threads(int64_t) {}
}  // namespace zyk::gpu
