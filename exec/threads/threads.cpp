// Thread tables and identity, thread attributes, joins.
#include "exec/threads/threads.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "exec/calls/timers.hpp"
#include "zykdef.hpp"

// Provided by the timers: the process CPU pair (user, system seconds).

namespace zyk {

// Keeps the thread handles by kind and answers which node the calling thread is. The answer
// normally comes from a thread-local cache stamped with a global generation; when the stamp is out
// of date, the CPU, I/O and GPU tables are searched in that order and the result is cached again.
// Registering a parent advances the generation, which makes earlier caches stale at once without
// touching the other threads. The rest builds the attributes for new threads, joins threads and
// records their times, passing pthread results to the system status and ending the run on a
// failure that is not tolerated.
pthread_t cpu_threads[kCpuThreadSlots];
pthread_t io_threads[kIoThreadSlots];
pthread_t gpu_threads[kGpuThreadSlots];
void* cpuargs[kMaxCpuWorkers];
void* ioargs[kIoThreadSlots];
void* gpuargs[kGpuThreadSlots];

namespace {

constexpr int64_t kDebugThreads = 2;  // IPRDBG: trace of this part

// The node cache of each thread is valid while its generation is the
// current one; a new parent (a new run) starts a new generation.
std::atomic<uint64_t> g_generation{1};
// Generations start at 1, so 0 marks a cache that was never filled and the first query has to
// search.
thread_local uint64_t tl_generation = 0;
thread_local int64_t tl_node = 0;
thread_local int tl_type = kCpuKind;

// The parameter is read anew at each call, so a change to the debug bits takes effect at once.
bool trace() { return (load_relaxed(ipar(P::IPRDBG)) & kDebugThreads) != 0; }

// Returns the node so that the search can store and answer in one step.
int64_t cache(int64_t node, int kind) {
  set_thread_node(node, kind);
  return node;
}

// Lists exactly the slots that were compared, so the output shows whether the thread is absent or
// the counts were too small. It flushes before the fatal error so that the listing is not lost in
// the buffer.
[[noreturn]] void not_found(pthread_t self, int64_t ncpu, int64_t nio, int64_t ngpu) {
  std::printf("\nzyk__mynode: Thread not found.\n");
  std::printf("pthread_self().........=%lu\n", static_cast<unsigned long>(self));
  for (int64_t i = 0; i < ncpu; ++i)
    std::printf("zyk__mynode: cpu_threads[%3lld]=%lu\n", static_cast<long long>(i),
                static_cast<unsigned long>(cpu_threads[i]));
  for (int64_t i = 0; i < nio; ++i)
    std::printf("zyk__mynode: io_threads [%3lld]=%llu\n", static_cast<long long>(i),
                static_cast<unsigned long long>(io_threads[i]));
  for (int64_t i = 0; i < ngpu; ++i)
    std::printf("zyk__mynode: gpu_threads[%3lld]=%llu\n", static_cast<long long>(i),
                static_cast<unsigned long long>(gpu_threads[i]));
  std::fflush(stdout);
  fatal_error(err::NOTHREAD, {static_cast<int64_t>(self)});
}

int64_t search_tables() {
  const pthread_t self = pthread_self();
  // One more than the worker count, because slot 0 is the parent: 3 workers mean slots 0 to 3. The
  // lower bound of 1 keeps the parent findable, and the upper bound keeps the loop inside the
  // table.
  const int64_t ncpu = std::clamp<int64_t>(load_relaxed(zykdat_[dat::CHCPUS]) + 1, 1, kCpuThreadSlots);
  // The I/O table holds one slot per thread of every queue: 2 queues with 4 threads each search
  // slots 0 to 7.
  const int64_t nio = std::clamp<int64_t>(
      load_relaxed(zykdat_[dat::NQUEUES]) * load_relaxed(zykdat_[dat::NQTHREADS]), 0, kIoThreadSlots);
  const int64_t ngpu = std::clamp<int64_t>(load_relaxed(zykdat_[dat::GPRUN]), 0, kGpuThreadSlots);
  for (int64_t n = 0; n < ncpu; ++n)
    if (pthread_equal(cpu_threads[n], self)) return cache(n, kCpuKind);
  // The shift by one keeps I/O slot 0 apart from the parent's node 0: slot 0 becomes -1 and slot 3
  // becomes -4.
  for (int64_t j = 0; j < nio; ++j)
    if (pthread_equal(io_threads[j], self)) return cache(-(j + 1), kIoKind);
  // GPU nodes start above the highest CPU worker, 255, so slot 2 becomes 258.
  for (int64_t g = 0; g < ngpu; ++g)
    if (pthread_equal(gpu_threads[g], self)) return cache(256 + g, kGpuKind);
  not_found(self, ncpu, nio, ngpu);
}

// One attribute call: its line when traced or failed; a failure ends the run.
void attribute_call(int st, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The line is printed before the run ends, so the failing call and its arguments are on record.
// The status is set on success too.
void attribute_call(int st, const char* format, ...) {
  set_system_status(st);
  if (st == 0 && !trace()) return;
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
  if (st != 0) fatal_error(err::SYSTEM);
}

unsigned long long address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

const char* policy_name(int p) { return p == SCHED_RR ? "SCHED_RR" : p == SCHED_FIFO ? "SCHED_FIFO" : "SCHED_OTHER"; }

// The I/O threads' scheduling priority: the default of POLICY raised by the
// low 6 bits of ISCOPE, which must stay inside the policy's range.
void raise_io_priority(pthread_attr_t* attr, int policy, int64_t increment) {
  // Reads the default priority from the attributes, adds the increment and writes the sum back
  // only if it lies in the range of POLICY. On Linux, SCHED_RR allows 1 to 99, so default 0 with
  // increment 10 gives 10. SCHED_OTHER allows only 0 there, so any increment ends the run.
  const auto a = address(attr);
  std::printf("\n Changing the scheduling priority of the I/O threads.\n");
  sched_param param{};
  int st = pthread_attr_getschedparam(attr, &param);
  attribute_call(st, "zyk__fork: %lld = pthread_attr_getschedparam (%llu, %llu)\n", (long long)st, a,
                 (unsigned long long)address(&param));
  const int def = param.sched_priority;
  std::printf("    Default priority.....=%2d\n", def);
  const int lo = sched_get_priority_min(policy);
  if (lo == -1) std::printf("zyk__fork: %d = sched_get_priority_min (%d)\n", lo, policy);
  const int hi = sched_get_priority_max(policy);
  if (hi == -1) std::printf("zyk__fork: %d = sched_get_priority_max (%d)\n", hi, policy);
  std::printf("    Minimum priority.....=%2d\n", lo);
  std::printf("    Maximum priority.....=%2d\n", hi);
  // Added in 64 bits and checked before the narrowing to int below.
  const int64_t wanted = def + increment;
  if (wanted < lo || wanted > hi) {
    std::printf("zyk__fork: Error specifying I/O priority.\n");
    std::printf("           Minimum priority.....=%d\n", lo);
    std::printf("           Default priority.....=%d\n", def);
    std::printf("           Maximum priority.....=%d\n", hi);
    std::printf("           Priority increment...=%lld\n", (long long)increment);
    std::printf("           New I/O priority.....=%d\n", int(wanted));
    fatal_error(err::SYSTEM);
  }
  param.sched_priority = int(wanted);
  st = pthread_attr_setschedparam(attr, &param);
  attribute_call(st, "zyk__fork: %lld = pthread_attr_setschedparam (%llu, %llu)\n", (long long)st, a,
                 (unsigned long long)address(&param));
  std::printf("    New I/O priority.....=%2d\n", param.sched_priority);
}

}  // namespace

// Writes only the calling thread's own cache, so it must run on the thread it describes. The stamp
// keeps the entry valid until the next zyk__parent_.
void set_thread_node(int64_t node, int kind) {
  tl_node = node;
  tl_type = kind;
  tl_generation = g_generation.load(std::memory_order_acquire);
}

// Does not check the generation, so call zyk__mynode_ first when the kind must be current. A
// thread that was never identified reads as a CPU thread.
int thread_type() { return tl_type; }

// Applies stack size, scope, policy, I/O priority, detach state and inheritance in turn. KIND
// matters only for the priority step.
ThreadAttributes::ThreadAttributes(int kind) {
  const auto a = address(&attr_);
  int st = pthread_attr_init(&attr_);
  attribute_call(st, "zyk__fork: %lld = pthread_attr_init(%llu)\n", (long long)st, a);

  size_t stack = 0;
  pthread_attr_getstacksize(&attr_, &stack);
  // LSTACK can only enlarge the stack: zero, a negative value or anything below the default leaves
  // the default size.
  stack = std::max<size_t>(stack, size_t(std::max<int64_t>(ipar(P::LSTACK), 0)));
  st = pthread_attr_setstacksize(&attr_, stack);
  attribute_call(st, "zyk__fork: %lld = pthread_attr_setstacksize(%llu,%llu)\n", (long long)st, a,
                 (unsigned long long)stack);

  // One word carries several settings: the low 6 bits are the I/O priority increment, 0x40 system
  // scope, 0x80 FIFO, 0x100 round robin and 0x200 detached. For example, 0x14A asks for round
  // robin, system scope and an increment of 10, with joinable threads.
  const int64_t iscope = ipar(P::ISCOPE);
  int scope = 0;
  st = pthread_attr_getscope(&attr_, &scope);
  attribute_call(st, "zyk__fork: %lld = pthread_attr_getscope (%llu, %llu)\n", (long long)st, a,
                 (unsigned long long)scope);
  const bool system_scope = (iscope & 0x40) != 0;
  st = pthread_attr_setscope(&attr_, system_scope ? PTHREAD_SCOPE_SYSTEM : PTHREAD_SCOPE_PROCESS);
  // Handled outside attribute_call because one failure is acceptable here: Linux answers ENOTSUP
  // to process scope, and attribute_call would end the run on it.
  if (trace() || (st != 0 && !(st == ENOTSUP && !system_scope)))
    std::printf("zyk__fork: %lld = pthread_attr_setscope (%llu, %s)\n", (long long)st, a,
                system_scope ? "PTHREAD_SCOPE_SYSTEM" : "PTHREAD_SCOPE_PROCESS");
  // Where process scope is not supported the threads keep system scope.
  if (st == ENOTSUP && !system_scope) st = 0;
  // Set only after the tolerated error has been cleared, so that it is not left behind as a system
  // error.
  set_system_status(st);
  if (st != 0) fatal_error(err::SYSTEM);

  int policy = SCHED_OTHER;
  st = pthread_attr_getschedpolicy(&attr_, &policy);
  attribute_call(st, "zyk__fork: %lld = pthread_attr_getschedpolicy (%llu, %llu)\n", (long long)st, a,
                 (unsigned long long)policy);
  // Round robin wins when both policy bits are set.
  const int wanted = (iscope & 0x100) ? SCHED_RR : (iscope & 0x80) ? SCHED_FIFO : SCHED_OTHER;
  if (wanted != policy) {
    st = pthread_attr_setschedpolicy(&attr_, wanted);
    attribute_call(st, "zyk__fork: %lld = pthread_attr_setschedpolicy (%llu, %s)\n", (long long)st, a,
                   policy_name(wanted));
    std::printf(" Pthread schedule policy set to %s.\n", policy_name(wanted));
  }
  // Must follow the policy step, since the priority is checked against the range of the policy
  // chosen there.
  if (kind == kIoKind && (iscope & 0x3f) != 0) raise_io_priority(&attr_, wanted, iscope & 0x3f);

  int detach = PTHREAD_CREATE_JOINABLE;
  st = pthread_attr_getdetachstate(&attr_, &detach);
  attribute_call(st, "zyk__fork: %lld = pthread_attr_getdetachstate (%llu, %llu)\n", (long long)st, a,
                 (unsigned long long)detach);
  const int want_detach = (iscope & 0x200) ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE;
  if (want_detach != detach) {
    const bool detached = want_detach == PTHREAD_CREATE_DETACHED;
    st = pthread_attr_setdetachstate(&attr_, want_detach);
    attribute_call(st, "zyk__fork: %lld = pthread_attr_setdetachstate (%llu, %s)\n", (long long)st, a,
                   detached ? "PTHREAD_CREATE_DETACHED" : "PTHREAD_CREATE_JOINABLE");
    std::printf(detached ? " Pthread detach state set to DETACHED\n" : " Pthread detach state set to JOINABLE\n");
  }

  // Without explicit scheduling a new thread takes its creator's policy and priority, and those
  // set above would have no effect.
  st = pthread_attr_setinheritsched(&attr_, PTHREAD_EXPLICIT_SCHED);
  attribute_call(st, "zyk__fork: %lld = pthread_attr_setinheritsched (%llu, %s)\n", (long long)st, a,
                 "PTHREAD_EXPLICIT_SCHED");
}

// Threads already created keep their settings when the attributes are destroyed. A failing destroy
// ends the run like the other attribute calls.
ThreadAttributes::~ThreadAttributes() {
  std::fflush(stdout);
  const int st = pthread_attr_destroy(&attr_);
  attribute_call(st, "zyk__fork: %lld = pthread_attr_destroy(%llu)\n", (long long)st, address(&attr_));
}

// Blocks until the thread has ended. RESULT must not be null, because the message reads through
// it; after a failed join it shows whatever the slot held before.
void join_thread(pthread_t thread, void** result, const char* what, int64_t slot) {
  const int st = pthread_join(thread, result);
  set_system_status(st);
  if (st != 0 || trace())
    std::printf("zyk__kill: %lld = pthread_join(%s[%lld],%lld)\n", static_cast<long long>(st), what,
                static_cast<long long>(slot), static_cast<long long>(reinterpret_cast<intptr_t>(*result)));
  if (st != 0) fatal_error(err::SYSTEM);
}

// Each slot owns two consecutive values: slot 3 uses offsets 6 and 7.
void record_thread_times(int64_t n) { zyk__times(&zykdr8_[dr8::THREAD_CPU + 2 * n]); }

}  // namespace zyk

using namespace zyk;

extern "C" {

// The generation must advance before the caller's node is set. In the reverse order the caller's
// stamp would be outdated at once, and its next query would fall back to a search.
void zyk__parent_() {
  zykdat_[dat::CPUPID + 1] = getpid();
  cpu_threads[0] = pthread_self();
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  set_thread_node(0, kCpuKind);
}

// The early answer of 0 during start-up neither reads nor fills the cache, so thread_type is not
// updated by it.
int64_t zyk__mynode_() {
  if (startup_state() <= 4) return 0;
  if (tl_generation == g_generation.load(std::memory_order_relaxed)) return tl_node;
  return search_tables();
}

}  // extern "C"
