// GPU discovery and selection: the device count at the software check, and
// the choice of the devices the GPU threads run on. A device is kept when it
// has compute capability 4.0 or more, NVML knows it by its PCI numbers, it
// delivers at least as many FP64 operations per clock as the best device
// seen before it, and NVML shows no page pending retirement with double-bit
// errors.
#include <cuda_runtime_api.h>

#include <algorithm>
#include <cstdio>

#include "exec/host/cudart.hpp"
#include "exec/host/loader.hpp"
#include "gpu/calls.hpp"
#include "gpu/devices.hpp"
#include "gpu/nvml.hpp"
#include "gpu/placeholders.hpp"
#include "gpu/software.hpp"
#include "zykdef.hpp"

namespace zyk::gpu {
ZykProps zykProps[kMaxGpus];
DeviceAttributes deviceAttrs[kMaxGpus];
cudaDeviceProp deviceProps[kMaxGpus];
}  // namespace zyk::gpu

using namespace zyk;
using namespace zyk::gpu;

namespace {

using ll = long long;
using ull = unsigned long long;
using Entry = void (*)();

template <class F>
Entry entry_of(F* f) {
  return reinterpret_cast<Entry>(f);
}

constexpr int64_t kPrintNoDevice = 0x01;  // GPUPR: say there is no CUDA device
constexpr int64_t kPrintTrace = 0x80;     // GPUPR: trace of discovery
constexpr int64_t kEccOverride = 0x200;   // GPUFL: use a device with ECC off
constexpr int64_t kAllGpus = 0x400;       // GPUFL: use every device, whatever its rate

// NVML's error-type and counter-type indices of the ECC counts.
constexpr int kCorrected = 0, kUncorrected = 1, kVolatile = 0;

bool gpupr(int64_t bit) { return (ipar(P::GPUPR) & bit) != 0; }
bool gpufl(int64_t bit) { return (ipar(P::GPUFL) & bit) != 0; }

// The record of device I with the attributes CUDA 13 keeps out of it.
void read_properties(int i) {
  cudaDeviceProp& p = deviceProps[i];
  int st = int(CUDART.cudaGetDeviceProperties(&p, i));
  if (st != 0) zyk__checkCuda(entry_of(CUDART.cudaGetDeviceProperties), 0, 0, "", st, &p, &i);
  struct {
    cudaDeviceAttr attr;
    int32_t* into;
  } const reads[] = {{cudaDevAttrClockRate, &deviceAttrs[i].clock_khz},
                     {cudaDevAttrComputeMode, &deviceAttrs[i].compute_mode},
                     {cudaDevAttrKernelExecTimeout, &deviceAttrs[i].kernel_timeout},
                     {cudaDevAttrMemoryClockRate, &deviceAttrs[i].memory_clock_khz}};
  for (const auto& r : reads) {
    int value = 0;
    st = int(CUDART.cudaDeviceGetAttribute(&value, r.attr, i));
    if (st != 0) zyk__checkCuda(entry_of(CUDART.cudaDeviceGetAttribute), 0, 0, "", st, &value, int(r.attr), i);
    *r.into = value;
  }
}

void no_nvml_record(int i) {
  const cudaDeviceProp& p = deviceProps[i];
  std::printf("zyk__getgpu: nvml properties not found.\n RTL device number............=%d\n"
              " PCI Bus ID..............(hex)=%X\n PCI Device ID...........(hex)=%X\n"
              " Run nvidia-smi -a to check for devices.\n",
              i, unsigned(p.pciBusID), unsigned(p.pciDeviceID));
  zykProps[i].use = 0;
}

// Flops per SM per clock of device I; a device the table does not know is
// rated at the default.
int32_t rate_of(int i) {
  const cudaDeviceProp& p = deviceProps[i];
  const int32_t f = table_flops(p.major, p.minor);
  if (f != 0) return f;
  std::printf("zyk__getgpu: Device %d not in optimization table\nMajor.Minor capability=%d.%d\n", i, p.major,
              p.minor);
  std::printf("zyk__getgpu: Update GpuFlopsPerSM in zykgpuc from the arithmetic instructions section of the\n"
              "             CUDA C Programming Guide and raise the largest architecture number (%d) with it.\n",
              int(kLargestArchitecture));
  std::printf("zyk__getgpu: Defaulting Flops/SM/Clock to %lld\n", ll(kDefaultFlopsPerSM));
  return kDefaultFlopsPerSM;
}

void take_best(int i) {
  ipar(P::MXFLOP) = zykProps[i].flops;
  ipar(P::NUMSM) = deviceProps[i].multiProcessorCount;
  ipar(P::IWARP) = deviceProps[i].warpSize;
}

// The flops rule: a device slower than the best one before it is dropped
// (every device takes part, also one excluded already).
void flops_rule(int i) {
  const ZykProps& z = zykProps[i];
  const int sms = deviceProps[i].multiProcessorCount;
  if (gpufl(kAllGpus)) {
    std::printf("\n    ZYK Parameter GPUFL contains option %d: Using all GPUs.\n"
                "    RTL device %d has (%lld SMs X %lld Flops/SM) = %lld Flops/clock\n",
                int(kAllGpus), i, ll(sms), ll(z.flops_per_sm), ll(z.flops));
  } else if (z.flops >= ipar(P::MXFLOP)) {
    take_best(i);
  } else {
    std::printf("    RTL device %d has (%lldSMs X %lld flops/SM) = %lld flops/clock, which is less than the"
                " current maximumm of %lld\n",
                i, ll(sms), ll(z.flops_per_sm), ll(z.flops), ll(ipar(P::MXFLOP)));
    zykProps[i].use = 0;
  }
}

// The ECC checks of a device in use whose record says ECC is enabled.
void ecc_checks(int i) {
  const int64_t n = nvmlIndex[i];
  if (n < 0 || n >= kNvmlDevices) return;
  const NvmlDevice& r = nvmlDevices[n];
  if (r.eccMode_p && r.eccMode[0] == 0) {
    if (!gpufl(kEccOverride)) {
      std::printf("RTL device %d (NVML device %lld) has ECC off.\nRun nvidia-smi to check or reconfigure the"
                  " device.\n",
                  i, ll(n));
      std::printf("See ZYK parameter GPUFL (option 512) to use such devices without this message.\n");
      return;
    }
    std::printf("****************************************\nECC checking overriden by GPUFL setting.\n"
                "Using this device.\n****************************************\n");
  }
  if (!(r.retiredPagesPendingStatus_p && r.retiredPagesPendingStatus == 1)) return;
  std::printf("RTL device %d (NVML device %lld) has a pagewith ECC errors pending retirement.\n"
              "Reboot this node to move this page to theblacklist to prevent further use.\n"
              "For further details see the Nvidia document\n",
              i, ll(n));
  std::printf("    \"Dynamic Page Retirement\"\n");
  const bool have_double = r.totalEccErrors_p[kUncorrected][kVolatile] != 0;
  const uint64_t doubles = have_double ? r.totalEccErrors[kUncorrected][kVolatile] : 0;
  if (doubles > 0) {
    std::printf("This GPU has %llu volatile double-bit errors and will not be used.\n", ull(doubles));
    zykProps[i].use = 0;
  } else {
    const uint64_t singles =
        r.totalEccErrors_p[kCorrected][kVolatile] ? r.totalEccErrors[kCorrected][kVolatile] : 0;
    std::printf("This GPU has %llu volatile single-bit errors.\nIt can safely be used but the node should be"
                "rebooted at your convenience.\n",
                ull(singles));
  }
}

// One scan over the devices: the slots of the devices kept, in CUDA order.
// Returns the number kept; *ASK_AGAIN when a device kept is slower than
// NCORES flops per clock.
int scan(int count, bool* ask_again) {
  int n = 0;
  *ask_again = false;
  for (int i = 0; i < count; ++i) {
    read_properties(i);
    const cudaDeviceProp& p = deviceProps[i];
    if (i == 0 && p.major == 9999 && p.minor == 9999) {
      if (gpupr(kPrintNoDevice)) std::printf("There is no device supporting CUDA.\n");
      if (gpupr(kPrintTrace)) std::printf(" zyk__getgpu() ending; MAXGPU=0\n");
      break;
    }
    zyk__nvmlGetMyIndex(p.pciBusID, p.pciDeviceID, &nvmlIndex[i]);
    if (nvmlIndex[i] < 0) no_nvml_record(i);
    if (p.major <= 3) {
      zykProps[i].use = 0;
      std::printf("    RTL device %d has compute capability %d.%d and the minimum required is 4.0\n"
                  "    Device not used.\n",
                  i, p.major, p.minor);
    }
    zykProps[i].flops_per_sm = rate_of(i);
    zykProps[i].flops = p.multiProcessorCount * zykProps[i].flops_per_sm;
    flops_rule(i);
    if (zykProps[i].use && p.ECCEnabled) ecc_checks(i);
    if (!zykProps[i].use) continue;
    if (ipar(P::MXFLOP) == 0 || (gpufl(kAllGpus) && ipar(P::MXFLOP) < zykProps[i].flops)) take_best(i);
    gpudev(n) = i;
    gpumem(n) = int64_t(p.totalGlobalMem);
    gpuptr(n) = 0;
    if (zykProps[i].flops < ipar(P::NCORES)) *ask_again = true;
    ++n;
  }
  return n;
}

bool shows_display(int slot) {
  const int64_t n = nvml_index(gpudev(slot));
  if (n < 0 || n >= kNvmlDevices) return false;
  const NvmlDevice& r = nvmlDevices[n];
  return (r.displayMode_p && r.displayMode == 1) || (r.displayActive_p && r.displayActive == 1);
}

}  // namespace

extern "C" {

void zyk__checkGPUSW() {
  std::printf("\n Linked with GPU software\n");
  zykdat_[word::GPUSW] = 1;
  zykdat_[word::GPUCHK] = 1;
}

void zyk__getgpu1() {
  std::printf("\n Checking for GPUs:\n");
  if (gpupr(kPrintTrace)) std::printf(" zyk__getgpu1: starting\n");
  zykdat_[word::GPUCHK] = 1;
  ipar(P::NGPUHW) = 0;
  int count = 0;
  const int st = int(CUDART.cudaGetDeviceCount(&count));
  if (st != 0) {
    cudaGlobal[0] = 0;
    std::printf("\n");
    zyk__checkCuda(entry_of(CUDART.cudaGetDeviceCount), 0, 0, "", st, &count);
    std::printf(" GPUs will not be used due to this error.\n");
    return;
  }
  cudaGlobal[0] = count;
  if (count == 0) {
    std::printf("No GPUs will be used.\n");
    return;
  }
  if (count == 1) std::printf(" Found 1 GPU:\n");
  else std::printf(" Found %d GPUs:\n", count);
  if (count > kMaxGpus) {
    std::printf("zyk__getgpu: Device count = %d exceeds ZYK_MAX_GPUS = %d\n             Only %d GPUs will be used.\n",
                count, kMaxGpus, kMaxGpus);
    count = kMaxGpus;
    cudaGlobal[0] = count;
  }
  ipar(P::NGPUHW) = count;
  for (int i = 0; i < count; ++i) zykProps[i].use = 1;
  ipar(P::MAXGPU) = count;
}

void zyk__getgpu_() {
  install_gpu_entries();
  if (gpupr(kPrintTrace)) std::printf(" zyk__getgpu() starting\n");
  if (zykdat_[word::GPUSW] == 0) {
    ipar(P::MAXGPU) = 0;
    return;
  }
  zykdat_[word::GPUCHK] = 1;
  zyk__cudaDeviceReset();
  zyk__nvmlIni();
  ipar(P::MXFLOP) = 0;
  const int count = std::clamp<int>(cudaGlobal[0], 0, kMaxGpus);
  bool ask_again = false;
  int n = scan(count, &ask_again);
  // A device kept below NCORES flops per clock asks for one more scan with
  // the best rate found: every device slower than the fastest is dropped,
  // also one before it. One repeat settles it, so NCORES above the best rate
  // cannot loop.
  if (ask_again && !gpufl(kAllGpus)) n = scan(count, &ask_again);
  ipar(P::MAXGPU) = std::min<int64_t>(ipar(P::MAXGPU), n);
  std::printf(" Number of GPUs installed...=%lld\n Number of GPUs used........=%lld\n\n", ll(ipar(P::NGPUHW)),
              ll(ipar(P::MAXGPU)));
  bool display = false;
  for (int g = 0; g < ipar(P::MAXGPU); ++g) display = display || shows_display(g);
  zykdat_[word::GPUDISP] = display ? 1 : 0;
  if (ipar(P::MAXGPU) >= 1) {
    const int i = int(gpudev(int(ipar(P::MAXGPU)) - 1));
    // Peak FP64 GFLOP/s: flops per clock x kHz x 2 (a multiply-add is two) x 1e-6.
    ipar(P::GPUFLP) = int64_t(double(zykProps[i].flops) * double(deviceAttrs[i].clock_khz) * 2.0e-6);
  }
}

void zyk__nogpu_(const int64_t* i) {
  if (*i >= 0 && *i < kMaxGpus) zykProps[*i].use = 0;
}

}  // extern "C"
