// Reopening the operating-system files of a unit under the current IOTYPE
// (with or without direct I/O), the children's descriptors too, keeping
// the contents.
//
// Every descriptor is replaced by one opened through it before it is
// closed: the file is reached whether or not its name was removed at the
// open, and never confused with another file that has since taken the name.
#include <cstdio>
#include <string>

#include "exec/errors/error.hpp"
#include "exec/calls/stack.hpp"
#include "io/store/file_locks.hpp"
#include "io/store/file_util.hpp"
#include "io/store/os_file.hpp"
#include "io/stripes/stripe.hpp"
#include "io/store/unit_files.hpp"
#include "zyknamc.hpp"

namespace zyk::io {
namespace {

using ll = long long;

constexpr const char* kFailed = "zyk__copen2: Fatal error reopening file.\n";

bool reopen_unstriped(int u, ReopenFailure* report) {
  const int64_t kids = zykfil_[fil::IOKIDS_AT_OPEN + u], who = fil_at(fil::MODE, u);
  const double bytes = 8.0 * fr8_at(fr8::ALLOCATED, u);
  const std::string path = opened_path(u);
  const bool remove_name = ipar(P::IFKEEP) == 0 && abs_type(u) != ftype::DEVZERO;
  *report = ReopenFailure{0, 0, 0, 0, path};
  BorrowedParam exist(P::IEXIST, 1), keep(P::IFKEEP, 1);
  const int64_t t = fil_at(fil::BASE, u);
  const std::string through = fd_path(t);
  const int64_t fresh = t > 0 ? zyk__open3(who, 0, through.c_str(), bytes) : -1;
  if (fresh <= 0) return false;
  // A name kept at the open goes now when IFKEEP is 0, as at a close.
  if (remove_name && names_file(path, fresh)) remove_scratch_name(path.c_str());
  zyk__close3(who, 0, path.c_str(), t);
  fil_at(fil::BASE, u) = fresh;
  for (int64_t c = 1; c <= kids; ++c) {
    report->child = c;
    const int64_t d = zyk__getfd(u - 1, c, 0, 0, 0, 1);
    const int64_t fd = d > 0 ? open_child(c, 0, d, bytes) : -1;
    if (fd <= 0) return false;
    zyk__close3(c, 0, path.c_str(), d);
    zyk__addfd(fd, u - 1, c, 0, 0, 0);
  }
  return true;
}

[[noreturn]] void reopen_failed(int u, bool striped_unit, const ReopenFailure& r) {
  const int64_t lu = u;
  std::printf("%s", kFailed);
  if (striped_unit) {
    std::printf("             ZYK unit number...%lld\n", ll(lu));
    std::printf("             Queue number......%lld\n", ll(r.q));
    std::printf("             Stripe number.....%lld\n", ll(r.k));
    std::printf("             Volume number.....%lld\n", ll(r.v));
    if (r.child > 0) std::printf("             Child number......%lld\n", ll(r.child));
  } else if (r.child > 0) {
    std::printf("             ZYK unit number...%lld\n", ll(lu));
    std::printf("             Child number......%lld\n", ll(r.child));
  } else {
    std::printf("             ZYK unit number........=%lld\n", ll(lu));
    std::printf("             Who (0=parent).........=%lld\n", ll(fil_at(fil::MODE, u)));
    std::printf("             ique...................=%lld\n", 0LL);
    std::printf("             Path...................=%s\n", r.path.c_str());
    std::printf("             Size............(bytes)=%.0f\n", 8.0 * fr8_at(fr8::ALLOCATED, u));
    std::printf("             IOTYPE for old file....=%lld\n", ll(fil_at(fil::IOTYPE, u)));
    std::printf("             Current IOTYPE value...=%lld\n", ll(ipar(P::IOTYPE)));
    std::printf("             Current IEXIST value...=%lld\n", ll(ipar(P::IEXIST)));
  }
  std::printf("%s", kFailed);
  set_file_name_field(r.path);
  fatal_error(err::OPEN, {fil_at(fil::LENREC, u), fil_at(fil::NUMREC, u), 0});
}

}  // namespace
}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" void zyk__copen2_(const int64_t* lu) {
  InternalCall call(rid::copen2);
  if (!unit_in_range(*lu)) return;
  const int u = int(*lu);
  // Raw-device regions are not reopened; a unit held in memory has no
  // operating-system file (its base is a pool offset, not a descriptor).
  if (ipar(P::IOTYPE) == 1 || fil_at(fil::IOTYPE, u) == 1) return;
  if (!unit_open(u) || fil_at(fil::MEMKIND, u) < 0) return;
  const int64_t iexist = ipar(P::IEXIST);
  const bool striped_unit = striped(u);
  ReopenFailure failure;
  bool ok;
  {
    // Names that another process holds open stay, as at a close.
    BorrowedParam keep(P::IFKEEP, ifkeep_for(u));
    ok = striped_unit ? reopen_striped(u, &failure) : reopen_unstriped(u, &failure);
  }
  ipar(P::IEXIST) = iexist;
  if (!ok) {
    ipar(P::IEXIST) = 1;  // as it stood while the files were reopened
    reopen_failed(u, striped_unit, failure);
  }
  if (zykfil_[fil::IOKIDS_AT_OPEN + u] > 0) zyk__packfd();
  fil_at(fil::IOTYPE, u) = ipar(P::IOTYPE);
}
