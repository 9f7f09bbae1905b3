// Placeholders for GPU-layer services that are not built yet. Each does the
// least the callers need and succeeds; the GPU layer replaces it.
#include <cstdint>

namespace zyk {

// Placeholder: NVML is not bound yet; no CUDA device has an NVML index.
int64_t nvml_index(int64_t) { return -1; }

}  // namespace zyk
