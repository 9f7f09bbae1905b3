// Task dispatch: command records, posting and collecting tasks, spin mode,
// and the loop of a CPU worker thread.
#include "exec/threads/dispatch.hpp"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

zyk_cpu_command ZYKCPUCMD[kCpuCommands];

namespace zyk {
namespace {

constexpr int64_t kKeepHistory = 0x100;  // IPRDBG: keep the semaphore history across waits

// Records with a task posted and not yet collected (the parent's own view).
bool g_posted[kCpuCommands];

std::atomic_ref<int64_t> dat_word(int w) { return shared_word(zykdat_[w]); }

// Stores the routine and arguments in record R and wakes its worker: a
// release store of the go word in spin mode, a V on its run semaphore
// otherwise. Either publishes the record to the worker.
void post(int64_t r, int64_t routine, int64_t nargs, const int64_t* args) {
  zyk_cpu_command& c = ZYKCPUCMD[r];
  if (nargs >= 1 && nargs <= 16) std::copy(args, args + nargs, c.args);
  c.routine = routine;
  g_posted[r] = true;
  dat_word(dat::CPTASKS).fetch_add(1, std::memory_order_relaxed);
  if (spinning()) shared_word(c.go).store(1, std::memory_order_release);
  else zyk__semop(&ZYKSEM.sem_cp_in[r], 1, 0);
}

// Waits for the task of record R.
void collect(int64_t r) {
  zyk_cpu_command& c = ZYKCPUCMD[r];
  if (spinning()) {
    spin_until_at_least(c.done, 1);
    shared_word(c.done).store(0, std::memory_order_relaxed);
  } else {
    zyk__semop(&ZYKSEM.sem_cp_out[r], -1, 0);
  }
  g_posted[r] = false;
}

void lower(int w, int64_t by) {
  auto word = dat_word(w);
  word.store(std::max<int64_t>(0, word.load(std::memory_order_relaxed) - by), std::memory_order_relaxed);
}

void reset_history_unless_kept() {
  if ((load_relaxed(ipar(P::IPRDBG)) & kKeepHistory) == 0) set_history_count(0);
}

// Reads the NARGS (1..16) argument addresses that follow SUB.
int64_t read_args(va_list ap, int64_t nargs, int64_t* a) {
  if (nargs < 1 || nargs > 16) return 0;
  for (int64_t i = 0; i < nargs; ++i) a[i] = reinterpret_cast<int64_t>(va_arg(ap, void*));
  return nargs;
}

// Calls the routine of a record with its sixteen argument words.
void call_task(const zyk_cpu_command& c) {
  using Task = void (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                        void*, void*, void*, void*);
  void* a[16];
  for (int i = 0; i < 16; ++i) a[i] = reinterpret_cast<void*>(c.args[i]);
  reinterpret_cast<Task>(c.routine)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                                    a[12], a[13], a[14], a[15]);
}

void mark_stopped(int64_t n, int64_t tid) {
  shared_word(zykdat_[dat::CPUPID + n + 1]).store(-tid, std::memory_order_release);
}

enum class Leave { kSemaphoreMode, kExit };

// Spin mode of worker N: one task per go. The done word is its only
// acknowledgement of a task or of the stop command; leaving spin mode also
// posts the done semaphore, which the leave command collects.
Leave spin_loop(int64_t n, int64_t tid) {
  zyk_cpu_command& c = ZYKCPUCMD[n - 1];
  auto go = shared_word(c.go);
  auto done = shared_word(c.done);
  for (;;) {
    spin_until_at_least(c.go, 1);
    const int64_t g = go.exchange(0, std::memory_order_acquire);
    if (g == 1 && c.routine == kStopCommand) {
      mark_stopped(n, tid);
      done.store(1, std::memory_order_release);
      return Leave::kExit;
    }
    if (g == 1) call_task(c);
    done.store(1, std::memory_order_release);
    if (g == 2) {
      zyk__semop(&ZYKSEM.sem_cp_out[n - 1], 1, n);
      return Leave::kSemaphoreMode;
    }
  }
}

}  // namespace

int64_t running_workers() { return dat_word(dat::CHCPUS).load(std::memory_order_acquire); }

bool spinning() { return load_relaxed(zykdat_[dat::SPINNING]) != 0; }

void reset_command(int64_t r) {
  ZYKCPUCMD[r].routine = 0;
  ZYKCPUCMD[r].go = 0;
  ZYKCPUCMD[r].done = 0;
  g_posted[r] = false;
}

void cpu_worker_loop(int64_t n, int64_t tid, bool spin_first) {
  zyk_cpu_command& c = ZYKCPUCMD[n - 1];
  if (spin_first && spin_loop(n, tid) == Leave::kExit) return;
  for (;;) {
    record_thread_times(n);
    zyk__semop(&ZYKSEM.sem_cp_in[n - 1], -1, n);
    // Woken while the workers spin (the wake-up of zyk__spin_): wait on the
    // go word at once, so that a worker without a task also takes the leave
    // command.
    if (spinning()) {
      if (spin_loop(n, tid) == Leave::kExit) return;
      continue;
    }
    if (c.routine == 0) continue;  // a wake-up with nothing posted
    const bool stop = c.routine == kStopCommand;
    if (stop) mark_stopped(n, tid);
    else call_task(c);
    c.routine = 0;
    record_thread_times(n);
    zyk__semop(&ZYKSEM.sem_cp_out[n - 1], 1, n);
    if (stop) return;
  }
}

int sync_step() {
  zyk__sync_();
  if (!progress_aborted()) return 0;
  clear_progress_abort();
  return 1;
}

}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__par_(const int64_t* itask, const int64_t* nargs, zyk_task_t sub, ...) {
  InternalCall call(rid::par);
  const int64_t r = *itask - 2;
  if (r < 0 || r >= running_workers() || g_posted[r]) {
    std::printf("zyk__par: Task %lld has no free CPU thread (%lld running)\n", static_cast<long long>(*itask),
                static_cast<long long>(running_workers()));
    fatal_error(err::CPUOVER, {*itask});
  }
  int64_t a[16];
  va_list ap;
  va_start(ap, sub);
  const int64_t n = read_args(ap, *nargs, a);
  va_end(ap);
  post(r, reinterpret_cast<int64_t>(sub), n, a);
}

void zyk__run_() { InternalCall call(rid::run); }

void zyk__sync2(const int64_t* first, const int64_t* last) {
  InternalCall call(rid::sync);
  int64_t collected = 0;
  const int64_t lo = std::max<int64_t>(*first, 1), hi = std::min<int64_t>(*last, kCpuCommands);
  for (int64_t w = lo; w <= hi; ++w) {
    if (!g_posted[w - 1]) continue;
    collect(w - 1);
    ++collected;
  }
  reset_history_unless_kept();
  lower(dat::CPTASKS, collected);
  lower(dat::NWAIT, collected);
}

void zyk__sync_() {
  const int64_t first = 1, last = running_workers();
  zyk__sync2(&first, &last);
  reset_history_unless_kept();
  dat_word(dat::CPTASKS).store(0, std::memory_order_relaxed);
  dat_word(dat::NWAIT).store(0, std::memory_order_relaxed);
}

// Every non-zero ISYNC asks for spin mode. Tasks in flight were posted by
// semaphore and are collected first, so the mode never changes under them.
void zyk__spin_() {
  if (load_relaxed(ipar(P::ISYNC)) == 0 || spinning()) return;
  if (dat_word(dat::CPTASKS).load(std::memory_order_relaxed) != 0) zyk__sync_();
  dat_word(dat::SPINNING).store(1, std::memory_order_release);
  for (int64_t i = 0; i < running_workers(); ++i) zyk__semop(&ZYKSEM.sem_cp_in[i], 1, 0);
}

// Leaves spin mode whatever ISYNC says now, so that workers never stay
// spinning after ISYNC was set to 0.
void zyk__stop_() {
  if (!spinning()) return;
  if (dat_word(dat::CPTASKS).load(std::memory_order_relaxed) != 0) {
    std::printf("WARNING: ZYKTOP CALLED WITH TASKS RUNNING!\n");
    zyk__sync_();
  }
  const int64_t workers = running_workers();
  for (int64_t i = 0; i < workers; ++i) shared_word(ZYKCPUCMD[i].go).store(2, std::memory_order_release);
  for (int64_t i = 0; i < workers; ++i) {
    spin_until_at_least(ZYKCPUCMD[i].done, 1);
    shared_word(ZYKCPUCMD[i].done).store(0, std::memory_order_relaxed);
  }
  for (int64_t i = 0; i < workers; ++i) zyk__semop(&ZYKSEM.sem_cp_out[i], -1, 0);
  dat_word(dat::SPINNING).store(0, std::memory_order_release);
}

}  // extern "C"

// ------------------------------------------------------------ user entries

namespace zyk {
namespace {

// Balance of zykrun_ and zykync_ in the parent, kept here whatever LOGTIM
// says: true between a zykrun_ and the zykync_ that collects its tasks.
std::atomic<bool> g_run_open{false};

bool refuse_child(const char* lower, const char* upper) {
  const int64_t node = zyk__mynode_();
  if (node == 0) return false;
  std::printf("%s: You have called %s from child thread %lld\n", lower, lower, static_cast<long long>(node));
  std::printf("%s: %s may only be called from the parent\n", lower, upper);
  raise_error(err::PARENT);
  return true;
}

bool refuse_unbalanced(const char* lower) {
  std::printf("%s: Calling eexit\n", lower);
  raise_error(err::RUNSYNC);
  return true;
}

// A task argument must lie in zykargs_ or in the memory pool (a region of
// it, when the regions are mapped as required).
bool shared_address(int64_t a) {
  const auto u = static_cast<uintptr_t>(a);
  const auto args = reinterpret_cast<uintptr_t>(zykargs_);
  return (u >= args && u < args + sizeof zykargs_) || pool_contains(reinterpret_cast<const void*>(u), 8);
}

void report_addresses(int64_t nargs, const int64_t* a) {
  // The pool's start and end as made ("as required" regions lie elsewhere).
  struct {
    uint64_t start, end;
  } pool{uint64_t(zykdat_[dat::MDADDR]), uint64_t(zykdat_[dat::MDADDR] + 8 * zykdat_[dat::MDSIZE])};
  std::printf("ZYKPAR: Number of arguments......=%lld\n", static_cast<long long>(nargs));
  std::printf("ZYKPAR: End of shared memory.....=%llu\n", static_cast<unsigned long long>(pool.end));
  for (int64_t i = 0; i < nargs; ++i)
    std::printf("ZYKPAR: Address of argument %2d...=%llu\n", int(i + 1), static_cast<unsigned long long>(a[i]));
  std::printf("ZYKPAR: Start of shared memory...=%llu\n", static_cast<unsigned long long>(pool.start));
}

}  // namespace

void reset_run_balance() { g_run_open.store(false, std::memory_order_relaxed); }

}  // namespace zyk

extern "C" {

void zykpar_(const int64_t* nargs, zyk_task_t sub, ...) {
  UserCall call(rid::ZYKPAR);
  if (refuse_child("zykpar", "ZYKPAR")) return;
  if (g_run_open.load(std::memory_order_relaxed) && refuse_unbalanced("zykpar")) return;
  // A task needs a running worker: MAXCPU - 1 of them once the workers are
  // started, none before.
  const int64_t limit = std::min(ipar(P::MAXCPU) - 1, running_workers());
  if (dat_word(dat::CPTASKS).load(std::memory_order_relaxed) >= limit) {
    raise_error(err::CPUOVER);
    return;
  }
  if (ipar(P::ISYNC) != 0 && !spinning()) zyk__spin_();
  const int64_t r = dat_word(dat::CPTASKS).load(std::memory_order_relaxed);
  if (g_posted[r]) {
    raise_error(err::CPUOVER);
    return;
  }
  int64_t a[16];
  va_list ap;
  va_start(ap, sub);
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
  post(r, reinterpret_cast<int64_t>(sub), n, a);
}

void zykrun_() {
  UserCall call(rid::ZYKRUN);
  const bool parent = zyk__mynode_() == 0;
  // A child's call leaves the parent's balance as it is.
  if (g_run_open.load(std::memory_order_relaxed) != !parent && refuse_unbalanced("zykrun")) return;
  if (refuse_child("zykrun", "ZYKRUN")) return;
  g_run_open.store(true, std::memory_order_relaxed);
}

void zykync_() {
  const int64_t count = dat_word(dat::CPTASKS).load(std::memory_order_relaxed);
  UserCall call(rid::ZYKYNC);
  if (refuse_child("zykync", "ZYKYNC")) return;
  if (!g_run_open.load(std::memory_order_relaxed) && refuse_unbalanced("zykync")) return;
  g_run_open.store(false, std::memory_order_relaxed);
  if (count != 0) {
    const int64_t first = 1;
    zyk__sync2(&first, &count);
  }
}

void zykpin_() {
  UserCall call(rid::ZYKPIN);
  zyk__spin_();
}

void zyktop_() {
  UserCall call(rid::ZYKTOP);
  zyk__stop_();
}

}  // extern "C"

void zyk::SpinMode::enter() {
  if (ipar(P::ISYNC) == 1 && ipar(P::MAXCPU) >= 2) {
    zyk__spin_();
    on_ = true;
  }
}
