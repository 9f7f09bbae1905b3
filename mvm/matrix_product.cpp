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
#include "files/layout_loan.hpp"
#include "files/list_checks.hpp"
#include "files/sizing.hpp"
#include "io/records/stream.hpp"
#include "io/store/file_store.hpp"
#include "kernels/diagonal.hpp"
#include "mvm/matrix_loops.hpp"
#include "mvm/record_pools.hpp"
#include "exec/text/factor_stats.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/prtmsg.hpp"
#include "exec/text/product_traces.hpp"
#include "files/window_prints.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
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

// The member of kind K: the kind's data type, symmetry and operations of
// one multiply-add, with its own routine id and kernels.
template <class K>
constexpr Member member(int id, DiagFn diagonal, ProfileFn profile, ProfileFn profile_upper,
                        BlockFn block, BlockFn block_upper) {
  return {id,    K::idtype,     K::isym, K::complex_diagonal, diagonal, profile, profile_upper,
          block, block_upper, K::madd};
}

constexpr Member kRS = member<kind::rs>(rid::RSDMVM, zyk__rspdvm_, zyk__rspmvm_, nullptr,
                                        zyk__rsbmvm_, nullptr);
constexpr Member kRN = member<kind::rn>(rid::RNDMVM, zyk__rspdvm_, zyk__rnplvm_, zyk__rnpuvm_,
                                        zyk__rnblvm_, zyk__rnbuvm_);
constexpr Member kCH = member<kind::ch>(rid::CHDMVM, zyk__chpdvm_, zyk__chpmvm_, nullptr,
                                        zyk__chbmvm_, nullptr);
constexpr Member kCS = member<kind::cs>(rid::CSDMVM, zyk__cspdvm_, zyk__cspmvm_, nullptr,
                                        zyk__csbmvm_, nullptr);
constexpr Member kCN = member<kind::cn>(rid::CNDMVM, zyk__cspdvm_, zyk__cnplvm_, zyk__cnpuvm_,
                                        zyk__cnblvm_, zyk__cnbuvm_);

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

// One product call Y = A·X (+ Z): the state its steps and passes share, and
// what it holds (the borrowed layout, regions, the planner, spin mode),
// given back in reverse order of taking whatever way the call ends.
class Product {
 public:
  Product(const Member& m, int64_t* lua, const int64_t* lux, const int64_t* luy, int64_t nv,
          const int64_t* luz)
      : m_(m), lua_(lua), lux_(lux), luy_(luy), luz_(luz), nv_(nv) {}
  Product(const Product&) = delete;
  Product& operator=(const Product&) = delete;

  // The steps of the call in their order; 1 when one failed (IERROR set).
  int64_t run() {
    if (load_and_check() != 0 || read_table() != 0 || read_diagonal() != 0 ||
        take_cache() != 0 || take_scratch() != 0 || take_vectors() != 0 || plan_records() != 0)
      return 1;
    count_work();
    if (passes() != 0) return 1;
    return finish();
  }

 private:
  int64_t load_and_check();
  int64_t read_table();
  int64_t read_diagonal();
  int64_t take_cache();
  int64_t take_scratch();
  int64_t take_vectors();
  int64_t plan_records();
  void count_work();
  int64_t passes();
  int64_t pass_of(int64_t pass);
  int64_t finish();

  const Member& m_;
  int64_t* lua_;
  const int64_t *lux_, *luy_, *luz_;
  const int64_t nv_;
  const int64_t iprmv_ = ipar(P::IPRMV);
  const int64_t neq_ = lua_[lua::NUMEQ], numseg_ = lua_[lua::NUMSEG], lenrlu_ = lua_[lua::LENRLU];
  int64_t iaccum_ = 0, state_ = 0, kind_ = 0, neqbio_ = 0, lentab_ = 0;
  bool profile_ = false, matrix_in_memory_ = false;
  SegTable lay_{};
  // The segment table's lists, the block work table and the pending-entry
  // table.
  const int64_t *first_ = nullptr, *lasteq_ = nullptr, *firstblk_ = nullptr, *recoff_ = nullptr;
  int64_t *cpl_ = nullptr, *cpu_ = nullptr, *locs_ = nullptr, *pending_ = nullptr;
  int64_t no_entries_[1] = {0};
  const double* diag_ = nullptr;
  int64_t scratch_ = 0;
  // The vectors of a pass: their lengths, where X and Y lie, how many a pass.
  int64_t lenx_ = 0, leny_ = 0, ldx_ = 0, ldy_ = 0, xmem_ = 0, ymem_ = 0, per_pass_ = 0, npass_ = 0;
  bool x_buffered_ = false, y_disk_ = false;
  double per_vector_ = 0, total_ = 0;
  // What the call holds, in the order it takes it.
  files::LayoutLoan layout_;
  Region table_, dregion_, cache_, scratch_region_, vectors_;
  PlannerHold planner_;
  SpinMode spin_;
};

// The file's layout words for the call, the heading lines, the checks; an
// entry still open or pending in a slab file refused before anything is
// read.
int64_t Product::load_and_check() {
  layout_.load(lua_);
  if ((iprmv_ & (kBanners | kProgress)) != 0) {
    const int64_t neq = neq_, nvp = nv_, idtype = m_.idtype, isym = m_.isym;
    if (zyk__prt72_(&neq, &nvp, &idtype, &isym) != 0) return 1;
  }
  if ((iprmv_ & kProgress) != 0 && zyk__prt73_() != 0) return 1;
  iaccum_ = ipar(P::IACCUM);
  if (check_request(m_, lua_, lux_, luy_, nv_, luz_, iaccum_) != 0) return 1;
  profile_ = lua_[lua::MFMAT] == fmt::PROFILE;
  state_ = lua_[lua::ENTRY];
  // A row or column entry still open holds its lines in buffers the loops
  // do not read: refused, as the print refuses it, before anything is read.
  if (state_ > entry::OPEN_ABOVE) return raise_error(err::MMDIF, {lua_[lua::LUNIT], state_});
  // Pending entries of a slab-format file lie in records no block walk
  // reads.
  if (lua_[lua::MFMAT] == fmt::SLAB && state_ != 0) return raise_error(err::NOCODE);
  kind_ = state_ > 2 ? state_ - 2 : state_;
  matrix_in_memory_ = files::held_in_memory(lua_[lua::LUNIT]);
  neqbio_ = profile_ ? 0 : lua_[lua::NEQBIO];
  lay_ = segtab_layout(neq_, numseg_, lua_[lua::MFMAT], lua_[lua::ISYM], false);
  // The table's lists up to the last one the loops and the dashboard's
  // picture read: SEGFST (profile), SEGREC (block).
  lentab_ = (profile_ ? lay_.segfst : lay_.segrec) + numseg_ - 1;
  return 0;
}

// The segment table, the block work table, the pending-entry table.
int64_t Product::read_table() {
  const int64_t tunit = lua_[lua::TUNIT], iwait = 1;
  const double daddr = 1.0;
  int64_t handle = 0, mem = 0;
  const int64_t words = (matrix_in_memory_ ? 0 : lentab_) + neqbio_ + (state_ != 0 ? neq_ : 0);
  if (words > 0 && table_.take(0, words, 1, ipar(P::MAXLMD), "Segment_Table") != 0) return 1;
  if (!matrix_in_memory_) {
    const int64_t move = 1;
    mem = table_.offset();
    if (zyk__read_(&tunit, &daddr, &mem, &lentab_, &move, &handle, &iwait) != 0) return 1;
  } else {
    const int64_t in_place = 0;
    if (zyk__read_(&tunit, &daddr, &mem, &lentab_, &in_place, &handle, &iwait) != 0) return 1;
  }
  int64_t* t = word_at<int64_t>(mem);
  int64_t* work = word_at<int64_t>(table_.offset()) + (matrix_in_memory_ ? 0 : lentab_);
  locs_ = work;
  pending_ = work + neqbio_;
  if (state_ == 1 || state_ == 2) {
    const double at = double(lay_.arrival);
    int64_t pmem = table_.offset() + (matrix_in_memory_ ? 0 : lentab_) + neqbio_;
    const int64_t move = 1;
    if (zyk__read_(&tunit, &at, &pmem, &neq_, &move, &handle, &iwait) != 0) return 1;
  } else if (state_ != 0) {
    pending_[0] = 0;
  }
  first_ = t + lay_.first - 1;
  lasteq_ = t + lay_.seglst - 1;
  // The first block row (profile: first segment) reached by each column.
  firstblk_ = t + lay_.segfst - 1;
  recoff_ = profile_ ? nullptr : t + lay_.segrec - 1;
  cpl_ = profile_ ? t + lay_.cp - 1 : nullptr;
  cpu_ = profile_ && lay_.ucp > 0 ? t + lay_.ucp - 1 : cpl_;
  if (state_ == 0) pending_ = no_entries_;
  return 0;
}

// The diagonal, read into "{D}" or used where it lies; printed when asked.
int64_t Product::read_diagonal() {
  const int64_t lendia = lua_[lua::LENDIA], dunit = lua_[lua::DUNIT], iwait = 1;
  const double daddr = 1.0;
  int64_t handle = 0, dmem = 0;
  if (!matrix_in_memory_) {
    if (dregion_.take(m_.complex_diagonal ? 2 : 1, lendia, 1, ipar(P::MAXLMD), "{D}") != 0) return 1;
    dmem = dregion_.offset();
    const int64_t move = 1;
    if (zyk__read_(&dunit, &daddr, &dmem, &lendia, &move, &handle, &iwait) != 0) return 1;
  } else {
    const int64_t in_place = 0;
    if (zyk__read_(&dunit, &daddr, &dmem, &lendia, &in_place, &handle, &iwait) != 0) return 1;
  }
  if ((iprmv_ & kPrintDiagonal) != 0 &&
      print_vectors(dmem, m_.complex_diagonal ? dtype::COMPLEX : dtype::REAL, neq_, 1, 1, neq_,
                    kCapDiagonal) != 0)
    return 1;
  diag_ = word_at<double>(dmem);
  return 0;
}

// The multiply's per-task work area, its start on a page.
int64_t Product::take_cache() {
  const int64_t idtype = m_.idtype, lpagew = std::max<int64_t>(ipar(P::LPAGE) / 8, 1);
  int64_t laux = 0, ltotal = 0;
  zyk__lenaux_(&idtype, &laux, &ltotal);
  if (cache_.take(1, std::max(ltotal, kMinWorkspace) + lpagew, 1, ipar(P::MAXLMD), "Cache_Workspace") != 0)
    return 1;
  zykdat_[dat::ISCRAT] = files::round_up(cache_.offset(), lpagew);
  zykdat_[dat::LENAUX] = laux;
  return 0;
}

// The scratch block: the stored form of pending entries, and the copy of a
// diagonal block of a block file in library memory that the block loops
// multiply without its diagonal, leaving the file as it was.
int64_t Product::take_scratch() {
  if (kind_ == 0 && !(matrix_in_memory_ && !profile_)) return 0;
  if (scratch_region_.take(m_.idtype, lenrlu_, 1, ipar(P::MAXLMD), "Scratch Buffer") != 0) return 1;
  scratch_ = scratch_region_.offset();
  return 0;
}

// The vector buffer and the vectors of a pass.
int64_t Product::take_vectors() {
  lenx_ = lux_[lux::LENREC];
  leny_ = luy_[lux::LENREC];
  const int64_t wpe = m_.idtype == dtype::COMPLEX ? 2 : 1;
  ldx_ = lenx_ / wpe;
  ldy_ = leny_ / wpe;
  const bool x_disk = !files::held_in_memory(lux_[lux::UNIT]);
  y_disk_ = !files::held_in_memory(luy_[lux::UNIT]);
  const bool same = !x_disk && !y_disk_ &&
                    files::memory_base(lux_[lux::UNIT]) == files::memory_base(luy_[lux::UNIT]);
  x_buffered_ = x_disk || same;
  const int64_t w = (x_disk ? lenx_ : 0) + (y_disk_ ? leny_ : 0) + (same ? lenx_ : 0);
  per_pass_ = nv_;
  if (w > 0) {
    // Room left for two record slots of the planner, their slot-table words
    // and the alignment of its two regions.
    const int64_t room =
        matrix_in_memory_ ? 0 : 2 * (lenrlu_ + 5) + 2 * std::max<int64_t>(ipar(P::MALIGN), 0);
    const int64_t fit = (zyk__maxreg_() - room - w) / w;
    const int64_t want = std::max<int64_t>(std::min(nv_, fit), 1);
    if (vectors_.take(m_.idtype, w, want, ipar(P::MAXLMD), "Vector_Buffer", &per_pass_) != 0) return 1;
    per_pass_ = std::min(per_pass_, nv_);
  }
  xmem_ = x_buffered_ ? vectors_.offset() : files::memory_base(lux_[lux::UNIT]);
  ymem_ = y_disk_ ? vectors_.offset() + (x_buffered_ ? per_pass_ * lenx_ : 0)
                  : files::memory_base(luy_[lux::UNIT]);
  npass_ = (nv_ + per_pass_ - 1) / per_pass_;
  return 0;
}

// The record planner of a matrix on disk.
int64_t Product::plan_records() {
  if (matrix_in_memory_) return 0;
  return planner_.plan(profile_, lua_, firstblk_, recoff_, npass_, kind_);
}

// Operations per vector: N + 2S entries applied; the dashboard's work and
// picture of the call.
void Product::count_work() {
  if ((iprmv_ & kCount) != 0 || ipar(P::IWATCH) > 0) {
    double s = 0;
    for (int64_t j = 1; j <= neq_; ++j) s += double(j - first_[j - 1]);
    per_vector_ = m_.ops * (double(neq_) + 2.0 * s);
    if (ipar(P::IWATCH) > 0) {
      const double work = double(nv_) * per_vector_;
      int64_t nv = nv_;
      dashboard_hooks.htmlrwork(&work);
      dashboard_hooks.htmlmvm(lua_, firstblk_, &nv, &per_pass_);
    }
  }
  zykdat_[dat::VPROD_WORK] = zykdat_[dat::VPROD_WORK + 1] = 0;
}

// The passes of vectors, then the call's rate.
int64_t Product::passes() {
  for (int64_t pass = 1; pass <= npass_; ++pass)
    if (pass_of(pass) != 0) return 1;
  if ((iprmv_ & kCount) != 0) {
    const int64_t id = m_.id;
    if (zyk__prt37_(&total_, &id) != 0) return 1;
  }
  return 0;
}

// One pass: Y = Z (or nothing), Y += D·X, Y += (A − D)·X over the stored
// triangles, then Y written back.
int64_t Product::pass_of(int64_t pass) {
  const int64_t neq = neq_;
  const int64_t i = 1 + (pass - 1) * per_pass_, n = std::min(per_pass_, nv_ - i + 1);
  const int64_t last = i + n - 1;
  const int64_t xa = x_buffered_ ? xmem_ : xmem_ + (i - 1) * lenx_;
  const int64_t ya = y_disk_ ? ymem_ : ymem_ + (i - 1) * leny_;
  if (x_buffered_ && read_vectors(lux_, i, n, xa) != 0) return 1;
  if ((iprmv_ & kPrintX) != 0 && print_vectors(xa, m_.idtype, ldx_, i, last, neq, kCapX) != 0)
    return 1;
  if (iaccum_ != 0) {
    // Z into the Y area (nothing to move when Z is Y where it lies).
    const bool in_place = !y_disk_ && files::memory_base(luz_[lux::UNIT]) ==
                                          files::memory_base(luy_[lux::UNIT]);
    if (!in_place && read_vectors(luz_, i, n, ya) != 0) return 1;
    if ((iprmv_ & kPrintX) != 0 && print_vectors(ya, m_.idtype, ldy_, i, last, neq, kCapZ) != 0)
      return 1;
  }
  const double* x = word_at<double>(xa);
  double* y = word_at<double>(ya);
  m_.diagonal(diag_, &neq, x, &ldx_, &n, y, &ldy_);
  if ((iprmv_ & kPrintDiag) != 0 &&
      print_vectors(ya, m_.idtype, ldy_, i, last, neq, kCapAfterDiag) != 0)
    return 1;
  const int64_t k = pass == 1 ? kind_ : 0;
  spin_.enter();
  if (profile_) {
    if (m_.profile_upper != nullptr &&
        m_.profile_upper(lua_, first_, cpu_, lasteq_, pending_, x, &ldx_, y, &ldy_, &n, &k,
                         &scratch_) != 0)
      return 1;
    if (m_.profile(lua_, first_, cpl_, lasteq_, pending_, x, &ldx_, y, &ldy_, &n, &k, &scratch_) != 0)
      return 1;
  } else {
    if (m_.block_upper != nullptr &&
        m_.block_upper(lua_, first_, locs_, lasteq_, firstblk_, recoff_, pending_, x, &ldx_, y,
                       &ldy_, &n, &k, &scratch_, &pass) != 0)
      return 1;
    if (m_.block(lua_, first_, locs_, lasteq_, firstblk_, recoff_, pending_, x, &ldx_, y, &ldy_,
                 &n, &k, &scratch_, &pass) != 0)
      return 1;
  }
  spin_.leave();
  if ((iprmv_ & kPrintProduct) != 0 &&
      print_vectors(ya, m_.idtype, ldy_, i, last, neq, kCapProduct) != 0)
    return 1;
  if (y_disk_ && write_vectors(luy_, i, n, ya) != 0) return 1;
  if ((iprmv_ & kProgress) != 0) {
    int64_t f = i, l = last;
    if (zyk__prt24_(&f, &l) != 0) return 1;
  }
  if ((iprmv_ & kCount) != 0) {
    double step = double(n) * per_vector_;
    total_ += step;
    if (zyk__prt66_(&step, &total_) != 0) return 1;
  }
  return 0;
}

// The closing banner; what the call took goes back, and pending entries,
// now stored, leave the file plain.
int64_t Product::finish() {
  if ((iprmv_ & kBanners) != 0 && zyk__prt10_() != 0) return 1;
  vectors_.release();
  table_.release();
  if (planner_.release() != 0) return 1;
  dregion_.release();
  cache_.release();
  if (kind_ != 0) {
    scratch_region_.release();
    lua_[lua::ENTRY] = entry::PLAIN;
  }
  return 0;
}

// The checks before anything is borrowed, then the call's steps.
int64_t product(const Member& m, int64_t* lua, const int64_t* lux, const int64_t* luy, int64_t nv,
                const int64_t* luz) {
  zykdat_[dat::MAX_NVEC] = std::max(zykdat_[dat::MAX_NVEC], nv);
  const int64_t iprmv = ipar(P::IPRMV);
  if ((iprmv & kBanners) != 0 && zyk__prt09_() != 0) return 1;
  if ((iprmv & kProgress) != 0 && zyk__prt23_() != 0) return 1;
  if (startup_state() == 6) return raise_error(err::ZYKINI);
  if (lua == nullptr || lux == nullptr || luy == nullptr || (ipar(P::IACCUM) != 0 && luz == nullptr))
    return files::missing_list({lua == nullptr ? 1 : lux == nullptr ? 2 : luy == nullptr ? 3 : 5});
  return Product(m, lua, lux, luy, nv, luz).run();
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
