// Posting tasks to the GPU threads and waiting for them: the internal forms
// used by the CPU/GPU split drivers, the bandwidth test and the thread stop,
// and the user forms gpupar_, gpurun_ and gpusyn_.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "exec/calls/stack.hpp"
#include "exec/calls/timers.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "gpu/tasks.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

int64_t ZYKGPUCMD[zyk::gpu::kMaxGpus][zyk::gpu::kCommandWords];

using namespace zyk;
using namespace zyk::gpu;

namespace {

using ll = long long;

constexpr int64_t kKeepHistory = 0x100;  // IPRDBG: keep the semaphore history across waits

std::atomic_ref<int64_t> dat_word(int w) { return shared_word(zykdat_[w]); }
std::atomic_ref<int64_t> routine_word(int64_t g) { return shared_word(ZYKGPUCMD[g][0]); }

// The slot whose task runs on the poster itself (see post_inline), 0 none.
thread_local int64_t inline_gpu = 0;

// Balance of the user forms, counted here whatever LOGTIM says.
int64_t g_user_runs = 0, g_user_syncs = 0;

// Reads the NARGS (1..16) argument addresses that follow the routine.
int64_t read_args(va_list ap, int64_t nargs, int64_t* a) {
  if (nargs < 1 || nargs > 16) return 0;
  for (int64_t i = 0; i < nargs; ++i) a[i] = reinterpret_cast<int64_t>(va_arg(ap, void*));
  return nargs;
}

// Stores the arguments and then the routine word (publishing the record)
// and wakes GPU thread G.
void post(int64_t g, int64_t routine, int64_t n, const int64_t* a) {
  std::copy(a, a + n, &ZYKGPUCMD[g][1]);
  routine_word(g).store(routine, std::memory_order_release);
  zyk__semop(&ZYKSEM.sem_gp_in[g], 1, 0);
}

// A slot without a running GPU thread: the task runs at once on the poster
// as that slot, so that the split drivers work where MAXGPU is set without
// GPU threads; its end is the batch stamp.
void post_inline(int64_t igpu, int64_t routine, const int64_t* a) {
  int64_t all[16] = {};
  std::copy(a, a + 16, all);
  const int64_t outer = inline_gpu;
  inline_gpu = igpu;
  call_task(routine, all);
  inline_gpu = outer;
  zyk__waltim_(&zykdr8_[dr8::GPUEND]);
}

void reset_history_unless_kept() {
  if ((load_relaxed(ipar(P::IPRDBG)) & kKeepHistory) == 0) set_history_count(0);
}

void lower_batch(int64_t by) {
  dat_word(word::GPPOST).fetch_sub(by, std::memory_order_acq_rel);
  dat_word(word::GPDONE).fetch_sub(by, std::memory_order_acq_rel);
}

// Takes the done signal of slots FIRST..LAST (0-based) and lowers the batch
// counters.
void collect_slots(int64_t first, int64_t last) {
  for (int64_t g = first; g <= last; ++g) zyk__semop(&ZYKSEM.sem_gp_out[g], -1, 0);
  reset_history_unless_kept();
  if (last >= first) lower_batch(last - first + 1);
}

// The same; a task that set NERROR ends the run once all have signalled.
void wait_slots(int64_t first, int64_t last) {
  collect_slots(first, last);
  if (ipar(P::NERROR) != 0) zyk__eexit_();
}

void clear_batch() {
  reset_history_unless_kept();
  dat_word(word::GPPOST).store(0, std::memory_order_release);
  dat_word(word::GPDONE).store(0, std::memory_order_release);
}

// A task argument must lie in zykargs_ or in the memory pool.
bool shared_address(int64_t a) {
  const auto u = static_cast<uintptr_t>(a);
  const auto args = reinterpret_cast<uintptr_t>(zykargs_);
  return (u >= args && u < args + sizeof zykargs_) || pool_contains(reinterpret_cast<const void*>(u), 8);
}

void report_addresses(int64_t nargs, const int64_t* a) {
  const auto start = reinterpret_cast<void*>(zykdat_[dat::MDADDR]);
  const auto end = reinterpret_cast<void*>(zykdat_[dat::MDADDR] + 8 * zykdat_[dat::MDSIZE]);
  std::printf("GPUPAR: Number of arguments......=%lld\n", ll(nargs));
  std::printf("GPUPAR: End of shared memory.....=%p\n", end);
  for (int64_t i = 0; i < nargs; ++i)
    std::printf("GPUPAR: Address of argument %2d...=%p\n", int(i + 1), reinterpret_cast<void*>(a[i]));
  std::printf("GPUPAR: Start of shared memory...=%p\n", start);
}

// A user form called off the parent: error 59. With IERROR set the call
// returns without posting or waiting.
bool refuse_child(const char* prefix, const char* lower, const char* name, const char* upper) {
  const int64_t node = zyk__mynode_();
  if (node == 0) return false;
  std::printf("%s: You have called %s from child thread %lld\n", prefix, lower, ll(node));
  std::printf("%s: %s may only be called from the parent\n", name, upper);
  std::fflush(stdout);
  raise_error(err::PARENT);
  return true;
}

// Error 61; with IERROR set the counts are balanced again so that the next
// batch is judged on its own.
void unbalanced(const char* who, int64_t runs_now) {
  std::printf("%s: Calling eexit\n", who);
  std::fflush(stdout);
  raise_error(err::RUNSYNC);
  g_user_runs = runs_now;
}

}  // namespace

namespace zyk {

int64_t current_gpu() {
  if (inline_gpu != 0) return inline_gpu;
  const int64_t node = zyk__mynode_();
  return node >= 256 ? node - 255 : 0;
}

namespace gpu {

void reset_user_balance() { g_user_runs = g_user_syncs = 0; }

void collect_batch() {
  const int64_t posted = dat_word(word::GPPOST).load(std::memory_order_acquire);
  if (posted > 0) collect_slots(0, posted - 1);
  clear_batch();
}

void call_task(int64_t routine, const int64_t* args) {
  using Task = void (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                        void*, void*, void*, void*);
  void* a[16];
  for (int i = 0; i < 16; ++i) a[i] = reinterpret_cast<void*>(args[i]);
  reinterpret_cast<Task>(routine)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                                  a[12], a[13], a[14], a[15]);
}

}  // namespace gpu
}  // namespace zyk

extern "C" {

void zyk__gpupar_(const int64_t* igpu, const int64_t* nargs, zyk_gpu_task_t sub, ...) {
  int64_t a[16] = {};
  va_list ap;
  va_start(ap, sub);
  const int64_t n = read_args(ap, *nargs, a);
  va_end(ap);
  const int64_t routine = reinterpret_cast<int64_t>(sub);
  if (*igpu < 1 || *igpu > dat_word(word::GPRUN).load(std::memory_order_acquire)) {
    post_inline(*igpu, routine, a);
    return;
  }
  auto gppost = dat_word(word::GPPOST);
  if (gppost.load(std::memory_order_relaxed) == 0) zyk__waltim_(&zykdr8_[dr8::GPUEND]);
  gppost.fetch_add(1, std::memory_order_acq_rel);
  post(*igpu - 1, routine, n, a);
}

void zyk__gpurun_() {}

void zyk__gpusyn_() {
  const int64_t posted = dat_word(word::GPPOST).load(std::memory_order_acquire);
  if (posted > 0) wait_slots(0, posted - 1);
  else if (ipar(P::NERROR) != 0) zyk__eexit_();
  clear_batch();
}

void zyk__gpusyn2(const int64_t* ifirst, const int64_t* ilast) { wait_slots(*ifirst - 1, *ilast - 1); }

void gpupar_(const int64_t* nargs, zyk_gpu_task_t routine, ...) {
  UserCall call(rid::GPUPAR);
  if (refuse_child("zykpar", "zykpar", "zykpar", "ZYKPAR")) return;
  if (g_user_runs != g_user_syncs) unbalanced("zykpar", g_user_syncs);
  auto gppost = dat_word(word::GPPOST);
  const int64_t s = gppost.load(std::memory_order_relaxed);
  const int64_t limit = std::min(ipar(P::MAXGPU), dat_word(word::GPRUN).load(std::memory_order_acquire));
  if (s >= limit) {
    raise_error(err::CPUOVER);
    return;
  }
  int64_t a[16] = {};
  va_list ap;
  va_start(ap, routine);
  const int64_t n = read_args(ap, *nargs, a);
  va_end(ap);
  if (n > 0 && ipar(P::MEMSHR) != 1) {
    for (int64_t i = n - 1; i >= 0; --i) {
      if (shared_address(a[i])) continue;
      report_addresses(n, a);
      raise_error(err::NOSHR);
      return;
    }
  }
  // Counted before the post: the thread that finishes the batch compares
  // its count with this one.
  gppost.fetch_add(1, std::memory_order_acq_rel);
  post(s, reinterpret_cast<int64_t>(routine), n, a);
}

void gpurun_() {
  UserCall call(rid::GPURUN);
  if (refuse_child("zykrun", "gpurun", "gpurun", "GPURUN")) return;
  ++g_user_runs;
  if (g_user_runs != g_user_syncs + 1) unbalanced("gpurun", g_user_syncs + 1);
}

void gpusyn_() {
  UserCall call(rid::GPUSYN);
  if (refuse_child("zykync", "gpusyn", "gpusyn", "GPUSYN")) return;
  ++g_user_syncs;
  if (g_user_runs != g_user_syncs) unbalanced("zykync", g_user_syncs);
  if (dat_word(word::GPPOST).load(std::memory_order_acquire) > 0) zyk__gpusyn_();
}

}  // extern "C"

bool zyk::gpu::refused_off_gpu(int64_t node) {
  if (node >= kFirstGpuNode) return false;
  std::printf("FPU%lld: myNode=%lld\n", static_cast<long long>(node), static_cast<long long>(node));
  std::fflush(stdout);
  raise_error(err::GPU);
  return true;
}
