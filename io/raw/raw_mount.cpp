// Mounting and unmounting the raw devices listed in ZYKRAW: the unstriped
// device as unit 1, the striped devices of every queue, stripe and volume
// as unit 2 and striped-file slot 0, each opened once for the parent and
// once for every child thread.
#include <cstdio>
#include <string>

#include "exec/errors/error.hpp"
#include "io/store/file_util.hpp"
#include "io/store/os_file.hpp"
#include "io/raw/raw.hpp"
#include "io/raw/raw_list.hpp"
#include "io/stripes/stripe.hpp"
#include "io/store/unit_files.hpp"
#include "zykdef.hpp"

namespace zyk::io {
namespace {

using ll = long long;

constexpr double kOpenSize = 1048576.0;  // given to every open; unused, the devices exist
constexpr int kUnstriped = rawdev::UNSTRIPED_UNIT, kStriped = rawdev::STRIPED_UNIT;

// The start of the header region, returned by the unmount.
double g_header_start = 0;

StripeSlot raw_set() { return StripeSlot{rawdev::STRIPED_SLOT}; }

bool striped_set_wanted() {
  return ipar(P::NUMIOQ) > 1 || ipar(P::NUMSTP) > 1 || ipar(P::NUMVOL) > 1;
}

// Units 1 and 2 and slot 0 are the mount's. Files opened before raw
// devices were asked for may hold them; they are never taken from a file.
void check_units_free(bool striped_set) {
  auto held = [](int u) {
    const int64_t t = fil_at(fil::TYPE, u);
    return t != 0 && t != ftype::RAWDEV;
  };
  int64_t busy = held(kUnstriped) ? kUnstriped : 0;
  if (busy == 0 && striped_set && held(kStriped)) busy = kStriped;
  const bool slot_busy = striped_set && raw_set().piece_bytes() != 0 &&
                         zykfil_[fil::STRIPE_SLOT + kStriped] != rawdev::STRIPED_SLOT + 1;
  if (busy == 0 && !slot_busy) return;
  std::printf("zyk__ioini: Cannot mount the raw I/O devices.\n");
  if (busy != 0)
    std::printf("            ZYK unit %lld is in use by another file.\n", ll(busy));
  else
    std::printf("            Striped-file slot 0 is in use by another file.\n");
  std::printf("            Set IOTYPE=1 before other files are opened.\n");
  fatal_error(err::OPEN, {busy});
}

// A unit of the mount: the raw-device type, records of LSECTR words, the
// parent's transfer mode, region start 32768.
void fill_unit(int u, int64_t who) {
  IoLock lock(workers_exist());
  fil_at(fil::TYPE, u) = ftype::RAWDEV;
  for (int s : {fil::BASE, fil::NWRITTEN, fil::NUMREC, fil::MAXREC, fil::EXTENT, fil::MEMKIND})
    fil_at(s, u) = 0;
  fil_at(fil::LENREC, u) = ipar(P::LSECTR);
  fil_at(fil::MODE, u) = who;
  fil_at(fil::IOTYPE, u) = 1;
  zykfil_[fil::IOKIDS_AT_OPEN + u] = ipar(P::IOKIDS);
  zykfil_[fil::STRIPE_SLOT + u] = 0;
  fr8_at(fr8::SEQPOS, u) = 1.0;
  fr8_at(fr8::HIGHWORD, u) = 0;
  fr8_at(fr8::ALLOCATED, u) = 0;
  fr8_at(fr8::RAWSTART, u) = kRawReservedBytes;
}

void clear_fds(StripeSlot s) {
  for (int64_t i = 0; i < 1000; ++i) zykfil_[fil::STRIPE_FD + 1000 * s.m + i] = 0;
}

[[noreturn]] void open_failed(const std::string& path) {
  set_file_name_field(path);
  fatal_error(err::OPEN, {0, 0});
}

// The unstriped device: the parent's descriptor in unit 1, the header
// region at byte 0, and a descriptor for every child.
void mount_unstriped(const std::string& path, int64_t who) {
  clear_raw_regions();
  fill_unit(kUnstriped, who);
  const int64_t kids = ipar(P::IOKIDS);
  const int64_t fd = zyk__open3(who, 0, path.c_str(), kOpenSize);
  auto fail = [&] {
    std::printf("zyk__ioini: fd = zyk__open3(who, ique, fname, nbytes)\n");
    std::printf("zyk__ioini: %lld = zyk__open3(%lld, 0, %s, %.0f)\n", -1LL, ll(who), path.c_str(),
                kOpenSize);
    open_failed(path);
  };
  if (fd == -1) fail();
  fil_at(fil::BASE, kUnstriped) = fd;
  g_header_start = 0;
  zyk__getdsk_(&kRawHeaderBytes, &g_header_start, "Header Block", 12);
  for (int64_t c = 1; c <= kids; ++c) {
    const int64_t d = zyk__open3(c, 0, path.c_str(), kOpenSize);
    if (d == -1) fail();
    zyk__addfd(d, kUnstriped - 1, c, 0, 0, 0);
  }
  std::printf(" ZYKDISK    mounted on %s    with access for %lld threads\n", path.c_str(),
              ll(kids + 1));
}

// The striped device of queue Q, stripe K, volume V.
void mount_piece(const std::string& path, int64_t code, int64_t who, int64_t q, int64_t k,
                 int64_t v) {
  const int64_t kids = ipar(P::IOKIDS);
  auto fail = [&] {
    std::printf("zyk__ioini:\n fd = zyk__open3(who, ique, fname, nbytes)\n");
    std::printf("zyk__ioini:\n %lld = zyk__open3(%lld, %lld, %s, %.0f)\n", -1LL, ll(who), ll(q),
                path.c_str(), kOpenSize);
    open_failed(path);
  };
  const int64_t fd = zyk__open3(who, q, path.c_str(), kOpenSize);
  if (fd == -1) fail();
  raw_set().fd(q, k, v) = fd;
  fil_at(fil::BASE, kStriped) = fd;
  std::printf(" ZYKDISK%3.3lld mounted on %s with access for %lld threads\n", ll(code),
              path.c_str(), ll(kids + 1));
  for (int64_t c = 1; c <= kids; ++c) {
    const int64_t d = zyk__open3(c, q, path.c_str(), kOpenSize);
    if (d == -1) fail();
    zyk__addfd(d, kStriped - 1, c, q, k, v);
  }
}

// The striped set: every volume (outermost), queue and stripe (innermost)
// in the order of the list's records.
void mount_striped(RawList& list, int64_t who) {
  fill_unit(kStriped, who);
  zykfil_[fil::STRIPE_SLOT + kStriped] = rawdev::STRIPED_SLOT + 1;
  const StripeSlot s = raw_set();
  clear_fds(s);
  s.nq() = ipar(P::NUMIOQ), s.ns() = ipar(P::NUMSTP), s.nv() = ipar(P::NUMVOL);
  s.piece_bytes() = 1;  // in use
  for (int64_t v = 0; v < s.nv(); ++v) {
    for (int64_t q = 0; q < s.nq(); ++q) {
      for (int64_t k = 0; k < s.ns(); ++k) {
        const int64_t want = 100 * q + 10 * k + v;
        RawRecord r;
        while (list.next(&r) && r.code != want)
          std::printf(" ZYKDISK%3.3lld not mounted\n", ll(r.code));
        if (!r.ok) list.striped_error(r, q, k, v);
        mount_piece(r.path, r.code, who, q, k, v);
      }
    }
    volume_fill(v) = kRawReservedBytes;
  }
}

// Files still open on the devices reach them through the mount's
// descriptors.
int64_t raw_files_open() {
  int64_t n = 0;
  for (int u = rawdev::FIRST_FILE_UNIT; u <= kMaxUnits; ++u)
    if (fil_at(fil::TYPE, u) != 0 && fil_at(fil::IOTYPE, u) == 1 &&
        (raw_region_bytes(u) > 0 || striped(u)))
      ++n;
  return n;
}

void close_children(int u, int64_t kids, int64_t q, int64_t k, int64_t v) {
  for (int64_t c = 1; c <= kids; ++c) {
    const int64_t d = zyk__getfd(u - 1, c, q, k, v, 1);
    if (d > 0) zyk__close3(c, q, "", d);
  }
}

void free_unit(int u) {
  IoLock lock(workers_exist());
  fil_at(fil::TYPE, u) = 0;
  fil_at(fil::BASE, u) = 0;
  zykfil_[fil::STRIPE_SLOT + u] = 0;
}

}  // namespace

bool raw_devices_mounted() { return fil_at(fil::TYPE, kUnstriped) == ftype::RAWDEV; }

void mount_raw_devices() {
  std::printf("\n Mounting raw I/O devices:\n");
  std::printf(" Number of queues...............=%lld\n", ll(ipar(P::NUMIOQ)));
  std::printf(" Number of stripes per queue....=%lld\n", ll(ipar(P::NUMSTP)));
  std::printf(" Number of volumes per stripe...=%lld\n", ll(ipar(P::NUMVOL)));
  const bool striped_set = striped_set_wanted();
  check_units_free(striped_set);
  RawList list;  // ends the run when ZYKRAW cannot be opened
  BorrowedParam exist(P::IEXIST, 1), keep(P::IFKEEP, 1);
  const int64_t who = ipar(P::IOSYNC) <= 0 ? -1 : 0;
  mount_unstriped(list.first(), who);
  if (striped_set) mount_striped(list, who);
  list.close();
  std::printf("\n");
}

void unmount_raw_devices() {
  if (!raw_devices_mounted()) return;
  if (const int64_t open_files = raw_files_open(); open_files > 0) {
    std::printf("\n Raw I/O devices stay mounted: %lld files on them are open.\n", ll(open_files));
    return;
  }
  const int64_t kids = zykfil_[fil::IOKIDS_AT_OPEN + kUnstriped];
  {
    BorrowedParam keep(P::IFKEEP, 1);
    const int64_t fd = fil_at(fil::BASE, kUnstriped);
    if (fd > 0) zyk__close3(fil_at(fil::MODE, kUnstriped), 0, "", fd);
    zyk__retdsk_(&g_header_start);
    close_children(kUnstriped, kids, 0, 0, 0);
    if (raw_set_mounted()) {
      const StripeSlot s = raw_set();
      for (int64_t v = 0; v < s.nv(); ++v)
        for (int64_t q = 0; q < s.nq(); ++q)
          for (int64_t k = 0; k < s.ns(); ++k) {
            if (s.fd(q, k, v) > 0) zyk__close3(fil_at(fil::MODE, kStriped), q, "", s.fd(q, k, v));
            close_children(kStriped, kids, q, k, v);
          }
      clear_fds(s);
      s.piece_bytes() = 0;
      free_unit(kStriped);
    }
  }
  if (kids > 0) zyk__packfd();
  free_unit(kUnstriped);
}

}  // namespace zyk::io
