#include "pools/record_pools.hpp"
// The record buffer pool of the profile factorization: its sizing (segments
// per pass from the free memory and the update window of the segments) and
// its read-ahead order, window by window: the records of the window are
// claimed (or read, below the first segment to factor), then the earlier
// records the window's segments reach are read as soon as they are on the
// file.
#include <algorithm>
#include <optional>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "pools/record_pool.hpp"
#include "files/sizing.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::iopool {
namespace {

constexpr Instance kProfile{rid::iopaf, "IOPAF", true, P::IPRF, 2};

// Read-ahead states. One unit: 1 claims, 2 scratch, 3 dependency reads of
// [L]. Two units: 4 claims of [U], 5 scratch, 6 dependency reads of [L]
// below the window, 7 claims of [L], 8 scratch, 9 reads of [U] up to the
// window's end. 10: nothing left.
enum State : int64_t {
  CLAIM = 1,
  SCRATCH = 2,
  DEPS = 3,
  U_CLAIM = 4,
  U_SCRATCH = 5,
  L_DEPS = 6,
  L_CLAIM = 7,
  L_SCRATCH = 8,
  U_DEPS = 9,
  FINISHED = 10,
};

class ProfileOrder final : public Order {
 public:
  explicit ProfileOrder(const int64_t* lowseg) : k_(control()), lowseg_(lowseg) {}

  // Moves to the next window; KSTATE FINISHED past the last record.
  void advance() {
    k_.knext = k_.kend + 1;
    if (k_.knext > k_.numseg) {
      k_.kstate = FINISHED;
      return;
    }
    k_.kend = std::min(k_.kend + k_.nspp, k_.numseg);
    if (k_.nfile == 1) {
      k_.kstate = CLAIM;
      k_.kcur = k_.knext;
    } else if (k_.kend < k_.iseg1) {
      k_.kstate = L_CLAIM;
      k_.kcur = k_.knext;
    } else {
      k_.kstate = U_CLAIM;
      k_.kcur = std::max(k_.knext, k_.iseg1);
    }
  }

  std::optional<Action> current() override {
    for (;;) {
      switch (k_.kstate) {
        case CLAIM:
        case L_CLAIM:
          if (k_.kcur <= k_.kend) return own_record(k_.lul);
          k_.kstate = k_.kstate == CLAIM ? SCRATCH : L_SCRATCH;
          break;
        case U_CLAIM:
          if (k_.kcur <= k_.kend) return Action{Action::Claim, k_.luu, k_.kcur};
          k_.kstate = U_SCRATCH;
          break;
        case SCRATCH:
        case U_SCRATCH:
        case L_SCRATCH:
          if (k_.iscr) return Action{Action::Claim, 0, 0};
          after_scratch();
          break;
        case DEPS:
          if (k_.kdep < k_.knext) return Action{Action::Read, k_.lul, k_.kdep, k_.lastw1};
          advance();
          break;
        case L_DEPS:
          if (k_.kdep < std::max(k_.knext, k_.iseg1))
            return Action{Action::Read, k_.lul, k_.kdep, k_.lastw1};
          k_.kstate = L_CLAIM;
          k_.kcur = k_.knext;
          break;
        case U_DEPS:
          if (k_.kdep <= k_.kend) return Action{Action::Read, k_.luu, k_.kdep, k_.lastw2};
          advance();
          break;
        default:
          return std::nullopt;
      }
    }
  }

  void step() override {
    switch (k_.kstate) {
      case CLAIM:
      case U_CLAIM:
      case L_CLAIM:
        ++k_.kcur;
        break;
      case SCRATCH:
      case U_SCRATCH:
      case L_SCRATCH:
        after_scratch();
        break;
      default:
        ++k_.kdep;
    }
  }

  void written(int64_t lu, int64_t irec, std::string_view) override {
    if (lu == k_.lul) k_.lastw1 = irec;
    if (k_.nfile == 2 && lu == k_.luu) k_.lastw2 = std::max(k_.lastw2, irec);
  }

 private:
  // Records below the first segment to factor are on the file; the others
  // are built by the driver.
  Action own_record(int64_t lu) const {
    return {k_.kcur < k_.iseg1 ? Action::Read : Action::Claim, lu, k_.kcur};
  }

  // KLOW: the lowest segment that the window's segments to factor reach.
  void compute_klow() {
    const int64_t from = std::max(k_.knext, k_.iseg1);
    k_.klow = from;
    for (int64_t t = from; t <= k_.kend; ++t) k_.klow = std::min(k_.klow, lowseg_[t - 1]);
    k_.klow = std::max<int64_t>(k_.klow, 1);
  }

  void after_scratch() {
    switch (k_.kstate) {
      case SCRATCH:
        if (k_.ifact && k_.kend >= k_.iseg1) {
          compute_klow();
          if (k_.klow != k_.knext) {
            k_.kdep = k_.klow;
            k_.kstate = DEPS;
            return;
          }
        }
        advance();
        return;
      case U_SCRATCH:
        if (k_.ifact) {
          compute_klow();
          k_.kdep = k_.klow;
          k_.kstate = L_DEPS;
        } else {
          k_.kstate = L_CLAIM;
          k_.kcur = k_.knext;
        }
        return;
      default:  // L_SCRATCH
        if (k_.ifact && k_.kend >= k_.iseg1) {
          k_.kdep = k_.klow;
          k_.kstate = U_DEPS;
        } else {
          advance();
        }
    }
  }

  Control& k_;
  const int64_t* lowseg_;
};

// Writes a pool may leave in flight behind the driver: well below the
// task records of an I/O queue.
constexpr int64_t kMaxWritesBehind = 1024;

// The number of slots and segments per pass (steps 4 to 6 of the plan), or
// error 15 with its message when not even one pass fits; the driver's
// passes start at segment FIRST.
//
// A factoring pool of one unit without restart points holds two passes when
// it can: the pass just factored stays in its buffers while its writes run,
// and the next pass is built and factored in the other half. Otherwise the
// next pass could claim its buffers only once every write of this one had
// ended, and the whole write-back would stand between two passes. Halved
// passes still hold the update window W, so the earlier segments a pass
// needs are the last ones of the pass before, found in their buffers.
// With two units each unit has a pass of its own: the [L] part of a pass is
// written while the [U] part of the next one is built and updated in the
// [U] buffers, whose own writes then end the [L] ones.
int64_t size_pool(const int64_t* lowseg, int64_t first, int64_t* nslot) {
  Control& k = control();
  int64_t w = 1;
  for (int64_t s = 1; s <= k.numseg; ++s) w = std::max(w, 1 + s - lowseg[s - 1]);
  const int64_t room = zyk__maxreg_() / (k.lenrlu + kSlotWords);
  const int64_t whole = k.nfile * k.numseg + k.iscr;
  const bool may_overlap = k.ifact && !k.input_mode && ipar(P::IREST) == 0;
  if (whole <= room) {
    // A pool of one slot never reads ahead, so no request would find the
    // one record of a one-segment file: such a pool takes two slots.
    *nslot = std::max<int64_t>(whole, std::min<int64_t>(room, 2));
    k.nspp = w;
    behind() = may_overlap && w <= kMaxWritesBehind ? k.nfile : 0;
    return 0;
  }
  *nslot = room;
  int64_t nspp = room - w - k.iscr;
  if (k.nfile == 2) nspp /= 2;
  if (nspp >= 1) {
    k.nspp = std::min(nspp, k.numseg);
    if (k.nfile == 2) {
      if (may_overlap && k.nspp <= kMaxWritesBehind) behind() = 2;
      return 0;
    }
    const int64_t half = std::min(nspp / 2, kMaxWritesBehind);
    // Passes from segment FIRST: one pass would gain nothing from halves.
    if (may_overlap && nspp <= k.numseg - first && half >= w) {
      k.nspp = half;
      behind() = 1;
    }
    return 0;
  }
  k.nspp = room - (sizing::kProfilePoolMinimum - 1);
  if (k.nspp >= 1) return 0;
  unit_printf(error_unit(),
              "\n ZYK__IOPAF1: FATAL ERROR.\n              INSUFFICIENT MEMORY FOR BUFFERS\n\n");
  unit_flush(error_unit());
  return raise_error(err::MEMORY, {1, 0, sizing::kProfilePoolMinimum * k.lenrlu, k.idtype});
}

// The pool fails its plan: nothing stays held.
int64_t give_up() {
  abandon(kProfile);
  return 1;
}

}  // namespace
}  // namespace zyk::iopool

using namespace zyk;
using namespace zyk::iopool;

extern "C" {

int64_t zyk__iopaf1_(int64_t* nspp, const int64_t* iseg1, const int64_t* iscr, const int64_t* iinp,
                     const int64_t* luai, const int64_t* isavea, const int64_t* luao,
                     const int64_t* ifact, const int64_t* luf, const int64_t* lowseg,
                     const int64_t* irhs) {
  InternalCall call(kProfile.id);
  const int64_t* lua = begin_factor_plan(kProfile, iscr, iinp, luai, isavea, luao, ifact, luf);
  if (lua == nullptr) return 1;
  Control& k = control();
  k.iseg1 = *iseg1;

  int64_t want = 0;
  if (!k.input_mode && in_memory(k.lul)) {
    k.nspp = 1;
    want = k.iscr;
  } else if (size_pool(lowseg, (*irhs & 1) ? 1 : k.iseg1, &want) != 0) {
    abandon(kProfile);
    return 1;
  }
  *nspp = k.nspp;
  k.kstate = 1;
  k.kend = (*irhs & 1) ? 0 : k.iseg1 - 1;
  k.lastw1 = k.lastw2 = k.iseg1 - 1;
  if (want > 0 && obtain_regions(kProfile, want, want, ipar(P::MAXLMD), want * k.lenrlu) != 0)
    return 1;
  ProfileOrder order(lowseg);
  if (k.nslot >= 2) {
    order.advance();
    if (read_ahead(kProfile, order) != 0) return give_up();
  }
  if (trace(kProfile, 1, 0, 0, 0, "") != 0) return give_up();
  return 0;
}

int64_t zyk__iopaf2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                     const int64_t* lowseg, int64_t oplen) {
  InternalCall call(kProfile.id);
  require_plan(kProfile);
  ProfileOrder order(lowseg);
  return factor_request(kProfile, order, trimmed(op, oplen), *lu, *irec, addr);
}

int64_t zyk__iopaf3_() {
  InternalCall call(kProfile.id);
  return release(kProfile);
}

}  // extern "C"
