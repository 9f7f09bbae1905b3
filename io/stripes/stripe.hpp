// Striped units: a unit spread over Q queues x S stripes x V volumes. Each
// record of RL words is cut into Q S pieces of SW = RL / (Q S) words; piece
// p = q S + k of every record goes to the operating-system file of queue q,
// stripe k on the volume that holds the record, and consecutive runs of
// records fill the volumes one after the other.
//
// File word w (0-based) lies in record r = w div RL at offset o = w mod RL,
// piece p = o div SW; record r lies on the first volume v whose last record
// is >= r + 1, as record i = r - (last record of v - 1) of that volume, so
// the word is word i SW + o mod SW of the piece file (q, k, v).
#pragma once

#include <cstdint>
#include <string>

#include "zykdef.hpp"

namespace zyk::io {

// The words of striped-file slot m (0..1023) in the file tables.
struct StripeSlot {
  int64_t m;

  int64_t& nq() const { return zykfil_[fil::STRIPE_NQ + m]; }
  int64_t& ns() const { return zykfil_[fil::STRIPE_NS + m]; }
  int64_t& nv() const { return zykfil_[fil::STRIPE_NV + m]; }
  // Bytes of one record's piece; 0 while the slot is free.
  int64_t& piece_bytes() const { return zykfil_[fil::STRIPE_BYTES + m]; }
  int64_t piece_words() const { return piece_bytes() / 8; }
  int64_t record_words() const { return piece_words() * nq() * ns(); }
  // Last record (1-based, over the whole file) on volume v.
  int64_t& last_record(int64_t v) const { return zykfil_[fil::STRIPE_LASTREC + 10 * m + v]; }
  // Last record on the volumes before v.
  int64_t records_before(int64_t v) const { return v == 0 ? 0 : last_record(v - 1); }
  int64_t records_on(int64_t v) const { return last_record(v) - records_before(v); }
  // The parent's descriptor of the piece file (q, k, v); that of (0, 0, v)
  // is 0 for a volume that holds none of the file's records.
  int64_t& fd(int64_t q, int64_t k, int64_t v) const {
    return zykfil_[fil::STRIPE_FD + 1000 * m + 100 * v + 10 * q + k];
  }
  bool volume_used(int64_t v) const { return fd(0, 0, v) != 0; }
  // Byte address of the file's part on raw volume v (0 for disk files).
  double& raw_start(int64_t v) const { return zykfr8_[fr8::STRIPE_RAWSTART + 10 * m + v]; }
  // The first volume at or after FROM whose last record is >= J (1-based),
  // -1 when the records run out.
  int64_t volume_of(int64_t j, int64_t from = 0) const {
    for (int64_t v = from; v < nv(); ++v)
      if (last_record(v) >= j) return v;
    return -1;
  }
};

// Bytes allocated on volume v so far, over all striped files.
inline double& volume_fill(int64_t v) { return zykfr8_[fr8::VOLUME_FILL + v]; }

// The striped slot of unit U; its m is -1 for an unstriped unit.
inline StripeSlot slot_of(int u) { return {zykfil_[fil::STRIPE_SLOT + u] - 1}; }
inline bool striped(int u) { return zykfil_[fil::STRIPE_SLOT + u] > 0; }

// Whether the raw-device mount holds the striped raw set: unit 2, of the
// raw-device type, in slot 0.
inline bool raw_set_mounted() {
  return zykfil_[fil::STRIPE_SLOT + 2] == 1 && fil_at(fil::TYPE, 2) == ftype::RAWDEV;
}

// The path the piece file (q, k, v) of slot M was opened with.
const std::string& piece_path(int64_t m, int64_t q, int64_t k, int64_t v);
// The path of the layout description that the file of slot M wrote or was
// opened by; empty when it has none (a scratch file), and then nothing of
// the file's is removed through it.
std::string& slot_layout_path(int64_t m);

// The operating-system side of a striped unit U, as zyk__open2_,
// zyk__close2_, zyk__rw2_, zyk__fsize2_ and zyk__copen2_ carry it out for
// it. The open returns the last parent descriptor opened (> 0), 0 under
// NOOPEN, -1 when it failed (an existing file: it was not found),
// kOpenRefused when an existing file was found but not opened (its layout
// description is missing or does not match its pieces; a line says why);
// LENREC is rounded up to a multiple of LSECTR Q S and IQSV lowered by the
// volumes left unused, both written back. A new file that is kept writes
// its layout description, an existing one is placed by it.
int64_t open_striped(int u, const std::string& name, int64_t* lenrec, int64_t numrec,
                     int64_t* iqsv);
void close_striped(int u);
// The names of striped unit U's piece files (not those of raw volumes,
// which have none) and its layout description go: a file found and opened
// as a scratch file.
void remove_striped_names(int u, bool raw);
// WHO is the transferring thread's (-1 queued, 0 the parent direct, n child
// n); CHILD tells whether the child's own descriptors are used.
int64_t rw_striped(int u, int64_t who, bool child, int64_t memaddr, int64_t nwords, double daddr,
                   int64_t dir, int64_t iwait);
double fsize_striped(int u);
// Reopens every piece file through its open descriptor under the current
// IOTYPE; false when a piece could not be reopened (REPORT then holds the
// failing queue, stripe, volume and child, and the path).
struct ReopenFailure {
  int64_t q = 0, k = 0, v = 0, child = 0;
  std::string path;
};
bool reopen_striped(int u, ReopenFailure* report);

}  // namespace zyk::io
