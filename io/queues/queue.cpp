// The task records and rings of the I/O queues: taking a free record and
// posting a task, with the chaining of tasks on one descriptor.
#include "io/queues/queue.hpp"

#include <cstdio>

#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "zykdef.hpp"

namespace zyk::io {

IoArea ZYKIO[kMaxQueues];

// Every ring entry starts removed: nothing was ever posted there.
IoArea::IoArea() {
  for (auto& e : ring) e.store(OP_WAITED, std::memory_order_relaxed);
}

const char* op_name(int32_t op) {
  switch (op) {
    case OP_FREE:
      return "NOBUSY";
    case OP_OPEN:
      return "OPEN";
    case OP_CLOSE:
      return "CLOSE";
    case OP_UNLINK:
      return "UNLINK";
    case OP_READ:
      return "READ";
    case OP_WRITE:
      return "WRITE";
    case OP_LSEEK:
      return "LSEEK";
    case OP_KILL:
      return "KILL";
    case OP_DONE:
      return "DONE";
    case OP_WAITED:
      return "WAITED";
    default:
      return nullptr;
  }
}

bool queue_served(int64_t ique) {
  return ique >= 0 && ique < load_relaxed(zykdat_[dat::NQUEUES]) &&
         load_relaxed(zykdat_[dat::NQTHREADS]) > 0 && load_relaxed(zykdat_[dat::IORUN]) > 0;
}

namespace {

// The pending task on descriptor FD posted most recently before ring entry
// IDX, searching back to the oldest entry not done; -1 when none.
int32_t pending_on(const IoArea& a, int32_t idx, int32_t fd) {
  const int32_t stop = a.qdone.load(std::memory_order_relaxed);
  for (int32_t i = idx; i != stop;) {
    i = ring_prev(i);
    const int32_t e = a.ring[i].load(std::memory_order_relaxed);
    if (e == OP_WAITED) continue;
    const IoTask& p = a.task[e];
    if (p.cmd_op.load(std::memory_order_relaxed) == OP_DONE) continue;
    if (p.cmd_fd.load(std::memory_order_relaxed) == fd) return e;
  }
  return -1;
}

}  // namespace
}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

int64_t zyk__gettid(IoArea* area, int64_t nerr) {
  for (int32_t t = 0; t < kRingSize; ++t) {
    int32_t free = OP_FREE;
    if (!area->task[t].cmd_op.compare_exchange_strong(free, OP_CLAIMED, std::memory_order_acq_rel))
      continue;
    auto maxtid = shared_word(ipar(P::MAXTID));
    for (int64_t m = maxtid.load(std::memory_order_relaxed);
         m < t + 1 && !maxtid.compare_exchange_weak(m, t + 1, std::memory_order_relaxed);) {
    }
    return t;
  }
  std::printf("zyk__gettid: ERROR: All %d TIDs Busy!\n", kRingSize);
  std::fflush(stderr);
  fatal_error(int(nerr));
}

void zyk__queue3(int64_t ique, int64_t t) {
  IoArea& a = ZYKIO[ique];
  IoTask& k = a.task[t];
  const int64_t node = zyk__mynode_();
  bool runnable = true;
  {
    SemLock lock(ZYKSEM.sem_io_cmdi[ique], node);
    const int32_t idx = a.qenter.load(std::memory_order_relaxed);
    a.ring[idx].store(int32_t(t), std::memory_order_relaxed);
    a.qenter.store(ring_next(idx), std::memory_order_relaxed);
    shared_word(ipar(P::NUMIOS)).fetch_add(1, std::memory_order_relaxed);
    k.cmd_next.store(-1, std::memory_order_relaxed);
    k.cmd_stat.store(kQueued, std::memory_order_relaxed);
    const int32_t fd = k.cmd_fd.load(std::memory_order_relaxed);
    // Chaining only where the queue's threads run under it: a task linked
    // on threads in simple mode would never run.
    if (a.chaining.load(std::memory_order_relaxed) && fd > 0) {
      const int32_t w = a.qwrites.load(std::memory_order_relaxed);
      if (k.cmd_op.load(std::memory_order_relaxed) == OP_WRITE)
        a.qwrites.store(w + 1, std::memory_order_relaxed);
      // IOFCHK 2 chains every task on a busy descriptor, 1 only while a
      // WRITE of the queue is pending.
      if (fcheck > 1 || (fcheck == 1 && w > 0)) {
        const int32_t p = pending_on(a, idx, fd);
        if (p >= 0) {
          a.task[p].cmd_next.store(idx, std::memory_order_relaxed);
          k.cmd_stat.store(kLinked, std::memory_order_relaxed);
          runnable = false;
        }
      }
    }
  }
  if (runnable) zyk__semop(&ZYKSEM.sem_io_in[ique], 1, node);
}

}  // extern "C"
