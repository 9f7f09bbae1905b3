// The record-length search of block and slab storage (without NUMA
// placement, or when the NUMA blocking does not fit the memory).
//
// Record lengths R = i*p are scanned upward in steps of p words. Each R gives
// a candidate blocking: the block order V = sqrt(R / IDTYPE), split into
// NUMSMP tasks of NEQBLK equations, NSCALE times over, so that NEQBIO =
// NEQBLK*NUMSMP*NSCALE. The candidate fits when the memory A exceeds the
// factorization estimate plus the dense block records the driver's pool
// asks for at least (7 for block storage, NUMSEG + 3 for slab storage).
// Memory need grows with R, so the first candidate that does not fit ends a
// scan; the scan then repeats around the best one with a step ten times
// finer, down to the rounding unit. A coarse first step keeps every scan
// under 200 lengths.
#include <algorithm>
#include <cmath>

#include "files/block_size.hpp"
#include "files/sizing.hpp"
#include "zykdef.hpp"

namespace zyk::blocking {
namespace {

using sizing::ceil_div;
using sizing::idiv;
using sizing::isqrt;
using sizing::round_up;

constexpr int64_t kMaxSteps = 100;         // a range of this many steps or more is walked coarser
constexpr int64_t kAvoidedTaskBlock = 32;  // a task block of a multiple of 32 is made one smaller
constexpr double kInvSqrt2 = 0.7071067811865475;  // a bandwidth of N/sqrt(2) when none is given

struct Candidate {
  int64_t neqbio = -1, neqblk = -1, nscale = 1, numsmp = 0, numseg = -1, lenrlu = 0;
  double memory_ratio = 0.0;
};

class Search {
 public:
  Search(const Pass& pass, const Trace& trace, std::vector<ScanRecord>* scans)
      : pass_(pass), rq_(pass.rq), trace_(trace), scans_(scans) {}

  Choice run();

 private:
  int64_t top_block_order() const;
  int64_t task_block(int64_t& v) const;
  Candidate weigh(int64_t r);
  void scan(int64_t lo, int64_t hi, int64_t p);

  const Pass& pass_;
  const Request& rq_;
  const Trace& trace_;
  std::vector<ScanRecord>* scans_;
  const int64_t maxcpu_ = sizing::divisor(ipar(P::MAXCPU));
  const int64_t neqblo_ = ipar(P::NEQBLO), neqbhi_ = ipar(P::NEQBHI);
  const int64_t mindsk_ = ipar(P::MINDSK), mfmat_ = ipar(P::MFMAT);
  Candidate best_;
  int64_t last_nscale_ = 1;  // NSCALE of the previous candidate
  int64_t last_neqbio_ = 0;  // NEQBIO of the previous candidate (0: none yet)
};

// K: the given NEQBIO, else the half bandwidth capped by the order of the
// largest square block A can hold five times, but not below NEQBLO.
int64_t Search::top_block_order() const {
  if (ipar(P::NEQBIO) != 0) return ipar(P::NEQBIO);
  const int64_t n = rq_.n;
  int64_t b = rq_.iavgbw >= 1 ? rq_.iavgbw / 2 : int64_t(double(n) * kInvSqrt2) / 2;
  if (mfmat_ == sizing::kSlabStorage) {
    const int64_t s = std::min<int64_t>(ceil_div(n, maxcpu_ * neqbhi_), 20);
    b = std::min(b, ceil_div(n, s));
  }
  return std::max(neqblo_, std::min(b, isqrt(idiv(pass_.avail, 5 * rq_.idtype))));
}

// The block size b of one task for the block order V (adjusted to whole
// blocks when MINDSK asks for the least waste).
int64_t Search::task_block(int64_t& v) const {
  int64_t b = v / maxcpu_;
  if (b > 0 && b % kAvoidedTaskBlock == 0) --b;
  if (mindsk_ < 1) return b;
  const int64_t l = ceil_div(v, maxcpu_), w = std::min(neqbhi_, rq_.n);
  if (w < neqblo_) {
    v = maxcpu_ * b * last_nscale_;
    return b;
  }
  int64_t least = INT64_MAX;
  for (int64_t c = std::max<int64_t>(neqblo_, 1); c <= w; ++c) {
    const int64_t waste = ceil_div(l, c) * c - l;
    if (waste <= least) {  // on a tie the larger c
      least = waste;
      b = c;
    }
  }
  v = maxcpu_ * ceil_div(l, b) * b;
  return b;
}

// Weighs the record length R; the candidate is left in NEQBLK and
// NEQBIO, where the memory estimate reads it.
Candidate Search::weigh(int64_t r) {
  const int64_t n = rq_.n, t = rq_.idtype;
  int64_t v = std::min(n, isqrt(idiv(r, t)));
  if (mindsk_ >= 1) {
    v = ceil_div(n, ceil_div(n, v));  // equal blocks over the equations,
    v = round_up(v, maxcpu_);         // one share for each task
  }
  Candidate c;
  c.neqblk = pass_.given_blk;
  if (c.neqblk == 0) c.neqblk = std::min(n, std::min(neqbhi_, std::max(neqblo_, task_block(v))));
  c.neqblk = std::max<int64_t>(c.neqblk, 1);  // NEQBLO and NEQBLK may hold anything
  c.nscale = idiv(v, maxcpu_ * c.neqblk);
  c.numsmp = maxcpu_;
  if (c.nscale < 1) {
    c.numsmp = std::max<int64_t>(1, idiv(v, c.neqblk));
    c.nscale = 1;
  }
  if (v < c.neqblk) c.numsmp = c.nscale = 1;
  c.neqbio = c.neqblk * c.numsmp * c.nscale;
  c.numseg = ceil_div(n, c.neqbio);
  c.lenrlu = sizing::block_record_words(c.neqbio, t, pass_.lround);
  last_nscale_ = c.nscale;

  ipar(P::NEQBLK) = c.neqblk;
  ipar(P::NEQBIO) = c.neqbio;
  c.memory_ratio = memory_ratio(pass_, c.numseg, c.lenrlu);
  return c;
}

void Search::scan(int64_t lo, int64_t hi, int64_t p) {
  if (scans_) scans_->push_back({p, lo, hi, 0});
  for (int64_t i = lo; i <= hi; ++i) {
    const Candidate c = weigh(i * p);
    if (scans_) ++scans_->back().weighed;
    if (c.neqbio != last_neqbio_)
      trace_.search_row(i, c.neqbio, c.neqblk, c.nscale, c.numsmp, c.numseg, c.memory_ratio,
                        double(c.neqbio * c.numseg) / double(rq_.n));
    last_neqbio_ = c.neqbio;
    if (!(c.memory_ratio > 1.0)) return;
    if (c.numsmp > best_.numsmp || c.numseg < best_.numseg) best_ = c;
  }
}

Choice Search::run() {
  const int64_t o = pass_.lround, t = rq_.idtype, given = ipar(P::NEQBIO);
  const int64_t k = top_block_order();
  int64_t low = o, high = k * k * t + o - 1;
  if (given != 0) low = high = round_up(given * given * t, o);
  int64_t p = o;
  int64_t lo = std::max<int64_t>(1, low / p), hi = std::max(lo, high / p);
  if (hi - lo >= kMaxSteps) {
    p = (hi - lo + 1) / kMaxSteps * o;
    lo = std::max<int64_t>(1, low / p);
    hi = std::max(lo, high / p);
  }
  trace_.search_header();
  for (;;) {
    scan(lo, hi, p);
    if (p <= o) break;
    const int64_t finer = std::max(o, int64_t(0.1 * double(p)));
    if (best_.neqbio >= 1) {
      const int64_t eb = best_.lenrlu;
      hi = (eb + p) / finer;
      lo = std::min(std::max<int64_t>(1, (eb - p) / finer), hi);
    } else {
      // Nothing of this scan fitted: search below its first length.
      const int64_t first = lo * p;
      lo = std::max<int64_t>(1, o / finer);
      hi = std::max(lo, first / finer);
    }
    p = finer;
  }
  return {best_.neqbio, best_.neqblk, best_.lenrlu};
}

Shortfall least_weighed;  // the parent's (see least_need)

}  // namespace

double memory_ratio(const Pass& pass, int64_t numseg, int64_t lenrlu) {
  const int64_t one = 1;
  const int64_t need = zyk__matest_(&pass.rq.n, &numseg, &one, &pass.rq.idtype, &pass.rq.istype) +
                       lenrlu * sizing::blocking_record_slots(ipar(P::MFMAT), numseg);
  if (least_weighed.need == 0 || need < least_weighed.need) least_weighed = {pass.avail, need};
  return double(pass.avail) / double(need);
}

void start_weighing() { least_weighed = {}; }
Shortfall least_need() { return least_weighed; }

Choice search_record_length(const Pass& pass, const Trace& trace, std::vector<ScanRecord>* scans) {
  return Search(pass, trace, scans).run();
}

}  // namespace zyk::blocking
