// The queue report: the transaction statistics and, for every started
// queue, one line per ring entry from QWAITED to QENTER with the counters
// that point at it.
#include <algorithm>
#include <cstdio>

#include "exec/threads/progress.hpp"
#include "exec/calls/stack.hpp"
#include "io/queues/queue.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::io {
namespace {

using ll = long long;
using ull = unsigned long long;

constexpr int kStripedSets = 2000;  // transaction sets of striped transfers

// These words are shared with running threads, so they are read atomically; relaxed order is
// enough for a figure that is only printed.
int64_t dat(int w) { return load_relaxed(zykdat_[w]); }

// One copy of the counters serves all the marks of a queue's listing, so a counter that moves
// during the printing cannot be marked twice or missed.
struct Counters {
  int32_t enter, active, done, waited;
};

// The four loads are separate and take no queue lock, so with threads running the values may stem
// from slightly different moments.
Counters counters(const IoArea& a) {
  return {a.qenter.load(), a.qactive.load(), a.qdone.load(), a.qwaited.load()};
}

// The status column: the state of a task whose result is not in yet (a
// task with a successor shows the successor's ring index), else the result.
void print_entry(int q, int32_t i, const IoArea& a) {
  const int32_t e = a.ring[i].load(std::memory_order_relaxed);
  // A live entry holds a task number 0..3999. The range check must come before the number indexes
  // the task records; a removed entry (65534) has no record to show.
  if (e == OP_WAITED || e < 0 || e >= kRingSize) {
    std::printf("%3d %8d %5d %5lld   %6s%9lld", q, i, 0, 0LL, "WAITED", 0LL);
    return;
  }
  const IoTask& t = a.task[e];
  const char* name = op_name(t.cmd_op.load(std::memory_order_relaxed));
  if (!name) name = "";
  const ll fd = t.cmd_fd.load(std::memory_order_relaxed);
  const int64_t st = t.cmd_stat.load(std::memory_order_relaxed);
  // The pending states are -2, -3 and -4, so -1 (failed) and everything above it is a result.
  if (st >= -1) {
    std::printf("%3d %8d %5d %5lld   %6s%9lld", q, i, e, fd, name, ll(st));
    return;
  }
  char state[16];
  const int32_t next = t.cmd_next.load(std::memory_order_relaxed);
  // A successor takes precedence over the task's own state: successor 7 gives "LNK  7", which
  // fills the six-character column.
  if (next >= 0)
    std::snprintf(state, sizeof state, "LNK%3d", next);
  else
    std::snprintf(state, sizeof state, "%s",
                  st == kLinked   ? "LINKED"
                  : st == kActive ? "ACTIVE"
                                  : "QUEUED");
  std::printf("%3d %8d %5d %5lld   %6s   %6s", q, i, e, fd, name, state);
}

// A counter that lies outside the lines printed.
void print_stray(int q, int32_t i, const IoArea& a, const char* counter, bool signed_fd) {
  const int32_t e = a.ring[i].load(std::memory_order_relaxed);
  if (e == OP_WAITED || e < 0 || e >= kRingSize) {
    std::printf("\n%3d%9d     0     0   WAITED   ERROR  <-%s\n", q, i, counter);
    return;
  }
  const IoTask& t = a.task[e];
  const int32_t fd = t.cmd_fd.load(std::memory_order_relaxed);
  const ll op = t.cmd_op.load(std::memory_order_relaxed),
           st = t.cmd_stat.load(std::memory_order_relaxed);
  // The sign matters for a task without a descriptor: -1 prints as -1 here, but as
  // 18446744073709551615 in the unsigned form.
  if (signed_fd)
    std::printf("\n%3d%9d%6d%lld%9lld%9lld <-%s (ERROR)\n", q, i, e, ll(fd), op, st, counter);
  else
    std::printf("\n%3d%9d%6d%llu%9lld%9lld <-%s (ERROR)\n", q, i, e, ull(fd), op, st, counter);
}

void print_queue(int q) {
  const IoArea& a = ZYKIO[q];
  const Counters c = counters(a);
  bool met_active = false, met_done = false;
  const int32_t span = ring_span(a);
  int32_t i = c.waited;
  // The bound is inclusive so that the slot at QENTER gets a line too. With QWAITED 3998 and
  // QENTER 2 the span is 4 and the lines are 3998, 3999, 0, 1, 2. An empty ring gives one line; a
  // full one gives 4001, its first slot shown again at the end.
  for (int32_t n = 0; n <= span; ++n, i = ring_next(i)) {
    print_entry(q, i, a);
    if (i == c.enter) std::printf(" <-QENTER");
    if (i == c.active) std::printf(" <-QACTIVE");
    if (i == c.done) std::printf(" <-QDONE");
    if (i == c.waited) std::printf(" <-QWAITED");
    std::printf("\n");
    met_active |= i == c.active;
    met_done |= i == c.done;
  }
  if (!met_active) print_stray(q, c.active, a, "QACTIVE", false);
  // QDONE is kept up only under chaining, so in simple mode its place outside the listing means
  // nothing.
  if (a.chaining.load() && !met_done) print_stray(q, c.done, a, "QDONE", true);
}

}  // namespace

void print_queue_report() {
  // The clamp keeps the queue loops inside ZYKIO whatever the shared word holds.
  const int queues = int(std::clamp<int64_t>(dat(dat::NQUEUES), 0, kMaxQueues));
  std::printf("\nI/O QUEUE STATUS:\n");
  std::printf("\nTransaction Statistics:\n");
  std::printf("\nCurrent number outstanding...=%lld\n", ll(load_relaxed(ipar(P::NUMIOS))));
  if (dat(dat::NQTHREADS) > 1 && load_relaxed(ipar(P::IOFCHK)) != 0)
    for (int q = 0; q < queues; ++q)
      std::printf("Writes in queue %3d..........=%d\n", q, ZYKIO[q].qwrites.load());
  std::printf("Maximum striped tasks........=%lld/%d\n", ll(load_relaxed(ipar(P::MAXSID))),
              kStripedSets);
  std::printf("Maximum file tasks...........=%lld/%d\n", ll(load_relaxed(ipar(P::MAXTID))),
              kRingSize);
  // zyk__wait3 sets the queue word back to -1 when it returns, so a value from 0 up means a wait
  // is under way.
  const int64_t wq = dat(dat::WAIT_QUEUE), wt = dat(dat::WAIT_TASK);
  if (wq >= 0) {
    std::printf("\nParent is currently waiting for tid %lld in queue %lld;", ll(wt), ll(wq));
    const char* name = nullptr;
    if (wq < kMaxQueues && wt >= 0 && wt < kRingSize)
      name = op_name(ZYKIO[wq].task[wt].cmd_op.load());
    if (name)
      std::printf(" cmd_op=%s\n", name);
    else
      std::printf("\n");
  }
  std::printf("\n");
  std::printf("queue   slot   tid   fd    opr      status\n");
  std::printf("=====   ====   ===   ===   ======   ======\n");
  for (int q = 0; q < queues; ++q) print_queue(q);
  const int st = std::fflush(stdout);
  set_system_status(st);
  if (st == -1) std::printf("zyk__prtioq: %lld=fflush(%p)\n", ll(st), static_cast<void*>(stdout));
}

}  // namespace zyk::io

extern "C" void zyk__prtioq_() {
  zyk::InternalCall call(zyk::rid::prtioq);
  zyk::io::print_queue_report();
}
