// The read-only record planners of the solves and extractions: instances of
// the record buffer pool with five slot arrays and no writes. Each reads the
// records of a factored file ahead in the order its kernels ask for them:
// the profile solve segment by segment forward and backward, the block and
// slab solves by block columns forward and by block rows backward, the
// extractions over the trailing records of [L] and then [U].
#include "solve/record_planners.hpp"

#include <algorithm>
#include <optional>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "pools/record_pool.hpp"
#include "io/store/file_store.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::iopool {
namespace {

enum class Kind { ProfileSolve, BlockSolve, SlabSolve, ProfileExtract, BlockExtract };

struct Planner {
  Kind kind;
  Instance in;
  bool inplace;  // units held in library memory are read in place
};

constexpr Planner kPlanners[] = {
    {Kind::ProfileSolve, {rid::iops, "IOPS", false, P::IPRS, 1}, false},
    {Kind::BlockSolve, {rid::iobs, "IOBS", false, P::IPRS, 1}, true},
    {Kind::SlabSolve, {rid::ioss, "IOSS", false, P::IPRS, 1}, true},
    {Kind::ProfileExtract, {rid::iopex, "IOPEX", false, P::IPRA, 1}, false},
    {Kind::BlockExtract, {rid::iobex, "IOBEX", false, P::IPRA, 1}, true},
};
constexpr const Planner& planner(Kind k) { return kPlanners[int(k)]; }

// Read-ahead states: the forward (first) sweep, the backward (second) sweep,
// finished.
enum State : int64_t { FIRST = 1, SECOND = 2, FINISHED = 3 };

bool solve(Kind k) {
  return k == Kind::ProfileSolve || k == Kind::BlockSolve || k == Kind::SlabSolve;
}

class PlannerOrder final : public Order {
 public:
  // The order over the cursors of K: the control block's, or a copy that
  // looks ahead without moving them.
  PlannerOrder(Kind kind, const int64_t* firstblk, const int64_t* recoff, Control& k = control())
      : kind_(kind), k_(k), fb_(firstblk), ro_(recoff) {}

  // The cursors at the start of the first batch.
  void start() {
    k_.batch = 1;
    begin_batch();
  }

  std::optional<Action> current() override {
    while (k_.kstate != FINISHED) {
      if (const std::optional<int64_t> r = k_.kstate == FIRST ? first_sweep() : second_sweep())
        return Action{Action::Read, k_.kstate == FIRST ? k_.lul : k_.luu, *r};
      if (k_.kstate == FIRST && has(SECOND))
        begin(SECOND);
      else
        next_batch();
    }
    return std::nullopt;
  }

  void step() override {
    if (k_.kstate == FIRST) {
      if (kind_ == Kind::SlabSolve)
        ++k_.knext;
      else
        ++k_.kcur;
    } else if (kind_ == Kind::ProfileSolve || columns_back()) {
      --k_.kcur;
    } else if (solve(kind_)) {
      --k_.knext;
    } else {
      ++k_.kcur;
    }
  }

 private:
  // The back substitution of a symmetric block file (one unit, read forward
  // just before) goes by block columns from the last, each from its
  // diagonal block upwards: the reverse of the forward reads.
  bool columns_back() const { return kind_ == Kind::BlockSolve && k_.nfile == 1; }
  bool has(State s) const {
    if (solve(kind_)) return s == FIRST ? k_.iopt != 1 : k_.iopt != 2;
    return s == FIRST || k_.nfile == 2;
  }
  void begin_batch() {
    if (k_.batch > k_.nbatch) {
      k_.kstate = FINISHED;
      return;
    }
    begin(has(FIRST) ? FIRST : SECOND);
  }
  void next_batch() {
    ++k_.batch;
    begin_batch();
  }
  void begin(State s) {
    k_.kstate = s;
    k_.knext = k_.kcur = 0;
    if (s == SECOND && solve(kind_)) {
      // Backward: the last record first (by rows from the last block row,
      // or by columns from the last block column).
      k_.kcur = kind_ == Kind::ProfileSolve ? k_.numseg
                : columns_back()            ? std::min(k_.numseg, k_.nblkf)
                                            : k_.nblkf;
      k_.knext = k_.numseg;
    } else if (kind_ == Kind::SlabSolve) {
      k_.kcur = 1;
    } else {
      k_.knext = k_.iseg1;
    }
  }

  int64_t fb(int64_t c) const { return fb_[c - 1]; }
  int64_t rec(int64_t i, int64_t c) const { return i + ro_[c - 1]; }

  // Block columns c = ISEG1..NUMSEG (KNEXT), block rows from
  // max(FIRSTBLK(c), ISEG1) to min(c, CAP) (KCUR).
  std::optional<int64_t> column_sweep(int64_t cap) {
    for (; k_.knext <= k_.numseg; ++k_.knext, k_.kcur = 0) {
      k_.kcur = std::max({k_.kcur, fb(k_.knext), k_.iseg1});
      if (k_.kcur <= std::min(k_.knext, cap)) return rec(k_.kcur, k_.knext);
    }
    return std::nullopt;
  }

  std::optional<int64_t> first_sweep() {
    switch (kind_) {
      case Kind::ProfileSolve:
      case Kind::ProfileExtract:
        k_.kcur = std::max(k_.kcur, k_.iseg1);
        if (k_.kcur <= k_.numseg) return k_.kcur;
        return std::nullopt;
      case Kind::BlockSolve:
        return column_sweep(k_.nblkf);
      case Kind::BlockExtract:
        return column_sweep(k_.numseg);
      case Kind::SlabSolve:
        // Slab rows i = 1..NBLKF (KCUR), slabs c = i..NUMSEG (KNEXT).
        for (; k_.kcur <= k_.nblkf; ++k_.kcur, k_.knext = 0) {
          k_.knext = std::max(k_.knext, k_.kcur);
          if (k_.knext <= k_.numseg) return rec(k_.kcur, k_.knext);
        }
        return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<int64_t> second_sweep() {
    if (kind_ == Kind::ProfileSolve) {
      if (k_.kcur >= 1) return k_.kcur;
      return std::nullopt;
    }
    if (!solve(kind_)) return first_sweep();
    if (columns_back()) {
      // Block columns c = NUMSEG down to 1 (KNEXT), block rows min(c, NBLKF)
      // down to FIRSTBLK(c) (KCUR).
      while (k_.knext >= 1) {
        if (k_.kcur >= std::max<int64_t>(fb(k_.knext), 1)) return rec(k_.kcur, k_.knext);
        --k_.knext;
        k_.kcur = std::min(k_.knext, k_.nblkf);
      }
      return std::nullopt;
    }
    // Block rows r = NBLKF down to 1 (KCUR), block columns c = NUMSEG down
    // to r (KNEXT) that store row r.
    while (k_.kcur >= 1) {
      if (k_.knext < k_.kcur) {
        --k_.kcur;
        k_.knext = k_.numseg;
      } else if (fb(k_.knext) > k_.kcur) {
        --k_.knext;
      } else {
        return rec(k_.kcur, k_.knext);
      }
    }
    return std::nullopt;
  }

  Kind kind_;
  Control& k_;
  const int64_t* fb_;
  const int64_t* ro_;
};

// Bytes of the records past the read-ahead's cursor, and at most how many
// records, that the operating system is asked to fetch into its page cache.
// The slots bound how far the planner itself reads ahead (two with one
// batch): without the hints a pass in an order the operating system does
// not foresee (the back substitution reads the file backwards, row by row
// of blocks) keeps a single transfer in flight, and the disk idles between
// them.
constexpr int64_t kHintBytes = int64_t(64) << 20;
constexpr int64_t kMaxHinted = 16;

// The read-ahead order of a planner with the records that come after those
// the slots can take hinted to the operating system, in the same order:
// the window of the DEPTH records from the cursor on is hinted, each record
// once, when the cursor first comes within DEPTH of it. The slots, their
// reads and the order of the requests are those of the planner alone.
class HintedOrder final : public Order {
 public:
  HintedOrder(Kind kind, const int64_t* firstblk, const int64_t* recoff)
      : kind_(kind), fb_(firstblk), ro_(recoff), order_(kind, firstblk, recoff),
        depth_(hint_depth()) {}

  // The cursors at the start of the first batch, the first window hinted.
  void start() {
    order_.start();
    hint(0);
  }

  std::optional<Action> current() override { return order_.current(); }

  void step() override {
    order_.step();
    hint(depth_ - 1);
  }

 private:
  // Without slots the planner reads nothing (the file is in memory).
  static int64_t hint_depth() {
    const Control& k = control();
    if (k.nslot < 1 || k.lenrlu < 1) return 0;
    return std::clamp<int64_t>(kHintBytes / (8 * k.lenrlu), 1, kMaxHinted);
  }

  // Hints the records at places FROM..DEPTH - 1 of the order from the
  // cursor on, walking a copy of the cursors. A record that follows the one
  // before it in its file is left to the operating system's own read-ahead,
  // which foresees a sequential run (the forward sweeps of the block and
  // profile files), and a record a slot holds needs no transfer; the other
  // records, reached by a jump, get the hint.
  void hint(int64_t from) {
    if (depth_ < 1) return;
    Control copy = control();
    PlannerOrder ahead(kind_, fb_, ro_, copy);
    const Slots t = slots();
    const auto held = [&t](const Action& a) {
      for (int64_t i = 0; i < t.n; ++i)
        if (t.file[i] == a.lu && t.record[i] == a.rec) return true;
      return false;
    };
    std::optional<Action> before;
    for (int64_t i = 0; i < depth_; ++i) {
      const std::optional<Action> a = ahead.current();
      if (!a) return;
      const bool run = before && before->lu == a->lu && before->rec + 1 == a->rec;
      if (i >= from && !run && !held(*a)) {
        const double daddr = double((a->rec - 1) * copy.lenrlu + 1);
        zyk__willneed_(&a->lu, &daddr, &copy.lenrlu);
      }
      before = a;
      ahead.step();
    }
  }

  Kind kind_;
  const int64_t* fb_;
  const int64_t* ro_;
  PlannerOrder order_;
  int64_t depth_;
};

struct PlanArgs {
  const int64_t* lua;
  const int64_t* firstblk = nullptr;
  const int64_t* recoff = nullptr;
  int64_t nblkf = 0, nbatch = 1, iopt = 0, first = 1;
};

// The slots a planner asks for and the fewest it can work with.
struct Sizing {
  int64_t want, minimum, limit;
};

Sizing size_planner(Kind kind, const PlanArgs& a) {
  const Control& k = control();
  const int64_t numrlu = a.lua[lua::NUMRLU], isym = a.lua[lua::ISYM];
  const bool nonsym = isym == sym::NONSYMMETRIC;
  const int64_t room = zyk__maxreg_() / (k.lenrlu + 5);
  const int64_t node_limit = k.lenrlu * 8 / std::max<int64_t>(ipar(P::NUMNOD), 1);
  const bool pair = a.nbatch == 1 && (nonsym || a.iopt != 0);
  switch (kind) {
    case Kind::ProfileSolve: {
      int64_t n = std::min(room, nonsym ? 2 * numrlu : numrlu);
      if (pair) n = std::min<int64_t>(n, 2);
      return {numrlu == 0 ? 0 : n, std::min<int64_t>(numrlu, 2), ipar(P::MAXLMD)};
    }
    case Kind::BlockSolve: {
      if (in_memory(k.lul)) return {0, 0, 0};
      const int64_t m = ipar(P::IOSYNC) == 0 ? 2 : 1;
      const int64_t records = isym == sym::SYMMETRIC ? numrlu : 2 * numrlu;
      int64_t n = std::min(std::max(room, m), std::max(records, m));
      if (pair) n = std::min<int64_t>(n, 2);
      return {n, m, node_limit};
    }
    case Kind::SlabSolve: {
      if (in_memory(k.lul)) return {0, 0, 0};
      int64_t n = std::min(room, 2 * numrlu);
      if (a.nbatch == 1) n = std::min<int64_t>(n, 2);
      return {numrlu == 0 ? 0 : n, std::min<int64_t>(numrlu, 2), node_limit};
    }
    case Kind::ProfileExtract:
    case Kind::BlockExtract: {
      if (kind == Kind::BlockExtract && in_memory(k.lul)) return {0, 0, 0};
      const int64_t n = std::min<int64_t>(nonsym ? room : std::min(room, numrlu), 2);
      return {n, 1, ipar(P::MAXLMD)};
    }
  }
  return {0, 0, 0};
}

int64_t plan(Kind kind, const PlanArgs& a) {
  const Planner& p = planner(kind);
  InternalCall call(p.in.id);
  begin_plan(p.in);
  Control& k = control();
  k.lenrlu = a.lua[lua::LENRLU];
  k.numseg = a.lua[lua::NUMSEG];
  k.idtype = a.lua[lua::IDTYPE];
  const bool nonsym = a.lua[lua::ISYM] == sym::NONSYMMETRIC;
  k.nfile = nonsym ? 2 : 1;
  k.lul = a.lua[lua::LUNIT];
  k.luu = nonsym ? a.lua[lua::UUNIT] : k.lul;
  if (nonsym && (kind == Kind::ProfileSolve || kind == Kind::BlockSolve) && ipar(P::LUTRAN) != 0)
    std::swap(k.lul, k.luu);
  k.nbatch = solve(kind) ? a.nbatch : 1;
  k.iopt = solve(kind) ? a.iopt : 0;
  k.nblkf = a.nblkf;
  k.iseg1 = a.first;
  const Sizing s = size_planner(kind, a);
  if (s.want < 1 && s.minimum > 0) {
    // Not a single buffer fits: no region is asked for, since a request of
    // no words would hand out the largest region.
    const int64_t idtype = k.idtype, lenrlu = k.lenrlu;
    abandon(p.in);
    return raise_error(err::MEMORY, {1, 0, lenrlu, idtype});
  }
  if (s.want >= 1 && obtain_regions(p.in, s.want, s.minimum, s.limit, k.lenrlu) != 0) return 1;
  HintedOrder order(kind, a.firstblk, a.recoff);
  order.start();
  if (read_ahead(p.in, order) != 0 || trace(p.in, -1, 0, 0, 0, "") != 0) {
    abandon(p.in);
    return 1;
  }
  return 0;
}

int64_t request(Kind kind, const char* op, int64_t oplen, const int64_t* lu, const int64_t* irec,
                int64_t* addr, const int64_t* firstblk, const int64_t* recoff) {
  const Planner& p = planner(kind);
  InternalCall call(p.in.id);
  require_plan(p.in);
  HintedOrder order(kind, firstblk, recoff);
  return reader_request(p.in, order, trimmed(op, oplen), *lu, *irec, addr, p.inplace);
}

int64_t finish(Kind kind) {
  const Planner& p = planner(kind);
  InternalCall call(p.in.id);
  return release(p.in);
}

// The first block column of the block solve's forward reads: the one
// holding equation LOWRHS.
int64_t lowrhs_column(const int64_t* lua) {
  const int64_t neqbio = lua[lua::NEQBIO];
  return neqbio > 0 ? (ipar(P::LOWRHS) - 1) / neqbio + 1 : 1;
}

}  // namespace
}  // namespace zyk::iopool

namespace zyk::iopool {

int64_t plan_profile_solve(const int64_t* lua, int64_t nbatch, int64_t iopt, int64_t first) {
  return plan(Kind::ProfileSolve, {.lua = lua, .nbatch = nbatch, .iopt = iopt, .first = first});
}

}  // namespace zyk::iopool

using namespace zyk;
using namespace zyk::iopool;

extern "C" {

int64_t zyk__iops1_(const int64_t* lua, const int64_t* nbatch, const int64_t* iopt) {
  return iopool::plan_profile_solve(lua, *nbatch, *iopt, 1);
}
int64_t zyk__iops2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                    int64_t oplen) {
  return request(Kind::ProfileSolve, op, oplen, lu, irec, addr, nullptr, nullptr);
}
int64_t zyk__iops3_() { return finish(Kind::ProfileSolve); }

int64_t zyk__iobs1_(const int64_t* lua, const int64_t* firstblk, const int64_t* recoff,
                    const int64_t* nblkf, const int64_t* nbatch, const int64_t* iopt) {
  return plan(Kind::BlockSolve,
              {lua, firstblk, recoff, *nblkf, *nbatch, *iopt, lowrhs_column(lua)});
}
int64_t zyk__iobs2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                    const int64_t* firstblk, const int64_t* recoff, int64_t oplen) {
  return request(Kind::BlockSolve, op, oplen, lu, irec, addr, firstblk, recoff);
}
int64_t zyk__iobs3_() { return finish(Kind::BlockSolve); }

int64_t zyk__ioss1_(const int64_t* lua, const int64_t* firstblk, const int64_t* recoff,
                    const int64_t* nblkf, const int64_t* nbatch, const int64_t* iopt) {
  return plan(Kind::SlabSolve, {lua, firstblk, recoff, *nblkf, *nbatch, *iopt, 1});
}
int64_t zyk__ioss2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                    const int64_t* firstblk, const int64_t* recoff, int64_t oplen) {
  return request(Kind::SlabSolve, op, oplen, lu, irec, addr, firstblk, recoff);
}
int64_t zyk__ioss3_() { return finish(Kind::SlabSolve); }

int64_t zyk__iopex1_(const int64_t* lua, const int64_t* isegx) {
  return plan(Kind::ProfileExtract, {.lua = lua, .first = *isegx});
}
int64_t zyk__iopex2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                     int64_t oplen) {
  return request(Kind::ProfileExtract, op, oplen, lu, irec, addr, nullptr, nullptr);
}
int64_t zyk__iopex3_() { return finish(Kind::ProfileExtract); }

int64_t zyk__iobex1_(const int64_t* lua, const int64_t* firstblk, const int64_t* recoff,
                     const int64_t* isegx) {
  return plan(Kind::BlockExtract,
              {.lua = lua, .firstblk = firstblk, .recoff = recoff, .first = *isegx});
}
int64_t zyk__iobex2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                     const int64_t* firstblk, const int64_t* recoff, int64_t oplen) {
  return request(Kind::BlockExtract, op, oplen, lu, irec, addr, firstblk, recoff);
}
int64_t zyk__iobex3_() { return finish(Kind::BlockExtract); }

}  // extern "C"
