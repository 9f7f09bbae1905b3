// Closing, sizing and reopening the piece files of a striped unit.
//
// A volume that took none of the file's records (it was full at the open)
// has no piece files; the volumes after it may still hold records, so every
// volume of the slot is visited and the empty ones are passed over.
#include <string>

#include "io/store/file_util.hpp"
#include "io/store/os_file.hpp"
#include "io/stripes/stripe.hpp"
#include "io/stripes/stripe_layout.hpp"
#include "io/store/unit_files.hpp"

namespace zyk::io {
namespace {

// Calls F(q, k, v) for every piece file of slot S, volume by volume.
template <class F>
void each_piece(StripeSlot s, F f) {
  for (int64_t v = 0; v < s.nv(); ++v) {
    if (!s.volume_used(v)) continue;
    for (int64_t q = 0; q < s.nq(); ++q)
      for (int64_t k = 0; k < s.ns(); ++k) f(q, k, v);
  }
}

}  // namespace

void close_striped(int u) {
  const StripeSlot s = slot_of(u);
  const int64_t kids = zykfil_[fil::IOKIDS_AT_OPEN + u], who = fil_at(fil::MODE, u);
  const bool raw = fil_at(fil::IOTYPE, u) == 1;
  each_piece(s, [&](int64_t q, int64_t k, int64_t v) {
    const std::string& path = piece_path(s.m, q, k, v);
    const int64_t t = s.fd(q, k, v);
    if (t == 0) return;
    s.fd(q, k, v) = 0;
    if (kids > 0) {
      BorrowedParam keep(P::IFKEEP, 1);
      for (int64_t c = 1; c <= kids; ++c) {
        const int64_t d = zyk__getfd(u - 1, c, q, k, v, 1);
        if (d > 0 && !raw) zyk__close3(c, q, path.c_str(), d);
      }
    }
    if (!raw) close_os_file(who, q, path, t);
  });
  const bool keep = ipar(P::IFKEEP) != 0;
  for (int64_t v = 0; v < s.nv(); ++v) {
    const double bytes = double(s.records_on(v)) * double(s.piece_bytes());
    // On a raw volume the fill is where the next file's part starts: only
    // the part that ends there gives its space back, so that no later file
    // is placed over the parts of files still open; a kept part keeps its
    // space, as its words are still to be read.
    if (!raw)
      volume_fill(v) -= bytes;
    else if (!keep && bytes > 0 && s.raw_start(v) + bytes == volume_fill(v))
      volume_fill(v) = s.raw_start(v);
  }
  // The description goes with the pieces of a file that is not kept.
  std::string& layout = slot_layout_path(s.m);
  if (!keep && !layout.empty()) remove_layout(layout);
  layout.clear();
  for (int64_t i = 0; i < 1000; ++i) zykfil_[fil::STRIPE_FD + 1000 * s.m + i] = 0;
  s.piece_bytes() = 0;
  zykfil_[fil::STRIPE_SLOT + u] = 0;
  if (kids > 0) zyk__packfd();
}

void remove_striped_names(int u, bool raw) {
  const StripeSlot s = slot_of(u);
  if (!raw)
    each_piece(s, [&](int64_t q, int64_t k, int64_t v) {
      const std::string& path = piece_path(s.m, q, k, v);
      if (names_file(path, s.fd(q, k, v))) remove_scratch_name(path.c_str());
    });
  std::string& layout = slot_layout_path(s.m);
  if (!layout.empty()) remove_layout(layout);
  layout.clear();
}

double fsize_striped(int u) {
  const StripeSlot s = slot_of(u);
  const int64_t who = fil_at(fil::MODE, u);
  const bool raw = fil_at(fil::IOTYPE, u) == 1;
  double total = 0;
  bool failed = false;
  each_piece(s, [&](int64_t q, int64_t k, int64_t v) {
    // A raw piece is the file's part of a whole device.
    if (raw) {
      total += double(s.records_on(v)) * double(s.piece_bytes());
      return;
    }
    double bytes = 0;
    zyk__fsize3(who, q, s.fd(q, k, v), &bytes);
    if (bytes < 0) failed = true;
    total += bytes;
  });
  return failed ? -1.0 : double(int64_t(total) / 8);
}

// Each descriptor is replaced by a new one opened through it, so that the
// file is found even when its name was removed at the open (a scratch
// file) and is never replaced by another file of that name; only then is
// the old descriptor closed.
bool reopen_striped(int u, ReopenFailure* report) {
  const StripeSlot s = slot_of(u);
  const int64_t kids = zykfil_[fil::IOKIDS_AT_OPEN + u], who = fil_at(fil::MODE, u);
  const bool remove_names = ipar(P::IFKEEP) == 0;
  bool ok = true;
  each_piece(s, [&](int64_t q, int64_t k, int64_t v) {
    if (!ok) return;
    const std::string& path = piece_path(s.m, q, k, v);
    const double bytes = double(s.records_on(v)) * double(s.piece_bytes());
    *report = ReopenFailure{q, k, v, 0, path};
    const int64_t t = s.fd(q, k, v);
    BorrowedParam exist(P::IEXIST, 1), keep(P::IFKEEP, 1);
    const std::string through = fd_path(t);
    const int64_t fresh = t > 0 ? zyk__open3(who, q, through.c_str(), bytes) : -1;
    if (fresh <= 0) {
      ok = false;
      return;
    }
    // A name kept at the open goes now when IFKEEP is 0, as at a close.
    if (remove_names && names_file(path, fresh)) remove_scratch_name(path.c_str());
    zyk__close3(who, q, path.c_str(), t);
    s.fd(q, k, v) = fresh;
    for (int64_t c = 1; c <= kids; ++c) {
      report->child = c;
      const int64_t d = zyk__getfd(u - 1, c, q, k, v, 1);
      const int64_t fd = d > 0 ? open_child(c, q, d, bytes) : -1;
      if (fd <= 0) {
        ok = false;
        return;
      }
      zyk__close3(c, q, path.c_str(), d);
      zyk__addfd(fd, u - 1, c, q, k, v);
    }
  });
  // Pieces without names cannot be opened again: their description goes.
  std::string& layout = slot_layout_path(s.m);
  if (ok && remove_names && !layout.empty()) {
    remove_layout(layout);
    layout.clear();
  }
  return ok;
}

}  // namespace zyk::io
