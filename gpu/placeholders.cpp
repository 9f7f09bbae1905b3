// Placeholders for the GPU layer, which is not built yet: each does nothing
// and succeeds.
#include "gpu/placeholders.hpp"

extern "C" {
void zyk__nogpu_(const int64_t*) {}
void zyk__gpuend_() {}
void zyk__getgpu_() {}
void zyk__gpuini_() {}
void zyk__prtgpu_() {}
void zyk__nvmlallon_() {}
}
