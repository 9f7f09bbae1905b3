// The operations an I/O thread carries out for its tasks: open, close,
// read and write in chunks, size, and its own end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "exec/threads/progress.hpp"
#include "exec/text/text.hpp"
#include "exec/calls/timers.hpp"
#include "io/queues/queue.hpp"
#include "zykdef.hpp"

namespace zyk::io {
namespace {

using ll = long long;
using ull = unsigned long long;

int64_t param(int k) { return load_relaxed(ipar(k)); }

void flush_stdout() {
  const int st = std::fflush(stdout);
  if (st != 0) std::printf("zyk__io: fflush(stdout) returned %d\n", st);
}

template <class T>
void add_to(T& word, T v) {
  std::atomic_ref<T>(word).fetch_add(v, std::memory_order_relaxed);
}

// The statistics slot of a transfer: 0 unstriped, else queue * NUMSTP +
// stripe + 1; -1 for a slot beyond the 100 of a counter family (queue 9,
// stripe 9 of ten stripes), which is not counted.
int64_t channel(const IoTask& t) {
  if (t.cmd_stripe < 0) return 0;
  const int64_t c = t.cmd_queue * std::max<int64_t>(1, param(P::NUMSTP)) + t.cmd_stripe + 1;
  return c < dr8::CHANNELS ? c : -1;
}

void count_transfer(const IoTask& t, bool write) {
  const int64_t c = channel(t);
  if (c < 0) return;
  add_to(zykdat_[(write ? dat::CHAN_THREAD_WRITE : dat::CHAN_THREAD_READ) + c], int64_t(1));
  add_to(zykdr8_[(write ? dr8::CHAN_THREAD_WRITE_BYTES : dr8::CHAN_THREAD_READ_BYTES) + c],
         double(t.cmd_len));
}

void count_time(const IoTask& t, bool write, double seconds) {
  const int64_t c = channel(t);
  if (c < 0) return;
  add_to(zykdr8_[(write ? dr8::CHAN_THREAD_WRITE_TIME : dr8::CHAN_THREAD_READ_TIME) + c], seconds);
}

// The end-of-file block of a new file: one direct-I/O block of zeros from
// the zero block, so that the file has its full size from the open on.
bool write_end_block(IoTask& t, int fd, int64_t k) {
  const int64_t b = dio_block_bytes();
  const double off = end_block_offset(t.cmd_dloc, b);
  std::printf(" IOLAST=%lld; Writing end-of-file for %s\n", ll(param(P::IOLAST)), t.cmd_path);
  const auto* zeros = reinterpret_cast<const char*>(t.cmd_adr);
  if (pwrite(fd, zeros, size_t(b), off_t(off)) == ssize_t(b)) return true;
  std::printf("zyk__io:%7lld:%lld=pwrite(%lld, %llu, %llu, %llu)\n", ll(k), -1LL, ll(fd),
              ull(t.cmd_adr), ull(b), ull(off));
  return false;
}

void open_file(IoTask& t, int64_t k) {
  const int fd = open(t.cmd_path, t.cmd_flags, kFileMode);
  if (fd < 0) {
    const int err = errno;
    t.cmd_stat.store(1, std::memory_order_relaxed);
    if (param(P::IEXIST) == 0) {
      std::printf("zyk__io:%7lld:fd = open(path, flags, mode)\n", ll(k));
      std::printf("zyk__io:%7lld:%lld = open(%s, %lld, %d)\n", ll(k), -1LL, t.cmd_path,
                  ll(t.cmd_flags), kFileMode);
      std::printf("zyk__io:%7lld:System error condition %d, %s\n", ll(k), err, zyk__strerror(err));
      flush_stdout();
    }
    return;
  }
  bool ok = true;
  const int64_t iotype = param(P::IOTYPE);
  if (iotype == 1 || iotype == 2) {
    int64_t desc = fd, sector = 0, disk = 0, mem = 0, bytes = 0, failed = 0;
    const int64_t option = 0;
    zyk__ioprop_(&desc, &sector, &disk, &mem, &bytes, &option, &failed);
    ok = failed == 0;
  }
  if (ok && t.cmd_dloc > 0 && param(P::IEXIST) == 0 && param(P::IOLAST) != 0)
    ok = write_end_block(t, fd, k);
  // A failed open leaves no descriptor behind.
  if (!ok) close(fd);
  t.cmd_fd.store(ok ? fd : -1, std::memory_order_relaxed);
  t.cmd_stat.store(ok ? 0 : -1, std::memory_order_relaxed);
}

void close_file(IoTask& t, int64_t k) {
  const int fd = t.cmd_fd.load(std::memory_order_relaxed);
  const int st = close(fd);
  t.cmd_stat.store(st == 0 ? 0 : -1, std::memory_order_relaxed);
  if (st == 0) return;
  std::printf("zyk__io:%7lld:iostat = close(fd)\n", ll(k));
  std::printf("zyk__io:%7lld:%lld = close(%lld)\n", ll(k), -1LL, ll(fd));
}

void size_file(IoTask& t, int64_t k) {
  const int fd = t.cmd_fd.load(std::memory_order_relaxed);
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end >= 0) {
    t.cmd_dloc = double(end);
    t.cmd_stat.store(0, std::memory_order_relaxed);
    return;
  }
  std::printf("zyk__io:%7lld:%lld = lseek(%d, 0, SEEK_END)\n", ll(k), -1LL, fd);
  t.cmd_dloc = 0;
  t.cmd_stat.store(-1, std::memory_order_relaxed);
}

// The report of a chunk that moved R of N bytes at byte OFF from or to MEM
// (R = -1: the system refused it with ERR).
void short_chunk(const IoTask& t, bool write, int64_t k, ssize_t r, int64_t n, double off,
                 const char* mem, int err) {
  const int fd = t.cmd_fd.load(std::memory_order_relaxed);
  if (write) {
    std::printf("zyk__io:%7lld:%lld = pwrite(fd=%d, buf=%llu, len=%lld, loc=%llu)\n", ll(k), ll(r),
                fd, ull(uintptr_t(mem)), ll(n), ull(off));
    std::printf("zyk__io:%7lld:Started write at byte %.0f\n", ll(k), t.cmd_dloc);
  } else {
    std::printf("zyk__io:%7lld:%lld = pread(fd=%d, adr=%p, bytes=%lld, dloc=%llu)\n", ll(k), ll(r),
                fd, static_cast<const void*>(mem), ll(n), ull(off));
    std::printf("zyk__io:%7lld:Operating in queue %lld\n", ll(k), ll(t.cmd_queue));
    std::printf("zyk__io:%7lld:Started read at byte %.0f, word %.0f\n", ll(k), t.cmd_dloc,
                t.cmd_dloc / 8 + 1);
  }
  if (r < 0) {
    std::printf("zyk__io: System Error Condition = %d\n", err);
    std::printf("zyk__io: %s\n", zyk__strerror(err));
  } else if (write) {
    std::printf("zyk__io: Bytes requested.....=%lld\n", ll(n));
    std::printf("zyk__io: Bytes transferred...=%lld\n", ll(r));
  } else {
    std::printf("zyk__io:%7lld:Bytes requested.....=%lld, Words=%lld\n", ll(k), ll(n), ll(n / 8));
    std::printf("zyk__io:%7lld:Bytes transferred...=%lld, Words=%lld\n", ll(k), ll(r), ll(r / 8));
  }
  flush_stdout();
}

// A READ or WRITE in chunks of at most zykdat_ word 9595 bytes. A write
// chunk is flushed to the device when IOTYPE is 3 and the transfer is longer
// than 65535 bytes, or when IREST > 0. A failing flush is a caution, except
// under IREST: a restart relies on what was flushed, so the transfer fails
// (status -1) and its wait reports the error.
void transfer(IoTask& t, int64_t k) {
  const bool write = t.cmd_op.load(std::memory_order_relaxed) == OP_WRITE;
  count_transfer(t, write);
  const int fd = t.cmd_fd.load(std::memory_order_relaxed);
  const int64_t len = t.cmd_len;
  int64_t chunk = zykdat_[dat::MAX_IO_BYTES];
  if (chunk <= 0) chunk = (int64_t(1) << 31) - zyk__getpagesize_();
  chunk = std::min(chunk, len);
  const bool restart = param(P::IREST) > 0;
  const bool sync = write && ((param(P::IOTYPE) == 3 && len > 65535) || restart);
  const int64_t need = t.cmd_need >= 0 ? t.cmd_need : len;
  char* mem = reinterpret_cast<char*>(t.cmd_adr);
  // The status stays that of a pending task until the transfer ends: the
  // count of its last chunk, or -1.
  ssize_t last = 0;
  const double start = zyk__gettimeofday_();
  for (int64_t done = 0; done < len;) {
    const int64_t n = std::min(chunk, len - done);
    const double off = t.cmd_dloc + double(done);
    ssize_t r;
    do
      r = write ? pwrite(fd, mem + done, size_t(n), off_t(off))
                : pread(fd, mem + done, size_t(n), off_t(off));
    while (r < 0 && errno == EINTR);
    const int err = errno;
    if (sync && r > 0 && fsync(fd) != 0) {
      std::printf("\nzyk__io: CAUTION:\n");
      std::printf("zyk__io: fsync returned status = %d\n", -1);
      if (restart) {
        flush_stdout();
        t.cmd_stat.store(-1, std::memory_order_relaxed);
        return;
      }
    }
    last = r;
    if (r == n) {
      done += n;
      continue;
    }
    if (r >= 0 && done + r >= need) break;  // the end of the file lies past the bytes needed
    short_chunk(t, write, k, r, n, off, mem + done, err);
    t.cmd_stat.store(-1, std::memory_order_relaxed);
    return;
  }
  t.cmd_stat.store(last, std::memory_order_relaxed);
  t.cmd_time = zyk__gettimeofday_() - start;
  count_time(t, write, t.cmd_time);
}

}  // namespace

void carry_out(IoTask& t, int64_t k) {
  switch (t.cmd_op.load(std::memory_order_relaxed)) {
    case OP_OPEN:
      open_file(t, k);
      break;
    case OP_CLOSE:
      close_file(t, k);
      break;
    case OP_READ:
    case OP_WRITE:
      transfer(t, k);
      break;
    case OP_LSEEK:
      size_file(t, k);
      break;
    case OP_KILL: {
      // The thread ends after this task: its id is negated for the stop.
      auto pid = shared_word(zykdat_[dat::IOPID + k]);
      pid.store(-pid.load(std::memory_order_relaxed), std::memory_order_release);
      break;
    }
    default:
      break;  // UNLINK and codes without an action
  }
}

}  // namespace zyk::io
