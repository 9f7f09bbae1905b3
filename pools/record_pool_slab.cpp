#include "pools/record_pools.hpp"
// The record buffer pool of the slab factorization (nonsymmetric types,
// partial pivoting): block row i of slab s is record i + RECOFF(s) of [U]
// when i < s, record s + RECOFF(i) of [L] when i >= s. The read-ahead walks
// the slabs in the driver's order: it claims every block of the slab and
// the scratch slot, reads the [L] blocks of each earlier slab that the
// slab's updates need, in the order they were written, and claims the [U]
// copy of the diagonal block. A read of an [L] block waits until the driver
// has written it: the [L] blocks are written in order, slab by slab, rows
// s..NUMSEG of slab s, so one counter of written [L] records tells which
// are on the file.
#include <algorithm>
#include <optional>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "pools/record_pool.hpp"
#include "files/sizing.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::iopool {
namespace {

constexpr Instance kSlab{rid::iosaf, "IOSAF", true, P::IPRF, 2};

// Read-ahead states: 1 the blocks of slab T claimed (KCUR the block row),
// 2 the scratch slot, 3 the [L] blocks of the earlier slabs read (KDEP the
// slab, KEND the block row), 4 the [U] copy of the diagonal block claimed,
// 5 finished. 6: a slab before the first one to factor, whose [L] blocks
// are only read for the right-hand sides. KNEXT is the slab T, KLOW keeps
// IBLKE and LASTW1 counts the [L] records on the file.
enum State : int64_t {
  CLAIM = 1, SCRATCH, EARLIER, U_DIAGONAL, FINISHED, READ_ONLY,
};

class SlabOrder final : public Order {
 public:
  explicit SlabOrder(const int64_t* recoff) : k_(control()), recoff_(recoff) {}

  void next_slab() {
    ++k_.knext;
    if (k_.knext > k_.numseg) {
      k_.kstate = FINISHED;
      return;
    }
    if (k_.knext < k_.iseg1) {
      k_.kend = k_.knext;
      k_.kstate = READ_ONLY;
      return;
    }
    k_.kcur = 1;
    k_.kstate = CLAIM;
  }

  std::optional<Action> current() override {
    const int64_t n = k_.numseg;
    for (;;) {
      const int64_t t = k_.knext;  // the slab moves on inside the loop
      switch (k_.kstate) {
        case CLAIM:
          if (k_.kcur > n) {
            k_.kstate = SCRATCH;
            break;
          }
          return k_.kcur < t ? Action{Action::Claim, k_.luu, k_.kcur + recoff_[t - 1]}
                             : Action{Action::Claim, k_.lul, t + recoff_[k_.kcur - 1]};
        case SCRATCH:
          return Action{Action::Claim, 0, 0};
        case EARLIER:
          if (k_.kend > n) {
            ++k_.kdep;
            k_.kend = k_.kdep;
          }
          if (k_.kdep >= t || k_.kdep > k_.klow) {
            k_.kstate = U_DIAGONAL;
            break;
          }
          return written_read(k_.kend, k_.kdep);
        case U_DIAGONAL:
          return Action{Action::Claim, k_.luu, t + recoff_[t - 1]};
        case READ_ONLY:
          if (k_.kend > n) {
            next_slab();
            break;
          }
          return written_read(k_.kend, t);
        default:
          return std::nullopt;
      }
    }
  }

  void step() override {
    switch (k_.kstate) {
      case CLAIM:
        ++k_.kcur;
        break;
      case SCRATCH:
        k_.kdep = 1;
        k_.kend = 1;
        k_.kstate = EARLIER;
        break;
      case EARLIER:
      case READ_ONLY:
        ++k_.kend;
        break;
      case U_DIAGONAL:
        next_slab();
        break;
      default:
        break;
    }
  }

  // Every write of an [L] block is the next one in writing order.
  void written(int64_t lu, int64_t, std::string_view) override {
    if (lu == k_.lul) ++k_.lastw1;
  }

 private:
  // The read of [L] block (I, K), held back until the counter of written
  // records reaches its place in writing order, (I − NUMSEG) +
  // K·(2·NUMSEG − K + 1)/2. The engine stops a read whose record is above
  // its gate, so the gate is the record number shifted by what is missing.
  Action written_read(int64_t i, int64_t kk) const {
    const int64_t n = k_.numseg, rec = kk + recoff_[i - 1];
    const int64_t place = (i - n) + kk * (2 * n - kk + 1) / 2;
    return Action{Action::Read, k_.lul, rec, rec + (k_.lastw1 - place)};
  }

  Control& k_;
  const int64_t* recoff_;
};

}  // namespace
}  // namespace zyk::iopool

using namespace zyk;
using namespace zyk::iopool;

extern "C" {

int64_t zyk__iosaf1_(const int64_t* iseg1, const int64_t* iblke, const int64_t* iscr,
                     const int64_t* luf, const int64_t* recoff, const int64_t* irhs,
                     int64_t* ikeep) {
  InternalCall call(kSlab.id);
  begin_plan(kSlab);
  Control& k = control();
  k.iscr = *iscr & 1;
  k.ifact = 1;
  k.lenrlu = luf[lua::LENRLU];
  k.numseg = luf[lua::NUMSEG];
  k.idtype = luf[lua::IDTYPE];
  k.lul = luf[lua::LUNIT];
  k.luu = luf[lua::UUNIT];
  k.nfile = 2;
  k.iseg1 = *iseg1;
  k.klow = *iblke;
  // The [L] records of the slabs before ISEG1 are on the file.
  k.lastw1 = (k.iseg1 - 1) * (2 * k.numseg - k.iseg1 + 2) / 2;
  *ikeep = 0;
  const bool resident = in_memory(k.lul);
  int64_t want = 0, minimum = 0;
  if (resident) {
    want = minimum = k.iscr;
  } else {
    // Every block of the file when it fits, else all the memory there is;
    // never fewer than one slab, its scratch and its two diagonal copies.
    const int64_t s = zyk__maxreg_() / (k.lenrlu + kSlotWords);
    const int64_t n = std::max<int64_t>(3, 2 * luf[lua::NUMRLU]) + k.iscr;
    minimum = sizing::slab_pool_minimum(n, k.numseg);
    want = std::max(std::min(s, n), minimum);
  }
  const int64_t limit = k.lenrlu * 8 / std::max<int64_t>(ipar(P::NUMNOD), 1);
  if (want > 0 && obtain_regions(kSlab, want, minimum, limit, want * k.lenrlu) != 0) return 1;
  // Whole slabs of blocks the pool can keep besides three buffers.
  if (!resident) *ikeep = (k.nslot - 3) / std::max<int64_t>(k.numseg, 1);
  k.knext = (*irhs & 1) ? 0 : k.iseg1 - 1;
  SlabOrder order(recoff);
  if (k.nslot >= 2) {
    order.next_slab();
    if (read_ahead(kSlab, order) != 0) {
      abandon(kSlab);
      return 1;
    }
  } else {
    k.kstate = FINISHED;
  }
  if (trace(kSlab, 1, 0, 0, 0, "") != 0) {
    abandon(kSlab);
    return 1;
  }
  return 0;
}

int64_t zyk__iosaf2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                     const int64_t* recoff, int64_t oplen) {
  InternalCall call(kSlab.id);
  require_plan(kSlab);
  SlabOrder order(recoff);
  return factor_request(kSlab, order, trimmed(op, oplen), *lu, *irec, addr);
}

int64_t zyk__iosaf3_() {
  InternalCall call(kSlab.id);
  return release(kSlab);
}

}  // extern "C"
