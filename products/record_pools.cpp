// The record pools of the vector-file products: the block formation's pool
// (an instance of the record buffer pool with write-behind) and the two-slot
// read-ahead of the product's A tiles, both holding the one control block.
#include "products/record_pools.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "pools/record_pool.hpp"
#include "io/store/file_store.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::iopool {
namespace {

// ---------------------------------------------------------------------------
// The block formation's pool.

constexpr Instance kFormation{rid::iobvvm, "IOBVVM", true, P::IPRVV, 1};

// Read-ahead parts of a pass: the lower part, the upper part (nonsymmetric
// files), then finished.
enum Part : int64_t { LOWER = 1, UPPER = 2, FINISHED = 3 };

// The control block words of the formation beyond the core's: LUL and LUU
// are C's units, KCUR and KNEXT the block row and column of the read-ahead,
// BATCH the passes begun of NBATCH.
struct FormationWords {
  int64_t &src_lower, &src_upper;  // units of the list the first pass starts from
  int64_t &entry;                  // that list's data-entry state
  int64_t &iaccum;                 // IACCUM at the plan
  int64_t &bi1, &bi2, &bj1, &bj2;  // the block window
  int64_t &strict;                 // 1: the upper part stops above the diagonal (slabs)
};
FormationWords formation(Control& k) {
  return {k.klow, k.kdep, k.iinp, k.isavea, k.iseg1, k.nspp, k.lastw1, k.lastw2, k.ifact};
}

class FormationOrder final : public Order {
 public:
  FormationOrder(const int64_t* firstb, const int64_t* recoff)
      : k_(control()), w_(formation(k_)), fb_(firstb), ro_(recoff) {}

  void begin_pass() {
    if (k_.batch >= k_.nbatch) {
      k_.kstate = FINISHED;
      return;
    }
    ++k_.batch;
    begin(LOWER);
  }

  std::optional<Action> current() override {
    while (k_.kstate == LOWER || k_.kstate == UPPER) {
      if (const std::optional<int64_t> r = k_.kstate == LOWER ? lower() : upper())
        return action(*r);
      if (k_.kstate == LOWER && k_.nfile == 2)
        begin(UPPER);
      else
        begin_pass();
    }
    return std::nullopt;
  }

  void step() override {
    if (k_.kstate == LOWER)
      ++k_.knext;
    else
      ++k_.kcur;
  }

 private:
  void begin(Part p) {
    k_.kstate = p;
    k_.kcur = p == LOWER ? w_.bi1 : 0;
    k_.knext = p == LOWER ? 0 : w_.bj1;
  }
  int64_t fb(int64_t b) const { return fb_[b - 1]; }
  int64_t ro(int64_t b) const { return ro_[b - 1]; }

  // Block rows i = BI1..BI2, columns j = max(FIRSTB(i), BJ1)..min(i, BJ2).
  std::optional<int64_t> lower() {
    for (; k_.kcur <= w_.bi2; ++k_.kcur, k_.knext = 0) {
      k_.knext = std::max({k_.knext, fb(k_.kcur), w_.bj1});
      if (k_.knext <= std::min(k_.kcur, w_.bj2)) return ro(k_.kcur) + k_.knext;
    }
    return std::nullopt;
  }
  // Block columns j = BJ1..BJ2, rows i from max(FIRSTB(j), BI1) up to BI2
  // and to j (blocks) or j - 1 (slabs).
  std::optional<int64_t> upper() {
    for (; k_.knext <= w_.bj2; ++k_.knext, k_.kcur = 0) {
      k_.kcur = std::max({k_.kcur, fb(k_.knext), w_.bi1});
      if (k_.kcur <= std::min(w_.bi2, k_.knext - w_.strict)) return ro(k_.knext) + k_.kcur;
    }
    return std::nullopt;
  }

  // The first pass claims C's slot for a block the formation clears or
  // converts itself, or reads D's block to be added to; later passes find
  // or read C's block.
  Action action(int64_t rec) const {
    const bool lower_part = k_.kstate == LOWER;
    const int64_t result = lower_part ? k_.lul : k_.luu;
    if (k_.batch > 1) return {Action::Read, result, rec};
    if (w_.iaccum != 0 && w_.entry == 0)
      return {Action::Read, lower_part ? w_.src_lower : w_.src_upper, rec};
    return {Action::Claim, result, rec};
  }

  Control& k_;
  FormationWords w_;
  const int64_t* fb_;
  const int64_t* ro_;
};

// The code of an operation: its first letter, for "W" also the second; empty
// for a code outside the table.
std::string_view formation_code(std::string_view op) {
  if (op.empty()) return {};
  switch (op[0]) {
    case 'A':
      return "A";
    case 'R':
      return "R";
    case 'F':
      return "F";
    case 'E':
      return "E";
    case 'W':
      return op.size() > 1 && op[1] == 'F' ? "WF" : "W";
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------
// The read-ahead of the product's A tiles: two slots in the caller's buffer,
// kept in the control block in the layout of TileControl (zykpool.hpp).

// The read-ahead takes no regions and prints no table: of its instance only
// the routine id and the name in the run-stop messages are used.
constexpr Instance kTiles{rid::iocvvv, "IOCVVV", false, P::IPRVV, 2};

// States: reading ahead, every pass issued.
enum TileState : int64_t { READING = 1, ISSUED = 2 };

// The integer-pool index of a word of the control block.
int64_t int_index(const int64_t* w) {
  return (int64_t(reinterpret_cast<uintptr_t>(w)) - zykmem_[mem::IBASE]) / 8;
}

int64_t tile_not_found(const TileControl& s, int64_t ivec, int64_t addr) {
  return raise_error(err::BUFFULL,
                     {2, s.unit, ivec, addr, int_index(s.mem), s.unit, int_index(s.first), 0, 0});
}

// The slot holding the tile from IVEC. When both hold it (one tile per
// pass) the one read first is taken: while both slots are busy that is the
// slot to fill next.
int64_t find_tile(const TileControl& s, int64_t ivec) {
  if (ivec < 1) return -1;
  const int64_t older = s.fill - 1;
  for (const int64_t i : {older, 1 - older})
    if (s.first[i] == ivec) return i;
  return -1;
}

// Starts reads into free slots in the product's order, a pass over A per
// column tile (NEW_PASS: begin the next pass first), until both slots are
// busy or every pass has been issued.
int64_t fill_tiles(TileControl& s, bool new_pass) {
  for (;;) {
    if (new_pass) {
      s.column += s.nt;
      if (s.column > s.n) {
        s.state = ISSUED;
        return 0;
      }
      s.next = 1;
      if (s.next > s.v) continue;
      new_pass = false;
    }
    s.state = READING;
    const int64_t i = s.fill - 1;
    if (s.first[i] != 0) return 0;
    // A slot freed before its read was asked for still has it in flight.
    if (s.handle[i] != 0 && zyk__wait_(&s.handle[i]) != 0) return 1;
    const int64_t count = std::min(s.next + s.x - 1, s.v) - s.next + 1;
    const int64_t ioff = 0, nwords = count * s.lenrec, move = 1, iwait = 0;
    int64_t to = s.mem[i];
    if (zyk__read3_(&s.unit, &s.next, &s.lenrec, &ioff, &to, &nwords, &move, &s.handle[i],
                    &iwait) != 0)
      return 1;
    s.first[i] = s.next;
    s.fill = 3 - s.fill;
    s.next += s.x;
    new_pass = s.next > s.v;
  }
}

// Waits for both slots' reads and frees the control block: 0, or 1 when a
// wait failed.
int64_t end_tiles() {
  TileControl& s = tile_control();
  if (s.owner != kTiles.id) return 0;
  int64_t status = 0;
  for (int64_t& h : s.handle)
    if (h != 0 && zyk__wait_(&h) != 0) status = 1;
  control() = Control{};
  return status;
}

}  // namespace
}  // namespace zyk::iopool

using namespace zyk;
using namespace zyk::iopool;

extern "C" {

int64_t zyk__iobvvm1_(const int64_t* lusrc, const int64_t* luc, const int64_t* firstb,
                      const int64_t* recoff, const int64_t* npass, const int64_t* bi1,
                      const int64_t* bi2, const int64_t* bj1, const int64_t* bj2) {
  InternalCall call(kFormation.id);
  begin_plan(kFormation);
  Control& k = control();
  const FormationWords w = formation(k);
  const bool nonsym = lusrc[lua::ISYM] == sym::NONSYMMETRIC;
  w.src_lower = lusrc[lua::LUNIT];
  w.src_upper = nonsym ? lusrc[lua::UUNIT] : w.src_lower;
  k.lul = luc[lua::LUNIT];
  k.luu = nonsym ? luc[lua::UUNIT] : k.lul;
  k.nfile = nonsym ? 2 : 1;
  k.lenrlu = lusrc[lua::LENRLU];
  k.numseg = lusrc[lua::NUMSEG];
  k.idtype = lusrc[lua::IDTYPE];
  w.entry = lusrc[lua::ENTRY];
  w.iaccum = ipar(P::IACCUM);
  w.strict = ipar(P::MFMAT) == fmt::BLOCK ? 0 : 1;
  w.bi1 = *bi1;
  w.bi2 = *bi2;
  w.bj1 = *bj1;
  w.bj2 = *bj2;
  k.nbatch = *npass;
  // C in library memory: every request is answered in place.
  if (in_memory(k.lul)) return 0;
  const int64_t numrlu = lusrc[lua::NUMRLU];
  if (numrlu == 0) return 0;
  int64_t nbuf = std::min(zyk__maxreg_() / (k.lenrlu + 6), nonsym ? 2 * numrlu : numrlu);
  if (*npass == 1) nbuf = std::min<int64_t>(nbuf, 3);
  if (nbuf < 1) {
    // Not one slot fits: nothing is asked for, since a request of no words
    // would hand out the largest region.
    const int64_t lenrlu = k.lenrlu, idtype = k.idtype;
    abandon(kFormation);
    return raise_error(err::MEMORY, {1, 0, lenrlu, idtype});
  }
  if (obtain_regions(kFormation, nbuf, std::min<int64_t>(numrlu, 3), ipar(P::MAXLMD), k.lenrlu) !=
      0)
    return 1;
  FormationOrder order(firstb, recoff);
  order.begin_pass();
  if (read_ahead(kFormation, order) != 0 || trace(kFormation, 1, 0, 0, 0, "") != 0) {
    abandon(kFormation);
    return 1;
  }
  return 0;
}

int64_t zyk__iobvvm2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* iaddr,
                      const int64_t* firstb, const int64_t* recoff, int64_t oplen) {
  InternalCall call(kFormation.id);
  require_plan(kFormation);
  const std::string_view code = formation_code(trimmed(op, oplen));
  if (code.empty()) return not_found(kFormation, *lu, *irec, *iaddr);
  FormationOrder order(firstb, recoff);
  return factor_request(kFormation, order, code, *lu, *irec, iaddr);
}

int64_t zyk__iobvvm3_() {
  InternalCall call(kFormation.id);
  return release(kFormation);
}

int64_t zyk__iocvvv1_(const int64_t* a, const int64_t* buf, const int64_t* v, const int64_t* x,
                      const int64_t* n, const int64_t* nt) {
  InternalCall call(kTiles.id);
  begin_plan(kTiles);
  TileControl& s = tile_control();
  s.unit = a[lux::UNIT];
  s.lenrec = a[lux::LENREC];
  s.nt = *nt;
  s.n = *n;
  s.x = *x;
  s.v = *v;
  s.mem[0] = *buf;
  s.mem[1] = *buf + s.x * s.lenrec;
  s.handle[0] = s.handle[1] = s.first[0] = s.first[1] = 0;
  s.fill = 1;
  s.column = 1 - s.nt;
  s.next = 1 - s.x;
  s.state = READING;
  if (fill_tiles(s, true) == 0) return 0;
  // A failed start leaves nothing taken, with its error.
  const int64_t nerror = ipar(P::NERROR);
  end_tiles();
  ipar(P::NERROR) = nerror;
  return 1;
}

int64_t zyk__iocvvv2_(const char* code, const int64_t* ivec, int64_t* addr, int64_t codelen) {
  InternalCall call(kTiles.id);
  require_plan(kTiles);
  TileControl& s = tile_control();
  const std::string_view op = trimmed(code, codelen);
  const char first = op.empty() ? ' ' : op[0];
  if (first == 'R') {
    const int64_t i = find_tile(s, *ivec);
    if (i < 0) {
      *addr = 0;
      return tile_not_found(s, *ivec, 0);
    }
    if (s.handle[i] != 0 && zyk__wait_(&s.handle[i]) != 0) return 1;
    *addr = s.mem[i];
    return 0;
  }
  if (first == 'F') {
    const int64_t i = find_tile(s, *ivec);
    if (i < 0) return tile_not_found(s, *ivec, *addr);
    s.first[i] = 0;
  }
  if (s.state == ISSUED) return 0;
  return fill_tiles(s, s.state != READING);
}

int64_t zyk__iocvvv3_() {
  InternalCall call(kTiles.id);
  return end_tiles();
}

}  // extern "C"
