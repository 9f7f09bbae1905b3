// Pinned (page-locked) host memory for the memory pool, with its timing and
// size reports, and the reset of the GPUs.
#include <cuda_runtime_api.h>

#include <cstdio>

#include "exec/calls/stack.hpp"
#include "exec/calls/timers.hpp"
#include "exec/host/cudart.hpp"
#include "exec/threads/threads.hpp"
#include "gpu/calls.hpp"
#include "gpu/host_memory.hpp"
#include "zykdef.hpp"

using namespace zyk;

namespace {

using ll = long long;
using Entry = void (*)();

// Portable memory counts as pinned for every CUDA context, not just the one current at the call.
constexpr unsigned kPortable = cudaHostAllocPortable;  // 1, for cudaHostAlloc and cudaHostRegister
// Each wrapper hands its own number to InternalCall; zyk__cudaDeviceReset has none.
constexpr int64_t kHostAllocId = 661, kFreeHostId = 662, kRegisterId = 663, kUnregisterId = 664;

// Brings CUDA entries of different signatures to one pointer type for zyk__checkCuda. Such a
// pointer must be cast back to its real type before it is called.
template <class F>
Entry entry_of(F* f) {
  return reinterpret_cast<Entry>(f);
}

double wall() {
  double t = 0.0;
  zyk__waltim_(&t);
  return t;
}

// "Start of pinning" with the size in KBytes, MBytes or GBytes.
void start_line(size_t bytes) {
  std::printf("\ncudaHostRegister:%lld: Start of pinning %zu bytes", ll(zyk__mynode_()), bytes);
  // The limits are strict: 1536 bytes print as 1.5 KBytes, and 1048576 bytes make k exactly 1024.0
  // and so print as 1.0 MBytes.
  const double k = double(bytes) / 1024.0, m = double(bytes) / 1048576.0;
  if (k < 1024.0)
    std::printf("(%.1f KBytes) of host memory\n", k);
  else if (m < 1024.0)
    std::printf("(%.1f MBytes) of host memory\n", m);
  else
    std::printf("(%.1f GBytes) of host memory\n", double(bytes) / 1073741824.0);
}

}  // namespace

extern "C" {

void zyk__cudaHostRegister(void* addr, int64_t bytes, int64_t print) {
  const InternalCall call(kRegisterId);
  // The clock is read only when tracing, as t0 has no other use.
  const double t0 = print ? wall() : 0.0;
  size_t n = size_t(bytes);
  unsigned flags = kPortable;
  if (print) start_line(n);
  const cudaError_t st = CUDART.cudaHostRegister(addr, n, flags);
  // The check runs on success too. Size and flags go in by address, hence the local variables n
  // and flags.
  zyk__checkCuda(entry_of(CUDART.cudaHostRegister), 0, 0, "", int(st), addr, &n, &flags);
  if (print)
    std::printf("                :%3lld: End of pinning host memory: Time(sec)=%.3f\n", ll(zyk__mynode_()),
                wall() - t0);
  std::fflush(stdout);
}

void zyk__cudaHostAlloc(void** ptr, int64_t bytes, int64_t print, int64_t mode, int64_t* failed) {
  const InternalCall call(kHostAllocId);
  const double t0 = print ? wall() : 0.0;
  size_t n = size_t(bytes);
  unsigned flags = kPortable;
  if (print) start_line(n);
  const cudaError_t st = CUDART.cudaHostAlloc(ptr, n, flags);
  // Mode 1 leaves a failure to the caller through failed alone, without error or end line. Mode 0
  // prints the error and runs the check; other modes print the error but skip the check. The start
  // line depends on print only.
  if (mode != 1) {
    if (st != cudaSuccess) std::printf("\n Error allocating %zu bytes of host memory.\n", n);
    if (mode == 0 && (st != cudaSuccess || print))
      zyk__checkCuda(entry_of(CUDART.cudaHostAlloc), 0, 0, "", int(st), ptr, &n, &flags);
    if (print) std::printf(" End of allocating host memory: Time(sec)=%.3f\n", wall() - t0);
  }
  *failed = st != cudaSuccess ? 1 : 0;
  std::fflush(stdout);
}

// PRINT is the caller's trace switch; the end line is always printed.
void zyk__cudaHostUnregister(void* addr, int64_t) {
  const InternalCall call(kUnregisterId);
  // Read unconditionally because the end line below always needs it.
  const double t0 = wall();
  const cudaError_t st = CUDART.cudaHostUnregister(addr);
  if (st != cudaSuccess) zyk__checkCuda(entry_of(CUDART.cudaHostUnregister), 0, 0, "", int(st), addr);
  std::printf(" End   of unpinning host memory: Time(sec)=%.3f\n", wall() - t0);
  std::fflush(stdout);
}

// For memory from zyk__cudaHostAlloc only; registered memory goes through zyk__cudaHostUnregister.
// With trace set, a success is passed to the check as well.
void zyk__cudaFreeHost(void* addr, int64_t trace) {
  const InternalCall call(kFreeHostId);
  const cudaError_t st = CUDART.cudaFreeHost(addr);
  if (trace || st != cudaSuccess) zyk__checkCuda(entry_of(CUDART.cudaFreeHost), 0, 0, "", int(st), addr);
  std::fflush(stdout);
}

// cudaDeviceReset acts on the calling thread's current device and destroys this process's
// allocations there, so no device pointer to it may be used afterwards. The status is also
// returned to the caller.
int zyk__cudaDeviceReset() {
  std::printf("\n Resetting the GPUs\n");
  const cudaError_t st = CUDART.cudaDeviceReset();
  if (st != cudaSuccess) zyk__checkCuda(entry_of(CUDART.cudaDeviceReset), 0, 0, "", int(st));
  return int(st);
}

}  // extern "C"
