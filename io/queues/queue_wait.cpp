// Waiting for tasks of the I/O queues, and ending an I/O thread by a task.
//
// Every post of a queue's done semaphore after the start signals stands for
// one completed task. A wait takes one post and consumes the oldest
// completion of the queue not consumed yet (its record and its ring entry
// become WAITED); it repeats until its own task is consumed. A completion is
// marked before its post, so the completion a post stands for is always
// there to be found.
#include <algorithm>
#include <cstdio>

#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "io/queues/queue.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::io {
namespace {

using ll = long long;

thread_local int64_t tl_last_fd = 0;
thread_local double tl_last_dloc = 0;

std::atomic_ref<int64_t> dat_word(int w) { return shared_word(zykdat_[w]); }

[[noreturn]] void done_not_found(const IoArea& a, int64_t rettid, int64_t ique, int32_t qtest) {
  const IoTask& k = a.task[rettid - 1];
  std::printf("\n");
  std::printf("zyk__wait3: Done transaction not found.\n");
  std::printf("zyk__wait3: tid.....=%lld\n", ll(rettid - 1));
  std::printf("zyk__wait3: cmd_op..=%d\n", k.cmd_op.load());
  std::printf("zyk__wait3: qenter..=%lld\n", ll(a.qenter.load()));
  std::printf("zyk__wait3: qactive.=%d\n", a.qactive.load());
  std::printf("zyk__wait3: qdone...=%d\n", a.qdone.load());
  std::printf("zyk__wait3: qwaited.=%d\n", a.qwaited.load());
  std::printf("zyk__wait3: qtest...=%lld\n", ll(qtest));
  zyk__prtioq_();
  fatal_error(err::WAIT, {rettid, ique});
}

// Consumes the oldest completion of queue IQUE not consumed yet; QWAITED
// then passes the removed entries up to the oldest live one. Called after
// one post of the done semaphore was taken. The marks are set under the
// queue lock, so that two waiters never consume the same completion.
void consume_one(IoArea& a, int64_t ique, int64_t rettid) {
  int32_t qtest;
  {
    SemLock lock(ZYKSEM.sem_io_cmdi[ique]);
    const int32_t span = ring_span(a);
    qtest = a.qwaited.load(std::memory_order_relaxed);
    for (int32_t n = 0; n < span; ++n, qtest = ring_next(qtest)) {
      const int32_t e = a.ring[qtest].load(std::memory_order_relaxed);
      if (e == OP_WAITED) continue;
      IoTask& d = a.task[e];
      if (d.cmd_op.load(std::memory_order_acquire) != OP_DONE) continue;
      d.cmd_op.store(OP_WAITED, std::memory_order_release);
      a.ring[qtest].store(OP_WAITED, std::memory_order_relaxed);
      int32_t w = a.qwaited.load(std::memory_order_relaxed);
      for (int32_t m = 0; m < span && a.ring[w].load(std::memory_order_relaxed) == OP_WAITED; ++m)
        w = ring_next(w);
      a.qwaited.store(w, std::memory_order_relaxed);
      return;
    }
  }
  done_not_found(a, rettid, ique, qtest);
}

// The parent's waits are timed as I/O wait (routine id 631) while timing
// is on.
class IoWaitTiming {
 public:
  explicit IoWaitTiming(bool on) : on_(on && ipar(P::LOGTIM) != 0 && zyk__mynode_() == 0) {
    if (!on_) return;
    saved_ = ipar(P::LOGTIM);
    ipar(P::LOGTIM) = saved_ | 8;
    zyk__push3_(&kId);
  }
  ~IoWaitTiming() {
    if (!on_) return;
    zyk__pop3_(&kId);
    ipar(P::LOGTIM) = saved_;
  }
  IoWaitTiming(const IoWaitTiming&) = delete;
  IoWaitTiming& operator=(const IoWaitTiming&) = delete;

 private:
  static constexpr int64_t kId = rid::iowait;
  bool on_;
  int64_t saved_ = 0;
};

}  // namespace

int64_t last_descriptor() { return tl_last_fd; }
double last_byte_address() { return tl_last_dloc; }

}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

int64_t zyk__wait3(int64_t* rettid, int64_t ique, double* time, int64_t* itp, int64_t* cmd_op) {
  if (*rettid < 1) return 0;
  // A handle whose task was never posted, or whose wait has returned, has
  // no completion coming: waiting would block on the done semaphore for
  // ever, or take the completion of another task.
  if (!task_in_flight(ique, *rettid)) return kNotInFlight;
  IoArea& a = ZYKIO[ique];
  IoTask& k = a.task[*rettid - 1];
  dat_word(dat::WAIT_QUEUE).store(ique, std::memory_order_relaxed);
  dat_word(dat::WAIT_TASK).store(*rettid - 1, std::memory_order_relaxed);
  const int32_t op = k.cmd_op.load(std::memory_order_acquire);
  if (op != OP_WAITED) {
    IoWaitTiming timing(op != OP_DONE);
    while (k.cmd_op.load(std::memory_order_acquire) != OP_WAITED) {
      zyk__semop(&ZYKSEM.sem_io_out[ique], -1, zyk__mynode_());
      consume_one(a, ique, *rettid);
    }
  }
  const int64_t status = k.cmd_stat.load(std::memory_order_relaxed);
  *time = k.cmd_time;
  *itp = k.cmd_itp;
  *cmd_op = k.cmd_opsave;
  tl_last_fd = k.cmd_fd.load(std::memory_order_relaxed);
  tl_last_dloc = k.cmd_dloc;
  *rettid = 0;
  k.cmd_op.store(OP_FREE, std::memory_order_release);
  shared_word(ipar(P::NUMIOS)).fetch_sub(1, std::memory_order_relaxed);
  dat_word(dat::WAIT_QUEUE).store(-1, std::memory_order_relaxed);
  return status;
}

void zyk__kill3(int64_t k) {
  const int64_t per_queue = std::max<int64_t>(1, load_relaxed(zykdat_[dat::NQTHREADS]));
  const int64_t ique = (k - 1) / per_queue;
  const int64_t t = zyk__gettid(&ZYKIO[ique], err::SYSTEM);
  IoTask& task = ZYKIO[ique].task[t];
  task.cmd_fd.store(-1, std::memory_order_relaxed);
  task.cmd_path = nullptr;
  task.cmd_len = 0;
  task.cmd_itp = 0;
  task.cmd_opsave = OP_KILL;
  task.cmd_op.store(OP_KILL, std::memory_order_relaxed);
  zyk__queue3(ique, t);
  int64_t rettid = t + 1, itp = 0, op = 0;
  double time = 0;
  int64_t status;
  {
    // The stop of the threads is not timed as I/O wait.
    const int64_t logtim = ipar(P::LOGTIM);
    ipar(P::LOGTIM) = 0;
    status = zyk__wait3(&rettid, ique, &time, &itp, &op);
    ipar(P::LOGTIM) = logtim;
  }
  if (status == -1) {
    std::printf("zyk__kill3: iostat = zyk__wait3(&rettid, ique, time, itp, cmd_op)\n");
    std::printf("zyk__kill3: %lld = zyk__wait3(%lld, %lld, %.3f, %lld, %lld)\n", ll(status),
                ll(rettid), ll(ique), time, ll(itp), ll(op));
    fatal_error(err::SYSTEM);
  }
}

}  // extern "C"
