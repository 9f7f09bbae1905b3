// Opening a striped unit: the slot, the record length and piece size, the
// placement of the records on the volumes (for a new file from the volume
// fills, for an existing one from its layout description) and the piece
// files of every queue, stripe and volume, for the parent and for each
// child.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "exec/errors/error.hpp"
#include "io/store/file_util.hpp"
#include "io/store/os_file.hpp"
#include "io/stripes/stripe.hpp"
#include "io/stripes/stripe_layout.hpp"
#include "io/store/unit_files.hpp"

namespace zyk::io {
namespace {

using ll = long long;

// The paths the piece files of each slot were opened with, at 100v + 10q + k.
std::vector<std::string> g_piece_paths[fil::STRIPE_SLOTS];
// The layout description of each slot's file.
std::string g_layout_paths[fil::STRIPE_SLOTS];

// Takes the first free slot; -1 when all are in use.
int64_t claim_slot() {
  for (int64_t m = 0; m < fil::STRIPE_SLOTS; ++m) {
    StripeSlot s{m};
    if (s.piece_bytes() != 0) continue;
    s.piece_bytes() = 1;  // in use from here on
    g_piece_paths[m].assign(1000, std::string());
    return m;
  }
  return -1;
}

void free_slot(int u, StripeSlot s) {
  for (int64_t i = 0; i < 1000; ++i) zykfil_[fil::STRIPE_FD + 1000 * s.m + i] = 0;
  s.piece_bytes() = 0;
  g_piece_paths[s.m].clear();
  g_layout_paths[s.m].clear();
  zykfil_[fil::STRIPE_SLOT + u] = 0;
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// A child's descriptor of a piece, to be forgotten if the open fails.
struct ChildFd {
  int64_t c, q, k, v, fd;
};

class StripedOpen {
 public:
  StripedOpen(int u, const std::string& name, int64_t* lenrec, int64_t numrec, int64_t* iqsv)
      : u_(u), name_(name), lenrec_(lenrec), numrec_(numrec), iqsv_(iqsv) {}
  int64_t run();

 private:
  bool set_counts();
  int64_t place_records();
  int64_t place_by_layout();
  bool keep_layout();
  bool any_piece_named() const;
  std::string piece_outside(const StripeLayout& l) const;
  std::string raw_overlap(const StripeLayout& l) const;
  int64_t refuse(const std::string& why);
  int64_t open_volume(int64_t v, double bytes);
  int64_t open_piece(int64_t q, int64_t k, int64_t v, double bytes);
  void lower_code(int64_t used);
  void report_no_fit(int64_t remaining) const;
  int64_t fail();

  int u_;
  std::string name_;
  int64_t* lenrec_;
  int64_t numrec_;
  int64_t* iqsv_;
  StripeSlot s_{-1};
  int64_t nq_ = 1, ns_ = 1, nv_ = 1;
  int64_t who_ = 0, kids_ = 0;
  bool raw_ = false, created_ = false;
  int64_t last_fd_ = 0;
  std::string last_path_;
  double fill_before_[fil::STRIPE_MAX] = {};
  std::string layout_;
  std::vector<ChildFd> children_;
};

int64_t StripedOpen::run() {
  raw_ = ipar(P::IOTYPE) == 1;
  // Without the striped raw set a raw-device unit is one region of the
  // unstriped device.
  if (raw_ && !raw_set_mounted()) return open_unstriped(u_, name_, lenrec_, numrec_, type_of(u_));
  const int64_t m = claim_slot();
  if (m < 0) fatal_error(err::FILLIMIT);
  s_ = StripeSlot{m};
  zykfil_[fil::STRIPE_SLOT + u_] = m + 1;
  who_ = fil_at(fil::MODE, u_);
  kids_ = zykfil_[fil::IOKIDS_AT_OPEN + u_];
  created_ = ipar(P::IEXIST) == 0;
  fr8_at(fr8::RAWSTART, u_) = 0;
  for (int64_t v = 0; v < fil::STRIPE_MAX; ++v) fill_before_[v] = volume_fill(v);
  if (!set_counts()) return fail();
  return created_ ? place_records() : place_by_layout();
}

// The counts of queues, stripes and volumes, the record length (a whole
// number of sectors per piece, written back) and the piece size.
bool StripedOpen::set_counts() {
  if (raw_) {
    const StripeSlot set{0};
    nq_ = set.nq(), ns_ = set.ns(), nv_ = set.nv();
  } else {
    if (*iqsv_ < 0 || *iqsv_ > 999) return false;
    nq_ = *iqsv_ / 100 + 1, ns_ = *iqsv_ % 100 / 10 + 1, nv_ = *iqsv_ % 10 + 1;
  }
  auto in_range = [](int64_t n) { return n >= 1 && n <= fil::STRIPE_MAX; };
  if (!in_range(nq_) || !in_range(ns_) || !in_range(nv_)) return false;
  s_.nq() = nq_, s_.ns() = ns_, s_.nv() = nv_;
  const int64_t unit = std::max<int64_t>(ipar(P::LSECTR), 1) * nq_ * ns_;
  if (*lenrec_ < 1) *lenrec_ = 1;
  *lenrec_ = (*lenrec_ + unit - 1) / unit * unit;
  s_.piece_bytes() = 8 * *lenrec_ / (nq_ * ns_);
  return true;
}

// Fills the volumes one after the other: volume v takes as many whole
// records as its free capacity holds (rounded to the nearest record).
int64_t StripedOpen::place_records() {
  const double sb = double(s_.piece_bytes());
  double capacity;
  if (nv_ >= 2) {
    if (ipar(P::MBYTES) == 0) {
      std::printf("***ZYK:OPEN2:FATAL ERROR******ZYK Parameter MBYTES=0 and NUMVOL>1");
      return fail();
    }
    capacity = double(ipar(P::MBYTES)) * 1048576.0;
  } else {
    capacity = sb * double(numrec_) + volume_fill(0);
  }
  int64_t remaining = numrec_, placed = 0;
  for (int64_t v = 0; v < nv_ && remaining > 0; ++v) {
    const int64_t fits = int64_t((capacity - volume_fill(v)) / sb + 0.5);
    const int64_t take = std::min(fits, remaining);
    if (take < 1) {
      s_.last_record(v) = placed;
      s_.fd(0, 0, v) = 0;
      continue;
    }
    if (raw_) s_.raw_start(v) = volume_fill(v);
    const double bytes = double(take) * sb;
    const int64_t st = open_volume(v, bytes);
    if (st == 0) {
      free_slot(u_, s_);
      return 0;
    }
    if (st < 0) return fail();
    volume_fill(v) += bytes;
    placed += take;
    s_.last_record(v) = placed;
    remaining -= take;
    if (remaining == 0) {
      if (v + 1 < nv_) s_.fd(0, 0, v + 1) = 0;
      lower_code(v + 1);
      return keep_layout() ? last_fd_ : fail();
    }
  }
  report_no_fit(remaining);
  return fail();
}

// A kept file writes down where its records went, for its later opens; a
// scratch file (its names went at the open) can never be opened again.
bool StripedOpen::keep_layout() {
  if (ipar(P::IFKEEP) == 0) return true;
  layout_ = layout_path(name_, ipar(P::IOTYPE));
  StripeLayout l;
  l.nq = nq_, l.ns = ns_, l.nv = s_.nv(), l.piece_bytes = s_.piece_bytes();
  for (int64_t v = 0; v < l.nv; ++v) {
    l.last_record[v] = s_.last_record(v);
    l.raw_start[v] = raw_ && s_.volume_used(v) ? s_.raw_start(v) : 0;
  }
  if (layout_.empty() || !write_layout(layout_, l)) {
    std::printf("zyk__open2: The layout of striped file %s could not be written to %s.\n",
                name_.c_str(), layout_.c_str());
    layout_.clear();
    return false;
  }
  g_layout_paths[s_.m] = layout_;
  return true;
}

// An existing file: the records lie where its layout description says,
// whatever the volume fills are now. A file without a description, or
// whose pieces are not those the description names, is refused rather than
// read from places computed again.
int64_t StripedOpen::place_by_layout() {
  if (!raw_ && ipar(P::NOOPEN) != 0) {
    free_slot(u_, s_);
    return 0;
  }
  layout_ = layout_path(name_, ipar(P::IOTYPE));
  if (layout_.empty()) return fail();
  StripeLayout l;
  switch (read_layout(layout_, &l)) {
    case LayoutRead::Missing:
      // Nothing of the file is there: not found, which a caller may answer
      // by making it.
      if (!any_piece_named()) return fail();
      return refuse("it has no layout description " + layout_);
    case LayoutRead::Unreadable:
      return refuse("its layout description " + layout_ + " cannot be read");
    case LayoutRead::Found:
      break;
  }
  if (l.nq != nq_ || l.ns != ns_ || l.piece_bytes != s_.piece_bytes() || l.nv > nv_)
    return refuse("its layout description " + layout_ +
                  " gives other queues, stripes, volumes or record length");
  if (const std::string stray = piece_outside(l); !stray.empty())
    return refuse("its piece " + stray + " is not in its layout description " + layout_);
  if (const std::string other = raw_overlap(l); !other.empty()) return refuse(other);
  {
    // The names stay until every piece is open: a refused file is left
    // whole.
    BorrowedParam keep(P::IFKEEP, 1);
    for (int64_t v = 0; v < l.nv; ++v) {
      s_.last_record(v) = l.last_record[v];
      if (s_.records_on(v) < 1) {
        s_.fd(0, 0, v) = 0;
        continue;
      }
      if (raw_) s_.raw_start(v) = l.raw_start[v];
      const double bytes = double(s_.records_on(v)) * double(s_.piece_bytes());
      if (open_volume(v, bytes) <= 0)
        return refuse("its piece " + last_path_ + " cannot be opened");
      // A raw part takes its place on the device again: the next new file
      // starts after it.
      volume_fill(v) =
          raw_ ? std::max(volume_fill(v), s_.raw_start(v) + bytes) : volume_fill(v) + bytes;
    }
  }
  if (l.nv < nv_) s_.fd(0, 0, l.nv) = 0;
  lower_code(l.nv);
  g_layout_paths[s_.m] = layout_;
  // Opened as a scratch file: the pieces lose their names now, and the
  // description goes with them. (A file on disk is opened with its names
  // kept, which go once its lock is held.)
  if (ipar(P::IFKEEP) == 0) remove_striped_names(u_, raw_);
  return last_fd_;
}

// Whether any piece file of the file's name is there, on any volume.
bool StripedOpen::any_piece_named() const {
  for (int64_t v = 0; v < nv_; ++v)
    for (int64_t q = 0; q < nq_; ++q)
      for (int64_t k = 0; k < ns_; ++k)
        if (!raw_ && path_exists(unit_path(name_, q, k, v, ipar(P::IOTYPE)))) return true;
  return false;
}

// A piece file of the name on a volume to which L gives no records: the
// pieces were laid out otherwise; empty when there is none.
std::string StripedOpen::piece_outside(const StripeLayout& l) const {
  if (raw_) return "";
  for (int64_t v = 0; v < nv_; ++v) {
    const int64_t before = v == 0 ? 0 : l.last_record[std::min(v, l.nv) - 1];
    if (v < l.nv && l.last_record[v] > before) continue;
    for (int64_t q = 0; q < nq_; ++q)
      for (int64_t k = 0; k < ns_; ++k) {
        const std::string path = unit_path(name_, q, k, v, ipar(P::IOTYPE));
        if (path_exists(path)) return path;
      }
  }
  return "";
}

// On raw devices the parts have no names: a part of L that overlaps the
// part of a striped raw file open now would be read over another file's
// words. What overlaps, empty when nothing does.
std::string StripedOpen::raw_overlap(const StripeLayout& l) const {
  if (!raw_) return "";
  for (int u = 1; u <= kMaxUnits; ++u) {
    if (u == u_ || !striped(u) || fil_at(fil::TYPE, u) == ftype::RAWDEV ||
        fil_at(fil::IOTYPE, u) != 1)
      continue;
    const StripeSlot o = slot_of(u);
    for (int64_t v = 0; v < std::min(l.nv, o.nv()); ++v) {
      const int64_t before = v == 0 ? 0 : l.last_record[v - 1];
      const double start = l.raw_start[v],
                   end = start + double(l.last_record[v] - before) * double(l.piece_bytes);
      const double ostart = o.raw_start(v),
                   oend = ostart + double(o.records_on(v)) * double(o.piece_bytes());
      if (end > start && oend > ostart && start < oend && ostart < end)
        return "its part of raw volume " + std::to_string(v) + " overlaps that of ZYK unit " +
               std::to_string(u);
    }
  }
  return "";
}

int64_t StripedOpen::refuse(const std::string& why) {
  std::printf("zyk__open2: Striped file %s is not opened: %s.\n", name_.c_str(), why.c_str());
  fail();
  return kOpenRefused;
}

// The piece files of volume V, each of BYTES: 1 opened, 0 under NOOPEN
// (nothing was made), -1 failed.
int64_t StripedOpen::open_volume(int64_t v, double bytes) {
  for (int64_t q = 0; q < nq_; ++q) {
    for (int64_t k = 0; k < ns_; ++k) {
      const int64_t st = open_piece(q, k, v, bytes);
      if (st <= 0) return st;
    }
  }
  return 1;
}

int64_t StripedOpen::open_piece(int64_t q, int64_t k, int64_t v, double bytes) {
  const std::string path = unit_path(name_, q, k, v, ipar(P::IOTYPE));
  if (path.empty()) return -1;
  g_piece_paths[s_.m][100 * v + 10 * q + k] = path;
  last_path_ = path;
  const int64_t fd = raw_ ? StripeSlot{0}.fd(q, k, v) : zyk__open3(who_, q, path.c_str(), bytes);
  if (fd == 0 && !raw_) return 0;
  if (fd <= 0) return -1;
  s_.fd(q, k, v) = fd;
  last_fd_ = fd;
  for (int64_t c = 1; c <= kids_; ++c) {
    // The mount keeps the children's descriptors of the striped devices
    // under unit 2, apart from those of the unstriped device (unit 1).
    const int64_t d =
        raw_ ? zyk__getfd(rawdev::STRIPED_UNIT - 1, c, q, k, v, 0) : open_child(c, q, fd, bytes);
    if (d <= 0) return -1;
    children_.push_back({c, q, k, v, d});
    zyk__addfd(d, u_ - 1, c, q, k, v);
  }
  return 1;
}

// A file that needs fewer volumes than asked for says so in its code. A
// code of 0 would make a later open of the existing file look for one
// unstriped file in another directory, so a file of one queue and one
// stripe keeps the volume count asked for.
void StripedOpen::lower_code(int64_t used) {
  const int64_t unused = nv_ - used;
  s_.nv() = used;
  if (!raw_ && unused > 0 && *iqsv_ - unused > 0) *iqsv_ -= unused;
}

void StripedOpen::report_no_fit(int64_t remaining) const {
  std::printf("\n***ZYK:OPEN2; FATAL ERROR\n");
  std::printf("\n***File %s did not fit in specified stripe set.\n\n", last_path_.c_str());
  std::printf("   Main (unstriped) record size...%lld\n", ll(*lenrec_));
  std::printf("   Number of records..............%lld\n\n", ll(numrec_));
  std::printf("   This file was striped as follows:\n");
  std::printf("   Number of  queues  specified...%lld\n", ll(nq_));
  std::printf("   Number of  stripes specified...%lld\n", ll(ns_));
  std::printf("   Number of  volumes specified...%lld\n", ll(nv_));
  std::printf("   Mbytes per volume  specified...%lld\n\n", ll(ipar(P::MBYTES)));
  for (int64_t v = 0; v < nv_; ++v)
    std::printf("   Bytes allocated on volume%2lld....%.0f\n", ll(v), volume_fill(v));
  std::printf("\n   Stripe record size (bytes).....%lld\n", ll(s_.piece_bytes()));
  std::printf("   Number of records on file......%lld\n\n", ll(numrec_ - remaining));
  for (int64_t v = 0; v < nv_; ++v)
    std::printf("   Last record on volume%2lld........%lld\n", ll(v), ll(s_.last_record(v)));
  std::printf("\n   Records remaining to allocate..%lld\n\n", ll(remaining));
  std::printf("   The file was partially allocated as follows:\n");
  std::printf("   Queue   Stripe   Volume   Descriptor\n");
  std::printf("   =====   ======   ======   ==========\n");
  for (int64_t v = 0; v < nv_; ++v) {
    if (!s_.volume_used(v)) continue;
    for (int64_t q = 0; q < nq_; ++q)
      for (int64_t k = 0; k < ns_; ++k)
        std::printf("%6lld%9lld%9lld%11lld\n", ll(q), ll(k), ll(v), ll(s_.fd(q, k, v)));
  }
}

// A failed open leaves nothing behind: the pieces opened are closed (those
// it made are removed), their volume space is given back and the slot is
// freed.
int64_t StripedOpen::fail() {
  {
    BorrowedParam keep(P::IFKEEP, 1);
    for (const ChildFd& d : children_) {
      zyk__getfd(u_ - 1, d.c, d.q, d.k, d.v, 1);
      if (!raw_) zyk__close3(d.c, d.q, piece_path(s_.m, d.q, d.k, d.v).c_str(), d.fd);
    }
  }
  if (!children_.empty()) zyk__packfd();
  if (!raw_) {
    BorrowedParam keep(P::IFKEEP, created_ ? 0 : 1);
    for (int64_t v = 0; v < nv_; ++v)
      for (int64_t q = 0; q < nq_; ++q)
        for (int64_t k = 0; k < ns_; ++k)
          if (s_.fd(q, k, v) > 0) close_os_file(who_, q, piece_path(s_.m, q, k, v), s_.fd(q, k, v));
  }
  for (int64_t v = 0; v < fil::STRIPE_MAX; ++v) volume_fill(v) = fill_before_[v];
  free_slot(u_, s_);
  return -1;
}

}  // namespace

const std::string& piece_path(int64_t m, int64_t q, int64_t k, int64_t v) {
  static const std::string none;
  const auto& paths = g_piece_paths[m];
  const size_t i = size_t(100 * v + 10 * q + k);
  return i < paths.size() ? paths[i] : none;
}

std::string& slot_layout_path(int64_t m) { return g_layout_paths[m]; }

int64_t open_striped(int u, const std::string& name, int64_t* lenrec, int64_t numrec,
                     int64_t* iqsv) {
  return StripedOpen(u, name, lenrec, numrec, iqsv).run();
}

}  // namespace zyk::io
