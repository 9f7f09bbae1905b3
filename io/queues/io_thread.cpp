// The I/O thread: its start, and the loop that takes the tasks of its queue,
// carries them out and marks them done.
//
// In simple mode a thread takes the entry at QACTIVE, whatever it holds.
// Under chaining it takes the oldest entry still QUEUED; a task it finishes
// hands it the task chained behind it (cmd_next), which it carries out at
// once, so that the tasks on one descriptor run one after another in
// posting order. QDONE then follows the oldest entry not done, and QACTIVE
// is moved up with it past entries that are done already.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "exec/host/binding.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/mapping.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "io/queues/queue.hpp"
#include "zykdef.hpp"

namespace zyk::io {
namespace {

using ll = long long;

constexpr int64_t kRemapInThreads = 0x10;  // MDINIT: threads re-map the pool's page file
// The time pairs of the I/O threads follow those of the 255 CPU workers.
constexpr int64_t kIoTimeSlots = 255;

struct IoThread {
  int64_t k = 0;  // thread number, 1-based over all queues
  int64_t node = 0;
  int q = 0;
  bool chaining = false;
};

void record_times(const IoThread& th) { record_thread_times(kIoTimeSlots + th.k); }

[[noreturn]] void active_not_found(const IoThread& th, const IoArea& a, int32_t e) {
  const IoTask* p = e >= 0 && e < kRingSize ? &a.task[e] : nullptr;
  const ll k = th.k;
  std::printf("\nzyk__io:%7lld: Active task not found.\n", k);
  std::printf("zyk__io:%7lld: qactive =%3d\n", k, a.qactive.load());
  std::printf("zyk__io:%7lld: qenter  =%3d\n", k, a.qenter.load());
  std::printf("zyk__io:%7lld: tid     =%3lld\n", k, ll(e));
  std::printf("zyk__io:%7lld: ptid    =%p\n", k, static_cast<const void*>(p));
  std::printf("zyk__io:%7lld: cmd_op  =%lld\n", k, ll(p ? p->cmd_op.load() : 0));
  if (th.chaining) std::printf("zyk__io:%7lld: cmd_stat=%lld\n", k, ll(p ? p->cmd_stat.load() : 0));
  std::fflush(stdout);
  fatal_error(err::SYSTEM);
}

[[noreturn]] void already_done(const IoThread& th, const IoArea& a, int32_t e) {
  const IoTask& p = a.task[e];
  std::printf("\nzyk__io:%7lld: Task was already done!\n", ll(th.k));
  std::printf("             qactive  = %d\n", a.qactive.load());
  std::printf("             tid      = %lld\n", ll(e));
  std::printf("             cmd_op   = %lld\n", ll(p.cmd_opsave));
  std::printf("       ptid->cmd_op   = %d\n", p.cmd_op.load());
  std::printf("       ptid->cmd_fd   = %d\n", p.cmd_fd.load());
  std::printf("       ptid->cmd_next = %d\n", p.cmd_next.load());
  std::printf("       ptid->cmd_stat = %lld\n", ll(p.cmd_stat.load()));
  print_queue_report();
  set_error(err::SYSTEM);
  zyk__akill_();
}

// Takes the next task of the queue (one post of sem_io_in stands for it) and
// returns its ring index.
int32_t take(const IoThread& th, IoArea& a) {
  int32_t e = -1;
  {
    SemLock lock(ZYKSEM.sem_io_cmdi[th.q], th.node);
    const int32_t enter = a.qenter.load(std::memory_order_relaxed);
    int32_t act = a.qactive.load(std::memory_order_relaxed);
    while (act != enter) {
      const int32_t i = act;
      act = ring_next(act);
      e = a.ring[i].load(std::memory_order_relaxed);
      bool taken = !th.chaining && e >= 0 && e < kRingSize;
      if (th.chaining && e != OP_WAITED) {
        IoTask& t = a.task[e];
        if (t.cmd_op.load(std::memory_order_relaxed) != OP_DONE &&
            t.cmd_stat.load(std::memory_order_relaxed) == kQueued) {
          t.cmd_stat.store(kActive, std::memory_order_relaxed);
          taken = true;
        }
      }
      if (taken) {
        a.qactive.store(act, std::memory_order_relaxed);
        return i;
      }
    }
    a.qactive.store(act, std::memory_order_relaxed);
  }
  active_not_found(th, a, e);
}

// Ring entry X lies at or after ring entry Y, both at or before QENTER.
bool at_or_after(int32_t x, int32_t y, int32_t enter) {
  const auto age = [enter](int32_t i) { return (enter - i + kRingSize) % kRingSize; };
  return age(x) <= age(y);
}

// Under chaining: QDONE passes the entries that are done or removed;
// whenever it steps on from QACTIVE or beyond, QACTIVE comes along.
void advance_done(IoArea& a) {
  const int32_t enter = a.qenter.load(std::memory_order_relaxed);
  int32_t done = a.qdone.load(std::memory_order_relaxed);
  int32_t act = a.qactive.load(std::memory_order_relaxed);
  while (done != enter) {
    const int32_t e = a.ring[done].load(std::memory_order_relaxed);
    if (e != OP_WAITED && a.task[e].cmd_op.load(std::memory_order_relaxed) != OP_DONE) break;
    const int32_t old = done;
    done = ring_next(done);
    if (at_or_after(old, act, enter)) act = done;
  }
  a.qdone.store(done, std::memory_order_relaxed);
  a.qactive.store(act, std::memory_order_relaxed);
}

// Marks the task of ring entry IDX done and posts its completion; returns
// the ring index of the task chained behind it, -1 none.
int32_t complete(const IoThread& th, IoArea& a, int32_t idx) {
  const int32_t e = a.ring[idx].load(std::memory_order_relaxed);
  IoTask& t = a.task[e];
  int32_t next = -1;
  if (!th.chaining) {
    t.cmd_op.store(OP_DONE, std::memory_order_release);
  } else {
    bool twice = false;
    {
      SemLock lock(ZYKSEM.sem_io_cmdi[th.q], th.node);
      const int32_t op = t.cmd_op.load(std::memory_order_relaxed);
      twice = op == OP_DONE || op == OP_WAITED;
      if (!twice) {
        next = t.cmd_next.load(std::memory_order_relaxed);
        if (op == OP_WRITE && t.cmd_fd.load(std::memory_order_relaxed) > 0)
          a.qwrites.fetch_sub(1, std::memory_order_relaxed);
        t.cmd_op.store(OP_DONE, std::memory_order_release);
        advance_done(a);
      }
    }
    if (twice) already_done(th, a, e);
  }
  record_times(th);
  zyk__semop(&ZYKSEM.sem_io_out[th.q], 1, th.node);
  return next;
}

void serve(const IoThread& th) {
  IoArea& a = ZYKIO[th.q];
  for (;;) {
    record_times(th);
    zyk__semop(&ZYKSEM.sem_io_in[th.q], -1, th.node);
    for (int32_t idx = take(th, a); idx >= 0;) {
      IoTask& t = a.task[a.ring[idx].load(std::memory_order_relaxed)];
      const int32_t op = t.cmd_op.load(std::memory_order_relaxed);
      carry_out(t, th.k);
      idx = complete(th, a, idx);
      if (op == OP_KILL) return;
    }
  }
}

}  // namespace
}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" void* zyk__io(void*) {
  IoThread th;
  auto iorun = shared_word(zykdat_[dat::IORUN]);
  const int64_t j = iorun.load(std::memory_order_acquire);
  th.node = -(j + 1);
  set_thread_node(th.node, kIoKind);
  th.k = j + 1;
  iorun.store(th.k, std::memory_order_release);
  const int64_t per_queue = std::max<int64_t>(1, load_relaxed(zykdat_[dat::NQTHREADS]));
  th.q = int(load_relaxed(zykdat_[dat::NQUEUES]) - 1);
  const int64_t index = th.k - th.q * per_queue - 1;
  const int64_t iofchk = load_relaxed(ipar(P::IOFCHK));
  const int64_t tid = static_cast<int64_t>(syscall(SYS_gettid));
  shared_word(zykdat_[dat::IOPID + th.k]).store(tid, std::memory_order_release);
  std::printf("    I/O thread %lld started.\n", ll(th.k));
  zyk__bind_io_(th.k, tid, th.q, index);
  if (load_relaxed(ipar(P::MDINIT)) & kRemapInThreads) zyk__remap();
  th.chaining = iofchk != 0 && per_queue >= 2;
  ZYKIO[th.q].chaining.store(th.chaining, std::memory_order_release);
  // The start signal: zyk__fork_ creates the next thread after it.
  zyk__semop(&ZYKSEM.sem_io_out[th.q], 1, th.node);
  serve(th);
  record_times(th);
  return nullptr;
}
