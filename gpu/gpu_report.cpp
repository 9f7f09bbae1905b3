// The GPU report: versions, then every CUDA device in CUDA order with what
// the library knows of it; devices not selected say so.
#include <cuda_runtime_api.h>

#include <cstdio>

#include "exec/host/host.hpp"
#include "exec/host/loader.hpp"
#include "gpu/devices.hpp"
#include "gpu/nvml.hpp"
#include "gpu/placeholders.hpp"
#include "zykdef.hpp"

using namespace zyk;
using namespace zyk::gpu;

namespace {

using ll = long long;
using ull = unsigned long long;

constexpr int64_t kPrintDetails = 0x02;  // GPUPR: the device record in full

const char* yes_no(int flag) { return flag ? "Yes" : "No"; }

// Splits a version of the form 1000 x major + 10 x minor + patch: 12045 prints as 12.4.5.
void version(const char* what, int v) {
  std::printf(" %s=%d.%d.%d\n", what, v / 1000, v % 100 / 10, v % 10);
}

// Takes the value discovery stored in deviceAttrs; anything outside 0 to 2 prints as Unknown.
const char* compute_mode(int mode) {
  switch (mode) {
    case 0: return "NonExclusive";
    case 1: return "Exclusive";
    case 2: return "Prohibited";
    default: return "Unknown";
  }
}

const NvmlDevice* nvml_record(int i) {
  const int64_t n = nvmlIndex[i];
  return n >= 0 && n < kNvmlDevices ? &nvmlDevices[n] : nullptr;
}

// The ECC lines of a device in use; true when it printed an error count.
bool ecc_lines(const NvmlDevice* r) {
  // A value in the NVML record counts only when its _p flag is set. With ECC known to be off, the
  // error counts are not looked at.
  if (r != nullptr && r->eccMode_p && r->eccMode[0] == 0) {
    std::printf("    ***CAUTION: ECC IS NOT ENABLED FOR THIS DEVICE***\n");
    return false;
  }
  if (r == nullptr || nvmlANY[any::totalEccErrors] == 0) return false;
  bool printed = false;
  struct {
    int counter;
    const char* text;
  } const counts[] = {{0, "    Uncorrected volatile ECC errors.....=%llu\n"},
                      {1, "    Uncorrected aggregate ECC errors....=%llu\n"}};
  // The first index, 1, selects uncorrected errors and the second the counter. Absent and zero
  // counts print nothing, so a device without errors adds no line and returns false.
  for (const auto& c : counts) {
    if (!r->totalEccErrors_p[1][c.counter] || r->totalEccErrors[1][c.counter] == 0) continue;
    std::printf(c.text, ull(r->totalEccErrors[1][c.counter]));
    printed = true;
  }
  return printed;
}

// Prints from the records discovery filled and asks CUDA nothing, so it shows the state at the
// time of the scan.
void details(int i) {
  const cudaDeviceProp& p = deviceProps[i];
  std::printf("    Total memory for constants...(bytes)=%zu\n", p.totalConstMem);
  std::printf("    Shared memory per block......(bytes)=%zu\n", p.sharedMemPerBlock);
  std::printf("    Number of registers per block.......=%d\n", p.regsPerBlock);
  std::printf("    Maximum number of threads per block.=%d\n", p.maxThreadsPerBlock);
  std::printf("    Maximum block dimensions............=%d x %d x %d\n", p.maxThreadsDim[0], p.maxThreadsDim[1],
              p.maxThreadsDim[2]);
  std::printf("    Maximum grid dimensions.............=%d x %d x %d\n", p.maxGridSize[0], p.maxGridSize[1],
              p.maxGridSize[2]);
  std::printf("    Maximum memory pitch.........(bytes)=%zu\n", p.memPitch);
  std::printf("    Texture alignment............(bytes)=%zu\n", p.textureAlignment);
  std::printf("    Number of asynchronous engines......=%d\n", p.asyncEngineCount);
  // Read from deviceAttrs, because the kernel time limit is one of the attributes the device
  // record does not carry.
  std::printf("    Run time limit on kernels...........=%s\n", yes_no(deviceAttrs[i].kernel_timeout));
  std::printf("    Integrated..........................=%s\n", yes_no(p.integrated));
  std::printf("    Support host page-locked memory.....=%s\n", yes_no(p.canMapHostMemory));
  std::printf("    Concurrent kernel execution.........=%s\n", yes_no(p.concurrentKernels));
  std::printf("    Device has ECC support enabled......=%s\n", yes_no(p.ECCEnabled));
  std::printf("    PCI Bus ID..........................=%d\n", p.pciBusID);
  std::printf("    PCI Device ID.......................=%d\n", p.pciDeviceID);
  std::printf("    Tesla device using TCC driver.......=%s\n", yes_no(p.tccDriver));
  // The NVML part needs both the mark that devices were examined and an index that was found; a
  // negative index means no record.
  if (zykdat_[word::GPUCHK] && nvmlIndex[i] >= 0) zyk__nvmlPrtOne(int32_t(nvmlIndex[i]));
}

void volatile_errors_banner() {
  std::printf(" *******************************************************\n"
              " * CAUTION:                                            *\n"
              " * This system contains GPUs with volatile GPU errors. *\n"
              " * They should be migrated to the blacklist.           *\n"
              " * Suggest a power cycle reboot.                       *\n"
              " *******************************************************\n");
}

}  // namespace

// Reports what discovery and selection left in the shared tables, so it must run after them. A
// count of zero or less ends the report before any version is printed.
extern "C" void zyk__prtgpu_() {
  std::printf("\n");
  // Bounds the loop to the tables, which have kMaxGpus entries.
  const int count = cudaGlobal[0] < kMaxGpus ? cudaGlobal[0] : kMaxGpus;
  if (count <= 0) {
    std::printf(" There are no CUDA capable devices\n");
    std::fflush(stdout);
    return;
  }
  version("CUDA Driver   Version...................", cudaGlobal[1]);
  version("CUDA Runtime  Version...................", cudaGlobal[2]);
  int32_t built = 0;
  char glibc[16] = {};
  zyk__rtver_(&built, glibc);
  version("This Software Version...................", built);
  std::printf(" Built using GLIBC version...............=%s\n", glibc);
  // Walks the selected devices alongside i. This works because the scan stores them in ascending
  // CUDA order: with devices 0 and 2 selected out of three, i = 1 is compared with 2 and reported
  // as unused, then i = 2 matches.
  int j = 0;
  bool errors_seen = false;
  for (int i = 0; i < count; ++i) {
    const cudaDeviceProp& p = deviceProps[i];
    std::printf("\n Properties for GPU RTL device %d; nvml device %lld\n", i, ll(nvmlIndex[i]));
    std::printf("    Device type.........................=%s\n", p.name);
    std::printf("    Compute Capability (Major.Minor)....=(%d.%d)\n", p.major, p.minor);
    // The bound is tested first, so no slot past the selected devices is read.
    if (!(j < ipar(P::MAXGPU) && gpudev(j) == i)) {
      std::printf("    Device not used by ZYK.\n");
      continue;
    }
    const NvmlDevice* r = nvml_record(i);
    if (r != nullptr && r->serial[0] != '\0')
      std::printf("    Serial number.......................=%s\n", r->serial);
    else
      std::printf("    Serial number.......................=N/A\n");
    std::printf("    Compute mode........................=%s\n", compute_mode(deviceAttrs[i].compute_mode));
    if (p.major >= 2) std::printf("    Number of multiprocessors...........=%d\n", p.multiProcessorCount);
    std::printf("    Warp size...........................=%d\n", p.warpSize);
    // The table rate counts a multiply-add once, so it is doubled here: 100 multiprocessors at 64
    // give 6400 and print as 12800.
    if (p.major >= 2) std::printf("    Number of flops/clock...............=%d\n", 2 * zykProps[i].flops);
    // The stored clock is in kHz: 1410000 prints as 1.41 GHz.
    std::printf("    Clock rate.....................(GHz)=%.2f\n", deviceAttrs[i].clock_khz * 1.0e-6);
    std::printf("    Total global memory..........(bytes)=%zu\n", p.totalGlobalMem);
    // The call stands on the left of || so that it runs, and prints, for each selected device; the
    // other way round, it would be skipped once an error had been seen.
    errors_seen = ecc_lines(r) || errors_seen;
    if (errors_seen) volatile_errors_banner();
    // Advances only for a selected device, which keeps j on the next one expected.
    ++j;
    if (ipar(P::GPUPR) & kPrintDetails) details(i);
  }
  std::fflush(stdout);
}
