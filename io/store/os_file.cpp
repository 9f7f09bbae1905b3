// Opening, closing and sizing one operating-system file, by the calling
// thread or through the I/O queues.
#include "io/store/os_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "exec/errors/error.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/threads.hpp"
#include "io/queues/queue.hpp"
#include "zykdef.hpp"

namespace zyk::io {

// Three C entry points open, close and size a file, choosing their path by the sign of WHO: below
// zero the work is handed to a queue, otherwise this thread makes the system calls. An open turns
// the parameter table into flags and a page-rounded size, gets a descriptor, and may then remove
// the name. The close reads IFKEEP again and removes whatever name is left. The chaining switch is
// global and is rewritten by each open that gets past the NOOPEN test, before any task is posted.
int64_t fcheck = 0;

namespace {

using ll = long long;

// Static storage supplies the zeros, and the alignment lets O_DIRECT write straight from here. A
// direct-I/O block must not be larger than this array, since write_end_block sends a whole block
// from it.
alignas(4096) char g_zero_block[kZeroBlockBytes];

int64_t node() { return zyk__mynode_(); }

// IEXIST 1 adds no creation flag, so a missing file makes the open fail; O_EXCL makes an existing
// one fail under IEXIST 0.
int open_flags(int64_t iexist) {
  int flags = O_RDWR | O_CLOEXEC;
  if (iexist == 0) flags |= O_CREAT | O_EXCL;
  if (iexist == 2) flags |= O_CREAT;
  if (ipar(P::IOTYPE) == 2) flags |= O_DIRECT;
  return flags;
}

// The size a new file of NBYTES is to have: a whole number of pages; 0 for
// an existing file or when no size was asked.
double new_file_size(double nbytes) {
  // The negated test also turns a NaN size into 0. With 4096-byte pages, 10000 bytes become 3
  // pages, 12288.
  if (!(nbytes > 0) || ipar(P::IEXIST) != 0) return 0;
  const double page = double(ipar(P::IPGSIZ) > 0 ? ipar(P::IPGSIZ) : zyk__getpagesize_());
  return std::ceil(nbytes / page) * page;
}

// The end-of-file block: one direct-I/O block of zeros at the last block
// boundary at or below SIZE, but at least at the first boundary, so that the
// file has its full size from the open on.
bool write_end_block(int fd, const char* path, double size, int64_t who) {
  const int64_t b = dio_block_bytes();
  // The block starts at this offset, so the file ends at or past SIZE: 12288 with 8192-byte blocks
  // gives offset 8192 and an end at 16384.
  const double off = end_block_offset(size, b);
  std::printf(" IOLAST=%lld; Writing end-of-file for %s\n", ll(ipar(P::IOLAST)), path);
  // A partial write counts as failure too.
  if (pwrite(fd, zero_block(), size_t(b), off_t(off)) == ssize_t(b)) return true;
  std::printf("zyk__open3:%4lld:%lld=pwrite(fd=%lld, adr=%llu, bytes=%llu, loc=%llu)\n", ll(who),
              -1LL, ll(fd), (unsigned long long)(uintptr_t)zero_block(), (unsigned long long)b,
              (unsigned long long)off);
  return false;
}

bool property_hook(int64_t fd) {
  int64_t sector = 0, disk = 0, mem = 0, bytes = 0, failed = 0;
  const int64_t option = 0;
  zyk__ioprop_(&fd, &sector, &disk, &mem, &bytes, &option, &failed);
  return failed == 0;
}

}  // namespace

// The data of a scratch file vanish when its last descriptor is closed.
void remove_scratch_name(const char* fname) {
  if (unlink(fname) == 0) return;
  // Saved first, because printf may change errno.
  const int err = errno;
  std::printf("zyk__open3:%3lld:iostat = unlink(path)\n", ll(node()));
  std::printf("zyk__open3:%3lld:%lld = unlink(%s)\n", ll(node()), -1LL, fname);
  std::printf("System error condition %d, %s\n", err, zyk__strerror(err));
  fatal_error(err::DELETE);
}

const char* zero_block() { return g_zero_block; }

int64_t dio_block_bytes() {
  const int64_t b = zykdat_[dat::DIO_BLOCK];
  return b > 0 ? b : zyk__getpagesize_();
}

int open_file_retrying(const char* path, int flags) {
  int fd = -1;
  do fd = open(path, flags, kFileMode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int64_t open_now(const char* path, int flags, double size, int64_t who, int* err) {
  const int fd = open_file_retrying(path, flags);
  *err = fd < 0 ? errno : 0;
  // From here on a failure leaves ERR at 0, which tells the caller that open() itself succeeded.
  if (fd < 0) return -1;
  if (ipar(P::IOTYPE) == 1 || ipar(P::IOTYPE) == 2) {
    if (!property_hook(fd)) {
      // The caller gets only -1, so the descriptor must be released here.
      close(fd);
      return -1;
    }
  }
  if (size > 0 && ipar(P::IOLAST) != 0 && !write_end_block(fd, path, size, who)) {
    close(fd);
    return -1;
  }
  return fd;
}

double size_now(int64_t fd, int64_t who) {
  // This moves the descriptor's file position, which pread and pwrite ignore.
  const off_t end = lseek(int(fd), 0, SEEK_END);
  if (end >= 0) return double(end);
  std::printf("zyk__fsize3:%3lld:%lld=lseek(fd=%lld, loc=0, SEEK_SET)\n", ll(who), -1LL, ll(fd));
  std::printf("zyk__fsize3:Fatal Error Seeking to End of File.\n");
  return -1;
}

}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

int64_t zyk__open3(int64_t who, int64_t ique, const char* fname, double nbytes) {
  if (ipar(P::NOOPEN) != 0) return 0;
  fcheck = zykdat_[dat::NQTHREADS] >= 2 ? ipar(P::IOFCHK) : 0;
  const int64_t iexist = ipar(P::IEXIST);
  if (iexist > 2) {
    std::printf("zyk__zykio3: Illegal value of ZYK Parameter IEXIST.\n");
    std::printf("             Value specified = %lld\n", ll(iexist));
    std::printf("             Range permitted = (0:2)\n");
    return -1;
  }
  const int flags = open_flags(iexist);
  const double size = new_file_size(nbytes);
  int64_t fd;
  if (who < 0) {
    fd = queued_open(ique, fname, flags, size);
  } else {
    int err = 0;
    fd = open_now(fname, flags, size, who, &err);
    if (err != 0) {
      std::printf("zyk__open3: Error opening file %s\n", fname);
      std::printf("            System error condition %d, %s\n", err, zyk__strerror(err));
      if (iexist == 0)
        std::printf("zyk__open3:%4lld:%lld = open(path=%s, flags=%d, mode=%d)\n", ll(who), -1LL,
                    fname, flags, int(kFileMode));
    }
  }
  // Returning before the removal matters: a file that O_EXCL refused to replace keeps its name.
  if (fd < 0) return -1;
  if (ipar(P::IFKEEP) == 0) remove_scratch_name(fname);
  return fd;
}

void zyk__close3(int64_t who, int64_t ique, const char* path, int64_t fd) {
  // Under NOOPEN the open returned 0 without opening anything; closing that would shut the
  // process's own descriptor 0.
  if (ipar(P::NOOPEN) != 0) return;
  if (who < 0) {
    WaitResult w;
    if (queued_close(ique, fd, &w) == -1) {
      std::printf("zyk__close3:%3lld:iostat = zyk__wait3(&rettid, ique, time, itp, cmd_op)\n",
                  ll(node()));
      std::printf("zyk__close3:%3lld:%lld = zyk__wait3(%lld, %lld, %.3f, %lld, %lld)\n", ll(node()),
                  -1LL, ll(w.rettid), ll(ique), w.time, ll(w.itp), ll(w.op));
      fatal_error(err::CLOSE);
    }
  } else if (close(int(fd)) != 0) {
    std::printf("zyk__close3:%3lld:%lld = close(fd=%lld)\n", ll(who), -1LL, ll(fd));
    fatal_error(err::CLOSE);
  }
  // ENOENT is the usual outcome for a scratch file, whose name went at the open. The tests run
  // left to right, so errno is read only after a failed unlink.
  if (ipar(P::IFKEEP) != 0 || unlink(path) == 0 || errno == ENOENT) return;
  const int err = errno;
  std::printf("zyk__close3:%3lld:iostat = unlink(path)\n", ll(node()));
  std::printf("zyk__close3:%3lld:%lld = unlink(%s)\n", ll(node()), -1LL, path);
  std::printf("System Error condition = %d, %s\n", err, zyk__strerror(err));
  fatal_error(err::DELETE);
}

void zyk__fsize3(int64_t who, int64_t ique, int64_t fd, double* bytes) {
  if (who < 0) {
    // The queued path reports failure here, while size_now prints its own message.
    if (queued_size(ique, fd, bytes) == -1)
      std::printf("zyk__fsize3:Fatal Error Seeking to End of File.\n");
    return;
  }
  *bytes = size_now(fd, who);
}

// The other outputs stay untouched, so property_hook keeps its zeros; the cleared flag lets
// open_now continue.
void zyk__ioprop_(const int64_t*, int64_t*, int64_t*, int64_t*, int64_t*, const int64_t*,
                  int64_t* failed) {
  *failed = 0;
}

}  // extern "C"
