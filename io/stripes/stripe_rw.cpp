// Transfers of a striped unit: the words are cut at the piece boundaries
// and each piece goes to its queue. The pieces of the records before the
// last are waited for record by record; only the pieces of the last record
// of an asynchronous transfer are left running, in parallel on their
// queues, as a transaction set.
#include <algorithm>
#include <cstdio>

#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "exec/calls/stack.hpp"
#include "io/store/file_util.hpp"
#include "io/store/os_file.hpp"
#include "io/stripes/stripe.hpp"
#include "io/stripes/tsets.hpp"
#include "io/store/unit_files.hpp"
#include "zyknamc.hpp"

namespace zyk::io {
namespace {

constexpr int64_t kLastSet = fil::TSET_COUNT - 1;  // waited for before the transfer returns

// INCIOS: the most tasks outstanding that one record added.
void note_outstanding(int64_t at_start) {
  const int64_t added = load_relaxed(ipar(P::NUMIOS)) - at_start;
  auto most = shared_word(ipar(P::INCIOS));
  int64_t seen = most.load(std::memory_order_relaxed);
  while (added > seen && !most.compare_exchange_weak(seen, added, std::memory_order_relaxed)) {
  }
}

int64_t not_all_data() {
  std::printf("***ZYK:zyk__rw2: Not all data written\n");
  return -1;
}

class StripedTransfer {
 public:
  StripedTransfer(int u, int64_t who, bool child, int64_t memaddr, int64_t nwords, double daddr,
                  int64_t dir, int64_t iwait)
      : u_(u),
        s_(slot_of(u)),
        who_(who),
        child_(child),
        mem_(memaddr),
        n_(nwords),
        a_(int64_t(daddr) - 1),
        dir_(dir),
        iwait_(iwait == 1 ? 1 : 0) {}
  int64_t run();

 private:
  int64_t record(int64_t j, int64_t wait);
  int64_t piece(int64_t q, int64_t k, int64_t start, int64_t wait);
  int64_t finish();
  int64_t give_up(int64_t status);
  double raw_offset(int64_t v) const { return raw_ ? s_.raw_start(v) / 8 : 0; }

  int u_;
  StripeSlot s_;
  int64_t who_;
  bool child_;
  int64_t mem_, n_, a_, dir_, iwait_;
  bool raw_ = false;
  int64_t set_ = -1;
  int64_t v_ = 0;  // volume of the current record
  double u0_ = 0;  // word offset of the current record's pieces in their files
  int64_t node_ = 0;
};

int64_t StripedTransfer::run() {
  raw_ = fil_at(fil::IOTYPE, u_) == 1;
  node_ = zyk__mynode_();
  if (a_ < 0 || n_ < 0) return -1;  // nothing lies before the first word
  const int64_t rl = s_.record_words(), sw = s_.piece_words();
  // A transfer that runs past the file's last record is refused before any
  // of its pieces moves.
  if (a_ + n_ > rl * s_.last_record(s_.nv() - 1)) return not_all_data();
  if (iwait_ == 0) {
    set_ = take_set(s_.m);
    if (set_ < 0) return -1;
  }
  // Floor division, so that an empty transfer at a record boundary finds
  // no record to transfer.
  const int64_t first = a_ / rl;
  const int64_t last = (a_ + n_ - 1 >= 0 ? (a_ + n_ - 1) / rl : -1) + 1;
  for (int64_t j = first + 1; j <= last; ++j) {
    if (n_ <= 0) return finish();
    if (j == first + 1 || j > s_.last_record(v_)) {
      v_ = s_.volume_of(j, j == first + 1 ? 0 : v_);
      if (v_ < 0) break;
      u0_ = double((j - 1 - s_.records_before(v_)) * sw) + raw_offset(v_);
    } else {
      u0_ += double(sw);
    }
    const int64_t st = record(j, j == last ? iwait_ : 1);
    if (st < 0) return give_up(st);
  }
  if (n_ <= 0 && last > first) return finish();
  return give_up(not_all_data());
}

// The pieces of record J (1-based), queue by queue.
int64_t StripedTransfer::record(int64_t j, int64_t wait) {
  const int64_t rl = s_.record_words(), sw = s_.piece_words();
  const int64_t at_start = load_relaxed(ipar(P::NUMIOS));
  for (int64_t q = 0; q < s_.nq() && n_ > 0; ++q) {
    for (int64_t k = 0; k < s_.ns() && n_ > 0; ++k) {
      const int64_t start = rl * (j - 1) + (q * s_.ns() + k) * sw;
      if (start + sw <= a_) continue;  // wholly before the first word
      const int64_t st = piece(q, k, start, wait);
      if (st < 0) return st;
    }
    note_outstanding(at_start);
  }
  return 0;
}

// The words of [A, A + N) in the piece of queue Q, stripe K that starts at
// file word START.
int64_t StripedTransfer::piece(int64_t q, int64_t k, int64_t start, int64_t wait) {
  const int64_t n = std::min(start + s_.piece_words(), a_ + n_) - a_;
  const int64_t fd = child_ ? zyk__getfd(u_ - 1, node_, q, k, v_, 0) : s_.fd(q, k, v_);
  if (fd <= 0) return -1;
  if (wait == 0 && set_task(set_, q, k) != 0) {
    std::printf("***ZYK:rw2: FATAL ERROR***\n***I/O not waited on\n");
    fatal_error(err::WAIT);
  }
  const double byteaddr = 8.0 * (u0_ + double(a_ - start));
  const int64_t h = zyk__rw3(who_, q, k, fd, type_of(u_), mem_, byteaddr, 8 * n, dir_, wait,
                             fil_at(fil::IOTYPE, u_));
  if (h < 0) return h;
  if (wait == 0) set_task(set_, q, k) = h;
  a_ += n;
  mem_ += 8 * n;
  n_ -= n;
  return 0;
}

// The handle of the set; the last set is waited for at once.
int64_t StripedTransfer::finish() {
  if (set_ < 0) return 0;
  if (set_ < kLastSet) return fil::TSET_HANDLE0 + set_;
  int64_t handle = fil::TSET_HANDLE0 + set_;
  int64_t st;
  if (ipar(P::LOGTIM) != 0) {
    InternalCall call(rid::swait);
    st = zyk__wait2_(&handle);
  } else {
    st = zyk__wait2_(&handle);
  }
  return st < 0 ? st : 0;
}

// A transfer that fails part way waits for the pieces it left running, so
// that no task still reads or writes the caller's memory after the call,
// and frees its set.
int64_t StripedTransfer::give_up(int64_t status) {
  if (set_ >= 0) drain_set(set_);
  return status;
}

}  // namespace

int64_t rw_striped(int u, int64_t who, bool child, int64_t memaddr, int64_t nwords, double daddr,
                   int64_t dir, int64_t iwait) {
  return StripedTransfer(u, who, child, memaddr, nwords, daddr, dir, iwait).run();
}

}  // namespace zyk::io
