// The matrix-file product driver: checks, the memory plan, the passes of
// vectors and their reads and writes; the diagonal multiply, the profile or
// block loops and the record planners do the work on the matrix.
//
// Everything a call takes (regions, the planner, spin mode, the dashboard
// record, the borrowed parameters, the routine stack) is held by an object
// of this file, so that an error return under IERROR gives it all back as a
// normal return does.
#include "mvm/matrix_product.hpp"
#include "io/records/pool_region.hpp"

#include <algorithm>
#include <complex>
#include <optional>
#include <string_view>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "exec/threads/dispatch.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "files/sizing.hpp"
#include "io/records/stream.hpp"
#include "io/store/file_store.hpp"
#include "kernels/diagonal.hpp"
#include "mvm/matrix_loops.hpp"
#include "mvm/record_pools.hpp"
#include "reports/factor_stats.hpp"
#include "reports/opcount.hpp"
#include "reports/prtmsg.hpp"
#include "reports/product_traces.hpp"
#include "reports/window_prints.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"
#include "zykstream.hpp"

namespace zyk::mvm {
namespace {

// IPRMV bits of the product.
constexpr int64_t kBanners = 1, kProgress = 2, kPrintX = 4, kPrintDiag = 0x10,
                  kPrintProduct = 0x20, kPrintDiagonal = 0x40, kCount = 0x400;
// Captions of the vector prints.
constexpr int64_t kCapX = 5, kCapAfterDiag = 6, kCapProduct = 7, kCapDiagonal = 8, kCapZ = 14;
constexpr int64_t kMinWorkspace = 512;  // words of "Cache_Workspace" at least

// ------------------------------------------------------------------ traits

using DiagFn = void (*)(const double*, const int64_t*, const double*, const int64_t*,
                        const int64_t*, double*, const int64_t*);
using ProfileFn = int64_t (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*,
                              const int64_t*, const double*, const int64_t*, double*,
                              const int64_t*, const int64_t*, const int64_t*, const int64_t*);
using BlockFn = int64_t (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*,
                            const int64_t*, const int64_t*, const int64_t*, const double*,
                            const int64_t*, double*, const int64_t*, const int64_t*,
                            const int64_t*, const int64_t*, const int64_t*);

// One member: its routine id, data type and symmetry, its diagonal multiply
// and its loops (nonsymmetric: the upper loop, then the lower one).
struct Member {
  int id;
  int64_t idtype, isym;
  bool complex_diagonal;
  DiagFn diagonal;
  ProfileFn profile, profile_upper;
  BlockFn block, block_upper;
  double ops;  // operations per vector and stored entry (N + 2S of them)
};

constexpr Member kRS{rid::RSDMVM, dtype::REAL,    sym::SYMMETRIC,    false, zyk__rspdvm_,
                     zyk__rspmvm_, nullptr,       zyk__rsbmvm_,      nullptr, 2.0};
constexpr Member kRN{rid::RNDMVM, dtype::REAL,    sym::NONSYMMETRIC, false, zyk__rspdvm_,
                     zyk__rnplvm_, zyk__rnpuvm_,  zyk__rnblvm_,      zyk__rnbuvm_, 2.0};
constexpr Member kCH{rid::CHDMVM, dtype::COMPLEX, sym::HERMITIAN,    false, zyk__chpdvm_,
                     zyk__chpmvm_, nullptr,       zyk__chbmvm_,      nullptr, 8.0};
constexpr Member kCS{rid::CSDMVM, dtype::COMPLEX, sym::SYMMETRIC,    true,  zyk__cspdvm_,
                     zyk__cspmvm_, nullptr,       zyk__csbmvm_,      nullptr, 8.0};
constexpr Member kCN{rid::CNDMVM, dtype::COMPLEX, sym::NONSYMMETRIC, true,  zyk__cspdvm_,
                     zyk__cnplvm_, zyk__cnpuvm_,  zyk__cnblvm_,      zyk__cnbuvm_, 8.0};

// --------------------------------------------------------- held resources

using solve::Region;

// The record planner of the call, released (its transfers waited for) once.
class PlannerHold {
 public:
  ~PlannerHold() { release(); }
  int64_t plan(bool profile, const int64_t* lua, const int64_t* firstrow, const int64_t* recoff,
               int64_t npass, int64_t kind) {
    const int64_t st = profile ? zyk__iopmvm1_(lua, &npass)
                               : zyk__iobmvm1_(lua, firstrow, recoff, &npass, &kind);
    if (st == 0) held_ = profile ? PROFILE : BLOCK;
    return st;
  }
  int64_t release() {
    const Held h = held_;
    held_ = NONE;
    if (h == PROFILE) return zyk__iopmvm3_();
    if (h == BLOCK) return zyk__iobmvm3_();
    return 0;
  }

 private:
  enum Held { NONE, PROFILE, BLOCK } held_ = NONE;
};


// The five layout parameters loaded from LUA for the call, and the kernels'
// scratch words, which name a workspace returned with the call's regions.
class BorrowedLayout {
 public:
  BorrowedLayout() {
    for (size_t i = 0; i < std::size(kSaved); ++i) saved_[i] = ipar(kSaved[i]);
  }
  void load(const int64_t* lua) {
    ipar(P::MFMAT) = lua[lua::MFMAT];
    ipar(P::NEQBLK) = lua[lua::NEQBLK];
    ipar(P::INSIDE) = lua[lua::INSIDE];
    ipar(P::IJSTEP) = lua[lua::IJSTEP];
    ipar(P::NEQBIO) = lua[lua::NEQBIO];
  }
  ~BorrowedLayout() {
    for (size_t i = 0; i < std::size(kSaved); ++i) ipar(kSaved[i]) = saved_[i];
    zykdat_[dat::ISCRAT] = iscrat_;
    zykdat_[dat::LENAUX] = lenaux_;
  }
  BorrowedLayout(const BorrowedLayout&) = delete;
  BorrowedLayout& operator=(const BorrowedLayout&) = delete;

 private:
  static constexpr int kSaved[] = {P::MFMAT, P::NEQBLK, P::INSIDE, P::IJSTEP, P::NEQBIO};
  int64_t saved_[std::size(kSaved)] = {};
  int64_t iscrat_ = zykdat_[dat::ISCRAT], lenaux_ = zykdat_[dat::LENAUX];
};

// ------------------------------------------------------------------ checks

// The checks in their order; NV against the vector counts last (an
// unchecked NV read and wrote in-memory files past their ends).
int64_t check_request(const Member& m, const int64_t* lua, const int64_t* lux, const int64_t* luy,
                      int64_t nv, const int64_t* luz, int64_t iaccum) {
  if (lua[lua::IDTYPE] != m.idtype) return raise_error(err::MDDIF);
  if (lua[lua::ISYM] != m.isym) return raise_error(err::SYMDIF);
  if (lux[lux::NUMEQ] != lua[lua::NUMEQ]) return files::bad_list({2}, lux::NUMEQ, lux[lux::NUMEQ]);
  if (lux[lux::DTYPE] != m.idtype) return files::bad_list({2}, lux::DTYPE, lux[lux::DTYPE]);
  if (luy[lux::NUMEQ] != lux[lux::NUMEQ] || luy[lux::DTYPE] != m.idtype)
    return raise_error(err::VVDIF);
  if (iaccum != 0) {
    if (luz[lux::NUMEQ] != lux[lux::NUMEQ]) return raise_error(err::VVDIF);
    if (luz[lux::DTYPE] != m.idtype) return raise_error(err::VDDIF);
    if (luz[lux::NUMVEC] != luy[lux::NUMVEC] || luz[lux::LENREC] != luy[lux::LENREC] ||
        files::held_in_memory(luz[lux::UNIT]) != files::held_in_memory(luy[lux::UNIT]))
      return raise_error(err::VVDIF);
  }
  for (const int64_t* f : {lux, luy, iaccum != 0 ? luz : luy})
    if (nv > f[lux::NUMVEC]) return raise_error(err::MAXVEC, {f[lux::UNIT], f[lux::NUMVEC], nv});
  if (nv < 1) return raise_error(err::NOWORK);
  // The lists against their files.
  if (files::check_matrix_list(lua, {1}) != 0 || files::check_vector_list(lux, {2}) != 0 ||
      files::check_vector_list(luy, {3}) != 0)
    return 1;
  return iaccum != 0 ? files::check_vector_list(luz, {5}) : 0;
}

// ----------------------------------------------------------- vector moves

// Vectors FIRST..FIRST+N−1 of the file LUX to pool offset MEM, one
// transfer; the last vector up to its last entry only (a file written
// entry by entry may end there).
int64_t read_vectors(const int64_t* lux, int64_t first, int64_t n, int64_t mem) {
  const int64_t lu = lux[lux::UNIT], lenrec = lux[lux::LENREC], ioff = 0, move = 1, iwait = 1;
  const int64_t entries = lux[lux::NUMEQ] * lux[lux::DTYPE];
  const int64_t nwords = (n - 1) * lenrec + std::min(entries, lenrec);
  int64_t handle = 0, at = mem;
  return zyk__read3_(&lu, &first, &lenrec, &ioff, &at, &nwords, &move, &handle, &iwait);
}
int64_t write_vectors(const int64_t* lux, int64_t first, int64_t n, int64_t mem) {
  const int64_t lu = lux[lux::UNIT], lenrec = lux[lux::LENREC], ioff = 0, iwait = 1;
  const int64_t nwords = n * lenrec;
  int64_t handle = 0;
  return zyk__write3_(&lu, &first, &lenrec, &ioff, &mem, &nwords, &handle, &iwait);
}
// Vectors FIRST..LAST of a pass at pool offset MEM, LD entries apart.
int64_t print_vectors(int64_t mem, int64_t idtype, int64_t ld, int64_t first, int64_t last,
                      int64_t neq, int64_t icap) {
  const int64_t one = 1;
  const auto* v = reinterpret_cast<const double*>(pool_word(mem));
  return zyk__prtvec_(v, &idtype, &one, &ld, &first, &last, &neq, &icap);
}

template <class P>
P* word_at(int64_t off) {
  return reinterpret_cast<P*>(pool_word(off));
}

// ------------------------------------------------------------------ body

int64_t product(const Member& m, int64_t* lua, const int64_t* lux, const int64_t* luy, int64_t nv,
                const int64_t* luz) {
  zykdat_[dat::MAX_NVEC] = std::max(zykdat_[dat::MAX_NVEC], nv);
  const int64_t iprmv = ipar(P::IPRMV);
  if ((iprmv & kBanners) != 0 && zyk__prt09_() != 0) return 1;
  if ((iprmv & kProgress) != 0 && zyk__prt23_() != 0) return 1;
  if (startup_state() == 6) return raise_error(err::ZYKINI);
  if (lua == nullptr || lux == nullptr || luy == nullptr || (ipar(P::IACCUM) != 0 && luz == nullptr))
    return files::missing_list({lua == nullptr ? 1 : lux == nullptr ? 2 : luy == nullptr ? 3 : 5});
  BorrowedLayout layout;
  layout.load(lua);
  const int64_t neq = lua[lua::NUMEQ], numseg = lua[lua::NUMSEG], lenrlu = lua[lua::LENRLU];
  if ((iprmv & (kBanners | kProgress)) != 0) {
    const int64_t nvp = nv, idtype = m.idtype, isym = m.isym;
    if (zyk__prt72_(&neq, &nvp, &idtype, &isym) != 0) return 1;
  }
  if ((iprmv & kProgress) != 0 && zyk__prt73_() != 0) return 1;
  const int64_t iaccum = ipar(P::IACCUM);
  if (check_request(m, lua, lux, luy, nv, luz, iaccum) != 0) return 1;

  const bool profile = lua[lua::MFMAT] == fmt::PROFILE;
  const int64_t state = lua[lua::ENTRY];
  // A row or column entry still open holds its lines in buffers the loops
  // do not read: refused, as the print refuses it, before anything is read.
  if (state > entry::OPEN_ABOVE) return raise_error(err::MMDIF, {lua[lua::LUNIT], state});
  // Pending entries of a slab-format file lie in records no block walk
  // reads.
  if (lua[lua::MFMAT] == fmt::SLAB && state != 0) return raise_error(err::NOCODE);
  const int64_t kind = state > 2 ? state - 2 : state;
  const bool matrix_in_memory = files::held_in_memory(lua[lua::LUNIT]);
  const int64_t neqbio = profile ? 0 : lua[lua::NEQBIO];
  const SegTable lay = segtab_layout(neq, numseg, lua[lua::MFMAT], lua[lua::ISYM], false);
  // The table's lists up to the last one the loops and the dashboard's
  // picture read: SEGFST (profile), SEGREC (block).
  const int64_t lentab = (profile ? lay.segfst : lay.segrec) + numseg - 1;

  // The segment table, the block work table, the pending-entry table.
  Region table;
  int64_t* t = nullptr;
  int64_t *locs = nullptr, *pending = nullptr;
  {
    const int64_t tunit = lua[lua::TUNIT], iwait = 1;
    const double daddr = 1.0;
    int64_t handle = 0, mem = 0;
    const int64_t words = (matrix_in_memory ? 0 : lentab) + neqbio + (state != 0 ? neq : 0);
    if (words > 0 && table.take(0, words, 1, ipar(P::MAXLMD), "Segment_Table") != 0) return 1;
    if (!matrix_in_memory) {
      const int64_t move = 1;
      mem = table.offset();
      if (zyk__read_(&tunit, &daddr, &mem, &lentab, &move, &handle, &iwait) != 0) return 1;
    } else {
      const int64_t in_place = 0;
      if (zyk__read_(&tunit, &daddr, &mem, &lentab, &in_place, &handle, &iwait) != 0) return 1;
    }
    t = word_at<int64_t>(mem);
    int64_t* work = word_at<int64_t>(table.offset()) + (matrix_in_memory ? 0 : lentab);
    locs = work;
    pending = work + neqbio;
    if (state == 1 || state == 2) {
      const double at = double(lay.arrival);
      int64_t pmem = table.offset() + (matrix_in_memory ? 0 : lentab) + neqbio;
      const int64_t move = 1;
      if (zyk__read_(&tunit, &at, &pmem, &neq, &move, &handle, &iwait) != 0) return 1;
    } else if (state != 0) {
      pending[0] = 0;
    }
  }
  const int64_t* first = t + lay.first - 1;
  const int64_t* lasteq = t + lay.seglst - 1;
  // The first block row (profile: first segment) reached by each column.
  const int64_t* firstblk = t + lay.segfst - 1;
  const int64_t* recoff = profile ? nullptr : t + lay.segrec - 1;
  int64_t* cpl = profile ? t + lay.cp - 1 : nullptr;
  int64_t* cpu = profile && lay.ucp > 0 ? t + lay.ucp - 1 : cpl;
  int64_t no_entries[1] = {0};
  if (state == 0) pending = no_entries;

  // The diagonal, read into "{D}" or used where it lies.
  Region dregion;
  int64_t dmem = 0;
  {
    const int64_t lendia = lua[lua::LENDIA], dunit = lua[lua::DUNIT], iwait = 1;
    const double daddr = 1.0;
    int64_t handle = 0;
    if (!matrix_in_memory) {
      if (dregion.take(m.complex_diagonal ? 2 : 1, lendia, 1, ipar(P::MAXLMD), "{D}") != 0) return 1;
      dmem = dregion.offset();
      const int64_t move = 1;
      if (zyk__read_(&dunit, &daddr, &dmem, &lendia, &move, &handle, &iwait) != 0) return 1;
    } else {
      const int64_t in_place = 0;
      if (zyk__read_(&dunit, &daddr, &dmem, &lendia, &in_place, &handle, &iwait) != 0) return 1;
    }
    if ((iprmv & kPrintDiagonal) != 0 &&
        print_vectors(dmem, m.complex_diagonal ? dtype::COMPLEX : dtype::REAL, neq, 1, 1, neq,
                      kCapDiagonal) != 0)
      return 1;
  }
  const double* diag = word_at<double>(dmem);

  // The multiply's per-task work area, its start on a page.
  Region cache;
  {
    const int64_t idtype = m.idtype, lpagew = std::max<int64_t>(ipar(P::LPAGE) / 8, 1);
    int64_t laux = 0, ltotal = 0;
    zyk__lenaux_(&idtype, &laux, &ltotal);
    if (cache.take(1, std::max(ltotal, kMinWorkspace) + lpagew, 1, ipar(P::MAXLMD), "Cache_Workspace") != 0)
      return 1;
    zykdat_[dat::ISCRAT] = files::round_up(cache.offset(), lpagew);
    zykdat_[dat::LENAUX] = laux;
  }
  // The scratch block: the stored form of pending entries, and the copy of
  // a diagonal block of a block file in library memory that the block
  // loops multiply without its diagonal, leaving the file as it was.
  Region scratch_region;
  int64_t scratch = 0;
  if (kind != 0 || (matrix_in_memory && !profile)) {
    if (scratch_region.take(m.idtype, lenrlu, 1, ipar(P::MAXLMD), "Scratch Buffer") != 0) return 1;
    scratch = scratch_region.offset();
  }

  // The vector buffer and the vectors of a pass.
  const int64_t lenx = lux[lux::LENREC], leny = luy[lux::LENREC];
  const int64_t wpe = m.idtype == dtype::COMPLEX ? 2 : 1;
  const int64_t ldx = lenx / wpe, ldy = leny / wpe;
  const bool x_disk = !files::held_in_memory(lux[lux::UNIT]);
  const bool y_disk = !files::held_in_memory(luy[lux::UNIT]);
  const bool same = !x_disk && !y_disk &&
                    files::memory_base(lux[lux::UNIT]) == files::memory_base(luy[lux::UNIT]);
  const bool x_buffered = x_disk || same;
  const int64_t w = (x_disk ? lenx : 0) + (y_disk ? leny : 0) + (same ? lenx : 0);
  Region vectors;
  int64_t per_pass = nv, xmem = 0, ymem = 0;
  if (w > 0) {
    // Room left for two record slots of the planner, their slot-table words
    // and the alignment of its two regions.
    const int64_t room =
        matrix_in_memory ? 0 : 2 * (lenrlu + 5) + 2 * std::max<int64_t>(ipar(P::MALIGN), 0);
    const int64_t fit = (zyk__maxreg_() - room - w) / w;
    const int64_t want = std::max<int64_t>(std::min(nv, fit), 1);
    if (vectors.take(m.idtype, w, want, ipar(P::MAXLMD), "Vector_Buffer", &per_pass) != 0) return 1;
    per_pass = std::min(per_pass, nv);
  }
  xmem = x_buffered ? vectors.offset() : files::memory_base(lux[lux::UNIT]);
  ymem = y_disk ? vectors.offset() + (x_buffered ? per_pass * lenx : 0)
                : files::memory_base(luy[lux::UNIT]);
  const int64_t npass = (nv + per_pass - 1) / per_pass;

  PlannerHold planner;
  if (!matrix_in_memory && planner.plan(profile, lua, firstblk, recoff, npass, kind) != 0)
    return 1;

  // Operations per vector: N + 2S entries applied.
  double per_vector = 0;
  if ((iprmv & kCount) != 0 || ipar(P::IWATCH) > 0) {
    double s = 0;
    for (int64_t j = 1; j <= neq; ++j) s += double(j - first[j - 1]);
    per_vector = m.ops * (double(neq) + 2.0 * s);
    if (ipar(P::IWATCH) > 0) {
      const double work = double(nv) * per_vector;
      dashboard_hooks.htmlrwork(&work);
      dashboard_hooks.htmlmvm(lua, firstblk, &nv, &per_pass);
    }
  }
  zykdat_[dat::VPROD_WORK] = zykdat_[dat::VPROD_WORK + 1] = 0;

  double total = 0;
  SpinMode spin;
  for (int64_t pass = 1; pass <= npass; ++pass) {
    const int64_t i = 1 + (pass - 1) * per_pass, n = std::min(per_pass, nv - i + 1);
    const int64_t last = i + n - 1;
    const int64_t xa = x_buffered ? xmem : xmem + (i - 1) * lenx;
    const int64_t ya = y_disk ? ymem : ymem + (i - 1) * leny;
    if (x_buffered && read_vectors(lux, i, n, xa) != 0) return 1;
    if ((iprmv & kPrintX) != 0 && print_vectors(xa, m.idtype, ldx, i, last, neq, kCapX) != 0)
      return 1;
    if (iaccum != 0) {
      // Z into the Y area (nothing to move when Z is Y where it lies).
      const bool in_place = !y_disk && files::memory_base(luz[lux::UNIT]) ==
                                           files::memory_base(luy[lux::UNIT]);
      if (!in_place && read_vectors(luz, i, n, ya) != 0) return 1;
      if ((iprmv & kPrintX) != 0 && print_vectors(ya, m.idtype, ldy, i, last, neq, kCapZ) != 0)
        return 1;
    }
    const double* x = word_at<double>(xa);
    double* y = word_at<double>(ya);
    m.diagonal(diag, &neq, x, &ldx, &n, y, &ldy);
    if ((iprmv & kPrintDiag) != 0 &&
        print_vectors(ya, m.idtype, ldy, i, last, neq, kCapAfterDiag) != 0)
      return 1;
    const int64_t k = pass == 1 ? kind : 0;
    spin.enter();
    if (profile) {
      if (m.profile_upper != nullptr &&
          m.profile_upper(lua, first, cpu, lasteq, pending, x, &ldx, y, &ldy, &n, &k, &scratch) != 0)
        return 1;
      if (m.profile(lua, first, cpl, lasteq, pending, x, &ldx, y, &ldy, &n, &k, &scratch) != 0)
        return 1;
    } else {
      if (m.block_upper != nullptr &&
          m.block_upper(lua, first, locs, lasteq, firstblk, recoff, pending, x, &ldx, y, &ldy, &n,
                        &k, &scratch, &pass) != 0)
        return 1;
      if (m.block(lua, first, locs, lasteq, firstblk, recoff, pending, x, &ldx, y, &ldy, &n, &k,
                  &scratch, &pass) != 0)
        return 1;
    }
    spin.leave();
    if ((iprmv & kPrintProduct) != 0 &&
        print_vectors(ya, m.idtype, ldy, i, last, neq, kCapProduct) != 0)
      return 1;
    if (y_disk && write_vectors(luy, i, n, ya) != 0) return 1;
    if ((iprmv & kProgress) != 0) {
      int64_t f = i, l = last;
      if (zyk__prt24_(&f, &l) != 0) return 1;
    }
    if ((iprmv & kCount) != 0) {
      double step = double(n) * per_vector;
      total += step;
      if (zyk__prt66_(&step, &total) != 0) return 1;
    }
  }
  if ((iprmv & kCount) != 0) {
    const int64_t id = m.id;
    if (zyk__prt37_(&total, &id) != 0) return 1;
  }
  if ((iprmv & kBanners) != 0 && zyk__prt10_() != 0) return 1;
  vectors.release();
  table.release();
  if (planner.release() != 0) return 1;
  dregion.release();
  cache.release();
  if (kind != 0) {
    scratch_region.release();
    lua[lua::ENTRY] = entry::PLAIN;
  }
  return 0;
}

void user_entry(const Member& m, int64_t* lua, const int64_t* lux, const int64_t* luy,
                const int64_t* nv, const int64_t* luz) {
  const UserCall call(m.id);
  const RoutineRecord watch(m.id, ipar(P::IWATCH) > 0);
  const bool accumulates = ipar(P::IACCUM) != 0;
  files::echo({files::index_of(lua), files::index_of(lux), files::index_of(luy), *nv,
               accumulates ? files::index_of(luz) : 0});
  product(m, lua, lux, luy, *nv, luz);
}

}  // namespace
}  // namespace zyk::mvm

using zyk::mvm::product;
using zyk::mvm::user_entry;

// The entries, one line each.
#define ZYK_MATRIX_PRODUCT(name, twin, member)                                                  \
  void name(int64_t* lua, const int64_t* lux, const int64_t* luy, const int64_t* nv,           \
            const int64_t* luz) {                                                              \
    user_entry(zyk::mvm::member, lua, lux, luy, nv, luz);                                      \
  }                                                                                            \
  void twin(int64_t* lua, const int64_t* lux, const int64_t* luy, const int64_t* nv,           \
            const int64_t* luz) {                                                              \
    product(zyk::mvm::member, lua, lux, luy, *nv, luz);                                        \
  }
extern "C" {
ZYK_MATRIX_PRODUCT(rsdmvm_, zyk__rsdmvm_, kRS)
ZYK_MATRIX_PRODUCT(rndmvm_, zyk__rndmvm_, kRN)
ZYK_MATRIX_PRODUCT(chdmvm_, zyk__chdmvm_, kCH)
ZYK_MATRIX_PRODUCT(csdmvm_, zyk__csdmvm_, kCS)
ZYK_MATRIX_PRODUCT(cndmvm_, zyk__cndmvm_, kCN)
}  // extern "C"
#undef ZYK_MATRIX_PRODUCT
