#include "pools/record_pools.hpp"
// The record buffer pool of the block factorization: records are dense
// blocks, block (t, s) of block column s being record RECOFF(s) + t. The
// read-ahead walks the block columns in the driver's order: for each
// off-diagonal block of the column it claims the block (and the scratch
// slot), then reads the earlier blocks of the two block columns its update
// needs and the diagonal block of its block row; then the diagonal block of
// the column is claimed and the column's finished off-diagonal blocks read
// back for the diagonal update. A read of a block of the current column
// waits until the driver has written it ("WFD" marks the off-diagonal
// blocks after their solve, "WF " the final ones).
#include <algorithm>
#include <optional>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "pools/record_pool.hpp"
#include "files/sizing.hpp"
#include "io/records/slots.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"
#include "zykstream.hpp"

namespace zyk::iopool {
namespace {

constexpr Instance kBlock{rid::iobaf, "IOBAF", true, P::IPRF, 2};


// Read-ahead states. 1-5: the off-diagonal blocks of the column on [L]
// (claim, scratch, the update's two operands, the diagonal block of the
// row); 6-10 the same on [U] with two units; 11 the scratch of the diagonal
// phase; 12, 13 the diagonal block on [U] and [L]; 14, 15 the column's
// off-diagonal blocks read back on [L] and [U] (14 also the whole column
// below the first column to factor, for the right-hand sides); 16 the [U]
// diagonal block once more; 17 finished. The column is KNEXT, the block row
// KCUR, the inner block row KDEP; KLOW keeps IBLKE.
enum State : int64_t {
  CLAIM = 1, SCRATCH, DEP_COLUMN, DEP_ROW, ROW_DIAGONAL,
  U_CLAIM, U_SCRATCH, U_DEP_COLUMN, U_DEP_ROW, U_ROW_DIAGONAL,
  DIAG_SCRATCH, U_DIAGONAL, L_DIAGONAL, READ_BACK, U_READ_BACK, U_DIAGONAL_AGAIN,
  FINISHED,
};

class BlockOrder final : public Order {
 public:
  BlockOrder(const int64_t* firstblk, const int64_t* recoff)
      : k_(control()), firstblk_(firstblk), recoff_(recoff) {}

  // Moves to the next block column.
  void next_column() {
    ++k_.knext;
    if (k_.knext > k_.numseg) {
      k_.kstate = FINISHED;
      return;
    }
    const int64_t j = k_.knext;
    if (j < k_.iseg1) {  // only with right-hand sides: the factored column is read
      k_.kdep = fb(j);
      k_.kstate = READ_BACK;
      return;
    }
    start_rows(CLAIM);
  }

  std::optional<Action> current() override {
    const bool two = k_.nfile == 2, fact = k_.ifact != 0;
    for (;;) {
      const int64_t j = k_.knext, i = k_.kcur, m = k_.kdep;
      // The units of the pass: [L] then, with two units, [U] with the roles exchanged.
      const bool upass = k_.kstate >= U_CLAIM && k_.kstate <= U_ROW_DIAGONAL;
      const int64_t own = upass ? k_.luu : k_.lul, other = upass ? k_.lul : k_.luu;
      const int64_t own_gate = upass ? k_.lastw2 : k_.lastw1;
      const int64_t other_gate = upass ? k_.lastw1 : k_.lastw2;
      switch (k_.kstate) {
        case CLAIM:
        case U_CLAIM:
          if (i > j - 1) {
            after_rows();
            break;
          }
          if (!k_.input_mode) return Action{Action::Claim, own, rec(i, j)};
          k_.kstate += 1;
          break;
        case SCRATCH:
        case U_SCRATCH:
          if (k_.iscr) return Action{Action::Claim, 0, 0};
          start_dependencies();
          break;
        case DEP_COLUMN:
        case U_DEP_COLUMN:
          if (m < i && m <= k_.klow) return Action{Action::Read, own, rec(m, j), own_gate};
          k_.kstate = upass ? U_ROW_DIAGONAL : ROW_DIAGONAL;
          break;
        case DEP_ROW:
        case U_DEP_ROW:
          return Action{Action::Read, other, rec(m, i), other_gate};
        case ROW_DIAGONAL:
        case U_ROW_DIAGONAL:
          if (fact && i <= k_.klow) return Action{Action::Read, other, rec(i, i), other_gate};
          next_row();
          break;
        case DIAG_SCRATCH:
          if (k_.iscr || (!two && fact && j >= 2)) return Action{Action::Claim, 0, 0};
          k_.kstate = U_DIAGONAL;
          break;
        case U_DIAGONAL:
          if (two && !k_.input_mode) return Action{Action::Claim, k_.luu, rec(j, j)};
          k_.kstate = L_DIAGONAL;
          break;
        case L_DIAGONAL:
          if (!k_.input_mode) return Action{Action::Claim, k_.lul, rec(j, j)};
          after_diagonal();
          break;
        case READ_BACK:
          if (m <= read_back_end()) return Action{Action::Read, k_.lul, rec(m, j), k_.lastw1};
          after_read_back();
          break;
        case U_READ_BACK:
          return Action{Action::Read, k_.luu, rec(m, j), k_.lastw2};
        case U_DIAGONAL_AGAIN:
          return Action{Action::Claim, k_.luu, rec(j, j)};
        default:
          return std::nullopt;
      }
    }
  }

  void step() override {
    switch (k_.kstate) {
      case CLAIM:
      case U_CLAIM:
        k_.kstate += 1;
        break;
      case SCRATCH:
      case U_SCRATCH:
        start_dependencies();
        break;
      case DEP_COLUMN:
      case U_DEP_COLUMN:
        k_.kstate += 1;
        break;
      case DEP_ROW:
      case U_DEP_ROW:
        ++k_.kdep;
        k_.kstate -= 1;
        break;
      case ROW_DIAGONAL:
      case U_ROW_DIAGONAL:
        next_row();
        break;
      case DIAG_SCRATCH:
        k_.kstate = U_DIAGONAL;
        break;
      case U_DIAGONAL:
        k_.kstate = L_DIAGONAL;
        break;
      case L_DIAGONAL:
        after_diagonal();
        break;
      case READ_BACK:
        if (k_.nfile == 2 && k_.knext >= k_.iseg1) {
          k_.kstate = U_READ_BACK;
        } else {
          ++k_.kdep;
        }
        break;
      case U_READ_BACK:
        ++k_.kdep;
        k_.kstate = READ_BACK;
        break;
      case U_DIAGONAL_AGAIN:
        next_column();
        break;
      default:
        break;
    }
  }

  // Two units: each unit moves its own mark. One unit: the third letter "D"
  // (an off-diagonal block after its solve) moves LASTW1, any other write
  // LASTW2 (a final block).
  void written(int64_t lu, int64_t irec, std::string_view op) override {
    if (k_.nfile == 2) {
      if (lu == k_.lul) k_.lastw1 = irec;
      if (lu == k_.luu) k_.lastw2 = irec;
    } else if (op.size() >= 3 && op[2] == 'D') {
      k_.lastw1 = irec;
    } else {
      k_.lastw2 = irec;
    }
  }

 private:
  // A block column without stored off-diagonal blocks has FIRSTBLK = s (or
  // a value below 1).
  int64_t fb(int64_t s) const {
    const int64_t f = firstblk_[s - 1];
    return f < 1 ? s : f;
  }
  int64_t rec(int64_t t, int64_t s) const { return recoff_[s - 1] + t; }

  void start_rows(int64_t state) {
    k_.kcur = fb(k_.knext);
    k_.kstate = state;
  }
  void start_dependencies() {
    const bool upass = k_.kstate == U_SCRATCH;
    if (k_.ifact) {
      k_.kdep = std::max(fb(k_.kcur), fb(k_.knext));
      k_.kstate = upass ? U_DEP_COLUMN : DEP_COLUMN;
    } else {
      next_row_of(upass);
    }
  }
  void next_row() { next_row_of(k_.kstate >= U_CLAIM && k_.kstate <= U_ROW_DIAGONAL); }
  void next_row_of(bool upass) {
    ++k_.kcur;
    k_.kstate = upass ? U_CLAIM : CLAIM;
  }
  // The rows of a pass are done: the [U] pass with two units, else the
  // diagonal phase.
  void after_rows() {
    if (k_.kstate == CLAIM && k_.nfile == 2) {
      start_rows(U_CLAIM);
    } else {
      k_.kstate = DIAG_SCRATCH;
    }
  }
  void after_diagonal() {
    if (!k_.ifact) {
      next_column();
      return;
    }
    k_.kdep = fb(k_.knext);
    k_.kstate = READ_BACK;
  }
  int64_t read_back_end() const {
    const int64_t j = k_.knext;
    return std::min(j < k_.iseg1 ? j : j - 1, k_.klow);
  }
  void after_read_back() {
    if (k_.nfile == 2 && k_.knext >= k_.iseg1) {
      k_.kstate = U_DIAGONAL_AGAIN;
    } else {
      next_column();
    }
  }

  Control& k_;
  const int64_t* firstblk_;
  const int64_t* recoff_;
};

// The slot count: the whole file when it fits, else all the memory there is,
// but never below the minimum that keeps the driver going.
void size_pool(int64_t numrlu, int64_t* want, int64_t* minimum) {
  const Control& k = control();
  const int64_t two = k.nfile == 2 ? 1 : 0;
  if (!k.ifact) {
    *want = *minimum = (k.isavea ? 2 : 1) + k.iscr + two;
    return;
  }
  const int64_t s = zyk__maxreg_() / (k.lenrlu + kSlotWords);
  const int64_t n = (two ? 2 * numrlu : numrlu + 1) + k.iscr;
  *minimum = sizing::block_pool_minimum(k.iscr != 0, two != 0, ipar(P::IOSYNC) != 0 || n < s);
  *want = std::max(std::min(s, n), *minimum);
}

}  // namespace
}  // namespace zyk::iopool

int64_t zyk::iopool::block_write_done(int64_t addr) {
  InternalCall call(kBlock.id);
  require_plan(kBlock);
  return settle_write(kBlock, addr);
}

using namespace zyk;
using namespace zyk::iopool;

extern "C" {

int64_t zyk__iobaf1_(const int64_t* iblk1, const int64_t* iblke, const int64_t* iscr,
                     const int64_t* iinp, const int64_t* luai, const int64_t* isavea,
                     const int64_t* luao, const int64_t* ifact, const int64_t* luf,
                     const int64_t* firstblk, const int64_t* recoff, const int64_t* irhs) {
  InternalCall call(kBlock.id);
  const int64_t* lua = begin_factor_plan(kBlock, iscr, iinp, luai, isavea, luao, ifact, luf);
  if (lua == nullptr) return 1;
  Control& k = control();
  k.iseg1 = *iblk1;
  k.klow = *iblke;

  int64_t want = 0, minimum = 0;
  if (!k.input_mode && in_memory(k.lul)) {
    want = minimum = (k.iscr || k.nfile != 2) ? 1 : 0;
  } else {
    size_pool(lua[lua::NUMRLU], &want, &minimum);
  }
  k.kstate = CLAIM;
  k.knext = (*irhs & 1) ? 0 : k.iseg1 - 1;
  const int64_t first = std::max<int64_t>(firstblk[k.iseg1 - 1], 1);
  k.lastw1 = k.lastw2 = k.iseg1 <= k.numseg ? recoff[k.iseg1 - 1] + first - 1 : 0;
  const int64_t limit = k.lenrlu * 8 / std::max<int64_t>(ipar(P::NUMNOD), 1);
  if (want > 0 && obtain_regions(kBlock, want, minimum, limit, want * k.lenrlu) != 0) return 1;
  BlockOrder order(firstblk, recoff);
  // Input only: the one buffer (two with two units) is claimed now and every
  // block is built into it.
  if (k.input_mode) {
    const Slots t = slots();
    const int64_t zero = 0;
    for (int64_t u = 0; u < k.nfile; ++u) {
      const int64_t lu = u == 0 ? k.lul : k.luu;
      if (zyk__ioget_(&lu, &zero, &t.n, t.file, t.record, t.address, t.handle, t.iuse) !=
          slot::FOUND) {
        abandon(kBlock);
        return raise_error(err::MEMORY, {k.rmd1, k.rmd2, want * k.lenrlu, k.idtype});
      }
    }
  }
  if (k.nslot >= 2) {
    order.next_column();
    if (read_ahead(kBlock, order) != 0) {
      abandon(kBlock);
      return 1;
    }
  }
  if (trace(kBlock, 1, 0, 0, 0, "") != 0) {
    abandon(kBlock);
    return 1;
  }
  return 0;
}

int64_t zyk__iobaf2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                     const int64_t* firstblk, const int64_t* recoff, int64_t oplen) {
  InternalCall call(kBlock.id);
  require_plan(kBlock);
  BlockOrder order(firstblk, recoff);
  return factor_request(kBlock, order, trimmed(op, oplen), *lu, *irec, addr);
}

int64_t zyk__iobaf3_() {
  InternalCall call(kBlock.id);
  return release(kBlock);
}

}  // extern "C"
