// The record planners of the matrix-vector products: the profile planner
// (IOPMVM) and the block planner (IOBMVM), instances of the record buffer
// pool with five slot arrays and no writes. Their read-ahead runs pass by
// pass over the records the kernels ask for, [U] first.
#include "mvm/record_pools.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "pools/record_pool.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::iopool {
namespace {

constexpr Instance kProfile{rid::iopmvm, "IOPMVM", false, P::IPRMV, 1};
// A short grant of the block planner reports the pointer region's bounds.
constexpr Instance kBlock{rid::iobmvm, "IOBMVM", false, P::IPRMV, 1, true};

// Read-ahead phases of a pass: [U] (nonsymmetric types), [L], then done.
enum Phase : int64_t { UPPER = 1, LOWER = 2, DONE = 3 };

// The kernels' order over the control block: KSTATE the phase, BATCH the
// passes begun of NBATCH, KCUR the record (profile) or block row (block),
// KNEXT the block column, IOPT the block planner's data-entry state KIND.
class MvmOrder final : public Order {
 public:
  MvmOrder(bool block, const int64_t* firstrow, const int64_t* recoff)
      : k_(control()), block_(block), fr_(firstrow), ro_(recoff) {}

  // Begins the next pass, or ends the read-ahead after the last one.
  void begin_pass() {
    if (k_.batch >= k_.nbatch) {
      k_.kstate = DONE;
      return;
    }
    ++k_.batch;
    begin(k_.nfile == 2 ? UPPER : LOWER);
  }

  std::optional<Action> current() override {
    while (k_.kstate == UPPER || k_.kstate == LOWER) {
      if (const std::optional<int64_t> r = block_ ? block_record() : profile_record())
        return Action{Action::Read, k_.kstate == UPPER ? k_.luu : k_.lul, *r};
      if (k_.kstate == UPPER)
        begin(LOWER);
      else
        begin_pass();
    }
    return std::nullopt;
  }

  void step() override { ++k_.kcur; }

 private:
  void begin(Phase p) {
    k_.kstate = p;
    k_.knext = 1;
    k_.kcur = 0;
  }

  std::optional<int64_t> profile_record() {
    k_.kcur = std::max<int64_t>(k_.kcur, 1);
    if (k_.kcur <= k_.numseg) return k_.kcur;
    return std::nullopt;
  }

  // Block columns i = 1..NUMSEG, block rows FIRSTROW(i)..i; [U] stops above
  // the diagonal except on the first pass of a KIND other than 0.
  std::optional<int64_t> block_record() {
    const bool diagonal = k_.kstate == LOWER || (k_.batch == 1 && k_.iopt != 0);
    for (; k_.knext <= k_.numseg; ++k_.knext, k_.kcur = 0) {
      k_.kcur = std::max(k_.kcur, fr_[k_.knext - 1]);
      if (k_.kcur <= k_.knext - (diagonal ? 0 : 1)) return k_.kcur + ro_[k_.knext - 1];
    }
    return std::nullopt;
  }

  Control& k_;
  bool block_;
  const int64_t* fr_;
  const int64_t* ro_;
};

int64_t plan(const Instance& in, const int64_t* lua, const int64_t* firstrow,
             const int64_t* recoff, int64_t npass, int64_t kind) {
  InternalCall call(in.id);
  begin_plan(in);
  Control& k = control();
  const bool block = in.id == kBlock.id;
  const bool nonsym = lua[lua::ISYM] == sym::NONSYMMETRIC;
  k.lenrlu = lua[lua::LENRLU];
  k.numseg = lua[lua::NUMSEG];
  k.idtype = lua[lua::IDTYPE];
  k.nfile = nonsym ? 2 : 1;
  k.lul = lua[lua::LUNIT];
  k.luu = nonsym ? lua[lua::UUNIT] : k.lul;
  k.nbatch = npass;
  k.iopt = kind;
  // A block file in library memory is read in place: no slots, no trace.
  if (block && in_memory(k.lul)) return 0;
  const int64_t numrlu = lua[lua::NUMRLU];
  int64_t nslot =
      std::min(zyk__maxreg_() / (k.lenrlu + 5), nonsym ? 2 * numrlu : numrlu);
  if (npass == 1) nslot = std::min<int64_t>(nslot, 2);
  const int64_t least = std::min<int64_t>(numrlu, 2);
  if (numrlu > 0) {
    // Too few slots fail before any region is asked for (the block planner
    // only when not one fits, since a request of no words would hand out
    // the largest region).
    if (nslot < (block ? 1 : least)) {
      const int64_t lenrlu = k.lenrlu, idtype = k.idtype;
      abandon(in);
      return raise_error(err::MEMORY, {1, 0, lenrlu, idtype});
    }
    if (obtain_regions(in, nslot, least, ipar(P::MAXLMD), k.lenrlu) != 0) return 1;
  }
  MvmOrder order(block, firstrow, recoff);
  order.begin_pass();
  if (read_ahead(in, order) != 0 || ((!block || k.nslot > 0) && trace(in, -1, 0, 0, 0, "") != 0)) {
    abandon(in);
    return 1;
  }
  return 0;
}

int64_t request(const Instance& in, const char* code, int64_t codelen, const int64_t* lu,
                const int64_t* irec, int64_t* iaddr, const int64_t* firstrow,
                const int64_t* recoff) {
  InternalCall call(in.id);
  require_plan(in);
  const bool block = in.id == kBlock.id;
  const std::string_view op = trimmed(code, codelen);
  // Without slots the block planner has nothing to read ahead or print.
  if (block && control().nslot == 0 && !op.starts_with('R') && !op.starts_with('F')) return 0;
  MvmOrder order(block, firstrow, recoff);
  return reader_request(in, order, op, *lu, *irec, iaddr, block);
}

int64_t finish(const Instance& in) {
  InternalCall call(in.id);
  return release(in);
}

}  // namespace
}  // namespace zyk::iopool

using namespace zyk;
using namespace zyk::iopool;

extern "C" {

int64_t zyk__iopmvm1_(const int64_t* lua, const int64_t* npass) {
  return plan(kProfile, lua, nullptr, nullptr, *npass, 0);
}
int64_t zyk__iopmvm2_(const char* code, const int64_t* lu, const int64_t* irec, int64_t* iaddr,
                      int64_t codelen) {
  return request(kProfile, code, codelen, lu, irec, iaddr, nullptr, nullptr);
}
int64_t zyk__iopmvm3_() { return finish(kProfile); }

int64_t zyk__iobmvm1_(const int64_t* lua, const int64_t* firstrow, const int64_t* recoff,
                      const int64_t* npass, const int64_t* kind) {
  return plan(kBlock, lua, firstrow, recoff, *npass, *kind);
}
int64_t zyk__iobmvm2_(const char* code, const int64_t* lu, const int64_t* irec, int64_t* iaddr,
                      const int64_t* firstrow, const int64_t* recoff, int64_t codelen) {
  return request(kBlock, code, codelen, lu, irec, iaddr, firstrow, recoff);
}
int64_t zyk__iobmvm3_() { return finish(kBlock); }

}  // extern "C"
