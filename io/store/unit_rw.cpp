// Transfers, waits and sizes at the level of a unit's operating-system
// files.
#include <fcntl.h>

#include <algorithm>
#include <cstdio>

#include "exec/errors/error.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "io/store/os_file.hpp"
#include "io/queues/queue.hpp"
#include "io/raw/raw.hpp"
#include "io/stripes/stripe.hpp"
#include "io/stripes/tsets.hpp"
#include "io/store/unit_files.hpp"
#include "zykdef.hpp"

namespace zyk::io {
namespace {

using ll = long long;

// A unit opened with IOKIDS = 0 takes one transfer at a time: the count of
// transfers inside is raised for the duration of one call.
class OverlapGuard {
 public:
  explicit OverlapGuard(int u, bool wanted) : u_(u), wanted_(wanted) {
    if (!wanted_) return;
    IoLock lock;
    ok_ = zykfil_[fil::NIO + u]++ == 0;
  }
  ~OverlapGuard() {
    if (wanted_) zyk__decnio(u_ - 1);
  }
  bool ok() const { return ok_; }
  OverlapGuard(const OverlapGuard&) = delete;
  OverlapGuard& operator=(const OverlapGuard&) = delete;

 private:
  int u_;
  bool wanted_;
  bool ok_ = true;
};

void access_error(int64_t node, int64_t allocated) {
  std::printf("zyk__rw2:%6lld:Fatal error accessing file.\n", ll(node));
  std::printf("Current process number.........%lld\n", ll(node));
  std::printf("Number allocated during open...%lld\n", ll(allocated));
}

int64_t rw_unstriped(int u, int64_t who, bool child, int64_t memaddr, int64_t nwords, double daddr,
                     int64_t dir, int64_t iwait) {
  const int64_t fd = child ? zyk__getfd(u - 1, zyk__mynode_(), 0, 0, 0, 0) : fil_at(fil::BASE, u);
  // A unit without an operating-system file (opened under NOOPEN) cannot
  // move data: descriptor 0 is standard input.
  if (fd <= 0) return -1;
  const double byteaddr = 8.0 * (daddr - 1.0) + fr8_at(fr8::RAWSTART, u);
  // A raw-device unit shares its device with the files of the regions
  // around it: its transfers stay inside its own region.
  if (fil_at(fil::IOTYPE, u) == 1 && !raw_transfer_fits(u, byteaddr, 8 * nwords)) return -1;
  return zyk__rw3(who, 0, -1, fd, type_of(u), memaddr, byteaddr, 8 * nwords, dir, iwait,
                  fil_at(fil::IOTYPE, u));
}

// The descriptor of unit LU when it is an unstriped disk file read and
// written through the page cache (not raw, not direct I/O) and the range is
// one, on the parent thread; -1 otherwise.
int page_cache_fd(int64_t lu, double daddr, int64_t nwords) {
  if (!unit_open(lu) || nwords <= 0 || daddr < 1 || zyk__mynode_() != 0) return -1;
  const int u = int(lu);
  // Raw devices (IOTYPE 1) and direct I/O (2) bypass the page cache.
  const int64_t iotype = fil_at(fil::IOTYPE, u);
  if (fil_at(fil::MEMKIND, u) != memkind::DISK || striped(u) || iotype == 1 || iotype == 2) return -1;
  const int64_t fd = fil_at(fil::BASE, u);
  return fd > 0 ? int(fd) : -1;
}

}  // namespace

}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

int64_t zyk__rw2_(const int64_t* lu, int64_t memaddr, const int64_t* nwords, const double* daddr,
                  const int64_t* dir, const int64_t* iwait) {
  const int u = int(*lu);
  const int64_t kids = zykfil_[fil::IOKIDS_AT_OPEN + u], node = zyk__mynode_();
  const bool worker = node >= 1 && node <= kMaxCpuWorkers;
  OverlapGuard guard(u, kids == 0);
  if (!guard.ok()) {
    access_error(node, 0);
    std::printf("You cannot perform concurrent I/O to this file as opened.");
    std::printf(
        "Do one of the following:\n1) Use ZYKONE, ZYKALL to perform only 1 I/O at a time\n");
    std::printf("or\n2) Use IOKIDS before opening the file.\n");
    return -1;
  }
  int64_t who = fil_at(fil::MODE, u);
  const bool child = kids > 0 && worker;
  if (child) {
    if (node > kids) {
      access_error(node, kids);
      std::printf("Reset the ZYK Parameter IOKIDS before file open.\n");
      return -1;
    }
    who = node;
  }
  // Only the parent waits for handles: a worker's transfer is complete
  // when it returns.
  const int64_t wait = node != 0 ? 1 : *iwait;
  if (striped(u)) return rw_striped(u, who, child, memaddr, *nwords, *daddr, *dir, wait);
  return rw_unstriped(u, who, child, memaddr, *nwords, *daddr, *dir, wait);
}

int64_t zyk__wait2_(int64_t* handle) {
  if (zyk__mynode_() != 0) {
    std::printf("zyk__wait2:%4lld:Fatal error waiting on file.\n", ll(zyk__mynode_()));
    std::printf("Children cannot call zyk__wait2.\n");
    fatal_error(err::WAIT);
  }
  const int64_t h = *handle;
  if (h <= fil::TSET_HANDLE0 - 1) {
    if (h > 0) {
      int64_t tid = h, itp = 0, op = 0;
      double time = 0;
      const int64_t st = zyk__wait3(&tid, 0, &time, &itp, &op);
      if (st < 0) return st;
      charge_wait(itp, op, time);
    }
    *handle = 0;
    return 0;
  }
  const int64_t s = h - fil::TSET_HANDLE0;
  if (s >= fil::TSET_COUNT) return -1;  // not a handle of the file store
  const int64_t st = wait_set(s);
  if (st < 0) return st;
  *handle = 0;
  return 0;
}

double zyk__fsize2_(const int64_t* lu) {
  if (zyk__mynode_() != 0)
    std::printf("zyk__fsize2:%3lld:Cannot call zyk__fsize2 from child.\n", ll(zyk__mynode_()));
  const int u = int(*lu);
  if (striped(u)) return fsize_striped(u);
  // A raw-device unit is as long as its region, not as its device.
  if (fil_at(fil::IOTYPE, u) == 1) return raw_region_bytes(u) / 8;
  double bytes = 0;
  if (fil_at(fil::BASE, u) > 0) zyk__fsize3(fil_at(fil::MODE, u), 0, fil_at(fil::BASE, u), &bytes);
  return bytes < 0 ? bytes : double(int64_t(bytes) / 8);
}

void zyk__willneed_(const int64_t* lu, const double* daddr, const int64_t* nwords) {
  const int fd = zyk::io::page_cache_fd(*lu, *daddr, *nwords);
  if (fd < 0) return;
  // The kernel starts at most about its read-ahead size (or the device's
  // largest transfer) per hint and drops the rest: a long range is hinted
  // piece by piece.
  constexpr off_t kPiece = off_t(1) << 20;
  const off_t first = off_t(8.0 * (*daddr - 1.0)), end = first + off_t(8 * *nwords);
  for (off_t at = first; at < end; at += kPiece)
    posix_fadvise(fd, at, std::min(kPiece, end - at), POSIX_FADV_WILLNEED);
}

void zyk__writeback_(const int64_t* lu, const double* daddr, const int64_t* nwords) {
  const int fd = zyk::io::page_cache_fd(*lu, *daddr, *nwords);
  if (fd < 0) return;
  const off_t first = off_t(8.0 * (*daddr - 1.0));
  sync_file_range(fd, first, off_t(8 * *nwords), SYNC_FILE_RANGE_WRITE);
}

}  // extern "C"
