// The host-to-GPU bandwidth test. The parent takes a host buffer from the
// pool and posts the measurements to the GPU threads: a GPU thread's CPU
// binding decides where its copies are issued from, so the per-CPU test
// rebinds each GPU thread to one CPU at a time and binds it back to its own
// mask at the end, on every way out.
#include "gpu/bandwidth.hpp"

#include <cuda_runtime_api.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "gpu/bandwidth.hpp"
#include "exec/host/binding.hpp"
#include "exec/host/cpuinfo.hpp"
#include "exec/host/cudart.hpp"
#include "exec/memory/pool.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/progress.hpp"
#include "files/file_calls.hpp"
#include "gpu/calls.hpp"
#include "gpu/tasks.hpp"
#include "zykdef.hpp"
#include "zykgpu.hpp"

using namespace zyk;
using namespace zyk::gpu;

namespace {

using ll = long long;
using Entry = void (*)();

template <class F>
Entry entry_of(F* f) {
  return reinterpret_cast<Entry>(f);
}

constexpr int64_t kSingleAndParallel = 0x01;  // CGTEST
constexpr int64_t kEachCpu = 0x02;            // CGTEST
constexpr int64_t kNoPool = 0x10;             // GPUFL: no device pool; a region per measurement
constexpr int kRateRows = int(sizeof measured.cpuGpuRate / sizeof measured.cpuGpuRate[0]);
static_assert(sizeof(cpu_set_t) * 8 == kMaskBits, "a CPU mask is the kernel's 1024-bit set");

// The transfer, set by the parent before it posts the measurements.
size_t memSize = 0;
int32_t MEMCOPY_ITERATIONS = 0;
const void* h_odata = nullptr;

// Slot numbers 1..16 that posted tasks point at.
int64_t g_slots[kMaxGpus];

void flush() { std::fflush(stdout); }

// A failed call goes to the checker, which ends the run (with IERROR set it
// returns and the measurement gives up).
template <class... A>
bool checked(Entry e, int g, int s, const char* label, cudaError_t st, A... args) {
  if (st == cudaSuccess) return true;
  zyk__checkCuda(e, g, s, label, int(st), args...);
  return false;
}

// The destination of one measurement: the GPU's pool, or without one a
// "Test" region of the transfer size, freed when the measurement ends.
class Destination {
 public:
  explicit Destination(int g) : g_(g) {
    if ((ipar(P::GPUFL) & kNoPool) == 0) {
      ptr_ = as<void*>(gpuptr(g));
      return;
    }
    void* p = nullptr;
    if (zyk__cudaMalloc(&p, memSize, g, "Test") == 0) ptr_ = own_ = p;
  }
  ~Destination() {
    if (own_ == nullptr) return;
    const int st = zyk__cudaFree(own_, g_);
    if (st > 0) zyk__checkCuda(entry_of(CUDART.cudaFree), g_, 0, "Test", st, own_);
  }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;
  void* get() const { return ptr_; }

 private:
  int g_;
  void* ptr_ = nullptr;
  void* own_ = nullptr;
};

// One measurement on GPU slot G: MB/s, or 0 when a call failed and errors
// return to the caller.
float measure(int g) {
  Destination dst(g);
  if (dst.get() == nullptr) return 0.0f;
  auto* s = as<cudaStream_t>(stream(g, 0));
  auto* start = as<cudaEvent_t>(evstart(g));
  auto* end = as<cudaEvent_t>(gpuevt(g, 0, 0));
  if (!checked(entry_of(CUDART.cudaEventRecord), g, 0, "", CUDART.cudaEventRecord(start, s),
               static_cast<void*>(start), static_cast<void*>(s)))
    return 0.0f;
  for (int32_t i = 0; i < MEMCOPY_ITERATIONS; ++i) {
    const cudaError_t st = CUDART.cudaMemcpyAsync(dst.get(), h_odata, memSize, cudaMemcpyHostToDevice, s);
    if (!checked(entry_of(CUDART.cudaMemcpyAsync), g, 0, "", st, dst.get(), h_odata, memSize,
                 unsigned(cudaMemcpyHostToDevice), static_cast<void*>(s)))
      return 0.0f;
  }
  if (!checked(entry_of(CUDART.cudaEventRecord), g, 0, "", CUDART.cudaEventRecord(end, s), static_cast<void*>(end),
               static_cast<void*>(s)))
    return 0.0f;
  if (!checked(entry_of(CUDART.cudaStreamSynchronize), g, 0, "", CUDART.cudaStreamSynchronize(s),
               static_cast<void*>(s)))
    return 0.0f;
  float ms = 0.0f;
  if (!checked(entry_of(CUDART.cudaEventElapsedTime), g, 0, "", CUDART.cudaEventElapsedTime(&ms, start, end), &ms,
               static_cast<void*>(start), static_cast<void*>(end)))
    return 0.0f;
  // A clock that saw no time gives no rate rather than an infinite one.
  if (!(ms > 0.0f)) return 0.0f;
  return float(MEMCOPY_ITERATIONS) * float(memSize) * 1000.0f / (ms * 1048576.0f);
}

// Posts the measurement of slot G (0-based) into RATE.
void post_speed(int g, float* rate) {
  const int64_t two = 2;
  zyk__gpupar_(&g_slots[g], &two, reinterpret_cast<zyk_gpu_task_t>(&zyk__gpuspeed),
               static_cast<void*>(&g_slots[g]), static_cast<void*>(rate));
}

void wait_slot(int g) { zyk__gpusyn2(&g_slots[g], &g_slots[g]); }

void rate_line(int g, float rate) { std::printf("CPU->GPU[%d]=%13.0f MB/Sec.\n", g, double(rate)); }

void single_and_parallel(int ngpu) {
  std::printf("CPUGPU: Tests using input masks\n\nTesting CPU->GPU single threaded\n");
  for (int g = 0; g < ngpu; ++g) {
    post_speed(g, &measured.gpuRateSingle[g]);
    zyk__gpurun_();
    wait_slot(g);
    rate_line(g, measured.gpuRateSingle[g]);
  }
  std::printf("\nTesting CPU->GPU transfers in parallel\n");
  for (int g = 0; g < ngpu; ++g) post_speed(g, &measured.gpuRateParallel[g]);
  zyk__gpurun_();
  zyk__gpusyn_();
  for (int g = 0; g < ngpu; ++g) rate_line(g, measured.gpuRateParallel[g]);
}

cpu_set_t single_cpu(int c) {
  cpu_set_t m;
  CPU_ZERO(&m);
  CPU_SET(size_t(c), &m);
  return m;
}

// The GPU threads' own masks while the per-CPU test rebinds them: whatever
// way the test is left, every thread whose mask was saved is bound back.
class SavedMasks {
 public:
  explicit SavedMasks(int64_t maxcpu) : maxcpu_(maxcpu) {}
  ~SavedMasks() { restore(); }
  SavedMasks(const SavedMasks&) = delete;
  SavedMasks& operator=(const SavedMasks&) = delete;

  // Reads the mask of GPU thread G; false (reported) when it cannot be read.
  bool save(int g) {
    cpu_set_t& m = mask_[g];
    CPU_ZERO(&m);
    const int tid = int(gptid(g));
    if (sched_getaffinity(tid, sizeof m, &m) != 0) {
      const int err = errno;
      std::printf("CPUGPU: %d=sched_getaffinity(pid=%d, cpusetsize=%zu(bytes), &gpumask[%d]=%p)\n", -1, tid,
                  sizeof m, g, static_cast<void*>(&m));
      std::printf("Could not get initial cpu mask for GPU %d\n", g);
      std::printf("Fatal error %d calling sched_getaffinity\n", err);
      flush();
      std::fputs("\n", stderr);
      print_system_error(err);
      std::fflush(stderr);
      return false;
    }
    saved_ = g + 1;
    zyk__prtmask(int(maxcpu_), &m);
    return true;
  }

  // Binds every saved thread back; false when one of them could not be.
  bool restore() {
    bool ok = true;
    for (int g = 0; g < saved_; ++g)
      ok = zyk__setaffinity_(gptid(g), sizeof mask_[g], &mask_[g], maxcpu_) >= 0 && ok;
    saved_ = 0;
    return ok;
  }

 private:
  int64_t maxcpu_;
  int saved_ = 0;
  cpu_set_t mask_[kMaxGpus];
};

void each_cpu(int ngpu) {
  const int64_t maxcpu = ipar(P::MAXCPU);
  std::printf("\nTesting individual CPU-GPU transfer rates\nCPUGPU: Checking system CPU SET size\n");
  std::printf("CPUGPU: System mask for holding %d CPUS is %zu bytes.\n", kMaskBits, sizeof(cpu_set_t));
  std::printf("CPUGPU: Number of CPUs being used = %d\n", int(maxcpu));
  // The rate table has a row per CPU; the processor table never allows more.
  if (maxcpu > std::min(kMaskBits, kRateRows)) {
    std::printf("CPUGPU: Problem size exceeds kernel CPU set size.\n");
    return;
  }
  std::printf("CPUGPU: System mask being used.\n\nCPUGPU: Saving input masks for GPUs:\n");
  SavedMasks masks(maxcpu);
  for (int g = 0; g < ngpu; ++g) {
    measured.gpuRateAll[g] = 0.0f;
    if (!masks.save(g)) return;
  }
  std::printf("CPUGPU: Input masks saved for %lld GPUs.\n\nCPUGPU: Testing GPU-CPU transfer rates:\n", ll(ngpu));
  for (int c = 0; c < int(maxcpu); ++c) {
    const cpu_set_t one = single_cpu(c);
    zyk__prtmask(int(maxcpu), &one);
    for (int j = 0; j < ngpu; ++j) {
      if (zyk__setaffinity_(gptid(j), sizeof one, &one, maxcpu) < 0) return;
      post_speed(j, &measured.cpuGpuRate[c][j]);
      zyk__gpurun_();
      wait_slot(j);
      std::printf("CPU[%d]->GPU[%d]=%13.0f MB/Sec.\n", c, j, double(measured.cpuGpuRate[c][j]));
      measured.gpuRateAll[j] += measured.cpuGpuRate[c][j];
    }
    std::printf("\n");
  }
  for (int j = 0; j < ngpu; ++j) measured.gpuRateAll[j] /= float(maxcpu);
  masks.restore();
}

}  // namespace

extern "C" {

void zyk__prtmask(int count, const cpu_set_t* mask) {
  std::printf("CPUGPU: mask(%d<0)=", count - 1);
  for (int c = count - 1; c >= 0; --c)
    std::fputc(c < kMaskBits && CPU_ISSET(size_t(c), mask) ? '1' : '0', stdout);
  std::fputc('\n', stdout);
}

void zyk__gpuspeed(const int64_t* igpu, float* rate) { *rate = measure(int(*igpu) - 1); }

void zyk__CpuGpu() {
  // The GPU threads do the copies: only running slots are measured.
  const int ngpu = int(std::clamp<int64_t>(
      std::min(ipar(P::MAXGPU), shared_word(zykdat_[word::GPRUN]).load(std::memory_order_acquire)), 0, kMaxGpus));
  if (ngpu == 0) return;
  for (int g = 0; g < kMaxGpus; ++g) g_slots[g] = g + 1;
  std::printf("\nRunning Bandwidth Tests: CPU->GPU\n=================================\n"
              "Results will be placed in the CPU->GPU WEB page.\n");
  MEMCOPY_ITERATIONS = int32_t(ipar(P::CGLOOP));
  const int64_t memgpu = ipar(P::MEMGPU), pct = ipar(P::CGMPCT);
  // CGMPCT % of the smallest device pool, truncated, in whole 8-byte words:
  // the host buffer is a region of words.
  memSize = size_t(std::max<int64_t>(memgpu, 0) * pct / 100);
  memSize -= memSize % 8;
  std::printf("\nCPUGPU: Minimum memory in any of the %lld GPUs is %lld(bytes)\n", ll(ipar(P::MAXGPU)), ll(memgpu));
  // The pool is never one region: the cap is the largest region it can give.
  const int64_t available = 8 * zyk__maxreg_();
  if (size_t(available) < memSize) {
    memSize = size_t(available);
    std::printf("CPUGPU: Limiting transfer size due to host memory size.\n   Available host memory (bytes)=%lld\n"
                "   Minimum GPU memory    (bytes)=%lld\n   Percent of GPU memory to use =%lld\n"
                "   New transfer length   (bytes)=%zu\n",
                ll(available), ll(memgpu), ll(pct), memSize);
  }
  std::printf("CPUGPU: Tests will use %zu bytes of memory.\n", memSize);
  // A request of 0 words would ask for the largest region: nothing to take.
  const int64_t words = int64_t(memSize / 8);
  std::optional<files::PoolRegion> region;
  if (words > 0) region.emplace(false, words, "CPUGPU Test");
  if (!region || region->words() < words) {
    region.reset();
    std::printf("CPUGPU: Could not allocate memory from the ZYK pool\n");
    flush();
    return;
  }
  double* buffer = reinterpret_cast<double*>(zykmem_[mem::RBASE]) + region->first();
  h_odata = buffer;
  std::printf("CPUGPU: Pointer to ZYK test memory = %p\n", static_cast<void*>(buffer));
  std::memset(buffer, 0, memSize);
  std::printf("CPUGPU: Memory successfully initialized\n");
  flush();
  const int64_t cgtest = ipar(P::CGTEST);
  if (cgtest & kSingleAndParallel) single_and_parallel(ngpu);
  if (cgtest & kEachCpu) each_cpu(ngpu);
  std::printf("CPUGPU: End of bandwidth test.\n");
  flush();
}

}  // extern "C"
