// Placeholders of the GPU layer's device records for the Performance page:
// no device-management library, so no readings and no model name.
#include "dashboard/placeholders.hpp"

namespace zyk {

GpuSensors gpu_sensors(int) { return {}; }
std::string gpu_model_name() { return "Unknown"; }

}  // namespace zyk
