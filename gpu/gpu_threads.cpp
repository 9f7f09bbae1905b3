// The GPU threads: start and stop as a resource, the thread's set-up of its
// device (flags, streams, events, cuBLAS handle, workspace, the device pool
// "ZYK Data"), its command loop with the cooling wait, and its tear-down.
#include <cuda_runtime_api.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "exec/observers/dashboard_hooks.hpp"
#include "gpu/bandwidth.hpp"
#include "exec/calls/timers.hpp"
#include "exec/errors/error.hpp"
#include "exec/host/binding.hpp"
#include "exec/host/cudart.hpp"
#include "exec/host/loader.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "gpu/calls.hpp"
#include "gpu/devices.hpp"
#include "gpu/nvml.hpp"
#include "gpu/software.hpp"
#include "gpu/tasks.hpp"
#include "kernels/blas.hpp"
#include "zykdef.hpp"

using namespace zyk;
using namespace zyk::gpu;

namespace {

using ll = long long;
using ull = unsigned long long;
using Entry = void (*)();

// Gives CUDA functions of different signatures one pointer type, so that the checking routine can
// take the entry of the call it reports on. The result is an identity and must not be called
// through this type.
template <class F>
Entry entry_of(F* f) {
  return reinterpret_cast<Entry>(f);
}

constexpr int64_t kTraceSetUp = 0x04;     // GPUPR: trace set-up and tear-down
constexpr int64_t kNoPool = 0x10;         // GPUFL: no pool; kernels allocate their own regions
constexpr int64_t kNoMapHost = 0x20;      // GPUFL: without cudaDeviceMapHost
constexpr int64_t kNoLmemResize = 0x40;   // GPUFL: without cudaDeviceLmemResizeToMax
constexpr int64_t kNoYield = 0x80;        // GPUFL: without cudaDeviceScheduleYield
constexpr int64_t kFoldOps = 0x40;        // LOGTIM: fold the multiply operation counts
constexpr int64_t kTensorMath = 0x08;     // IALGOR: cuBLAS math mode 2
constexpr int64_t kDebugThreads = 2;      // IPRDBG: trace of the thread calls
constexpr unsigned kWaitSeconds = 1;      // pause between retries and polls
// Counts the first attempt, so up to 29 more follow it, each failure with a pause of kWaitSeconds
// after it.
constexpr int kCublasTries = 30;

// The GPU threads and the threads that drive them share these plain words, so they are accessed
// through an atomic view.
std::atomic_ref<int64_t> dat_word(int w) { return shared_word(zykdat_[w]); }
void flush() { std::fflush(stdout); }

// The CUBLAS table entry of SLOT as the function type F.
template <class F>
F cublas_entry(int slot) {
  // The table holds untyped entries, so F must match the library function's real signature; the
  // compiler cannot check it.
  return reinterpret_cast<F>(CUBLAS[slot]);
}

// The CUDA call is usually written as the argument ST. Since C++ leaves the order of argument
// evaluation open, values the call fills in are passed by address and read only inside this
// function.
void check(Entry e, int g, int s, bool trace, int st, auto... args) {
  if (st != 0 || trace) zyk__checkCuda(e, g, s, "", st, args...);
}

void check_cublas(int slot, int g, int s, bool trace, int st, void** handle, auto... args) {
  if (st != 0 || trace) zyk__checkCublas(CUBLAS[slot], g, s, "", st, handle, args...);
}

// Step 3 of the start: the thread's contiguous core range, or any core.
void bind(int g, int64_t tid) {
  // The ranges in gpucpu are 1-based and inclusive, so 1 to 8 means cores 0 to 7. An empty or
  // out-of-range pair leaves the thread unbound, which is not treated as an error.
  const int64_t first = gpucpu(g, 0), last = gpucpu(g, 1), maxcpu = ipar(P::MAXCPU);
  // Cores are 0-based: a range reaching core MAXCPU lies outside.
  if (first - 1 < 0 || first - 1 >= maxcpu || last < first || last - 1 >= maxcpu) {
    std::printf(" GPU thread %2lldd, PID=(%lld), is running on any core.\n", ll(g), ll(tid));
    return;
  }
  cpu_set_t mask;
  static_assert(sizeof mask == 128);
  CPU_ZERO(&mask);
  // The mask has 1024 bits, and the second bound keeps CPU_SET inside it for higher core numbers.
  for (int64_t c = first - 1; c <= last - 1 && c < 1024; ++c) CPU_SET(size_t(c), &mask);
  if (zyk__setaffinity_(tid, sizeof mask, &mask, maxcpu) == 0)
    std::printf(" GPU thread %2lld, PID=(%lld), is running on cores %4lld-%4lld\n", ll(g), ll(tid), ll(first - 1),
                ll(last - 1));
  else
    std::printf(" GPU thread %2lld, PID=(%lld), is running on any core.\n", ll(g), ll(tid));
}

// The device's context: the device first, then its flags (flags apply to
// the current device).
void select_device(int g, bool trace) {
  int dev = int(gpudev(g));
  check(entry_of(CUDART.cudaSetDevice), g, 0, trace, int(CUDART.cudaSetDevice(dev)), &dev);
  const int64_t fl = ipar(P::GPUFL);
  // Each flag is on unless its GPUFL bit turns it off: GPUFL = 0x80 drops only the yield flag. The
  // flags are distinct bits, so adding them equals combining them.
  int flags = (fl & kNoMapHost ? 0 : cudaDeviceMapHost) + (fl & kNoLmemResize ? 0 : cudaDeviceLmemResizeToMax) +
              (fl & kNoYield ? 0 : cudaDeviceScheduleYield);
  // With all three turned off no call is made, and the device keeps the flags it has.
  if (flags != 0)
    check(entry_of(CUDART.cudaSetDeviceFlags), g, 0, trace, int(CUDART.cudaSetDeviceFlags(unsigned(flags))),
          &flags);
  if (!trace) return;
  int current = -1;
  check(entry_of(CUDART.cudaGetDevice), g, 0, trace, int(CUDART.cudaGetDevice(&current)), &current);
  if (current != dev) std::printf(" GPU%lld:  :Devices do not match!\n", ll(g));
  std::printf(" GPU%lld:  :Allocating 2 Streams\n", ll(g));
}

// Fills the handle tables that the event routines read, so it must finish before any task records
// an event. Each stream gets its own kEvents timing events; the start and cross-stream events are
// shared by both streams.
void create_streams_and_events(int g, bool trace) {
  for (int s = 0; s < kStreams; ++s) {
    cudaStream_t st = nullptr;
    check(entry_of(CUDART.cudaStreamCreate), g, s, trace, int(CUDART.cudaStreamCreate(&st)), &st);
    stream(g, s) = word_of(st);
  }
  if (trace) std::printf(" GPU%lld:  :Allocating %d events for each stream\n", ll(g), kEvents);
  for (int k = 0; k < kEvents; ++k)
    for (int s = 0; s < kStreams; ++s) {
      cudaEvent_t ev = nullptr;
      check(entry_of(CUDART.cudaEventCreate), g, s, trace, int(CUDART.cudaEventCreate(&ev)), &ev);
      gpuevt(g, k, s) = word_of(ev);
    }
  if (trace) std::printf(" GPU%lld:  :Allocating single event for start of routine\n", ll(g));
  cudaEvent_t ev = nullptr;
  check(entry_of(CUDART.cudaEventCreate), g, 0, trace, int(CUDART.cudaEventCreate(&ev)), &ev);
  evstart(g) = word_of(ev);
  if (trace) std::printf(" GPU%lld:  :Allocating single event to synchronize between streams\n", ll(g));
  // The cross-stream event serves only for ordering, so it carries no timestamp; it cannot be used
  // for elapsed times.
  unsigned flags = cudaEventDisableTiming;
  ev = nullptr;
  check(entry_of(CUDART.cudaEventCreateWithFlags), g, 0, trace, int(CUDART.cudaEventCreateWithFlags(&ev, flags)), &ev,
        &flags);
  evsync(g) = word_of(ev);
}

// The cuBLAS workspace lives in device memory; without it cuBLAS uses its own.
void workspace(int g, void* handle, bool trace) {
  const int64_t bytes = ipar(P::GPUBUF);
  if (bytes <= 0) return;
  void* w = nullptr;
  // Calls CUDA directly, so a failure here is only printed and the set-up goes on without the
  // workspace. The tear-down frees it directly as well.
  const int st = int(CUDART.cudaMalloc(&w, size_t(bytes)));
  if (st != 0) {
    std::printf(" zyk__gpu: Error allocating %lld bytes of workspace memory\n%d = cudaMalloc(%llu, %llu)\n"
                "Workspace memory not allocated.\n",
                ll(bytes), st, ull(reinterpret_cast<uintptr_t>(&w)), ull(bytes));
    return;
  }
  // Stored only after a successful allocation; a zero word tells the tear-down that there is
  // nothing to free.
  gpuwrk(g) = word_of(w);
  using SetWorkspace = int (*)(void*, void*, size_t);
  const int cst = cublas_entry<SetWorkspace>(cublas::cublasSetWorkspace)(handle, w, size_t(bytes));
  check_cublas(cublas::cublasSetWorkspace, g, 0, trace, cst, &handle, w, size_t(bytes));
  std::printf(" GPU%lld:  :Allocated %lld bytes for workspace starting at %llu\n", ll(g), ll(bytes),
              ull(reinterpret_cast<uintptr_t>(w)));
}

void configure_handle(int g, void* handle, bool trace) {
  using SetMode = int (*)(void*, int);
  // Mode 0 makes cuBLAS read scalar arguments such as alpha and beta from host memory.
  int st = cublas_entry<SetMode>(cublas::cublasSetPointerMode_v2)(handle, 0);
  check_cublas(cublas::cublasSetPointerMode_v2, g, 0, trace, st, &handle, 0u);
  if (ipar(P::IALGOR) & kTensorMath) {
    st = cublas_entry<SetMode>(cublas::cublasSetMathMode)(handle, 2);
    check_cublas(cublas::cublasSetMathMode, g, 0, trace, st, &handle, 2u);
  }
  // The library version is the same for all handles, so slot 0 alone asks for it and writes the
  // shared words.
  if (g == 0) {
    using GetVersion = int (*)(void*, int*);
    st = cublas_entry<GetVersion>(cublas::cublasGetVersion_v2)(handle, &cudaGlobal[3]);
    check_cublas(cublas::cublasGetVersion_v2, g, 0, trace, st, &handle, &cudaGlobal[3]);
    zykdat_[word::CUBLASVER] = cudaGlobal[3];
  }
}

void trace_malloc(int g, bool trace, int st, void** ptr, size_t bytes) {
  if (trace)
    std::printf(" GPU%lld:  :%d=cudaMalloc(ptr&%p->%12p, bytes=%12zu)\n", ll(g), st, static_cast<void*>(ptr), *ptr,
                bytes);
}

size_t share_of(size_t bytes) { return size_t(double(bytes) * 0.01 * double(ipar(P::GPUPCT))); }

// The largest allocatable size below FREE by halving, within a page.
size_t largest_allocation(int g, size_t free_bytes, bool trace) {
  // Bisects with trial allocations. With 8 free pages and a page as the limit, 4 is tried and
  // fits, 6 is tried and fails, and 5 is returned. That last size is not tried itself; the caller
  // takes a share of it and handles a failure.
  size_t h = free_bytes / 2, size = free_bytes - h;
  // The lower limit of 1 also keeps a negative page size from becoming a huge unsigned number,
  // which would end the search before its first trial.
  const size_t page = size_t(std::max<int64_t>(ipar(P::IPGSIZ), 1));
  while (h > page) {
    void* p = nullptr;
    const int st = zyk__cudaMalloc(&p, size, g, "Test");
    trace_malloc(g, trace, st, &p, size);
    h /= 2;
    if (st != 0) {
      size -= h;
    } else {
      // Each trial is freed at once, so that the next one meets the same amount of free memory.
      const int fst = zyk__cudaFree(p, g);
      if (trace) std::printf(" GPU%lld:  :%d=cudaFree  (ptr&%p->%12p)\n", ll(g), fst, static_cast<void*>(&p), p);
      size += h;
    }
  }
  return size;
}

// The device pool "ZYK Data": GPUPCT % of the free memory.
void device_pool(int g, bool trace) {
  // Asked after the workspace was allocated, so the pool's share is taken from what is left.
  if (trace) std::printf(" GPU%lld:  :Determine how much device memory is available\n", ll(g));
  size_t free_bytes = 0, total = 0;
  check(entry_of(CUDART.cudaMemGetInfo), g, 0, trace, int(CUDART.cudaMemGetInfo(&free_bytes, &total)), &free_bytes,
        &total);
  size_t bytes = share_of(free_bytes);
  void* p = nullptr;
  // Remembered before the first attempt, so that the error it counts can be taken back if the
  // smaller pool succeeds. If that fails too, the count stays raised.
  const int64_t nerror = ipar(P::NERROR);
  int st = zyk__cudaMalloc(&p, bytes, g, "ZYK Data");
  trace_malloc(g, trace, st, &p, bytes);
  if (st != 0) {
    // Reached only when errors return to the caller: the failure was
    // reported; a smaller pool takes its place and the error is settled.
    bytes = share_of(largest_allocation(g, free_bytes, trace));
    st = zyk__cudaMalloc(&p, bytes, g, "ZYK Data");
    trace_malloc(g, trace, st, &p, bytes);
    if (st == 0) ipar(P::NERROR) = nerror;
  }
  // Without a pool the region is released again, and gpumem keeps the total memory that the scan
  // stored for this slot.
  if (ipar(P::GPUFL) & kNoPool) {
    if (st == 0) zyk__cudaFree(p, g);
    gpumal(g) = 0;
    gpuptr(g) = 0;
    return;
  }
  // A failed pool is recorded as size 0 with no address, and that 0 then becomes the smallest size
  // zyk__gpuini_ finds.
  gpumem(g) = st == 0 ? int64_t(bytes) : 0;
  gpuptr(g) = st == 0 ? word_of(p) : 0;
}

// The order matters: streams, events and memory belong to the device that is current when they are
// made, the workspace needs the cuBLAS handle, and the pool comes last to share out what remains.
// Without a handle the thread still gets its pool.
void set_up(int g, bool trace) {
  select_device(g, trace);
  create_streams_and_events(g, trace);
  if (trace) std::printf(" GPU%lld:  :Initialize CUBLAS Library\n", ll(g));
  const int64_t slot = g;
  void* handle = zyk__cublascreate_(&slot);
  if (trace) std::printf("\n GPU%lld:  :%llu=ZYK__cublasCreate(%lld)\n", ll(g), ull(reinterpret_cast<uintptr_t>(handle)), ll(g));
  if (handle != nullptr) {
    workspace(g, handle, trace);
    configure_handle(g, handle, trace);
  }
  if (ipar(P::LOGTIM) & kFoldOps) opsaln(g) = opsuna(g) = 0.0;
  device_pool(g, trace);
}

// Runs on the GPU thread itself, where the device is still current, and after the command loop has
// synchronized it, so no task still uses what is released. Each word is cleared after its release.
void tear_down(int g, bool trace) {
  auto destroy_event = [&](int64_t& w, int s) {
    cudaEvent_t ev = as<cudaEvent_t>(w);
    check(entry_of(CUDART.cudaEventDestroy), g, s, trace, int(CUDART.cudaEventDestroy(ev)), static_cast<void*>(ev));
    w = 0;
  };
  for (int k = 0; k < kEvents; ++k)
    for (int s = 0; s < kStreams; ++s) destroy_event(gpuevt(g, k, s), s);
  destroy_event(evstart(g), 0);
  destroy_event(evsync(g), 0);
  for (int s = 0; s < kStreams; ++s) {
    cudaStream_t st = as<cudaStream_t>(stream(g, s));
    check(entry_of(CUDART.cudaStreamDestroy), g, s, trace, int(CUDART.cudaStreamDestroy(st)),
          static_cast<void*>(st));
    stream(g, s) = 0;
  }
  if (gpuwrk(g) != 0) {
    CUDART.cudaFree(as<void*>(gpuwrk(g)));
    gpuwrk(g) = 0;
  }
  // Zero when the pool failed or was turned off by GPUFL.
  if (gpuptr(g) != 0) {
    const int st = zyk__cudaFree(as<void*>(gpuptr(g)), g);
    if (st != 0 || trace)
      zyk__checkCuda(entry_of(CUDART.cudaFree), g, 0, "ZYK Data", st, as<void*>(gpuptr(g)));
    gpuptr(g) = 0;
  }
  void* handle = as<void*>(gphandle(g));
  if (handle != nullptr) {
    using Destroy = int (*)(void*);
    const int st = cublas_entry<Destroy>(cublas::cublasDestroy_v2)(handle);
    check_cublas(cublas::cublasDestroy_v2, g, 0, trace, st, &handle);
    gphandle(g) = 0;
  }
  check(entry_of(CUDART.cudaDeviceSynchronize), g, 0, trace, int(CUDART.cudaDeviceSynchronize()));
  flush();
}

// Step 3 of the loop: a device at GPUTHI or above waits up to MAXTWS
// seconds to cool to GPUTLO; the task runs afterwards in any case.
void cooling_wait(int g) {
  // A device is watched only when the devices were examined and a positive waiting time is set;
  // one without an NVML record is passed over below.
  if (zykdat_[word::GPUCHK] == 0 || ipar(P::MAXTWS) <= 0) return;
  const int64_t n = nvml_index(gpudev(g));
  if (n < 0 || n >= kNvmlDevices) return;
  int32_t t = 0;
  zyk__GPU_Temp(int32_t(n), &t);
  // Two limits avoid stopping and starting around one temperature. With GPUTHI 90 and GPUTLO 70, a
  // device at 85 runs at once, while one at 91 waits until it reaches 70 or the time is up.
  if (t < ipar(P::GPUTHI)) return;
  const int32_t first = t;
  double t0 = 0.0, now = 0.0;
  zyk__waltim_(&t0);
  const double deadline = t0 + double(ipar(P::MAXTWS));
  now = t0;
  // The clock is read after each pause, so the wait can overrun MAXTWS by about one pause.
  while (t > ipar(P::GPUTLO) && now < deadline) {
    sleep(kWaitSeconds);
    zyk__GPU_Temp(int32_t(n), &t);
    zyk__waltim_(&now);
    std::printf("zyk__gpu:%lld: Waited %.0f seconds: temp=%d\n", ll(g), now - t0, t);
  }
  if (t <= ipar(P::GPUTLO))
    std::printf("zyk__gpu:%lld: Waited %.0f seconds to cool from %dC to %dC\n", ll(g), now - t0, first, t);
  // Tested separately from the message above: a device that reaches GPUTLO only at the deadline
  // prints both.
  if (now >= deadline)
    std::printf("\nzyk__gpu:%lld: CAUTION: GPU temperature is %dC after cooling for %.0f seconds.\n"
                " ZYK Parameter settings:\n    GPUTLO.....=%lldC\n    GPUTHI.....=%lldC\n"
                "    MAXTWS.....=%lld (Seconds)\n\n",
                ll(g), t, now - t0, ll(ipar(P::GPUTLO)), ll(ipar(P::GPUTHI)), ll(ipar(P::MAXTWS)));
  flush();
  // Fractions are cut off, so a wait of 12.7 seconds adds 12.
  std::atomic_ref<int32_t>(nvmlDevices[n].coolingSeconds)
      .fetch_add(int32_t(now - t0), std::memory_order_relaxed);
  measured.gpuCooled.store(1, std::memory_order_relaxed);
}

// The end of a batch, on the thread whose task completed it: the operation
// counts of every running slot that has no task in flight are folded into
// OPSALN and OPSUNA, and the batch is stamped.
void batch_end() {
  if (ipar(P::LOGTIM) & kFoldOps) {
    const int64_t running = dat_word(word::GPRUN).load(std::memory_order_acquire);
    for (int i = 0; i < running && i < kMaxGpus; ++i) {
      // A slot with a command posted may still be changing its counts, so its figures are left for
      // a later batch.
      if (shared_word(ZYKGPUCMD[i][0]).load(std::memory_order_acquire) != 0) continue;
      if (opsaln(i) > 0) rpar(R::OPSALN) += opsaln(i);
      if (opsuna(i) > 0) rpar(R::OPSUNA) += opsuna(i);
      // Cleared after the addition, so that the next batch does not add the same operations twice.
      opsaln(i) = opsuna(i) = 0.0;
    }
  }
  zyk__waltim_(&zykdr8_[dr8::GPUEND]);
}

// Runs the tasks of slot G until the stop command.
void command_loop(int g, int64_t node, int64_t tid) {
  // Word 0 of the slot is the routine, with 0 meaning free, and the 16 words after it are the
  // arguments. One pass waits for the start signal, runs the task, waits for the device, frees the
  // slot, counts the task and signals its end.
  auto routine = shared_word(ZYKGPUCMD[g][0]);
  for (bool stop = false; !stop;) {
    zyk__semop(&ZYKSEM.sem_gp_in[g], -1, node);
    // The acquire load comes before the arguments are read, so that what was written before a
    // release store of this word is visible here.
    int64_t r = routine.load(std::memory_order_acquire);
    if (r == 0) {
      // A start signal with nothing posted: look again after a pause; a
      // signal that still finds nothing is dropped, so that it does not
      // linger to meet the next post.
      sleep(kWaitSeconds);
      r = routine.load(std::memory_order_acquire);
      if (r == 0) continue;
    }
    stop = r == kStopCommand;
    if (stop) {
      // The negative id marks the thread as stopping. It must be set before the end signal,
      // because kill_gpu_threads joins only threads whose word is no longer positive.
      shared_word(gptid(g)).store(-tid, std::memory_order_release);
    } else {
      cooling_wait(g);
      int64_t args[16];
      // The task works on a local copy of the 16 argument words, not on the shared slot.
      std::copy(&ZYKGPUCMD[g][1], &ZYKGPUCMD[g][1] + 16, args);
      call_task(r, args);
    }
    // Tasks may leave work queued on the device, so the slot is not reported free until that work
    // has ended.
    const int st = int(CUDART.cudaDeviceSynchronize());
    if (st != 0) zyk__checkCuda(entry_of(CUDART.cudaDeviceSynchronize), g, 2, "", st);
    // Must come before batch_end, which skips slots whose routine word is not 0 and would
    // otherwise miss this thread's own counts.
    routine.store(0, std::memory_order_release);
    int64_t done = 0;
    {
      // Counting under the lock gives each finishing thread a different number. With three tasks
      // posted the threads get 1, 2 and 3, so only the one that gets 3 ends the batch.
      SemLock lock(sem_calls(), node);
      done = dat_word(word::GPDONE).load(std::memory_order_relaxed) + 1;
      dat_word(word::GPDONE).store(done, std::memory_order_release);
    }
    if (done == dat_word(word::GPPOST).load(std::memory_order_acquire)) batch_end();
    // Signalled last, so the thread that waits for this slot finds the batch already folded and
    // stamped if this task completed it.
    zyk__semop(&ZYKSEM.sem_gp_out[g], 1, node);
  }
}

}  // namespace

namespace zyk::gpu {

// Adds COUNT threads to those already running. If the total would pass kMaxGpus, none is started
// and the settings stay as they are.
void fork_gpu_threads(int64_t count) {
  auto gprun = dat_word(word::GPRUN);
  if (gprun.load(std::memory_order_acquire) + count > kMaxGpus) {
    std::printf("*** WARNING: Attempt to set MAXGPU to   %lld\n", ll(count + 1));
    std::printf("             Maximum value permitted is %d\n", kMaxGpus);
    std::printf("             MAXGPU not changed!\n");
    return;
  }
  ThreadAttributes attr(kGpuKind);
  for (int64_t i = 1; i <= count; ++i) {
    // The new thread reads this same word to learn its slot. That is why the threads are started
    // one at a time, with a wait for each before the next.
    const int64_t o = gprun.load(std::memory_order_acquire);
    std::printf("    GPU thread %lld is starting.\n", ll(i));
    flush();
    // Cleared before the thread exists, so a command left from an earlier run cannot be taken as
    // its first task.
    shared_word(ZYKGPUCMD[o][0]).store(0, std::memory_order_relaxed);
    const int st = pthread_create(&gpu_threads[o], attr.get(), zyk__gpu, nullptr);
    if (st != 0 || (ipar(P::IPRDBG) & kDebugThreads)) {
      std::printf("zyk__fork:\n %d = pthread_create(%llu,%llu,zyk__gpu,%u)\n", st,
                  ull(reinterpret_cast<uintptr_t>(&gpu_threads[o])), ull(reinterpret_cast<uintptr_t>(attr.get())), 0u);
      std::printf("%s\n", std::strerror(st));
      flush();
    }
    if (st != 0) {
      set_system_status(st);
      fatal_error(err::SYSTEM);
    }
    // Returns once the thread has finished its set-up, so its device, streams and pool are ready
    // when the next thread starts.
    zyk__semop(&ZYKSEM.sem_gp_out[o], -1, 0);
    if (gprun.load(std::memory_order_acquire) != o + 1) {
      std::printf("\nzyk__fork: Fatal Error.\n");
      std::printf("           ZYKDAT.gprun=%lld\n", ll(gprun.load()));
      std::printf("           pident       =%lld\n", ll(o + 1));
      fatal_error(err::SYSTEM);
    }
  }
  ipar(P::MAXGPU) = gprun.load(std::memory_order_acquire);
}

void kill_gpu_threads(int64_t count) {
  auto gprun = dat_word(word::GPRUN);
  const int64_t running = gprun.load(std::memory_order_acquire);
  // A request for more threads than are running stops them all; zero or a negative count stops
  // none.
  count = std::clamp<int64_t>(count, 0, running);
  if (count == 0) return;
  const int64_t logtim = ipar(P::LOGTIM), none = 0;
  // Turned off during the stop so that this batch does not fold operation counts; the old value is
  // put back after the batch is collected.
  ipar(P::LOGTIM) = 0;
  for (int64_t i = 1; i <= count; ++i) {
    // The stop command travels in place of a routine address. It is a plain number the command
    // loop compares with, and it is never called.
    zyk__gpupar_(&i, &none, reinterpret_cast<zyk_gpu_task_t>(static_cast<intptr_t>(kStopCommand)));
    std::printf("    GPU thread %lld is ending.\n", ll(i));
    flush();
  }
  zyk__gpurun_();
  // Whatever error ends the run, the threads' acknowledgements are taken
  // here: an error exit from this wait would stop the threads a second time.
  collect_batch();
  ipar(P::LOGTIM) = logtim;
  for (int64_t g = 0; g < running; ++g) {
    // A positive id belongs to a thread that has not taken the stop command, and joining it would
    // block.
    if (shared_word(gptid(int(g))).load(std::memory_order_acquire) > 0) continue;
    join_thread(gpu_threads[g], &gpuargs[g], "gpu_threads", g);
    std::printf("    GPU thread %lld ended.\n", ll(g));
  }
  // The threads still running move to the front of the tables.
  int64_t kept = 0;
  for (int64_t g = 0; g < running; ++g) {
    const int64_t tid = shared_word(gptid(int(g))).load(std::memory_order_acquire);
    if (tid <= 0) {
      shared_word(gptid(int(g))).store(0, std::memory_order_release);
      continue;
    }
    // With three threads and slot 0 ended, the entries of slots 1 and 2 move to 0 and 1. The old
    // id is cleared, so no thread is listed twice.
    if (kept != g) {
      gpu_threads[kept] = gpu_threads[g];
      gpuargs[kept] = gpuargs[g];
      shared_word(gptid(int(kept))).store(tid, std::memory_order_release);
      shared_word(gptid(int(g))).store(0, std::memory_order_release);
    }
    ++kept;
    std::printf("zyk__kill: Thread %lld is active; pid = %lld\n", ll(kept), ll(tid));
  }
  const int64_t left = running - count;
  gprun.store(left, std::memory_order_release);
  ipar(P::MAXGPU) = left;
  // Compares two independent counts, the ids still positive and the number expected by
  // subtraction. If they differ, the tables cannot be relied on and zyk__akill_ is called.
  if (kept != left) {
    std::printf("zyk__kill: Inconsistent number of GPU processes.\n");
    std::printf("zyk__kill: Number of GPU processes left = %lld\n", ll(kept));
    std::printf("zyk__kill: Number of GPU processes stopped = %lld\n", ll(count));
    zyk__akill_();
  }
}

}  // namespace zyk::gpu

extern "C" {

// Returns the handle, or null when the library entry is missing or every attempt fails. A handle
// made for a slot outside the table is returned without being stored, so the tear-down will not
// destroy it.
void* zyk__cublascreate_(const int64_t* gp) {
  const int64_t g = *gp;
  using Create = int (*)(void**);
  const auto create = cublas_entry<Create>(cublas::cublasCreate_v2);
  if (create == nullptr) return nullptr;
  void* handle = nullptr;
  int st = create(&handle);
  if (st != 0) {
    std::printf(" GPU%lld:     cublasCreate is waiting to start.\n", ll(g));
    flush();
    sleep(kWaitSeconds);
    int waits = 1;
    // Creation can fail for a while when resources are short, hence the repeated attempts; success
    // leaves the loop at once.
    for (int t = 1; t < kCublasTries; ++t) {
      st = create(&handle);
      if (st == 0) break;
      std::printf(".");
      flush();
      sleep(kWaitSeconds);
      if (t < kCublasTries - 1) ++waits;
    }
    std::printf("\n GPU%lld: Waited %d times for cublasCreate to start.\n", ll(g), waits);
    zyk__checkCublas(CUBLAS[cublas::cublasCreate_v2], g, 0, "", st, &handle);
    if (st != 0) {
      std::printf("gpu: zyk__cublasCreate: Failed to initialize cuBlas\nThis usually occurs when resources are"
                  " unavailable.\nThis can occur when the application terminates abnormallyseveral times.\n"
                  "Suggest rebooting to clear everything and try again.\nGPUs not being used.\n");
      flush();
      return nullptr;
    }
  }
  if (g >= 0 && g < kMaxGpus) gphandle(int(g)) = word_of(handle);
  return handle;
}

// Takes the next slot, publishes its id, prepares the device, then signals that it is ready. A
// separate load and store is enough to claim the slot, because fork_gpu_threads waits for that
// signal before starting another thread.
void* zyk__gpu(void*) {
  auto gprun = dat_word(word::GPRUN);
  const int g = int(gprun.load(std::memory_order_acquire));
  gprun.store(g + 1, std::memory_order_release);
  // GPU threads are numbered from 256, so slot 2 is node 258; the parent is node 0.
  const int64_t node = 256 + g;
  set_thread_node(node, kGpuKind);
  const int64_t tid = static_cast<int64_t>(syscall(SYS_gettid));
  shared_word(gptid(g)).store(tid, std::memory_order_release);
  bind(g, tid);
  blas::prepare_thread();
  const bool trace = (ipar(P::GPUPR) & kTraceSetUp) != 0;
  set_up(g, trace);
  flush();
  zyk__semop(&ZYKSEM.sem_gp_out[g], 1, node);
  command_loop(g, node, tid);
  tear_down(g, trace);
  return nullptr;
}

void zyk__gpuini_() {
  install_gpu_entries();
  const int64_t maxgpu = ipar(P::MAXGPU);
  if (maxgpu <= 0) return;
  // Ranges already set are kept. Otherwise the cores are split evenly: 32 cores and 4 GPUs give 1
  // to 8, 9 to 16, 17 to 24 and 25 to 32. With fewer cores than GPUs the share is 0, the ranges
  // come out empty, and bind leaves the threads on any core.
  if (gpucpu(0, 0) == 0) {
    const int64_t a = ipar(P::MAXCPU) / maxgpu;
    for (int g = 0; g < maxgpu; ++g) {
      gpucpu(g, 0) = 1 + g * a;
      gpucpu(g, 1) = (g + 1) * a;
    }
  }
  // A signal left from an earlier run would let the wait in fork_gpu_threads pass before the new
  // thread is ready, so it is taken here.
  for (int g = 0; g < maxgpu; ++g)
    if (ZYKSEM.sem_gp_out[g].value.load(std::memory_order_acquire) != 0) zyk__semop(&ZYKSEM.sem_gp_out[g], -1, 0);
  std::printf("\n Starting GPU threads.\n");
  const int64_t kind = kGpuKind;
  zyk__fork_(&maxgpu, &kind);
  const int64_t running = dat_word(word::GPRUN).load(std::memory_order_acquire);
  if (running != maxgpu)
    std::printf("zyk__gpuini: Something is wrong\n   Number of GPU threads started.....%lld\n"
                "   Number of GPU threads running.....=%lld\n",
                ll(maxgpu), ll(running));
  // Work must fit on whichever device it meets, so MEMGPU is the smallest of the slots: pools of
  // 14 and 10 GB give 10. It is 0 when no thread runs.
  uint64_t smallest = 0;
  for (int g = 0; g < running; ++g)
    if (g == 0 || uint64_t(gpumem(g)) < smallest) smallest = uint64_t(gpumem(g));
  ipar(P::MEMGPU) = int64_t(smallest);
  zykdr8_[dr8::GPU_DEVMEM] = double(smallest);
  // The bandwidth test runs inside the CPU-GPU page's writer, called here at
  // once whether or not the dashboard is on.
  if (measured.cpuGpuState == 0) {
    // Set before the call, so a restart of the GPU threads does not repeat the test, nor make it
    // up if CGTEST was off the first time.
    measured.cpuGpuState = 1;
    if (ipar(P::CGTEST) > 0) dashboard_hooks.htmlcpugpu();
  }
  if (ipar(P::IWATCH) != 0) dashboard_hooks.htmlmodgpu();
}

void zyk__gpuend_() {
  // A GPU thread ends the run after a fatal error without waiting for the
  // threads, its own stop included, which would never come.
  if (zyk__mynode_() != 0 && fatal_exit_active()) end_process();
  const int64_t running = dat_word(word::GPRUN).load(std::memory_order_acquire);
  if (running > 0) {
    std::printf("\n Ending %lld GPU threads.\n", ll(running));
    // MAXGPU stays as it was: a restart starts as many threads again.
    const int64_t maxgpu = ipar(P::MAXGPU), kind = kGpuKind;
    zyk__kill_(&running, &kind);
    // The next start takes its slots from this word, so it must begin again at 0.
    dat_word(word::GPRUN).store(0, std::memory_order_release);
    ipar(P::MAXGPU) = maxgpu;
    std::printf(" GPU threads ended\n");
  }
  reset_user_balance();
  flush();
}

}  // extern "C"
