// The resource controller. Order of a restart: stop the I/O threads, the GPU
// threads (with the device-management library), the NUMA placement, the
// memory pool and then the CPU workers; start the CPU workers, the I/O
// threads, the memory pool and the GPU threads. The CPU workers start first
// because the pool's placement on NUMA nodes runs on them.
#include "exec/update.hpp"

#include <array>
#include <cstdio>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/memory/mapping.hpp"
#include "exec/host/numa.hpp"
#include "exec/memory/pool.hpp"
#include "exec/threads/threads.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "exec/observers/io_entries.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

using ll = long long;
using namespace update_flags;

constexpr int64_t kTraceMemory = 1;      // IPRDBG: memory start and stop
constexpr int64_t kTraceThreads = 2;     // IPRDBG: every step of the controller
constexpr int64_t kTraceCublas = 0x400;  // IPRDBG: the cuBLAS version after a GPU start

// flag[i]: the resources a change of resource parameter i + 1 restarts, as
// the parameter table gives them.
constexpr std::array<int64_t, kNumResourceParams> make_flags() {
  std::array<int64_t, kNumResourceParams> f{};
  for (int k = 1; k <= kNumResourceParams; ++k) f[k - 1] = int_param_row(k)->restart;
  return f;
}
constexpr auto kFlag = make_flags();
static_assert(kFlag[P::MAXMD - 1] == upd::MEMORY && kFlag[P::IPFN1 - 1] == upd::MEMORY);
static_assert(kFlag[P::MAXCPU - 1] == (upd::MEMORY | upd::CPU));
static_assert(kFlag[P::MAXGPU - 1] == (upd::MEMORY | upd::GPU));
static_assert(kFlag[P::IOTYPE - 1] == 0 && kFlag[P::IBIND - 1] == 0 && P::IBIND == kNumResourceParams);

int64_t& update_word() { return zykdat_[dat::UPDATE]; }
int64_t& in_use(int k) { return zyki8_[i8::IN_USE - 1 + k]; }
int64_t at_startup(int k) { return zyki8_[i8::END_OF_STARTUP - 1 + k]; }

void trace(int64_t bits, const char* text) {
  if (ipar(P::IPRDBG) & bits) std::printf("%s", text);
}

// Step 2 of a restart: the values set go aside and the parameter words get
// the values in use, so that the stop routines see the old sizes. Returns
// the resources the changed parameters restart.
int64_t set_aside(int64_t (&newval)[kNumResourceParams]) {
  int64_t changed = 0;
  for (int k = 1; k <= kNumResourceParams; ++k) {
    newval[k - 1] = ipar(k);
    if (newval[k - 1] != in_use(k)) changed |= kFlag[k - 1];
    ipar(k) = in_use(k);
  }
  return changed;
}

void put_back(const int64_t (&newval)[kNumResourceParams]) {
  for (int k = 1; k <= kNumResourceParams; ++k) ipar(k) = newval[k - 1];
}

void stop(int64_t u) {
  if (u & upd::IO) {
    trace(kTraceThreads, "\nStopping I/O processes\n");
    io_entries.ioend();
  }
  if ((u & upd::GPU) && ipar(P::MAXGPU) > 0) {
    trace(kTraceThreads, "\nStopping GPU processes\n");
    gpu_entries.gpuend();
    gpu_entries.nvmlend();
  }
  if (u & upd::MEMORY) {
    if (ipar(P::NUMAFL) & 1) {
      trace(kTraceThreads, "\nEnding NUMA.\n");
      zyk__numa_tpend_();
    }
    trace(kTraceMemory | kTraceThreads, "\nReturning Memory\n");
    zyk__memend_();
    // The workers stop only with the pool: MAXCPU's mask carries the memory bit.
    if (u & upd::CPU) {
      trace(kTraceThreads, "\nStopping CPU processes\n");
      zyk__cpuend_();
    }
  }
}

void print_memory() {
  static constexpr const char* kHow[] = {"MMAP", "MALLOC", "SHM", "cudaHostAlloc", "FIXED"};
  const int64_t maxmd = ipar(P::MAXMD), mdhow = ipar(P::MDHOW);
  std::printf(" Memory for ZYK...............(R8 words)=%4lld\n", ll(maxmd));
  std::printf(" Memory for ZYK.................(Mbytes)=%4lld\n", ll(maxmd / 131072));
  if (mdhow >= 0 && mdhow <= 4) std::printf(" System Services for Memory Allocation..=%s\n", kHow[mdhow]);
}

void start(int64_t u) {
  if (u & upd::CPU) {
    trace(kTraceThreads, "\nInitializing CPU processes\n");
    zyk__cpuini_();
    std::printf(" Default MAXCPU parameter...............=%4lld\n", ll(ipar(P::MAXCPU)));
  }
  if (u & upd::IO) {
    trace(kTraceThreads, "\nInitializing I/O processes\n");
    io_entries.ioini();
  }
  if (u & upd::MEMORY) {
    trace(kTraceMemory | kTraceThreads, "\nInitializing Memory\n");
    zyk__memini_();
    zykdat_[dat::MAXMD_LASTSTART] = ipar(P::MAXMD);
    print_memory();
    if (ipar(P::MDWHEN) == 0) {
      const int64_t whole_pool = 0;
      zyk__minit_(&whole_pool);
    }
  }
  if ((u & upd::GPU) && ipar(P::MAXGPU) > 0) {
    trace(kTraceThreads, "\nInitializing GPU processes\n");
    gpu_entries.gpuini();
    if (ipar(P::MAXGPU) > 0) {
      std::printf(" Default MAXGPU parameter...............=%4lld\n", ll(ipar(P::MAXGPU)));
      if (ipar(P::IPRDBG) & kTraceCublas)
        std::printf(" CUBLAS Version.........................=%4lld\n", ll(zykdat_[dat::CUBLAS_VERSION]));
    }
  }
  for (int k = 1; k <= kNumResourceParams; ++k) in_use(k) = ipar(k);
  // A restricted run stays restricted: no restart turns it into a run that
  // may open files.
  if (startup_state() != 6) set_startup_state(5);
}

void finish(int64_t flags) {
  update_word() = 0;
  if (ipar(P::IWATCH) & 1) {
    const int64_t page = 11, urgency = 2;
    dashboard_hooks.htmlupdate(&page, &urgency);
  }
  if (ipar(P::IPRDBG) & kTraceThreads)
    std::printf("\nzyk__update(%lld): Ending:   ZYKDAT.update=%lld\n", ll(flags), ll(update_word()));
  std::fflush(stdout);
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__reset_() {
  int64_t u = 0;
  for (int k = 1; k <= kNumResourceParams; ++k)
    if (in_use(k) != at_startup(k)) u |= kFlag[k - 1];
  update_word() = u;
}

void zyk__update_(const int64_t* flagsp) {
  const int64_t flags = *flagsp;
  if (ipar(P::IPRDBG) & kTraceThreads) {
    std::printf("\nzyk__update(%lld): Starting: ZYKDAT.update=%lld\n", ll(flags), ll(update_word()));
    if (flags & START) std::printf("   Starting\n");
    if (flags & STOP) std::printf("   Stopping\n");
    if (flags & RESTART) std::printf("   Restarting\n");
    std::printf("\n");
  }
  const bool restart = (flags & RESTART) != 0;
  const bool stopping = restart || (flags & STOP) != 0;
  const bool starting = restart || ((flags & START) != 0 && !stopping);
  if (!starting && !stopping) {
    finish(flags);
    return;
  }

  int64_t newval[kNumResourceParams] = {};
  if (restart) {
    const int64_t changed = set_aside(newval);
    if (ipar(P::IWATCH) > 0) dashboard_hooks.htmlini();
    if (changed == 0 && update_word() != 0) {
      trace(kTraceThreads, "zyk__update: No routines restarted.\n");
      // The values set stay set: a parameter whose change restarts nothing
      // takes effect at the next start.
      put_back(newval);
      update_word() = 0;
      return;
    }
  }
  const int64_t u = update_word();
  if (stopping) stop(u);
  if (restart) put_back(newval);
  if (starting) start(u);
  finish(flags);
}

}  // extern "C"
