// The pieces of the block-size selection (zyk__zykblk_): the request, the
// trace on the print unit and the search of the record length for block and
// slab storage.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zyk::blocking {

// The arguments of one selection.
struct Request {
  int64_t n, iavgbw, nrhs, idtype, istype, iopt;
};

// What one pass has settled so far.
struct Pass {
  Request rq;
  int64_t avail;      // A: the words the factorization may use ("MDLEFT")
  int64_t given_blk;  // G: NEQBLK at the start of the pass (0: not given)
  int64_t lround;     // the record rounding unit
};

// The blocking a search settles on.
struct Choice {
  int64_t neqbio, neqblk, lenrlu;
};

// The trace of the selection (IPRI bit value 256 or the retry after a failed
// pass). Every line goes to the print unit; nothing is written when off.
class Trace {
 public:
  explicit Trace(bool on) : on_(on) {}
  bool on() const { return on_; }

  void start(const Request& rq, int64_t avail) const;
  void lsectr_raised(int64_t lsectr) const;
  void rounding(int64_t lround) const;
  struct GpuBound {
    int64_t n, maxgpu, ichunk, chunks, memgpu, host, selected;
  };
  void gpu_bound(const GpuBound& g) const;
  void chunk(int64_t k, int64_t nlast, int64_t nleft) const;
  void result(int64_t neqbio, int64_t neqblk, int64_t lenrlu) const;
  void neqbd(int64_t neqbd) const;
  void search_header() const;
  void search_row(int64_t i, int64_t neqbio, int64_t neqblk, int64_t nscale, int64_t numsmp,
                  int64_t numseg, double memory_ratio, double equation_ratio) const;
  void kernel_blocking(int64_t neqblk) const;
  void computed(bool profile, int64_t neqblk, int64_t neqbio, int64_t lenrlu) const;
  void failure() const;

 private:
  void line(std::string_view text) const;
  void value(std::string_view label, int64_t v) const;
  bool on_;
};

// One scan of the search: its step p in words, its step counts lo..hi and
// the number of record lengths weighed (each one memory estimate).
struct ScanRecord {
  int64_t step, lo, hi, weighed;
};

// The fit of the blocking that NEQBIO and NEQBLK hold, of NUMSEG segments
// and records of LENRLU words: the words A over the memory estimate of the
// factorization plus the record buffers its pool asks for at least. The
// blocking fits when the ratio exceeds 1.
double memory_ratio(const Pass& pass, int64_t numseg, int64_t lenrlu);

// The least words a blocking weighed by memory_ratio since the selection
// began needed, with the words A it had: what a selection that finds no
// blocking falls short by (need 0: none was weighed). The selection runs on
// the parent thread only.
struct Shortfall {
  int64_t avail = 0, need = 0;
};
void start_weighing();
Shortfall least_need();

// Searches the record length of block and slab storage (no NUMA
// placement), from the rounding unit up to the square of the largest block
// order that the bandwidth and the memory allow (or the one length of a
// given NEQBIO). NEQBIO and NEQBLK hold each candidate while it is weighed;
// returns the best fitting candidate, or NEQBIO = -1 when none fits. SCANS,
// when given, receives one record per scan.
Choice search_record_length(const Pass& pass, const Trace& trace,
                            std::vector<ScanRecord>* scans = nullptr);

}  // namespace zyk::blocking
