// The routine stack: push and pop families, call counts and per-depth timers.
#include "exec/calls/stack.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/calls/stack_print.hpp"
#include "exec/observers/stop_reports.hpp"
#include "exec/threads/threads.hpp"
#include "exec/calls/timers.hpp"
#include "exec/update.hpp"
#include "exec/text/debug_traces.hpp"
#include "exec/text/format.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

using fmt::I;

int64_t& dat_word(int w) { return zykdat_[w]; }

// Worker threads exist, or GPU tasks are posted: pushes may come from other
// threads than the parent.
// GPU threads call internal routines outside tasks too (their set-up and
// tear-down), so a running one counts whatever is posted.
bool threads_active() {
  return zykdat_[dat::CHCPUS] > 0 || zykdat_[dat::GPU_TASKS] > 0 || load_relaxed(zykdat_[dat::GPRUN]) > 0;
}

// Internal routines are stacked when LOGTIM has bit value 2 or the dashboard
// is on: one test on the hot path.
bool internal_stacking() { return ((ipar(P::LOGTIM) & 2) | ipar(P::IWATCH)) != 0; }

// zykpar_ and the internal dispatch are counted, never stacked.
bool counted_only(int64_t id) { return id == rid::ZYKPAR || id == rid::par; }
// zykrun_, zykync_ and the internal run and sync markers are stacked untimed.
bool untimed(int64_t id) {
  return id == rid::ZYKRUN || id == rid::ZYKYNC || id == rid::run || id == rid::sync;
}

double* level_timer(int64_t depth) { return zykdr8_ + dr8::LEVEL_TIMER + kTimerWords * depth; }

void dashboard(int64_t page, int64_t urgency) { dashboard_hooks.htmlupdate(&page, &urgency); }

// Slots of the list of distinct ids called, in first-call order.
constexpr int kCallOrderSlots = dat::CALLS_PARENT - dat::CALL_ORDER - 1;

struct IdRule {
  int64_t lo, hi;
  const char* first;
  const char* stop;
  int width;
};
constexpr IdRule kPush{1, rid::LAST_USER_CALLABLE, " ZYK__PUSH CALLED WITH AN INVALID ENTRY POINT",
                       " STOP: ZYK__PUSH: BAD VALUE FOR IENTRY", 10};
constexpr IdRule kPushl{1, rid::LAST_USER_CALLABLE, " ZYK__PUSHlL CALLED WITH AN INVALID ENTRY POINT",
                        " STOP: ZYK__PUSH: BAD VALUE FOR IENTRY", 10};
constexpr IdRule kPush3{rid::LAST_USER_CALLABLE + 1, rid::LAST_INTERNAL,
                        " ZYK__PUSH3 CALLED WITH AN INVALID ENTRY POINT",
                        " STOP: ZYK__PUSH3: BAD VALUE FOR IENTRY", 10};
constexpr IdRule kPusht{rid::LAST_USER_CALLABLE + 1, rid::LAST_INTERNAL,
                        " ZYK__PUSHT CALLED WITH AN INVALID ENTRY POINT",
                        " STOP: ZYK__PUSH3: BAD VALUE FOR IENTRY", 10};
constexpr IdRule kPop{1, rid::LAST_USER_CALLABLE, " ZYK__POP CALLED WITH AN INVALID ENTRY POINT",
                      " STOP: ZYK__POP: BAD VALUE FOR JENTRY", 10};
constexpr IdRule kPopl{1, rid::LAST_USER_CALLABLE, " ZYK__POPL CALLED WITH AN INVALID ENTRY POINT",
                       " STOP: ZYK__POPL: BAD VALUE FOR IENTRY", 10};
constexpr IdRule kPop3{rid::LAST_USER_CALLABLE + 1, rid::LAST_INTERNAL,
                       " ZYK__POP3 CALLED WITH AN INVALID ENTRY POINT",
                       " STOP: ZYK__POP3: BAD VALUE FOR JENTRY3", 20};
constexpr IdRule kPopt{rid::LAST_USER_CALLABLE + 1, rid::LAST_INTERNAL,
                       " ZYK__POPT CALLED WITH AN INVALID ENTRY POINT",
                       " STOP: ZYK__POPT: BAD VALUE FOR JENTRY3", 10};
// The shared bodies guard the counter and timer tables they index.
constexpr IdRule kIpush{1, rid::LAST_ID, " ZYK__IPUSH CALLED WITH AN INVALID ENTRY POINT",
                        " STOP: ZYK__IPUSH: BAD VALUE FOR IENTRY", 10};
constexpr IdRule kIpop{1, rid::LAST_ID, " ZYK__IPOP CALLED WITH AN INVALID ENTRY POINT",
                       " STOP: ZYK__IPOP: BAD VALUE FOR JENTRY", 10};

// Stack print and usage summary on the print unit, then the stop.
[[noreturn]] void stop_with_reports(const char* stop, bool summary) {
  const int64_t lupr = ipar(P::LUPR);
  zyk__prtstk_(&lupr);
  if (summary) stop_reports.usage_summary(lupr);
  stop_run(stop);
}

[[noreturn]] __attribute__((cold, noinline)) void bad_id(int64_t id, const IdRule& r) {
  const int64_t lu = ipar(P::LUPR);
  stack_line(lu, r.first);
  stack_line(lu, std::string(" Entry point number......................=") + I(id, r.width));
  stack_line(lu, std::string(" Minimum allowed value...................=") + I(r.lo, r.width));
  stack_line(lu, std::string(" Maximum allowed value...................=") + I(r.hi, r.width));
  stop_with_reports(r.stop, true);
}

inline void check_id(int64_t id, const IdRule& r) {
  if (id < r.lo || id > r.hi) [[unlikely]]
    bad_id(id, r);
}

// The library was entered before start-up.
[[noreturn]] void not_started() {
  zyk__prt60_();
  end_process();
}

[[noreturn]] void overflow(int64_t id, int64_t depth) {
  const int64_t lu = ipar(P::LUPR);
  stack_line(lu, " ZYK__PUSH: STACK OVERFLOW");
  stack_line(lu, std::string(" Routine to be pushed....................=") + routine_name(int(id)));
  stack_line(lu, std::string(" Current stack pointer...................=") + I(depth, 10));
  stack_line(lu, std::string(" Maximum allowed value...................=") + I(dat::STACK_MAX, 10));
  stop_with_reports(" STOP: ZYK__PUSH: NENTRY>ZYK_MAX_SSTACK", false);
}

[[noreturn]] void not_on_top(int64_t id, int64_t depth, int64_t top) {
  const int64_t lu = ipar(P::LUPR);
  stack_line(lu, " ZYK__POP: ROUTINE NOT ON TOP OF STACK");
  stack_line(lu, std::string(" Requested entry point value to pop......=") + I(id, 10));
  stack_line(lu, std::string(" Number of routines on stack.............=") + I(depth, 10));
  stack_line(lu, std::string(" Routine on top of stack.................=") + I(top, 10));
  stack_line(lu, std::string(" Name of requested routine to pop........=") + routine_name(int(id)));
  stack_line(lu, std::string(" Name of routine on top of stack.........=") + routine_name(int(top)));
  stack_line(lu, "");
  stop_with_reports(" STOP: ZYK__POP: JENTRY != TOP OF STACK", true);
}

// The call counters of id K, read and raised atomically: a worker whose
// routine is already listed counts without the statistics lock.
std::atomic_ref<int64_t> parent_calls(int64_t id) { return std::atomic_ref(zykdat_[dat::CALLS_PARENT + int(id)]); }
std::atomic_ref<int64_t> worker_calls(int64_t id) { return std::atomic_ref(zykdat_[dat::CALLS_WORKER + int(id)]); }

bool listed(int64_t id) {
  return parent_calls(id).load(std::memory_order_relaxed) > 0 ||
         worker_calls(id).load(std::memory_order_relaxed) > 0;
}

// The statistics lock exists from the making of the semaphores on; before
// that no other thread runs.
bool statistics_lock_exists() { return zykdat_[dat::INISEM] != 0; }

// Counts one call of ID by NODE. The first call of an id also enters it in
// the list of routines in first-call order. Listing holds the statistics lock
// whatever the caller's lock flag, and the count is raised before the lock is
// given back, so that a thread that waited for it finds the id listed; a
// listed id is counted with one atomic add. HELD: the caller holds the lock.
void count_call(int64_t id, int64_t node, bool held) {
  std::unique_lock lock(calls_mutex(), std::defer_lock);
  if (!held && !listed(id) && statistics_lock_exists()) lock.lock();
  if (!listed(id)) {
    const int64_t n = dat_word(dat::NCALLED);
    if (n < kCallOrderSlots) {
      dat_word(dat::CALL_ORDER + int(n) + 1) = id;
      dat_word(dat::NCALLED) = n + 1;
    }
  }
  (node == 0 ? parent_calls(id) : worker_calls(id)).fetch_add(1, std::memory_order_relaxed);
}

// Node and statistics lock of a push: the lock is taken while other threads
// may count calls too.
void push_timed(const int64_t* id) {
  int64_t lock = 0, node = 0;
  if (threads_active()) {
    lock = -1;
    node = zyk__mynode_();
  }
  double time = 0.0;
  zyk__ipush_(id, &lock, &node, &time);
}

bool is_worker() { return threads_active() && zyk__mynode_() != 0; }

// The node holding the record-I/O lock (-1 none): a node inside the user
// section reads it without that lock.
std::atomic_ref<int64_t> holder_word() { return shared_word(zykdat_[dat::RECIO_HOLDER]); }

}  // namespace

void count_routine_call(int64_t id, int64_t node) {
  check_id(id, kIpush);
  count_call(id, node, false);
}

}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__push_(const int64_t* id) {
  check_id(*id, kPush);
  if (startup_state() == 0) not_started();
  if (*id <= 64 && zyki8_[i8::FIRST_USER_CALL] == 0) {
    zyki8_[i8::FIRST_USER_CALL] = 1;
    if (ipar(P::IWATCH) > 0) dashboard(0, 1);
  }
  if (zykdat_[dat::UPDATE] != 0) {
    const int64_t restart = 0x40;
    zyk__update_(&restart);
  }
  if (ipar(P::LOGTIM) <= 0) return;
  push_timed(id);
}

void zyk__pop_(const int64_t* id) {
  check_id(*id, kPop);
  if (ipar(P::LOGTIM) <= 0) return;
  if (zykdat_[dat::CHCPUS] > 0 && zyk__mynode_() != 0) return;
  zyk__ipop_(id);
}

// The record-I/O user routines run one at a time across threads: they hold
// the record-I/O lock unless the caller is inside the user section already.
void zyk__pushl_(const int64_t* id) {
  check_id(*id, kPushl);
  if (startup_state() == 0) not_started();
  int64_t node = 0;
  if (zykdat_[dat::CHCPUS] > 0) {
    node = zyk__mynode_();
    if (node != load_relaxed(zykdat_[dat::USRHOLDER])) {
      sub_lock_mutex().lock();
      holder_word().store(node, std::memory_order_relaxed);
    }
  }
  if (ipar(P::LOGTIM) > 0) {
    const int64_t lock = 0;
    double time = 0.0;
    zyk__ipush_(id, &lock, &node, &time);
  }
}

void zyk__popl_(const int64_t* id) {
  check_id(*id, kPopl);
  const int64_t node = zykdat_[dat::CHCPUS] > 0 ? zyk__mynode_() : 0;
  // Released by the node that holds it, whatever MAXCPU says now.
  if (node == holder_word().load(std::memory_order_relaxed)) {
    holder_word().store(-1, std::memory_order_relaxed);
    sub_lock_mutex().unlock();
  }
  if (ipar(P::LOGTIM) > 0 && node == 0) zyk__ipop_(id);
}

void zyk__push3_(const int64_t* id) {
  if (!internal_stacking()) [[likely]]
    return;
  check_id(*id, kPush3);
  push_timed(id);
}

void zyk__pop3_(const int64_t* id) {
  if (!internal_stacking()) [[likely]]
    return;
  check_id(*id, kPop3);
  if (is_worker()) return;
  zyk__ipop_(id);
}

void zyk__pusht_(const int64_t* id, double* time, const int64_t*) {
  check_id(*id, kPusht);
  if (!internal_stacking()) return;
  *time = 1.0;
  const int64_t lock = -1, node = zyk__mynode_();
  zyk__ipush_(id, &lock, &node, time);
}

// FLAG non-zero: TIME holds seconds the caller measured (GPU events);
// otherwise TIME is the start and receives the elapsed seconds.
void zyk__popt_(const int64_t* id, double* time, const int64_t* flag) {
  check_id(*id, kPopt);
  {
    std::lock_guard lock(calls_mutex());
    double elapsed = *time;
    if (*flag == 0) {
      elapsed = zyk__gettimeofday_() - *time;
      *time = elapsed;
    }
    zykdr8_[dr8::TIME_WALL + *id] += elapsed;
  }
  if (internal_stacking() && zyk__mynode_() == 0) zyk__ipop_(id);
}

void zyk__ipush_(const int64_t* idp, const int64_t* lockflag, const int64_t* nodep, double* time) {
  const int64_t id = *idp, node = *nodep;
  check_id(id, kIpush);
  {
    std::unique_lock lock(calls_mutex(), std::defer_lock);
    if ((*lockflag & 1) && *time > 0) lock.lock();
    count_call(id, node, lock.owns_lock());
    if (*time > 0) zyk__waltim_(time);
  }
  if (node != 0) return;  // worker threads only count
  zykdat_[dat::CUR_ROUTINE] = id;
  const bool trace = zykdat_[dat::CALLTRACE] != 0;
  int64_t depth = zykdat_[dat::NENTRY];
  if (counted_only(id)) {
    if (trace) trace_queuing(id, depth);
    return;
  }
  if (depth >= dat::STACK_MAX) overflow(id, depth);
  zykdat_[dat::NENTRY] = ++depth;
  zykdat_[dat::STACK + depth] = id;
  if (trace) trace_entry(id, depth);
  if (!untimed(id)) zyk__timset_(level_timer(depth));
  // I/O wait so far, so that the reports can tell the wait inside this call.
  zykdr8_[dr8::IOWAIT_PUSH + 2 * depth] =
      zykdr8_[dr8::TIME_USER + rid::iowait] + zykdr8_[dr8::TIME_SYS + rid::iowait];
  zykdr8_[dr8::IOWAIT_PUSH + 2 * depth + 1] = zykdr8_[dr8::TIME_WALL + rid::iowait];
  if (ipar(P::IWATCH) > 0 && id <= rid::LAST_USER_ENTRY) dashboard(11, 0);
}

void zyk__ipop_(const int64_t* idp) {
  const int64_t id = *idp;
  check_id(id, kIpop);
  if (counted_only(id)) return;
  int64_t depth = zykdat_[dat::NENTRY];
  const int64_t top = depth > 0 && depth <= dat::STACK_MAX ? zykdat_[dat::STACK + depth] : 0;
  if (id != top) not_on_top(id, depth, top);
  double t[kTimerWords] = {};
  if (!untimed(id)) zyk__timget_(t, level_timer(depth));
  if (zykdat_[dat::CALLTRACE] != 0) trace_exit(id, depth);
  zykdr8_[dr8::TIME_USER + id] += t[3];
  zykdr8_[dr8::TIME_SYS + id] += t[4];
  zykdr8_[dr8::TIME_WALL + id] += t[5];
  zykdat_[dat::NENTRY] = --depth;
  if (depth > 0) zykdat_[dat::CUR_ROUTINE] = zykdat_[dat::STACK + depth];
  if (ipar(P::IWATCH) > 0 && id <= rid::LAST_USER_ENTRY) {
    dashboard(11, 0);
    if (id <= 65 && (ipar(P::IWATCH) & (4 | 8)) != 0) dashboard_hooks.htmlarchive();
  }
}

}  // extern "C"
