// The GPU software check: can the CUDA run time the library was built with
// be loaded, is there a driver for it, and a cuBLAS to go with it. Without
// the GPU layer's CUDA code built in (ZYK_HAVE_CUDA unset) the check is
// never reached.
#include <gnu/libc-version.h>

#include <cstdint>
#include <cstdio>

#include "exec/errors/error.hpp"
#include "exec/host/cudart.hpp"
#include "exec/host/host.hpp"
#include "exec/host/loader_state.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "zykdef.hpp"

using namespace zyk;

extern "C" void zyk__gpuError() {
  const long long value = zykdat_[dat::GPUEND];
  if (value > 0) {
    std::printf(" The environment variable ZYKGPUEND=%lld is set.\n", value);
    std::printf(" Execution is being stopped.\n");
    std::fflush(stdout);
    fatal_error(err::GPU);
  }
  std::printf(" The environment variable ZYKGPUEND=%lld is not set.\n", value);
  std::printf(" This run will continue without GPUs.\n");
}

namespace zyk {

#if ZYK_HAVE_CUDA

namespace {

// A CUDA version number v as major.minor.patch: v / 1000, (v mod 100) / 10, v mod 10.
struct Version {
  int major, minor, patch;
  explicit Version(int v) : major(v / 1000), minor(v % 100 / 10), patch(v % 10) {}
};

void give_up_gpus() {
  zyk__gpuError();
  zykdat_[dat::GPU_USABLE] = 0;
  zykdat_[dat::GPU_LIBS] = 0;
}

}  // namespace

void check_gpu_software() {
  std::printf("\n Checking for GPU software:\n");
  int32_t built = 0;
  char glibc[16];
  zyk__rtver_(&built, glibc);
  const Version b(built);
  std::printf(" This software was built with runtume version   %d.%d.%d\n", b.major, b.minor, b.patch);
  std::printf(" using GLIBC version %s\n", glibc);
  std::printf(" The GLIBC version in this system is %s\n", gnu_get_libc_version());

  // The run time is loaded here, not linked: without it the run goes on
  // without GPUs as it does without a driver.
  if (!load_cuda_runtime()) {
    give_up_gpus();
    return;
  }
  int status = CUDART.cudaDriverGetVersion(&cudaGlobal[1]);
  const Version d(cudaGlobal[1]);
  std::printf(" %d = cudaDriverGetVersion (driverVersion =%d=%d.%d.%d)\n", status, cudaGlobal[1], d.major,
              d.minor, d.patch);
  if (status != 0 || cudaGlobal[1] == 0) {
    if (status != 0) {
      std::printf(" HOST:   :%d=cudaDriverGetVersion(&%llu->%d)\n", status,
                  (unsigned long long)reinterpret_cast<uintptr_t>(&cudaGlobal[1]), cudaGlobal[1]);
      std::printf("    cudaDriverGetVersion FAILED.\n");
      std::printf("    ERROR CODE %d is %s\n", status, CUDART.cudaGetErrorString(cudaError_t(status)));
    } else {
      std::printf(" HOST:   :No driver found\n");
    }
    std::printf(" If you want to use GPUs, you need a driver version that supports runtime (%d.%d.%d)\n",
                b.major, b.minor, b.patch);
    give_up_gpus();
    return;
  }
  status = CUDART.cudaRuntimeGetVersion(&cudaGlobal[2]);
  const Version r(cudaGlobal[2]);
  std::printf(" %d = cudaRuntimeGetVersion(runtimeVersion=%d=%d.%d.%d)\n", status, cudaGlobal[2], r.major,
              r.minor, r.patch);
  if (status != 0) {
    std::printf("\n HOST:  :%d=cudaRuntimeGetVersion(&%llu->%d) FAILED\n", status,
                (unsigned long long)reinterpret_cast<uintptr_t>(&cudaGlobal[2]), cudaGlobal[2]);
    std::printf("   ERROR CODE %d is %s\n", status, CUDART.cudaGetErrorString(cudaError_t(status)));
    std::printf(" If you want to use GPUs, you need the runtime version that supports runtime (%d.%d.%d)\n",
                b.major, b.minor, b.patch);
    give_up_gpus();
    return;
  }
  gpu_entries.getgpu1();
  if (ipar(P::NGPUHW) == 0) {
    zykdat_[dat::GPU_USABLE] = 0;
    zykdat_[dat::GPU_LIBS] = 0;
  }
}

void fill_cublas() {
  // cuBLAS is loaded only once the run time has found a driver and a
  // device: a machine without GPUs never maps it.
  if (!load_cublas()) {
    zyk__gpuError();
    zykdat_[dat::GPU_USABLE] = 0;
    return;
  }
  const int64_t gpu = 0;
  void* handle = gpu_entries.cublascreate(&gpu);
  if (handle == nullptr) {
    std::printf("Could not get cublas version\n");
    zyk__gpuError();
    zykdat_[dat::GPU_USABLE] = 0;
    return;
  }
  using GetVersion = int (*)(void*, int*);
  using Destroy = int (*)(void*);
  int status = reinterpret_cast<GetVersion>(CUBLAS[cublas::cublasGetVersion_v2])(handle, &cudaGlobal[3]);
  if (status != 0)
    gpu_entries.checkCublas(CUBLAS[cublas::cublasGetVersion_v2], 0, 0, "cublasGetVersion", status, &handle,
                     &cudaGlobal[3]);
  const int v = cudaGlobal[3];
  std::printf("\n cublas version =%d=%d.%d.%d\n", v, v / 10000, v % 10000 / 100, v % 100);
  status = reinterpret_cast<Destroy>(CUBLAS[cublas::cublasDestroy_v2])(handle);
  if (status != 0) gpu_entries.checkCublas(CUBLAS[cublas::cublasDestroy_v2], 0, 0, "cublasDestroy", status, &handle);
}

#else

void check_gpu_software() {}
void fill_cublas() {}

#endif

}  // namespace zyk
