// Reading and writing one operating-system file: the direct-I/O checks, the
// transfer in chunks by the calling thread, or a task of an I/O queue.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exec/errors/error.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/threads.hpp"
#include "exec/calls/timers.hpp"
#include "io/store/file_util.hpp"
#include "io/store/os_file.hpp"
#include "io/queues/queue.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::io {
namespace {

using ll = long long;
using ull = unsigned long long;

template <class T>
void add_to(T& word, T v) {
  std::atomic_ref<T>(word).fetch_add(v, std::memory_order_relaxed);
}

int64_t positive_or(int64_t v, int64_t fallback) { return v > 0 ? v : fallback; }

// The largest byte count of one pread or pwrite.
int64_t chunk_bytes() {
  return positive_or(zykdat_[dat::MAX_IO_BYTES], (int64_t(1) << 31) - zyk__getpagesize_());
}

void count_direct(const OsTransfer& t) {
  if (t.channel < 0 || t.channel >= dr8::CHANNELS) return;  // beyond the 100 slots: not counted
  const int c = int(t.channel);
  add_to(zykdat_[(t.dir == 1 ? dat::CHAN_DIRECT_WRITE : dat::CHAN_DIRECT_READ) + c], int64_t(1));
  add_to(zykdr8_[(t.dir == 1 ? dr8::CHAN_DIRECT_WRITE_BYTES : dr8::CHAN_DIRECT_READ_BYTES) + c],
         double(t.nbytes));
}

void count_time(const OsTransfer& t, double seconds) {
  if (t.channel < 0 || t.channel >= dr8::CHANNELS) return;
  add_to(
      zykdr8_[(t.dir == 1 ? dr8::CHAN_DIRECT_WRITE_TIME : dr8::CHAN_DIRECT_READ_TIME) + t.channel],
      seconds);
}

void flush_stdout() {
  const int st = std::fflush(stdout);
  if (st != 0) std::printf("zyk__rw3: fflush(stdout) returned %d\n", st);
}

// The report of a chunk that moved R of N bytes at byte OFF (R = -1: the
// system refused it with ERR).
void short_chunk(const OsTransfer& t, int64_t node, int64_t r, int64_t n, double off, uint64_t adr,
                 int err) {
  if (t.dir == 1) {
    std::printf("zyk__rw3:%6lld:%lld = pwrite(fd=%lld, buf=%lld, len=%lld, dloc2=%llu)\n", ll(node),
                ll(r), ll(t.fd), ll(adr), ll(n), ull(off));
    std::printf("zyk__rw3:%6lld:Started write at byte %.0f\n", ll(node), t.byteaddr);
  } else {
    std::printf("zyk__rw3:%6lld:%lld = pread(fd=%lld, adr=%lld, bytes=%lld, dloc=%llu)\n", ll(node),
                ll(r), ll(t.fd), ll(adr), ll(n), ull(off));
    std::printf("zyk__rw3:%6lld:Started read at byte %.0f, Word=%.0f\n", ll(node), t.byteaddr,
                t.byteaddr / 8 + 1);
  }
  if (r < 0) {
    std::printf("zyk__rw3: System Error Condition = %d\n", err);
    std::printf("zyk__rw3: %s\n", zyk__strerror(err));
  } else if (t.dir == 1) {
    std::printf("zyk__rw3: Bytes requested.....=%lld\n", ll(n));
    std::printf("zyk__rw3: Bytes transferred...=%lld\n", ll(r));
  } else {
    std::printf("zyk__rw3:%6lld:Bytes requested.....=%lld, Words=%lld\n", ll(node), ll(n),
                ll(n / 8));
    std::printf("zyk__rw3:%6lld:Bytes transferred...=%lld, Words=%lld\n", ll(node), ll(r),
                ll(r / 8));
  }
  flush_stdout();
}

bool sync_failed(int64_t fd, int64_t node) {
  if (fsync(int(fd)) == 0) return false;
  std::printf("zyk__rw3:%6lld:iostat = fsync(fd)\n", ll(node));
  std::printf("zyk__rw3:%6lld:%lld = fsync(%lld)\n", ll(node), -1LL, ll(fd));
  std::printf("zyk__rw3:%6lld:fsync returned status = %lld\n", ll(node), -1LL);
  return true;
}

ssize_t move_chunk(const OsTransfer& t, char* mem, size_t n, off_t off) {
  ssize_t r;
  do r = t.dir == 1 ? pwrite(int(t.fd), mem, n, off) : pread(int(t.fd), mem, n, off);
  while (r < 0 && errno == EINTR);
  return r;
}

// The 6-character name of the routine on top of the routine stack when
// timing is on, else nothing.
std::string dio_routine_name() {
  if (ipar(P::LOGTIM) <= 0) return "";
  std::string s = routine_name(int(zykdat_[dat::CUR_ROUTINE]));
  return s.substr(0, 6);
}

// The direct-I/O checks of a transfer of *COUNT bytes (IOWARN bits: 1 a
// failed check ends the run with error 57, 2 no padding, 4 report the
// length, 8 check the disk address, 16 check the memory address). *COUNT is
// raised to whole blocks unless bit 2 is set.
void dio_checks(int64_t* count, double byteaddr, int64_t memaddr, int64_t dir) {
  const int64_t warn = ipar(P::IOWARN),
                b = positive_or(zykdat_[dat::DIO_BLOCK], zyk__getpagesize_());
  const std::string name = dio_routine_name();
  if (*count % b != 0) {
    const int64_t pad = b - *count % b;
    if (warn & 4) {
      std::printf(" ZYK DIO ERROR: %s: LENGTH: %lld MOD %lld=%lld\n", name.c_str(), ll(*count),
                  ll(b), ll(pad));
      if (warn & 1) fatal_error(err::IODIRECT, {1, *count, b, pad, dir});
    }
    if (!(warn & 2)) *count += pad;
  }
  if (warn & 8) {
    const int64_t a = positive_or(zykdat_[dat::DIO_DISK_ALIGN], zyk__getpagesize_());
    const double r = double(uint64_t(byteaddr) % uint64_t(a));
    if (r != 0) {
      std::printf(" ZYK DIO ERROR: %s: DISK ADDRESS: %.0f MOD %lld=%.0f\n", name.c_str(), byteaddr,
                  ll(a), r);
      if (warn & 1) {
        err_detail(1) = 2;
        err_rdetail(2) = byteaddr;
        err_detail(3) = a;
        err_rdetail(4) = r;
        err_detail(5) = dir;
        fatal_error(err::IODIRECT);
      }
    }
  }
  if (warn & 16) {
    const int64_t a = positive_or(zykdat_[dat::DIO_MEM_ALIGN], zyk__getpagesize_());
    const int64_t r = int64_t(uint64_t(memaddr) % uint64_t(a));
    if (r != 0) {
      std::printf(" ZYK DIO ERROR: %s: MEMORY ADDRESS: %llu MOD %lld=%lld\n", name.c_str(),
                  ull(memaddr), ll(a), ll(r));
      if (warn & 1) fatal_error(err::IODIRECT, {3, memaddr, a, r, dir});
    }
  }
}

// A direct-I/O transfer padded to whole blocks goes through a block-aligned
// buffer of its own, so that the padding never reads or writes memory beyond
// the caller's words, nor replaces file data beyond them: a write first reads
// the file's last partial block, a read copies out only the bytes asked for.
// A read may also start inside a block or into memory off the block: the
// buffer then covers the whole blocks around the bytes asked (a write keeps
// its start, since rewriting a block's head could undo another writer's
// bytes in that block). It completes before the call returns.
int64_t padded_transfer(OsTransfer t, int64_t count, int64_t who, int64_t ique) {
  const int64_t b = positive_or(zykdat_[dat::DIO_BLOCK], zyk__getpagesize_());
  const int64_t head = t.dir == 0 ? int64_t(uint64_t(t.byteaddr) % uint64_t(b)) : 0;
  t.nbytes = (head + count + b - 1) / b * b;
  void* bounce = nullptr;
  if (posix_memalign(&bounce, size_t(b), size_t(t.nbytes)) != 0) return -1;
  std::memset(bounce, 0, size_t(t.nbytes));
  char* mem = reinterpret_cast<char*>(t.memaddr);
  char* buf = static_cast<char*>(bounce);
  if (t.dir == 1) {
    const int64_t tail = count - count % b;  // start of the last partial block
    ssize_t r;
    do r = pread(int(t.fd), buf + tail, size_t(b), off_t(t.byteaddr) + tail);
    while (r < 0 && errno == EINTR);
    std::memcpy(buf, mem, size_t(count));
  }
  const int64_t caller = t.memaddr;
  t.memaddr = int64_t(reinterpret_cast<uintptr_t>(buf));
  t.byteaddr -= double(head);
  t.min_bytes = head + count;
  t.wait = 1;  // the bounce buffer is freed on return: a queued task is waited for here
  const int64_t st = who == -1 ? queued_transfer(ique, t) : transfer_now(t, who);
  if (st == 0 && t.dir == 0) std::memcpy(reinterpret_cast<char*>(caller), buf + head, size_t(count));
  std::free(bounce);
  return st;
}

// Whether a direct-I/O read of NBYTES must go through the block-aligned
// buffer: its file offset or its memory lies off the direct-I/O block.
bool misplaced_read(double byteaddr, int64_t memaddr, int64_t nbytes, int64_t dir) {
  if (dir != 0 || nbytes <= 0 || (ipar(P::IOWARN) & 2)) return false;
  const uint64_t b = uint64_t(positive_or(zykdat_[dat::DIO_BLOCK], zyk__getpagesize_()));
  return uint64_t(byteaddr) % b != 0 || uint64_t(memaddr) % b != 0;
}

}  // namespace

int64_t transfer_now(const OsTransfer& t, int64_t node) {
  count_direct(t);
  const int64_t chunk = chunk_bytes();
  const int64_t need = t.min_bytes >= 0 ? t.min_bytes : t.nbytes;
  const bool sync = t.dir == 1 && (t.iotype == 3 || ipar(P::IREST) > 0);
  const double start = zyk__gettimeofday_();
  char* mem = reinterpret_cast<char*>(t.memaddr);
  for (int64_t done = 0; done < t.nbytes;) {
    const int64_t n = std::min(chunk, t.nbytes - done);
    const double off = t.byteaddr + double(done);
    const ssize_t r = move_chunk(t, mem + done, size_t(n), off_t(off));
    const int err = errno;
    if (r > 0 && sync && sync_failed(t.fd, node)) return -1;
    if (r == n) {
      done += n;
      continue;
    }
    if (r >= 0 && done + r >= need) break;  // the end of the file lies past the bytes needed
    short_chunk(t, node, r, n, off, uint64_t(uintptr_t(mem + done)), err);
    return -1;
  }
  count_time(t, zyk__gettimeofday_() - start);
  return 0;
}

}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" int64_t zyk__rw3(int64_t who, int64_t ique, int64_t stripe, int64_t fd, int64_t itp,
                            int64_t memaddr, double byteaddr, int64_t nbytes, int64_t dir,
                            int64_t wait, int64_t iotype) {
  OsTransfer t;
  t.fd = fd;
  t.memaddr = memaddr;
  t.byteaddr = byteaddr;
  t.nbytes = nbytes;
  t.dir = dir;
  t.iotype = iotype;
  t.itp = itp;
  t.wait = wait;
  t.stripe = stripe;
  t.channel = stripe < 0 ? 0 : ique * positive_or(ipar(P::NUMSTP), 1) + stripe + 1;
  if (iotype == 2) {
    dio_checks(&t.nbytes, byteaddr, memaddr, dir);
    if (t.nbytes != nbytes || misplaced_read(byteaddr, memaddr, nbytes, dir))
      return padded_transfer(t, nbytes, who, ique);
  }
  return who == -1 ? queued_transfer(ique, t) : transfer_now(t, who);
}
