/* A stand-in for the GPU management library: every entry of the NVML table
 * except nvmlDeviceGetSerial, each returning success. */
#define ZYK_NVML(name) int name(void) { return 0; }
#define nvmlDeviceGetSerial zyk_fake_nvml_left_out
#include "exec/host/nvml_entries.def"
