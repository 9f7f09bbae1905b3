// Opening and closing the operating-system files of a unit.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "exec/errors/error.hpp"
#include "io/store/file_locks.hpp"
#include "io/store/file_util.hpp"
#include "io/store/os_file.hpp"
#include "io/raw/raw.hpp"
#include "io/stripes/stripe.hpp"
#include "io/store/unit_files.hpp"
#include "zykdef.hpp"

namespace zyk::io {
namespace {

using ll = long long;

std::string g_paths[kMaxUnits + 1];

bool is_child() { return zyk__mynode_() != 0; }

int64_t round_up_to(int64_t v, int64_t m) {
  if (m <= 1) return v;
  int64_t r = v % m;
  if (r < 0) r += m;
  return r == 0 ? v : v + (m - r);
}

// The path of unit U's file: /dev/zero for type 10, else the name in the
// page-file directory (type 9) or the data directory.
std::string path_of(int u, const std::string& name, int64_t iotype) {
  const int64_t t = abs_type(u);
  if (t == ftype::DEVZERO) return "/dev/zero";
  return unit_path(name, t == ftype::PAGE ? -2 : -1, -1, -1, iotype);
}

// Closes and forgets the descriptors children 1..KIDS hold of unit U.
void close_children(int u, const std::string& path, int64_t kids, bool raw) {
  BorrowedParam keep(P::IFKEEP, 1);
  for (int64_t c = 1; c <= kids; ++c) {
    const int64_t d = zyk__getfd(u - 1, c, 0, 0, 0, 1);
    if (d > 0 && !raw) zyk__close3(c, 0, path.c_str(), d);
  }
}

// Each child 1..KIDS gets a descriptor of its own of the file open on FD.
bool open_children(int u, const std::string& path, int64_t fd, double size, int64_t kids) {
  for (int64_t c = 1; c <= kids; ++c) {
    const int64_t d = open_child(c, 0, fd, size);
    if (d <= 0) {
      close_children(u, path, c - 1, false);
      zyk__packfd();
      return false;
    }
    zyk__addfd(d, u - 1, c, 0, 0, 0);
  }
  return true;
}

}  // namespace

std::string& opened_path(int u) { return g_paths[u]; }

std::string fd_path(int64_t fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool names_file(const std::string& path, int64_t fd) {
  struct stat open_file {
  }, named{};
  return !path.empty() && fd > 0 && fstat(int(fd), &open_file) == 0 &&
         stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

void close_os_file(int64_t who, int64_t ique, const std::string& path, int64_t fd) {
  const bool remove = ipar(P::IFKEEP) == 0 && names_file(path, fd);
  BorrowedParam keep(P::IFKEEP, remove ? 0 : 1);
  zyk__close3(who, ique, path.c_str(), fd);
}

int64_t open_child(int64_t c, int64_t ique, int64_t fd, double size) {
  BorrowedParam exist(P::IEXIST, 1), keep(P::IFKEEP, 1);
  const std::string path = fd_path(fd);
  return zyk__open3(c, ique, path.c_str(), size);
}

int64_t open_unstriped(int u, const std::string& name, int64_t* lenrec, int64_t numrec,
                       int64_t itype) {
  const int64_t t = itype < 0 ? -itype : itype;
  zykfil_[fil::STRIPE_SLOT + u] = 0;
  *lenrec = round_up_to(*lenrec, ipar(P::LSECTR));
  const double size = double(numrec) * 8.0 * double(*lenrec);
  if (ipar(P::IOTYPE) == 1) return open_raw(u, name, size);
  fr8_at(fr8::RAWSTART, u) = 0;
  const std::string path = path_of(u, name, ipar(P::IOTYPE));
  if (path.empty()) return -1;
  const int64_t who = fil_at(fil::MODE, u), kids = zykfil_[fil::IOKIDS_AT_OPEN + u];
  // The children reach the file through the parent's descriptor, so a
  // scratch file loses its name at once; /dev/zero is never removed.
  const bool created = ipar(P::IEXIST) == 0;
  int64_t fd;
  {
    BorrowedParam keep(P::IFKEEP, t == ftype::DEVZERO ? 1 : ipar(P::IFKEEP));
    fd = zyk__open3(who, 0, path.c_str(), size);
  }
  if (fd > 0 && kids > 0 && !open_children(u, path, fd, size, kids)) {
    // A file made by a failed open leaves nothing behind.
    BorrowedParam keep(P::IFKEEP, created && t != ftype::DEVZERO ? 0 : 1);
    close_os_file(who, 0, path, fd);
    fd = -1;
  }
  opened_path(u) = fd > 0 ? path : std::string();
  return fd;
}

namespace {

// Whether a data file of type ITYPE (not a page file, /dev/zero or a
// raw-device region) takes a lock: one made as a kept file, and one found,
// whether or not this run keeps it, as another process may hold it.
bool takes_lock(int64_t itype, bool made) {
  const int64_t t = itype < 0 ? -itype : itype;
  return (ipar(P::IFKEEP) != 0 || !made) && t >= ftype::LOWER && t <= ftype::SUBVEC &&
         ipar(P::IOTYPE) != 1;
}

// The names of unit U's file, open on FD, go: a file found and opened as a
// scratch file, now that its lock shows that no other process holds it.
void remove_names(int u, int64_t fd) {
  if (striped(u)) {
    remove_striped_names(u, false);
    return;
  }
  const std::string& path = opened_path(u);
  if (names_file(path, fd)) remove_scratch_name(path.c_str());
}

}  // namespace

void close_unstriped(int u) {
  const int64_t t = abs_type(u), kids = zykfil_[fil::IOKIDS_AT_OPEN + u];
  const bool raw = fil_at(fil::IOTYPE, u) == 1;
  const std::string path = opened_path(u);
  BorrowedParam keep(P::IFKEEP, t == ftype::DEVZERO ? 1 : ipar(P::IFKEEP));
  if (kids > 0) close_children(u, path, kids, raw);
  if (raw)
    close_raw(u, path);
  else if (fil_at(fil::BASE, u) > 0)
    close_os_file(fil_at(fil::MODE, u), 0, path, fil_at(fil::BASE, u));
  if (kids > 0) zyk__packfd();
  opened_path(u).clear();
}

}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

int64_t zyk__open2_(const int64_t* namelen, const char* name, int64_t* lenrec,
                    const int64_t* numrec, const int64_t* itype, int64_t* iqsv, const int64_t* lu) {
  const std::string nm(name, size_t(std::max<int64_t>(0, std::min<int64_t>(*namelen, kNameLen))));
  if (is_child()) {
    std::printf("zyk__open2:%4lld:Error opening file.\n", ll(zyk__mynode_()));
    std::printf("Only the parent can open a file.\nIf you want the threads to have access,\n");
    std::printf("use the ZYK Parameter IOKIDS when parent opens file.\n");
    return -1;
  }
  const int u = int(*lu);
  // The devices are mounted by the start of the I/O layer, which a file
  // opened with IOSYNC 0 makes; the first raw-device file of a run without
  // I/O threads mounts them itself.
  if (ipar(P::IOTYPE) == 1 && !raw_devices_mounted()) mount_raw_devices();
  fil_at(fil::MODE, u) = ipar(P::IOSYNC) <= 0 ? -1 : 0;
  zykfil_[fil::IOKIDS_AT_OPEN + u] = ipar(P::IOKIDS);
  const int64_t iexist = ipar(P::IEXIST), ifkeep = ipar(P::IFKEEP);
  const bool striped_unit = *iqsv != 0, made = iexist == 0, locked = takes_lock(*itype, made);
  int64_t fd;
  {
    // A file found keeps its names until its lock is held: a scratch open
    // must not remove the name of a file that another process has open.
    BorrowedParam keep(P::IFKEEP, locked && !made ? 1 : ifkeep);
    fd = striped_unit ? open_striped(u, nm, lenrec, *numrec, iqsv)
                      : open_unstriped(u, nm, lenrec, *numrec, *itype);
  }
  ipar(P::IEXIST) = iexist;
  if (fd > 0 && locked && !lock_unit(u, fd, made)) {
    // Another process has the file: the unit lets it go again, and the
    // file stays as it is.
    BorrowedParam keep(P::IFKEEP, 1);
    if (striped_unit) {
      close_striped(u);
    } else {
      fil_at(fil::BASE, u) = fd;
      close_unstriped(u);
      fil_at(fil::BASE, u) = 0;
    }
    return kOpenLocked;
  }
  // Held by another process too, the names stay; the close tries again.
  if (fd > 0 && locked && !made && ifkeep == 0 && may_remove_names(u)) remove_names(u, fd);
  return fd;
}

void zyk__close2_(const int64_t* lu, const char* /*name*/, const int64_t* /*namelen*/) {
  if (is_child()) {
    std::printf("zyk__close2:%3lld:Error closing file.\n", ll(zyk__mynode_()));
    std::printf(
        "Only the parent can close a file.\nThis will automatically close all access by "
        "children.\n");
    fatal_error(err::CLOSE, {*lu});
  }
  const int u = int(*lu);
  {
    // A name that another process holds open stays.
    BorrowedParam keep(P::IFKEEP, ifkeep_for(u));
    if (striped(u))
      close_striped(u);
    else
      close_unstriped(u);
  }
  unlock_unit(u);
}

}  // extern "C"
