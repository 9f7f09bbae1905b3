// The queued paths of the operating-system file operations: the open,
// close, size and transfers of the parent's asynchronous files become tasks
// of an I/O queue. A transfer returns its handle at once unless it is to be
// waited for; the others are waited for before they return.
//
// Only the parent posts and waits. A CPU worker that transfers on the
// parent's descriptors, and any caller while no thread serves the queue
// (IOSYNC below 0 starts none), has the operation carried out at once by
// the calling thread, so that no task is ever left without a thread.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "exec/threads/progress.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/threads.hpp"
#include "io/queues/queue.hpp"
#include "zykdef.hpp"

namespace zyk::io {
namespace {

using ll = long long;

bool posted(int64_t ique) { return zyk__mynode_() == 0 && queue_served(ique); }

// A free record of queue IQUE for operation OP, with every field set to
// that of no operation; T receives its number. Without a free record the
// run ends with error NERR.
IoTask& new_task(int64_t ique, int32_t op, int64_t nerr, int64_t* t) {
  *t = zyk__gettid(&ZYKIO[ique], nerr);
  IoTask& k = ZYKIO[ique].task[*t];
  k.cmd_dloc = 0;
  k.cmd_adr = 0;
  k.cmd_len = 0;
  k.cmd_path = nullptr;
  k.cmd_fd.store(-1, std::memory_order_relaxed);
  k.cmd_itp = 0;
  k.cmd_flags = 0;
  k.cmd_wait = 1;
  k.cmd_queue = int32_t(ique);
  k.cmd_stripe = -1;
  k.cmd_time = 0;
  k.cmd_opsave = op;
  k.cmd_need = -1;
  return k;
}

void post(int64_t ique, int64_t t, int32_t op) {
  ZYKIO[ique].task[t].cmd_op.store(op, std::memory_order_relaxed);
  zyk__queue3(ique, t);
}

int64_t wait_for(int64_t ique, int64_t t, WaitResult* r = nullptr) {
  WaitResult w;
  w.rettid = t + 1;
  const int64_t st = zyk__wait3(&w.rettid, ique, &w.time, &w.itp, &w.op);
  if (r) *r = w;
  return st;
}

// The open as the calling thread makes it when no thread serves the queue;
// a failure is reported as an I/O thread reports it.
int64_t open_here(const char* path, int flags, double size) {
  const int64_t node = zyk__mynode_();
  int err = 0;
  const int64_t fd = open_now(path, flags, size, node, &err);
  if (err != 0 && ipar(P::IEXIST) == 0) {
    std::printf("zyk__io:%7lld:fd = open(path, flags, mode)\n", ll(node));
    std::printf("zyk__io:%7lld:%lld = open(%s, %lld, %d)\n", ll(node), -1LL, path, ll(flags),
                kFileMode);
    std::printf("zyk__io:%7lld:System error condition %d, %s\n", ll(node), err, zyk__strerror(err));
    std::fflush(stdout);
  }
  return fd;
}

}  // namespace

int64_t queued_open(int64_t ique, const char* path, int flags, double size) {
  if (!posted(ique)) return open_here(path, flags, size);
  int64_t t;
  IoTask& k = new_task(ique, OP_OPEN, err::OPEN, &t);
  k.cmd_path = path;
  k.cmd_dloc = size;
  k.cmd_adr = int64_t(reinterpret_cast<uintptr_t>(zero_block()));
  k.cmd_flags = flags;
  post(ique, t, OP_OPEN);
  return wait_for(ique, t) != 0 ? -1 : last_descriptor();
}

int64_t queued_close(int64_t ique, int64_t fd, WaitResult* r) {
  if (!posted(ique)) return close(int(fd)) == 0 ? 0 : -1;
  int64_t t;
  IoTask& k = new_task(ique, OP_CLOSE, err::CLOSE, &t);
  k.cmd_fd.store(int32_t(fd), std::memory_order_relaxed);
  post(ique, t, OP_CLOSE);
  return wait_for(ique, t, r);
}

int64_t queued_size(int64_t ique, int64_t fd, double* bytes) {
  if (!posted(ique)) {
    const off_t end = lseek(int(fd), 0, SEEK_END);
    *bytes = end >= 0 ? double(end) : 0.0;
    return end >= 0 ? 0 : -1;
  }
  int64_t t;
  IoTask& k = new_task(ique, OP_LSEEK, err::CLOSE, &t);
  k.cmd_fd.store(int32_t(fd), std::memory_order_relaxed);
  post(ique, t, OP_LSEEK);
  const int64_t st = wait_for(ique, t);
  *bytes = last_byte_address();
  return st;
}

// A queued transfer is waited for at once when the queue is nearly full:
// its record number leaves fewer records than one task per queue and stripe
// needs, or its ring entry was the last one free.
int64_t queued_transfer(int64_t ique, const OsTransfer& x) {
  if (!posted(ique)) return transfer_now(x, zyk__mynode_());
  const int32_t op = x.dir == 1 ? OP_WRITE : OP_READ;
  int64_t t;
  IoTask& k = new_task(ique, op, x.dir == 1 ? err::WRITE : err::READ, &t);
  k.cmd_fd.store(int32_t(x.fd), std::memory_order_relaxed);
  k.cmd_dloc = x.byteaddr;
  k.cmd_itp = int32_t(x.itp);
  k.cmd_adr = x.memaddr;
  k.cmd_len = x.nbytes;
  k.cmd_wait = int32_t(x.wait);
  k.cmd_stripe = int32_t(x.stripe);
  k.cmd_need = x.min_bytes;
  post(ique, t, op);
  const IoArea& a = ZYKIO[ique];
  const bool near_full =
      t + ipar(P::NUMIOQ) * ipar(P::NUMSTP) + 1 > kRingSize - 1 ||
      a.qenter.load(std::memory_order_relaxed) == a.qwaited.load(std::memory_order_relaxed);
  if (!near_full && x.wait != 1) return t + 1;
  return wait_for(ique, t) < 0 ? -1 : 0;
}

}  // namespace zyk::io
