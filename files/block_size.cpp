// The blocking of a new matrix file: the block size NEQBLK, the order NEQBIO
// of one dense block record, its length LENRLU and the unit all record
// lengths are rounded to. GPUs in use choose blocks of whole GPU chunks;
// profile storage takes blocks from its average bandwidth, whatever the
// memory; NUMA placement divides the equations of block and slab storage
// evenly over the CPU tasks when the factorization of such blocks fits the
// memory; otherwise block and slab storage search the largest record length
// whose factorization fits the memory.
#include "files/block_size.hpp"

#include <algorithm>
#include <cmath>

#include "exec/calls/stack.hpp"
#include "exec/memory/pool.hpp"
#include "files/sizing.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::blocking {
namespace {

using namespace sizing;

constexpr int64_t kTraceBit = 256;       // IPRI
constexpr int64_t kNumaPlacement = 1;    // NUMAFL
constexpr int64_t kKernelBlock = 4;      // real profile blocks of the INSIDE kernels
constexpr int64_t kMaxNumaSegments = 5;  // segment count the NUMA path asks for at most

// A: what the factorization may use, the largest region the pool can still
// give, in a sizing trial (NOOPEN) as in the creation of the file, so that
// a trial settles the blocking the file will get. MAXMD - MDUSED counts
// words no request can have (the alignment and padding every region pays):
// a trial weighing them accepted orders whose file the pool then refused.
int64_t available_words() { return zyk__maxreg_(); }

// The rounding unit of this selection's records, from the parameters in
// force (an LSECTR below 1 raised to 1 first).
int64_t rounding_unit(const Request& rq, const Trace& trace) {
  if (ipar(P::LSECTR) < 1) {
    ipar(P::LSECTR) = 1;
    trace.lsectr_raised(1);
  }
  const int64_t lround = block_record_unit(rq.idtype, ipar(P::INCORE) == 1,
                                           ipar(P::NUMSTP) * ipar(P::NUMIOQ),
                                           (ipar(P::NUMAFL) & kNumaPlacement) != 0);
  trace.rounding(lround);
  return lround;
}

// The host bound H of the GPU blocking, the largest block order x that the
// memory holds: seven x-by-x blocks (block storage), or a slab of N rows and
// x columns with four x-by-x blocks beside it, 4x^2 + Nx <= A/IDTYPE (slab
// storage).
int64_t host_bound(const Pass& pass) {
  const int64_t n = pass.rq.n, t = pass.rq.idtype;
  if (ipar(P::MFMAT) == kBlockStorage) return isqrt(idiv(pass.avail, 7 * t));
  return (isqrt(idiv(16 * pass.avail, t) + n * n) - n) / 8;
}

// GPUs in use: blocks of whole GPU chunks. Returns false when the GPU path does
// not apply (then NUMA placement or the search decides).
bool gpu_blocking(const Pass& pass, const Trace& trace) {
  const int64_t n = pass.rq.n, maxgpu = ipar(P::MAXGPU), given = ipar(P::NEQBIO);
  // Profile storage has no host bound of its own: only a given NEQBIO takes
  // it onto the GPU path.
  if (maxgpu == 0 || (given == 0 && ipar(P::MFMAT) == kProfileStorage)) return false;
  int64_t& ichunk = ipar(P::ICHUNK);
  int64_t& neqblk = ipar(P::NEQBLK);
  if (ichunk == 0) ichunk = std::min(idiv(ipar(P::IWARP) * ipar(P::NUMSM), pass.rq.idtype), n);
  if (given != 0) {
    if (ipar(P::IJSTEP) > 1) ipar(P::IJSTEP) = given;
    neqblk = std::min(neqblk, given);
    ichunk = std::min(ichunk, given);
    if (neqblk == 0) neqblk = ichunk;
    return true;
  }
  const int64_t chunks = maxgpu * ichunk;  // T: one chunk on every GPU
  if (chunks < 1) return false;
  const int64_t host = host_bound(pass), selected = round_down(host, chunks);
  trace.gpu_bound({n, maxgpu, ichunk, chunks, ipar(P::MEMGPU), host, selected});
  const int64_t upper = std::min(selected, round_up(n / 3, chunks));
  if (upper < chunks) return false;
  const int64_t lower =
      std::min(upper, std::max(chunks, round_down(std::min(n / 5, selected / 2), chunks)));
  // When four blocks of the bound cover the equations the last block is made
  // as full as possible, else as long as possible; a tie keeps the larger.
  const bool fullest_last = 4 * selected >= n;
  int64_t best = 0, best_last = 0, best_left = 0;
  for (int64_t k = upper; k >= lower; k -= chunks) {
    const int64_t nlast = n % k == 0 ? k : n % k, nleft = k - nlast;
    trace.chunk(k, nlast, nleft);
    if (best == 0 || (fullest_last ? nleft < best_left : nlast > best_last)) {
      best = k;
      best_last = nlast;
      best_left = nleft;
    }
  }
  ipar(P::NEQBIO) = best;
  if (neqblk == 0) neqblk = ichunk;
  return true;
}

// The diagonal block of NUMA placement, when not given: NEQBLK cut into
// the fewest pieces of at least NEQBLO equations.
void numa_diagonal_block() {
  if (ipar(P::NEQBD) != 0) return;
  const int64_t neqblk = ipar(P::NEQBLK);
  const int64_t q = std::max<int64_t>(1, idiv(neqblk, ipar(P::NEQBLO)));
  ipar(P::NEQBD) = ceil_div(neqblk, q);
}

// With NUMA placement every CPU task takes an equal share of an I/O
// block. The segment count s is the larger of what a square block of a fifth
// of the P = A/IDTYPE values allows (m1) and what the memory allows the
// factor's working set (m2): for slab storage a slab of N rows and t columns
// with two t-by-t blocks beside it, 2t^2 + Nt <= P; for block storage seven
// t-by-t blocks, as on the GPU path (the slab bound there gave blocks of
// half the order in a small pool, and an out-of-core factor half as fast:
// n 8000 in a sixteenth of the factor, 240 against 520, 2.5 s against
// 1.2 s). At least a few segments when the equations give every task
// NEQBLO of them twice over, else one segment over as many tasks as NEQBLO
// allows.
void numa_blocking(const Pass& pass, const Trace& trace, int64_t& lenrlu) {
  const int64_t n = pass.rq.n, maxcpu = divisor(ipar(P::MAXCPU));
  const int64_t neqblo = divisor(ipar(P::NEQBLO));
  int64_t& neqblk = ipar(P::NEQBLK);
  int64_t& neqbio = ipar(P::NEQBIO);
  if (neqbio != 0) {
    neqblk = ceil_div(neqbio, maxcpu);
  } else {
    const double words = std::max(0.0, double(pass.avail) / double(divisor(pass.rq.idtype)));
    const auto square = int64_t(std::sqrt(0.2 * words));
    const int64_t m1 = ceil_div(n, std::min(maxcpu * ipar(P::NEQBHI), square));
    const int64_t t = ipar(P::MFMAT) == kBlockStorage
                          ? host_bound(pass)
                          : int64_t((std::sqrt(8.0 * words + double(n) * double(n)) - double(n)) * 0.25);
    const int64_t m2 = ceil_div(n, t);
    int64_t s = std::max(m1, m2), c = maxcpu;
    const int64_t r = n / (neqblo * maxcpu);
    if (r >= 2) {
      s = std::max(s, std::min(r, kMaxNumaSegments));
    } else {
      c = std::max<int64_t>(1, n / neqblo);
      s = 1;
    }
    neqblk = ceil_div(n / s, c);
    neqbio = c * neqblk;
  }
  numa_diagonal_block();
  lenrlu = block_record_words(neqbio, pass.rq.idtype, pass.lround);
  trace.result(neqbio, neqblk, lenrlu);
  trace.neqbd(ipar(P::NEQBD));
}

// Whether the NUMA blocking leaves room in A for its factorization out of
// core, by the fit of the search. Profile storage keeps no block records,
// and a file held in library memory (INCORE 1) is factored in place without
// record buffers: its room is weighed where it is placed.
bool numa_fits(const Pass& pass, int64_t lenrlu) {
  if (ipar(P::MFMAT) == kProfileStorage || ipar(P::INCORE) == 1) return true;
  return memory_ratio(pass, ceil_div(pass.rq.n, ipar(P::NEQBIO)), lenrlu) > 1.0;
}

// A NUMA blocking the memory cannot factor gives way to the search of block
// and slab storage, which keeps the rounding to whole pages on every node
// and the NUMA diagonal block of the block size it finds. False when
// nothing fits.
bool numa_fallback(const Pass& pass, const Trace& trace, int64_t entry_neqbd, int64_t& lenrlu) {
  ipar(P::NEQBIO) = 0;
  ipar(P::NEQBD) = entry_neqbd;
  const Choice c = search_record_length(pass, trace);
  ipar(P::NEQBIO) = c.neqbio;
  ipar(P::NEQBLK) = c.neqblk;
  if (c.neqbio < 1) return false;
  lenrlu = c.lenrlu;
  numa_diagonal_block();
  trace.neqbd(ipar(P::NEQBD));
  return true;
}

// The blocks of profile storage as the INSIDE kernels take them: columns
// one at a time (complex) or in groups of four (real). Also after the NUMA
// shares, which a profile keeps as its block size: a share that is no
// multiple of four sent every pair of blocks to the ragged kernels (three
// times slower on a band of 100).
void kernel_blocking(const Request& rq, const Trace& trace) {
  if (ipar(P::INSIDE) <= 0) return;
  ipar(P::IJSTEP) = 1;
  int64_t& neqblk = ipar(P::NEQBLK);
  if (rq.idtype == kComplex) {
    neqblk = 1;
    trace.kernel_blocking(neqblk);
  } else if (neqblk > kKernelBlock) {
    neqblk -= neqblk % kKernelBlock;
    trace.kernel_blocking(neqblk);
  }
}

// The block size of profile storage when the caller gives none and no GPU
// takes the blocks, one rule for all five types (0: none, the Part's guess
// and, with NUMA placement, the equal task shares decide). From an average
// bandwidth of 64 on: about a 32nd of it, in multiples of four from 8 to
// 32. Each block of the blocked factors waits for the one before it and
// then applies it over the whole band, so that the chain of blocks grows
// with the block and the band, and the kernels' rate with the block: on a
// band of 400 on 15 cores real blocks of 12 factor in 0.66 s, of 32 in
// 0.92 s and of the NUMA share (72) in 1.42 s. Below a bandwidth of 32 the
// library's kernels (INSIDE > 0) take 8, since their blocks of 4 wait on
// the condition every block's publication wakes (a band of 16: 1.2 s in
// blocks of 4, 0.09 s in blocks of 8); otherwise, and in between, blocks
// of 4 are the faster (a band of 40: 0.23 s against 0.27 s). Complex data
// run best on the same blocks (on a loaded machine, n 50000, half-bandwidth
// 1000: 13.2 s in blocks of 2, 2.3 s of 12, 1.9 s of 24, 2.0 s of 32; a
// band of 50, n 200000: 15.3 s of 2, 6.9 s of 4). The NUMA shares are no
// block size for a profile: the blocks round every first row down to a
// multiple of the block, and shares of hundreds of equations stored
// profiles 1.6 to 3.5 times the input.
constexpr int64_t kBandPerBlock = 32;
constexpr int64_t kBandBlockLow = 2, kBandBlockHigh = 8;  // in kernel blocks of 4
int64_t band_block(const Request& rq) {
  if (ipar(P::MAXGPU) != 0 || rq.iavgbw < 1) return 0;
  if (rq.iavgbw < kBandPerBlock) return ipar(P::INSIDE) > 0 ? kKernelBlock * kBandBlockLow : kKernelBlock;
  if (rq.iavgbw < 2 * kBandPerBlock) return kKernelBlock;
  return kKernelBlock * std::clamp(rq.iavgbw / (kKernelBlock * kBandPerBlock), kBandBlockLow, kBandBlockHigh);
}

// Profile storage without NUMA placement, or with a block size of its own,
// keeps no I/O blocks.
void profile_blocking(const Request& rq, const Trace& trace) {
  ipar(P::NEQBIO) = 0;
  kernel_blocking(rq, trace);
}

// One pass of the selection; false when no blocking fits the memory.
bool run_pass(const Request& rq, const Trace& trace, int64_t& lenrlu, int64_t& lround) {
  const int64_t avail = available_words();
  trace.start(rq, avail);
  if (ipar(P::NEQBIO) > rq.n) ipar(P::NEQBIO) = rq.n;
  Pass pass{rq, avail, ipar(P::NEQBLK), 0};
  const bool profile = ipar(P::MFMAT) == kProfileStorage;
  int64_t guess = profile ? (rq.idtype == kComplex ? 2 : 4) : 0;
  const int64_t band = profile && pass.given_blk == 0 ? band_block(rq) : 0;
  if (band > 0) guess = band;
  if (pass.given_blk != 0) {
    ipar(P::NEQBHI) = pass.given_blk;
    guess = pass.given_blk;
  }
  ipar(P::NEQBLK) = std::min(guess, rq.n);
  lround = pass.lround = rounding_unit(rq, trace);

  if (gpu_blocking(pass, trace)) {
    lenrlu = block_record_words(ipar(P::NEQBIO), rq.idtype, lround);
    trace.result(ipar(P::NEQBIO), ipar(P::NEQBLK), lenrlu);
  } else if ((ipar(P::NUMAFL) & kNumaPlacement) && band == 0) {
    // A NEQBIO given is the caller's choice and is taken as it is.
    const int64_t given = ipar(P::NEQBIO), entry_neqbd = ipar(P::NEQBD);
    int64_t record = 0;
    numa_blocking(pass, trace, record);
    if (given == 0 && !numa_fits(pass, record) && !numa_fallback(pass, trace, entry_neqbd, record))
      return false;
    lenrlu = record;
    if (profile) kernel_blocking(rq, trace);
  } else if (profile) {
    profile_blocking(rq, trace);
  } else {
    const Choice c = search_record_length(pass, trace);
    ipar(P::NEQBIO) = c.neqbio;
    ipar(P::NEQBLK) = c.neqblk;
    if (c.neqbio < 1) return false;
    lenrlu = c.lenrlu;
  }
  trace.computed(profile, ipar(P::NEQBLK), ipar(P::NEQBIO), lenrlu);
  return true;
}

}  // namespace
}  // namespace zyk::blocking

namespace zyk::sizing {

// With NUMA placement the unit becomes a common multiple of the I/O unit
// and of the words Q of one page on every node: the factors shared with Q
// among LSECTR, 2, 3, 5 and 7 are taken out of both and put back once.
int64_t block_record_unit(int64_t idtype, bool in_core, int64_t queues_stripes, bool numa) {
  const int64_t lsectr = divisor(ipar(P::LSECTR));
  int64_t lround = in_core ? idtype : queues_stripes * lsectr;
  if (numa) {
    int64_t q = std::max<int64_t>(1, ipar(P::LPAGE) * divisor(ipar(P::NUMNOD)) / 8), common = 1;
    for (const int64_t d : {lsectr, int64_t(2), int64_t(3), int64_t(5), int64_t(7)}) {
      if (d < 2) continue;  // 1 divides everything and takes nothing out
      for (; lround % d == 0 && q % d == 0; common *= d) {
        lround /= d;
        q /= d;
      }
    }
    lround *= q * common;
  }
  return std::max<int64_t>(lround, 1);  // a unit of 0 words would divide by zero
}

int64_t block_record_words(int64_t order, int64_t idtype, int64_t unit) {
  const __int128 u = divisor(unit), words = __int128(order) * order * idtype;
  const __int128 rounded = (words + u - 1) / u * u;
  return rounded > INT64_MAX ? INT64_MAX : int64_t(rounded);
}

}  // namespace zyk::sizing

extern "C" void zyk__zykblk_(const int64_t* numeq, const int64_t* iavgbw, const int64_t* numrhs,
                             const int64_t* idtype, const int64_t* istype, const int64_t* iopt,
                             int64_t* lenrlu, int64_t* lround) {
  using namespace zyk;
  using namespace zyk::blocking;
  InternalCall call(rid::zykblk);
  const Request rq{*numeq, *iavgbw, *numrhs, *idtype, *istype, *iopt};
  const int64_t entry_neqbio = ipar(P::NEQBIO), entry_neqblk = ipar(P::NEQBLK);
  const sizing::BorrowedParam neqbhi(P::NEQBHI);
  start_weighing();
  // A failed pass without the trace is run once more with it, so that the
  // failure always shows how the memory was weighed (a quiet sizing trial
  // excepted); IPRI stays as it is.
  bool traced = (ipar(P::IPRI) & kTraceBit) != 0;
  while (!run_pass(rq, Trace(traced), *lenrlu, *lround)) {
    if (traced || sizing::QuietSelection::on()) {
      if (traced) Trace(true).failure();
      ipar(P::NEQBIO) = ipar(P::NEQBLK) = -1;
      break;
    }
    ipar(P::NEQBIO) = entry_neqbio;
    ipar(P::NEQBLK) = entry_neqblk;
    traced = true;
  }
  if (traced) unit_flush(print_unit());
}
