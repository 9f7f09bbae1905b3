// Taking, waiting for and freeing the transaction sets of asynchronous
// striped transfers.
#include "io/stripes/tsets.hpp"

#include <algorithm>
#include <cstdio>

#include "io/store/file_util.hpp"
#include "io/queues/queue.hpp"

namespace zyk::io {

// Claims a transaction set by writing a slot number into its entry of zykfil_, and releases it by
// writing -1 back. wait_set and drain_set walk the tasks queue by queue and stripe by stripe, with
// bounds set_shape derives from the slot, so the slot must stay set until the loops end. wait_set
// stops at the first failure, while drain_set ignores statuses and clears every entry it visits.
int64_t take_set(int64_t m) {
  for (int64_t s = 0; s < fil::TSET_COUNT; ++s) {
    if (set_slot(s) != -1) continue;
    set_slot(s) = m;
    // MAXSID is a count, not an index: taking set 0 raises it to at least 1.
    ipar(P::MAXSID) = std::max(ipar(P::MAXSID), s + 1);
    return s;
  }
  std::printf("***ZYK:rw2:FATAL ERROR***\n***ALL TRANSACTION SETS BUSY\n");
  return -1;
}

void charge_wait(int64_t itp, int64_t op, double seconds) {
  const int64_t t = itp < 0 ? -itp : itp;
  if (!counted_type(t)) return;
  zykdr8_[(op == OP_WRITE ? dr8::XTIME_ASYNC_WRITE : dr8::XTIME_ASYNC_READ) + t] += seconds;
}

namespace {

// The queues and stripes of set S's slot; false for a set that is free or
// whose slot is not a striped-file slot.
bool set_shape(int64_t s, int64_t* nq, int64_t* ns) {
  const int64_t m = set_slot(s);
  if (m < 0 || m >= fil::STRIPE_SLOTS) return false;
  *nq = std::clamp<int64_t>(zykfil_[fil::STRIPE_NQ + m], 1, fil::STRIPE_MAX);
  *ns = std::clamp<int64_t>(zykfil_[fil::STRIPE_NS + m], 1, fil::STRIPE_MAX);
  return true;
}

}  // namespace

int64_t wait_set(int64_t s) {
  int64_t nq = 0, ns = 0;
  if (!set_shape(s, &nq, &ns)) return -1;
  double longest = 0;
  int64_t itp = 0, op = 0;
  bool waited = false;
  for (int64_t q = 0; q < nq; ++q) {
    for (int64_t k = 0; k < ns; ++k) {
      int64_t& entry = set_task(s, q, k);
      if (entry <= 0) continue;
      double time = 0;
      const int64_t st = zyk__wait3(&entry, q, &time, &itp, &op);
      // Returning before the entry is cleared leaves the failed task's handle in place and the set
      // still taken.
      if (st < 0) return st;
      entry = 0;
      longest = std::max(longest, time);
      waited = true;
    }
  }
  // The type and operation are those of the last task waited for; a set without running tasks
  // charges nothing.
  if (waited) charge_wait(itp, op, longest);
  set_slot(s) = -1;
  return 0;
}

void drain_set(int64_t s) {
  int64_t nq = 0, ns = 0;
  if (set_shape(s, &nq, &ns)) {
    for (int64_t q = 0; q < nq; ++q) {
      for (int64_t k = 0; k < ns; ++k) {
        int64_t& entry = set_task(s, q, k);
        double time = 0;
        int64_t itp = 0, op = 0;
        if (entry > 0) zyk__wait3(&entry, q, &time, &itp, &op);
        entry = 0;
      }
    }
  }
  set_slot(s) = -1;
}

}  // namespace zyk::io
