// The CPU worker threads: creation with the start handshake, the start
// routine, the orderly stop, start and end as a resource, and the emergency
// stop of the process.
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/threads/dispatch.hpp"
#include "exec/observers/dashboard_hooks.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "exec/host/binding.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "exec/threads/blas_thread.hpp"
#include "zykdef.hpp"

// Provided by the NUMA placement: binding of CPU worker TASK (thread PID) by
// NUMAFX, and the affinity of one thread to one core.
// Provided by the memory pool: maps the pool's page file again in this thread.
extern "C" void zyk__remap();
// Provided by the resource controller: starts or stops what FLAG names.
extern "C" void zyk__update_(const int64_t* flag);

namespace zyk {
namespace {

constexpr int64_t kDebugThreads = 2;       // IPRDBG: trace of this part
constexpr int64_t kStartOnOwnCore = 4;     // NUMAFX: start each worker on its own core
constexpr int64_t kRemapInThreads = 0x10;  // MDINIT: threads re-map the pool's page file
constexpr int64_t kStopResources = 0x20;   // update flag: stop what the update word names

std::atomic_ref<int64_t> dat_word(int w) { return shared_word(zykdat_[w]); }

// The start and stop of the I/O and GPU threads, as their layers registered them.
struct UpperKind {
  ThreadCountFn fork, kill;
};
void no_threads(int64_t) {}
UpperKind upper_kinds[2] = {{no_threads, no_threads}, {no_threads, no_threads}};
UpperKind& upper_kind(int64_t kind) { return upper_kinds[kind == kIoKind ? 0 : 1]; }

int64_t cpupid(int64_t k) { return dat_word(dat::CPUPID + k).load(std::memory_order_acquire); }
int64_t kernel_thread_id() { return static_cast<int64_t>(syscall(SYS_gettid)); }
void flush() { std::fflush(stdout); }

void fork_cpu(int64_t count) {
  auto chcpus = dat_word(dat::CHCPUS);
  if (chcpus.load(std::memory_order_acquire) + count > kMaxCpuWorkers) {
    std::printf("*** WARNING: Attempt to set MAXCPU to   %lld\n", static_cast<long long>(count + 1));
    std::printf("             Maximum value permitted is %d\n", kMaxCpuWorkers + 1);
    std::printf("             MAXCPU not changed!\n");
    return;
  }
  // The parent calls the BLAS beside its workers: it takes its setting
  // before any of them starts.
  blas::prepare_thread();
  ThreadAttributes attr(kCpuKind);
  // The parent takes each new worker's core only while that worker starts:
  // its own cores come back after the loop, so that a parent binding that
  // does not take leaves it where it was, not on the last worker's core.
  cpu_set_t parent_cores;
  const bool own_core_start = (ipar(P::NUMAFX) & kStartOnOwnCore) &&
                              sched_getaffinity(pid_t(cpupid(1)), sizeof parent_cores, &parent_cores) == 0;
  const int64_t already = chcpus.load(std::memory_order_acquire);
  for (int64_t i = 0; i < count; ++i) {
    // One thread at a time: the new worker reads and raises the running
    // count and acknowledges on its done semaphore before the next starts.
    const int64_t o = chcpus.load(std::memory_order_acquire);
    if (ipar(P::NUMAFX) & kStartOnOwnCore) zyk__bind_thread_to_cpu(cpupid(1), o + 1);
    std::printf("    CPU thread %lld is starting.\n", static_cast<long long>(already + i));
    flush();
    reset_command(o);
    const int st = pthread_create(&cpu_threads[o + 1], attr.get(), zyk__cpu, nullptr);
    if (st != 0 || (ipar(P::IPRDBG) & kDebugThreads)) {
      std::printf("zyk__fork:\n %d = pthread_create(%lu,%p,zyk__cpu,%u)\n", st,
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&cpu_threads[o + 1])),
                  static_cast<const void*>(attr.get()), 0u);
      std::printf("%s\n", std::strerror(st));
      flush();
    }
    if (st != 0) {
      set_system_status(st);
      fatal_error(err::SYSTEM);
    }
    zyk__semop(&ZYKSEM.sem_cp_out[o], -1, 0);
    if (chcpus.load(std::memory_order_acquire) != o + 1) {
      std::printf("\nzyk__fork: Fatal Error.\n");
      std::printf("           ZYKDAT.chcpus=%lld\n", static_cast<long long>(chcpus.load()));
      std::printf("           pident       =%lld\n", static_cast<long long>(o + 1));
      fatal_error(err::SYSTEM);
    }
  }
  ipar(P::MAXCPU) = chcpus.load(std::memory_order_acquire) + 1;
  const int64_t parent = 0, pid = cpupid(1);
  if (own_core_start) sched_setaffinity(pid_t(pid), sizeof parent_cores, &parent_cores);
  zyk__bind_cpu_(parent, pid);
}

// Stops the COUNT highest-numbered workers. Tasks in flight are collected
// and spin mode is left first, so the stop commands go by semaphore: each
// worker acknowledges once, on its done semaphore, and no unit or spin flag
// is left behind for the next generation of workers in these slots.
void kill_cpu(int64_t count) {
  const int64_t running = dat_word(dat::CHCPUS).load(std::memory_order_acquire);
  count = std::min(count, running);
  if (count <= 0) return;
  if (dat_word(dat::CPTASKS).load(std::memory_order_relaxed) != 0) zyk__sync_();
  zyk__stop_();
  const int64_t logtim = ipar(P::LOGTIM);
  ipar(P::LOGTIM) = 0;
  const int64_t first = running - count + 1, none = 0;
  for (int64_t node = first; node <= running; ++node) {
    const int64_t task = node + 1;
    zyk__par_(&task, &none, reinterpret_cast<zyk_task_t>(static_cast<intptr_t>(kStopCommand)));
    std::printf("    CPU thread %lld is ending.\n", static_cast<long long>(node));
    flush();
  }
  zyk__run_();
  zyk__sync2(&first, &running);
  ipar(P::LOGTIM) = logtim;
  for (int64_t node = first; node <= running; ++node) {
    if (cpupid(node + 1) <= 0) join_thread(cpu_threads[node], &cpuargs[node - 1], "cpu_threads", node);
    std::printf("    CPU thread %lld ended.\n", static_cast<long long>(node));
  }
  dat_word(dat::CHCPUS).store(running - count, std::memory_order_release);
  ipar(P::MAXCPU) = running - count + 1;
}

}  // namespace

void register_thread_kind(int kind, ThreadCountFn fork, ThreadCountFn kill) {
  if (kind == kIoKind || kind == kGpuKind) upper_kind(kind) = UpperKind{fork, kill};
}

}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__fork_(const int64_t* count, const int64_t* kind) {
  if (*kind == kCpuKind && *count > 0) fork_cpu(*count);
  if ((*kind == kIoKind || *kind == kGpuKind) && *count > 0) upper_kind(*kind).fork(*count);
}

void zyk__kill_(const int64_t* count, const int64_t* kind) {
  if (*kind == kCpuKind) kill_cpu(*count);
  if (*kind == kIoKind || *kind == kGpuKind) upper_kind(*kind).kill(*count);
}

void* zyk__cpu(void*) {
  auto chcpus = dat_word(dat::CHCPUS);
  const int64_t n = chcpus.load(std::memory_order_acquire) + 1;
  chcpus.store(n, std::memory_order_release);
  set_thread_node(n, kCpuKind);
  const int64_t tid = kernel_thread_id();
  dat_word(dat::CPUPID + n + 1).store(tid, std::memory_order_release);
  zyk__bind_cpu_(n, tid);
  if (ipar(P::MDINIT) & kRemapInThreads) zyk__remap();
  blas::prepare_thread();
  record_thread_times(n);
  // Read before the acknowledgement: the parent changes the mode only after it.
  const bool spin_first = spinning();
  zyk__semop(&ZYKSEM.sem_cp_out[n - 1], 1, n);
  cpu_worker_loop(n, tid, spin_first);
  record_thread_times(n);
  return nullptr;
}

void zyk__cpuini_() {
  if (ipar(P::MAXCPU) >= 2) {
    std::printf("\n Starting CPU threads.\n");
    const int64_t count = ipar(P::MAXCPU) - 1, kind = kCpuKind;
    zyk__fork_(&count, &kind);
  }
  if (ipar(P::IWATCH) & 1) {
    const int64_t page = 1, urgency = 1;
    dashboard_hooks.htmlupdate(&page, &urgency);
  }
}

void zyk__cpuend_() {
  // A worker cannot stop the workers (it would wait for itself): after a
  // fatal error the process ends as the parent would end it.
  if (zyk__mynode_() != 0) {
    if (fatal_exit_active()) end_process();
    raise_error(err::PARENT);
    return;
  }
  const int64_t maxcpu = ipar(P::MAXCPU);
  const int64_t running = dat_word(dat::CHCPUS).load(std::memory_order_acquire);
  if (running > 0) {
    std::printf("\n Ending %lld CPU threads.\n", static_cast<long long>(running));
    const int64_t kind = kCpuKind;
    zyk__kill_(&running, &kind);
    dat_word(dat::CHCPUS).store(0, std::memory_order_release);
    ipar(P::MAXCPU) = 1;
  }
  reset_run_balance();
  // After a fatal error the process ends here. An error number left by a
  // call that returned it (IERROR set) does not end a normal end or restart.
  if (maxcpu >= 2 && fatal_exit_active()) end_process();
  std::printf(" CPU threads ended.\n");
}

void zyk__akill_() {
  const pthread_t self = pthread_self();
  std::printf("\nzyk__akill: Start of killing threads\n");
  std::printf("  Running CPU threads.....=%d\n", int(load_relaxed(zykdat_[dat::CHCPUS])));
  std::printf("  Running GPU threads.....=%d\n", int(load_relaxed(zykdat_[dat::GPRUN])));
  std::printf("  Running I/O threads.....=%d\n", int(load_relaxed(zykdat_[dat::IORUN])));
  std::printf("  My_id...................=%lu\n", static_cast<unsigned long>(self));
  const int64_t node = zyk__mynode_();
  std::printf(" zyk__akill: mynode=%lld\n", static_cast<long long>(node));
  std::printf(" zyk__akill: threadType=%d\n", thread_type());
  if (node == 0) {
    std::printf("  This is the parent.\n");
  } else if (node > 255) {
    const int64_t g = node - 256, device = zykdat_[dat::GPU_DEVICE + 1 + g];
    std::printf("  This is GPU thread......=%lld\n", static_cast<long long>(g));
    std::printf("  RTL device number.......=%lld\n", static_cast<long long>(device));
    std::printf("  NVML device numnber.....=%lld\n", static_cast<long long>(gpu_entries.nvml_index(device)));
  } else if (node < 0) {
    std::printf("  This is I/O thread......=%lld\n", static_cast<long long>(-node));
  } else {
    std::printf("  This is CPU thread......=%lld\n", static_cast<long long>(node));
  }
  flush();
  if (node != 0) {
    std::printf("\nzyk__akill: Child will now stop the parent.\n");
    std::printf("            Ignore any messages which may follow.\n\n");
    flush();
    // The signal goes to this process only (CPUPID(1) may be unset or stale).
    kill(getpid(), SIGKILL);
    end_process();
  }
  std::printf("  This is the parent\n");
  const int64_t stop = kStopResources;
  zyk__update_(&stop);
  std::printf("\nzyk__akill: All processes being stopped by the parent.\n");
  zykdat_[dat::CPUPID + 1] = 0;
  end_process();
}

}  // extern "C"
