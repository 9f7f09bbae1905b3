// The solve entry points rsds_, rnds_, chds_, csds_, cnds_: A·X = B with a
// factored profile, block or slab file for NV vectors, in batches sized to the free
// memory, each batch forward-reduced, scaled by the reciprocal pivots
// (symmetric types) and back-substituted by the kernels of the format, the
// factor streamed through the record planner of the solve. A factor damaged
// since it was written ends the call with a numbered error: a pivot of 0
// no factorization stores (33), a solution entry that is not a finite
// number (8), each tested where a pass holds the values.
//
// Everything a call takes (regions, the planner, the diagonal read, spin
// mode, the dashboard record, the borrowed parameters, the routine stack)
// is held by an object of this file, so that an error return under IERROR
// gives it all back as a normal return does.
#include <algorithm>
#include <cmath>
#include <complex>
#include <string_view>
#include <type_traits>

#include "exec/observers/run_show.hpp"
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
#include "io/store/unit_files.hpp"
#include "kernels/diagonal.hpp"
#include "kernels/finite.hpp"
#include "exec/text/factor_stats.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/prtmsg.hpp"
#include "files/window_prints.hpp"
#include "io/records/pool_region.hpp"
#include "solve/factor_values.hpp"
#include "solve/profile.hpp"
#include "solve/record_planners.hpp"
#include "solve/solve.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"
#include "zykstream.hpp"

namespace zyk::solve {
namespace {

using cplx = std::complex<double>;

// IPRS bits of the solve.
constexpr int64_t kBanners = 1, kProgress = 2, kBefore = 4, kAfterForward = 8, kAfterScaling = 0x10,
                  kAfterBack = 0x20, kDiagonal = 0x80, kStatistics = 0x400;
// Captions of the vector prints.
constexpr int64_t kCapBefore = 1, kCapForward = 2, kCapScaled = 3, kCapBack = 4, kCapDiagonal = 9,
                  kCapPivoted = 13;
constexpr int64_t kShowPlacement = 4;  // NUMAPR

enum Option : int64_t { FULL = 0, BACK_ONLY = 1, FORWARD_ONLY = 2 };

// ------------------------------------------------------------------ traits
// Each type: its kind and the routines of its passes.

struct RS : kind::rs {
  static constexpr int id = rid::RSDS;
  static constexpr auto forward = zyk__rsbfr_;
  static constexpr auto back = zyk__rsbbs_;
  static constexpr auto scale = zyk__rspdvm_;
  static constexpr auto profile_forward = zyk__rspfr_;
  static constexpr auto profile_back = zyk__rspbs_;
};
struct RN : kind::rn {
  static constexpr int id = rid::RNDS;
  static constexpr auto forward = zyk__rsbfr_;
  static constexpr auto slab_forward = zyk__rnsfr_;
  static constexpr auto back = zyk__rsbbs_;
  static constexpr auto profile_forward = zyk__rspfr_;
  static constexpr auto profile_back = zyk__rspbs_;
};
struct CH : kind::ch {
  static constexpr int id = rid::CHDS;
  static constexpr auto forward = zyk__csbfr_;
  static constexpr auto back = zyk__chbbs_;
  static constexpr auto scale = zyk__chpdvm_;
  static constexpr auto profile_forward = zyk__cspfr_;
  static constexpr auto profile_back = zyk__chpbs_;
};
struct CS : kind::cs {
  static constexpr int id = rid::CSDS;
  static constexpr auto forward = zyk__csbfr_;
  static constexpr auto back = zyk__csbbs_;
  static constexpr auto scale = zyk__cspdvm_;
  static constexpr auto profile_forward = zyk__cspfr_;
  static constexpr auto profile_back = zyk__cspbs_;
};
struct CN : kind::cn {
  static constexpr int id = rid::CNDS;
  static constexpr auto forward = zyk__csbfr_;
  static constexpr auto slab_forward = zyk__cnsfr_;
  static constexpr auto back = zyk__csbbs_;
  static constexpr auto profile_forward = zyk__cspfr_;
  static constexpr auto profile_back = zyk__cspbs_;
};


// --------------------------------------------------------- held resources

// The diagonal read started during the preparation and completed at its
// first use, or at the end of the call.
class DiagonalRead {
 public:
  ~DiagonalRead() { finish(); }
  int64_t* handle() { return &handle_; }
  int64_t finish() { return handle_ != 0 ? zyk__wait_(&handle_) : 0; }

 private:
  int64_t handle_ = 0;
};

// The record planner of the call, released once.
class PlannerHold {
 public:
  ~PlannerHold() { release(); }
  int64_t plan(bool slab, const int64_t* lua, const int64_t* firstblk, const int64_t* recoff,
               int64_t nblkf, int64_t nbatch, int64_t iopt) {
    const int64_t st = slab ? zyk__ioss1_(lua, firstblk, recoff, &nblkf, &nbatch, &iopt)
                            : zyk__iobs1_(lua, firstblk, recoff, &nblkf, &nbatch, &iopt);
    if (st == 0) held_ = slab ? SLAB : BLOCK;
    return st;
  }
  // The profile planner, its forward reads from segment FIRST.
  int64_t plan_profile(const int64_t* lua, int64_t nbatch, int64_t iopt, int64_t first) {
    const int64_t st = iopool::plan_profile_solve(lua, nbatch, iopt, first);
    if (st == 0) held_ = PROFILE;
    return st;
  }
  int64_t release() {
    const Held h = held_;
    held_ = NONE;
    if (h == BLOCK) return zyk__iobs3_();
    if (h == SLAB) return zyk__ioss3_();
    if (h == PROFILE) return zyk__iops3_();
    return 0;
  }

 private:
  enum Held { NONE, BLOCK, SLAB, PROFILE } held_ = NONE;
};

// ------------------------------------------------------------------ checks

// Reopens unit LU for this thread when IOTYPE changed since its open.
void reopen_if_needed(int64_t lu) {
  if (lu < 1 || lu > kMaxUnits || files::held_in_memory(lu)) return;
  if (zykfil_[fil::SECTION * fil::TYPE + lu] == 0) return;
  if (zykfil_[fil::SECTION * fil::IOTYPE + lu] != ipar(P::IOTYPE)) zyk__copen2_(&lu);
}

// The diagonal of a file is complex for cs and cn, real for rs, rn and ch.
bool complex_diagonal(const int64_t* lua) {
  return lua[lua::IDTYPE] == dtype::COMPLEX && lua[lua::ISYM] != sym::HERMITIAN;
}

// The vector list at argument ARG of another number of equations or
// another data type than the solve's: error 17 naming the word.
int64_t other_vectors(const int64_t* l, int64_t arg, int64_t neq, int64_t idtype) {
  if (l[lux::NUMEQ] != neq) return files::bad_list({arg}, lux::NUMEQ, l[lux::NUMEQ]);
  if (l[lux::DTYPE] != idtype) return files::bad_list({arg}, lux::DTYPE, l[lux::DTYPE]);
  return 0;
}

template <class K>
int64_t check_request(const int64_t* lua, const int64_t* lub, const int64_t* lux, int64_t nv,
                      int64_t iopt) {
  // A forward reduction alone skips the symmetry check; the data type
  // comes next.
  if (iopt != FORWARD_ONLY && lua[lua::ISYM] != K::isym) return raise_error(err::SYMDIF);
  if (lua[lua::IDTYPE] != K::idtype) return raise_error(err::MDDIF);
  // It takes a block file of another symmetry only when the file's
  // diagonal has the entry's kind (a diagonal of the other kind would be
  // read as this one, slab records as block records).
  if (lua[lua::ISYM] != K::isym &&
      (lua[lua::MFMAT] != fmt::BLOCK || complex_diagonal(lua) != K::complex_diagonal))
    return raise_error(err::SYMDIF);
  if (lua[lua::NEWSEG] <= lua[lua::NUMSEG]) return raise_error(err::UNFACT);
  const int64_t neq = lua[lua::NUMEQ];
  if (iopt == BACK_ONLY) {
    if (lux[lux::NUMVEC] < nv)
      return raise_error(err::MAXVEC, {lux[lux::UNIT], lux[lux::NUMVEC], nv});
    if (lux[lux::STATUS] != vstatus::REDUCED) return raise_error(err::UNRED);
  } else {
    if (other_vectors(lub, 2, neq, K::idtype) != 0) return 1;
    if (lub[lux::NUMVEC] < nv)
      return raise_error(err::MAXVEC, {lub[lux::UNIT], lub[lux::NUMVEC], nv});
    if (lub[lux::STATUS] > 0) return raise_error(err::REDUCED);
    reopen_if_needed(lub[lux::UNIT]);
  }
  reopen_if_needed(lux[lux::UNIT]);
  if (other_vectors(lux, 3, neq, K::idtype) != 0) return 1;
  if (iopt != BACK_ONLY && lux[lux::NUMVEC] < nv)
    return raise_error(err::MAXVEC, {lux[lux::UNIT], lux[lux::NUMVEC], nv});
  // The lists against their files, and the solution kept off the
  // right-hand sides.
  if (files::check_matrix_list(lua, {1}) != 0) return 1;
  if (iopt != BACK_ONLY && files::check_vector_list(lub, {2}) != 0) return 1;
  if (files::check_vector_list(lux, {3}) != 0) return 1;
  return iopt != BACK_ONLY ? files::check_vector_apart(lux, {3}, lub) : 0;
}

// ----------------------------------------------------------- the solve

// The lists of the segment table in memory; a profile table has the
// column pointers of [L] and [U] (the same list for the symmetric types)
// and no block lists.
struct Table {
  const int64_t *firstrow, *lasteq, *firstblk, *recoff, *ipiv;
  int64_t* blkptr;
  int64_t *colptrl, *colptru;
};

template <class P>
P* word_at(int64_t off) {
  return reinterpret_cast<P*>(pool_word(off));
}

// The first profile segment that reaches LOWRHS (NUMSEG + 1: none).
int64_t lowrhs_segment(const int64_t* lua, const int64_t* lasteq) {
  const int64_t numseg = lua[lua::NUMSEG], lowrhs = ipar(P::LOWRHS);
  int64_t s = 1;
  while (s <= numseg && lasteq[s - 1] < lowrhs) ++s;
  return s;
}

// NBLKF: the block columns up to the one holding equation NEQSUB − 1.
int64_t eliminated_columns(const int64_t* lua, const int64_t* lasteq) {
  const int64_t numseg = lua[lua::NUMSEG], neqsub = ipar(P::NEQSUB);
  if (neqsub > lua[lua::NUMEQ]) return numseg;
  for (int64_t s = 1; s <= numseg; ++s)
    if (lasteq[s - 1] >= neqsub - 1) return s;
  return numseg;
}

// Vectors FIRST..FIRST+NVB−1 of the file IN into the slots at pool offset
// MEM, LENX words apart: one transfer when the record lengths agree, else
// vector by vector with the shorter length. A vector is read up to its last
// entry only: a file whose last vector was written entry by entry ends
// there, short of a whole record.
int64_t read_batch(const int64_t* in, int64_t first, int64_t nvb, int64_t mem, int64_t lenx) {
  const int64_t lu = in[lux::UNIT], lenrec = in[lux::LENREC], ioff = 0, move = 1, iwait = 1;
  const int64_t entries = in[lux::NUMEQ] * in[lux::DTYPE];
  int64_t handle = 0;
  if (lenrec == lenx) {
    const int64_t nwords = (nvb - 1) * lenrec + std::min(entries, lenrec);
    int64_t m = mem;
    return zyk__read3_(&lu, &first, &lenrec, &ioff, &m, &nwords, &move, &handle, &iwait);
  }
  const int64_t nwords = std::min({lenrec, lenx, entries});
  for (int64_t k = 0; k < nvb; ++k) {
    const int64_t rec = first + k;
    int64_t m = mem + k * lenx;
    if (zyk__read3_(&lu, &rec, &lenrec, &ioff, &m, &nwords, &move, &handle, &iwait) != 0) return 1;
  }
  return 0;
}

int64_t write_batch(const int64_t* lux, int64_t first, int64_t nvb, int64_t mem) {
  const int64_t lu = lux[lux::UNIT], lenrec = lux[lux::LENREC], ioff = 0, iwait = 1;
  const int64_t nwords = nvb * lenrec;
  int64_t handle = 0;
  return zyk__write3_(&lu, &first, &lenrec, &ioff, &mem, &nwords, &handle, &iwait);
}

int64_t print_batch(const void* x, int64_t idtype, int64_t ldx, int64_t first, int64_t last,
                    int64_t neq, int64_t icap) {
  const int64_t one = 1;
  return zyk__prtvec_(static_cast<const double*>(x), &idtype, &one, &ldx, &first, &last, &neq,
                      &icap);
}

// One solve call: the state its steps and batches share, and what it holds
// (regions, the planner, the diagonal read, spin mode), given back in
// reverse order of taking whatever way the call ends.
template <class K>
class Solve {
 public:
  Solve(const int64_t* lua_, const int64_t* lub_, int64_t* lux_, int64_t nv_, int64_t iopt_)
      : lua(lua_), lub(lub_), lux(lux_), nv(nv_), iopt(iopt_) {}
  Solve(const Solve&) = delete;
  Solve& operator=(const Solve&) = delete;

  // The steps of the call in their order; 1 when one failed (IERROR set).
  int64_t run() {
    settings();
    if (rhs_tables_for_profile() != 0 || read_table() != 0 || read_diagonal() != 0 ||
        take_cache() != 0 || take_vectors() != 0)
      return 1;
    slot_pointers();
    if (plan_records() != 0) return 1;
    count_work();
    if (run_batches() != 0) return 1;
    return finish();
  }

 private:
  using T = typename K::T;
  using D = typename K::D;

  void settings();
  int64_t rhs_tables_for_profile();
  int64_t read_table();
  int64_t read_diagonal();
  int64_t take_cache();
  int64_t take_vectors();
  void slot_pointers();
  int64_t plan_records();
  void count_work();
  int64_t run_batches();
  int64_t finish();

  const int64_t* lua;
  const int64_t* lub;
  int64_t* lux;
  int64_t nv, iopt;
  Table tab{};
  int64_t nblkf = 0, nscale = 0, ldx = 0, lenx = 0;
  // The reciprocal pivots of {D} the passes apply: equations 1.. of the
  // scaling, or of a nonsymmetric profile's passes (a block file keeps its
  // pivots in U).
  int64_t pivots_applied = 0;
  const D* diag = nullptr;
  bool matrix_in_memory = false, vectors_in_memory = false, slab_forward = false;
  bool profile = false, transposed = false;
  double per = 0, total = 0;
  // Profile: VECROW and VECPTR of every slot, NV words each.
  int64_t *vecrow = nullptr, *vecptr = nullptr;
  // The vectors' storage, the batch length and the number of batches.
  int64_t xmem = 0, batch_len = 0, nbatch = 0;
  // What the call holds, in the order it takes it.
  Region rhs_tables, table, dregion;
  DiagonalRead dread;
  Region cache, vectors;
  PlannerHold planner;
  SpinMode spin;

  // The diagonal as 8-byte words, for the profile kernels.
  const double* diag_words() const { return reinterpret_cast<const double*>(diag); }
  // The profile kernels take the tables from the batch's first slot.
  int64_t slot(int64_t first) const { return vectors_in_memory ? first - 1 : 0; }

  int64_t forward(T* x, int64_t nvb, int64_t b, int64_t first) {
    const Table& t = tab;
    if (profile) {
      // Under LUTRAN the reduction reads [U]: its pointer list.
      int64_t* cp = transposed ? t.colptru : t.colptrl;
      const int64_t k = slot(first);
      return K::profile_forward(lua, diag_words(), t.firstrow, cp, t.lasteq, &nvb, vecrow + k,
                                vecptr + k);
    }
    if constexpr (K::nonsym) {
      if (slab_forward)
        return K::slab_forward(lua, t.firstrow, t.lasteq, t.firstblk, t.recoff, t.ipiv, t.blkptr,
                               &nblkf, x, &ldx, &nvb, &b);
    }
    return K::forward(lua, t.firstrow, t.lasteq, t.firstblk, t.recoff, t.blkptr, &nblkf, x, &ldx,
                      &nvb, &b);
  }
  int64_t back(T* x, int64_t nvb, int64_t b, int64_t first) {
    const Table& t = tab;
    if (profile) {
      // The back substitution reads [U], or [L] for the transposed solve.
      int64_t* cp = !K::nonsym || transposed ? t.colptrl : t.colptru;
      const int64_t k = slot(first);
      return K::profile_back(lua, diag_words(), t.firstrow, cp, t.lasteq, x, &ldx, &nvb,
                             vecrow + k, vecptr + k);
    }
    return K::back(lua, t.firstrow, t.lasteq, t.firstblk, t.recoff, t.ipiv, t.blkptr, &nblkf, x,
                   &ldx, &nvb, &b);
  }
  // The phase count and its rate lines.
  bool stats() const { return (ipar(P::IPRS) & kStatistics) != 0; }
  double count_phase(int64_t nvb) {
    const double ops = double(nvb) * per;
    total += ops;
    return ops;
  }
  // The first use of the diagonal: wait for its read (file on disk), test
  // the pivots the passes apply for a 0 no factorization stores (one that is
  // not a finite number makes the solution so), while the read has left
  // them in the cache, and print it when asked.
  int64_t diagonal_ready(int64_t b) {
    if (diag == nullptr) return 0;
    if (b == 1 && !matrix_in_memory && dread.finish() != 0) return 1;
    if (b == 1 && !zero_reciprocal_kept()) {
      const int64_t eq = kernels::first_zero(diag, pivots_applied);
      if (eq > 0) return bad_pivot(eq, diag[eq - 1]);
    }
    if ((ipar(P::IPRS) & kDiagonal) != 0) {
      const int64_t one = 1, entries = lua[lua::NUMEQ];
      return print_batch(diag, K::complex_diagonal ? dtype::COMPLEX : dtype::REAL, entries, one,
                         one, entries, kCapDiagonal);
    }
    return 0;
  }

  int64_t batch(int64_t b, int64_t first, int64_t nvb, int64_t mem);
};

// Storage, transposition and the equations scaled by the pivots (NEQSUB − 1
// at most: the rest are not eliminated).
template <class K>
void Solve<K>::settings() {
  const bool slab = lua[lua::MFMAT] == fmt::SLAB, lutran = ipar(P::LUTRAN) != 0;
  matrix_in_memory = files::held_in_memory(lua[lua::LUNIT]);
  vectors_in_memory = files::held_in_memory(lux[lux::UNIT]);
  slab_forward = slab && !lutran;
  profile = lua[lua::MFMAT] == fmt::PROFILE;
  transposed = K::nonsym && lutran;
  if constexpr (!K::nonsym) nscale = std::min(lua[lua::NUMEQ], ipar(P::NEQSUB) - 1);
  pivots_applied = K::nonsym ? (profile ? std::min(lua[lua::NUMEQ], ipar(P::NEQSUB) - 1) : 0) : nscale;
}

// The right-hand-side tables of the profile kernels.
template <class K>
int64_t Solve<K>::rhs_tables_for_profile() {
  if (!profile) return 0;
  if (rhs_tables.take(0, 2 * nv, 1, ipar(P::MAXLMD), "{RHS}_Pro_&_Loc") != 0) return 1;
  vecrow = word_at<int64_t>(rhs_tables.offset());
  vecptr = vecrow + nv;
  return 0;
}

// The segment table (and BLKPTR after it, or in a region of its own), and
// NBLKF from it.
template <class K>
int64_t Solve<K>::read_table() {
  const int64_t neq = lua[lua::NUMEQ], numseg = lua[lua::NUMSEG], neqbio = lua[lua::NEQBIO];
  const int64_t maxlmd = ipar(P::MAXLMD);
  const int64_t lentab = lua[lua::LENTAB], tunit = lua[lua::TUNIT], move = 1, iwait = 1;
  const double daddr = 1.0;
  int64_t handle = 0, mem = 0, blk = 0;
  if (!matrix_in_memory) {
    if (table.take(0, lentab + neqbio, 1, maxlmd, "Segment_Table") != 0) return 1;
    mem = table.offset();
    if (zyk__read_(&tunit, &daddr, &mem, &lentab, &move, &handle, &iwait) != 0) return 1;
    blk = table.offset() + lentab;
  } else {
    const int64_t in_place = 0;
    if (zyk__read_(&tunit, &daddr, &mem, &lentab, &in_place, &handle, &iwait) != 0) return 1;
    if (!profile) {
      if (table.take(0, neqbio, 1, maxlmd, "Segment_Table") != 0) return 1;
      blk = table.offset();
    }
  }
  const SegTable lay = segtab_layout(neq, numseg, lua[lua::MFMAT], lua[lua::ISYM], false);
  int64_t* t = word_at<int64_t>(mem);
  if (profile) {
    int64_t* cpl = t + lay.cp - 1;
    int64_t* cpu = lay.ucp > 0 ? t + lay.ucp - 1 : cpl;
    // SEGFST, each segment's first coupled segment, stands where the
    // block formats keep FIRSTBLK (the dashboard's picture reads it).
    tab = {t + lay.first - 1, t + lay.seglst - 1, t + lay.segfst - 1, nullptr, nullptr,
           nullptr, cpl, cpu};
  } else {
    // A slab factor keeps its pivot list where a block file keeps the
    // row permutation.
    tab = {t + lay.first - 1,  t + lay.seglst - 1, t + lay.segfst - 1, t + lay.segrec - 1,
           t + lay.perm - 1,   word_at<int64_t>(blk), nullptr,            nullptr};
  }
  nblkf = eliminated_columns(lua, tab.lasteq);
  return 0;
}

// The reciprocal diagonal, its read from disk left running until its first
// use.
template <class K>
int64_t Solve<K>::read_diagonal() {
  const bool reads_diagonal = !K::nonsym
                                  ? iopt != BACK_ONLY
                                  : iopt != FORWARD_ONLY || (profile && transposed);
  if (!reads_diagonal) return 0;
  const int64_t lendia = lua[lua::LENDIA], dunit = lua[lua::DUNIT];
  const double daddr = 1.0;
  int64_t mem = 0;
  if (!matrix_in_memory) {
    if (dregion.take(K::complex_diagonal ? 2 : 1, lendia, 1, ipar(P::MAXLMD), "{D}") != 0) return 1;
    mem = dregion.offset();
    const int64_t move = 1, iwait = 0;
    if (zyk__read_(&dunit, &daddr, &mem, &lendia, &move, dread.handle(), &iwait) != 0) return 1;
  } else {
    const int64_t in_place = 0, iwait = 1;
    int64_t handle = 0;
    if (zyk__read_(&dunit, &daddr, &mem, &lendia, &in_place, &handle, &iwait) != 0) return 1;
  }
  diag = word_at<D>(mem);
  return 0;
}

// The kernels' per-task work area, its start on a page.
template <class K>
int64_t Solve<K>::take_cache() {
  const int64_t idtype = K::idtype, lpagew = std::max<int64_t>(ipar(P::LPAGE) / 8, 1);
  int64_t laux = 0, ltotal = 0;
  zyk__lenaux_(&idtype, &laux, &ltotal);
  if (cache.take(1, ltotal + lpagew, 1, ipar(P::MAXLMD), "Cache_Workspace") != 0) return 1;
  zykdat_[dat::ISCRAT] = files::round_up(cache.offset(), lpagew);
  zykdat_[dat::LENAUX] = laux;
  return 0;
}

// The vectors of a batch (in LUX itself when it is held in memory), the
// batch length the free memory and the devices allow, and the batches.
template <class K>
int64_t Solve<K>::take_vectors() {
  const int64_t neqbio = lua[lua::NEQBIO];
  lenx = lux[lux::LENREC];
  ldx = K::idtype == dtype::COMPLEX ? lenx / 2 : lenx;
  int64_t nb = nv;
  if (vectors_in_memory) {
    xmem = files::memory_base(lux[lux::UNIT]);
  } else {
    // What one region can still obtain bounds the batch too: MDUSED counts
    // the caller's regions only, so with the library's own regions in the
    // pool the buffer would take the memory the planner is left to.
    const int64_t records = matrix_in_memory ? 0 : 2 * lua[lua::LENRLU];
    const int64_t free_words = std::min(ipar(P::MAXMD) - ipar(P::MDUSED), zyk__maxreg_());
    nb = (free_words - 100 - records) / std::max<int64_t>(lenx, 1);
    nb = std::min(nb, nv);
    if (ipar(P::IPBACK) > 1) nb = std::min(nb, ipar(P::IPBACK));
    const int64_t nodes = files::numa_nodes();
    const int64_t stripe = files::round_up(
        8 * lenx * ((std::max<int64_t>(nb, 1) + nodes - 1) / nodes), ipar(P::LPAGE));
    int64_t granted = 0;
    if (vectors.take(K::idtype, lenx, nb, stripe, "Vector_Buffer", &granted) != 0) return 1;
    nb = granted;
    xmem = vectors.offset();
  }
  batch_len = nb;
  if (ipar(P::MAXGPU) > 0 && neqbio > 0) {
    // NEQBIO words of every vector within the device memory left after two
    // panels per device.
    const double w = K::idtype == dtype::COMPLEX ? 16.0 : 8.0;
    const double g =
        std::trunc(double(ipar(P::MAXGPU)) *
                   (zykdr8_[dr8::GPU_DEVMEM] / w - 2.0 * double(ipar(P::ICHUNK)) * double(neqbio)) /
                   double(neqbio));
    // Not one vector fits: there is no batch to run.
    if (g < 1.0) {
      raise_error(err::MEMORY, {0, 0, neqbio, K::idtype});
      return 1;
    }
    if (double(batch_len) > g) batch_len = int64_t(g);
  }
  nbatch = (nv + batch_len - 1) / batch_len;
  return 0;
}

// Profile: slot k of the vector storage, LDX entries after slot k − 1;
// pointers count entries of the type (complex: half the word offset).
template <class K>
void Solve<K>::slot_pointers() {
  if (!profile) return;
  const int64_t start = K::idtype == dtype::COMPLEX ? xmem / 2 : xmem;
  for (int64_t k = 1; k <= nv; ++k) {
    vecrow[k - 1] = 1;
    vecptr[k - 1] = start - 1 + (k - 1) * ldx;
  }
}

// The record planner of a factor on disk.
template <class K>
int64_t Solve<K>::plan_records() {
  if (matrix_in_memory) return 0;
  const int64_t popt = iopt == BACK_ONLY || iopt == FORWARD_ONLY ? iopt : FULL;
  return profile ? planner.plan_profile(lua, nbatch, popt, lowrhs_segment(lua, tab.lasteq))
                 : planner.plan(slab_forward, lua, tab.firstblk, tab.recoff, nblkf, nbatch, popt);
}

// Operations per vector and phase: 2 (complex: 8) per stored entry below
// the diagonal; the dashboard's work and picture of the call.
template <class K>
void Solve<K>::count_work() {
  if ((ipar(P::IPRS) & kStatistics) != 0 || ipar(P::IWATCH) > 0) {
    const int64_t neq = lua[lua::NUMEQ];
    double entries = 0;
    for (int64_t j = 1; j <= neq; ++j) entries += double(j - tab.firstrow[j - 1]);
    per = K::madd * entries;
    if (ipar(P::IWATCH) > 0) {
      const double work = double(nv) * per * (iopt == FULL ? 2.0 : 1.0);
      dashboard_hooks.htmlrwork(&work);
      dashboard_hooks.htmlsol(lua, tab.firstblk, &nv, &batch_len, &nbatch, &iopt);
    }
  }
  if ((ipar(P::NUMAPR) & kShowPlacement) != 0) run_show.show("PLACEMENT", 9);
}

// X = A^-1 · B, batch by batch; the solution's status on LUX.
template <class K>
int64_t Solve<K>::run_batches() {
  spin.enter();
  for (int64_t b = 1; b <= nbatch; ++b) {
    const int64_t first = (b - 1) * batch_len + 1, nvb = std::min(nv - first + 1, batch_len);
    const int64_t mem = vectors_in_memory ? xmem + (first - 1) * lenx : xmem;
    if (batch(b, first, nvb, mem) != 0) return 1;
  }
  spin.leave();
  lux[lux::STATUS] = iopt == FORWARD_ONLY ? vstatus::REDUCED : vstatus::SOLUTION;
  return 0;
}

// What the call took goes back, then the rate and the closing banner.
template <class K>
int64_t Solve<K>::finish() {
  const int64_t iprs = ipar(P::IPRS);
  table.release();
  if (planner.release() != 0) return 1;
  if (dread.finish() != 0) return 1;
  dregion.release();
  rhs_tables.release();
  vectors.release();
  cache.release();
  if ((iprs & kStatistics) != 0) {
    const int64_t id = K::id;
    if (zyk__prt37_(&total, &id) != 0) return 1;
  }
  if ((iprs & kBanners) != 0) zyk__prt08_();
  return 0;
}

template <class K>
int64_t Solve<K>::batch(int64_t b, int64_t first, int64_t nvb, int64_t mem) {
  const int64_t iprs = ipar(P::IPRS), last = first + nvb - 1, neq = lua[lua::NUMEQ];
  T* x = word_at<T>(mem);
  const int64_t* in = iopt == BACK_ONLY ? lux : lub;
  if (!(iopt == BACK_ONLY && vectors_in_memory) && read_batch(in, first, nvb, mem, lenx) != 0)
    return 1;
  const auto show = [&](int64_t bit, int64_t icap) {
    return (iprs & bit) != 0 ? print_batch(x, K::idtype, ldx, first, last, neq, icap) : 0;
  };
  const auto rates = [&](double ops) {
    return (iprs & kStatistics) != 0 ? zyk__prt66_(&ops, &total) : 0;
  };
  if (iopt != BACK_ONLY) {
    // The transposed profile reduction divides by the pivots as it goes.
    if (profile && transposed && diagonal_ready(b) != 0) return 1;
    if (show(kBefore, kCapBefore) != 0 || forward(x, nvb, b, first) != 0) return 1;
    const double ops = stats() ? count_phase(nvb) : 0.0;
    if constexpr (!K::nonsym) {
      if ((iprs & kProgress) != 0 && zyk__prt20_(&first, &last) != 0) return 1;
      if (rates(ops) != 0 || show(kAfterForward, kCapForward) != 0) return 1;
      if (diagonal_ready(b) != 0) return 1;
      if (nscale > 0) {
        ipar(P::IACCUM) = 0;
        // The diagonal multiply takes every array as 8-byte words.
        const auto* dw = reinterpret_cast<const double*>(diag);
        auto* xw = reinterpret_cast<double*>(x);
        K::scale(dw, &nscale, xw, &ldx, &nvb, xw, &ldx);
      }
      if (stats()) total += K::madd * double(neq);
      if (iopt == FORWARD_ONLY && !vectors_in_memory && write_batch(lux, first, nvb, mem) != 0)
        return 1;
      if ((iprs & kProgress) != 0 && zyk__prt21_(&first, &last) != 0) return 1;
    } else {
      if (iopt == FORWARD_ONLY && !vectors_in_memory && write_batch(lux, first, nvb, mem) != 0)
        return 1;
      if ((iprs & kProgress) != 0 && zyk__prt20_(&first, &last) != 0) return 1;
      if (rates(ops) != 0) return 1;
      if (show(kAfterForward, slab_forward ? kCapPivoted : kCapForward) != 0) return 1;
    }
  }
  if constexpr (!K::nonsym) {
    if (show(kAfterScaling, kCapScaled) != 0) return 1;
  }
  if (iopt == FORWARD_ONLY) return 0;
  if constexpr (K::nonsym) {
    if (!(profile && transposed) && diagonal_ready(b) != 0) return 1;
  }
  // A solution entry that is not a finite number: the kernel recorded it.
  unfinished() = {};
  if (back(x, nvb, b, first) != 0) return unfinished().eq != 0 ? raise_unfinished(first) : 1;
  const double ops = stats() ? count_phase(nvb) : 0.0;
  if (!vectors_in_memory && write_batch(lux, first, nvb, mem) != 0) return 1;
  if (show(kAfterBack, kCapBack) != 0) return 1;
  if ((iprs & kProgress) != 0 && zyk__prt22_(&first, &last) != 0) return 1;
  return rates(ops);
}

template <class K>
void solve_entry(const int64_t* lua, const int64_t* lub, int64_t* lux, int64_t nv, int64_t iopt) {
  const UserCall call(K::id);
  const RoutineRecord watch(K::id, ipar(P::IWATCH) > 0);
  files::echo({files::index_of(lua), files::index_of(lub), files::index_of(lux), nv, iopt});
  if (nv < 1) {
    raise_error(err::NOWORK);
    return;
  }
  zykdat_[dat::MAX_NVEC] = std::max(zykdat_[dat::MAX_NVEC], nv);
  const int64_t iprs = ipar(P::IPRS);
  if ((iprs & kBanners) != 0 && zyk__prt07_() != 0) return;
  if ((iprs & kProgress) != 0 && zyk__prt19_() != 0) return;
  if (startup_state() == 6) {
    raise_error(err::ZYKINI);
    return;
  }
  if (lua == nullptr || lux == nullptr || (iopt != BACK_ONLY && lub == nullptr)) {
    files::missing_list({lua == nullptr ? 1 : lux == nullptr ? 3 : 2});
    return;
  }
  // The layout of the factor for the call, with the two parameters the
  // solve changes.
  const files::LayoutLoan layout(lua, {P::INVDIA, P::IACCUM});
  if (check_request<K>(lua, lub, lux, nv, iopt) != 0) return;
  Solve<K>(lua, lub, lux, nv, iopt).run();
}

}  // namespace
}  // namespace zyk::solve

using namespace zyk::solve;

extern "C" {

void rsds_(const int64_t* lua, const int64_t* lub, int64_t* lux, const int64_t* nv,
           const int64_t* iopt) {
  solve_entry<RS>(lua, lub, lux, *nv, *iopt);
}
void rnds_(const int64_t* lua, const int64_t* lub, int64_t* lux, const int64_t* nv,
           const int64_t* iopt) {
  solve_entry<RN>(lua, lub, lux, *nv, *iopt);
}
void chds_(const int64_t* lua, const int64_t* lub, int64_t* lux, const int64_t* nv,
           const int64_t* iopt) {
  solve_entry<CH>(lua, lub, lux, *nv, *iopt);
}
void csds_(const int64_t* lua, const int64_t* lub, int64_t* lux, const int64_t* nv,
           const int64_t* iopt) {
  solve_entry<CS>(lua, lub, lux, *nv, *iopt);
}
void cnds_(const int64_t* lua, const int64_t* lub, int64_t* lux, const int64_t* nv,
           const int64_t* iopt) {
  solve_entry<CN>(lua, lub, lux, *nv, *iopt);
}

}  // extern "C"
