// The matrix-file walk: every record of a matrix file in its storage order
// (profile segments in groups, blocks, slabs), converted from the layout an
// entry left on disk into the stored layout, printed through the segment
// print and, for the re-format, copied to the files of a second list.
#include "products/matrix_print.hpp"

#include <algorithm>
#include <limits>
#include <complex>
#include <cstring>
#include <type_traits>

#include "assembly/record_scatter.hpp"
#include "block/diagonal.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "files/slab_diagonal.hpp"
#include "files/storage.hpp"
#include "io/records/stream.hpp"
#include "io/store/file_store.hpp"
#include "files/print_engine.hpp"
#include "files/window_prints.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"
#include "zykstream.hpp"

namespace zyk::prints {
namespace {

using cplx = std::complex<double>;
using assembly::Scatter;
using assembly::scatter_block;
using assembly::scatter_profile;
using assembly::scatter_slab;

// Caption codes of the segment print (lower part, diagonal block, upper
// part) and of the vector print (the diagonal) for ISTATE.
struct Captions {
  int64_t lower, block, upper, diagonal;
};
constexpr Captions captions_for(int64_t istate) {
  return istate == 1   ? Captions{1, 7, 2, 8}
         : istate == 2 ? Captions{3, 8, 4, 9}
                       : Captions{5, 9, 6, 8};
}

// The storage parameters of the file, in force for the call and restored
// on every return.
class StorageParams {
 public:
  explicit StorageParams(const int64_t* lua) {
    for (int k = 0; k < 4; ++k) {
      saved_[k] = ipar(kParams[k]);
      ipar(kParams[k]) = lua[kWords[k]];
    }
  }
  ~StorageParams() {
    for (int k = 0; k < 4; ++k) ipar(kParams[k]) = saved_[k];
  }
  StorageParams(const StorageParams&) = delete;
  StorageParams& operator=(const StorageParams&) = delete;

 private:
  static constexpr int kParams[4] = {P::MFMAT, P::NEQBLK, P::IJSTEP, P::NEQBIO};
  static constexpr int kWords[4] = {lua::MFMAT, lua::NEQBLK, lua::IJSTEP, lua::NEQBIO};
  int64_t saved_[4];
};

// A named region of the pool through the record-stream set-up: up to COUNT
// records of LENREC words, as many as fit (fewer than one: error 15);
// returned when the object ends.
class Region {
 public:
  Region() = default;
  ~Region() {
    if (!set_) return;
    const int64_t status = system_status();
    zyk__bufclr_(ctrl_);
    set_system_status(status);
  }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  // KIND 0 integer, 1 real, 2 complex. 0, or 1 with NERROR set.
  int64_t take(int64_t kind, int64_t lenrec, int64_t count, int64_t stripe, const char* name) {
    const int64_t one = 1;
    // A short region stays in CTRL after the error: it is returned too.
    set_ = true;
    return zyk__bufset_(&kind, &lenrec, &count, &nrec_, &one, &stripe, ctrl_, &mem_, name,
                        int64_t(std::strlen(name)));
  }
  int64_t mem() const { return mem_; }
  int64_t records() const { return nrec_; }

 private:
  int64_t ctrl_[stream::WORDS] = {};
  int64_t mem_ = 0, nrec_ = 0;
  bool set_ = false;
};

double* real_base() { return reinterpret_cast<double*>(zykmem_[mem::RBASE]); }

// The triangle mirror of a diagonal block, by data type.
void mirror(const double* a, int64_t lda, int64_t step, int64_t n, double* b, bool) {
  const int64_t zero_diagonal = 1;
  zyk__rsbl2u_(a, &lda, &step, &n, b, &zero_diagonal);
}
void mirror(const cplx* a, int64_t lda, int64_t step, int64_t n, cplx* b, bool herm) {
  const int64_t zero_diagonal = 1;
  if (herm) {
    zyk__chbl2u_(a, &lda, &step, &n, b, &zero_diagonal);
  } else {
    zyk__csbl2u_(a, &lda, &step, &n, b, &zero_diagonal);
  }
}

// The walk over one file. V is the value type of the file.
template <class V>
class MatrixWalk {
  static constexpr int64_t kWords = std::is_same_v<V, double> ? 1 : 2;

 public:
  MatrixWalk(int64_t* lua, int64_t* out, bool print, int64_t istate)
      : lua_(lua), out_(out), print_(print), cap_(captions_for(istate)) {}

  int64_t run() {
    n_ = lua_[lua::NUMEQ];
    nseg_ = lua_[lua::NUMSEG];
    lenrlu_ = lua_[lua::LENRLU];
    lendia_ = lua_[lua::LENDIA];
    mfmat_ = lua_[lua::MFMAT];
    isym_ = lua_[lua::ISYM];
    neqbio_ = lua_[lua::NEQBIO];
    ijstep_ = lua_[lua::IJSTEP];
    idtype_ = lua_[lua::IDTYPE];
    nonsym_ = isym_ == sym::NONSYMMETRIC;
    herm_ = isym_ == sym::HERMITIAN;
    inmem_ = files::held_in_memory(lua_[lua::LUNIT]);
    const int64_t state = lua_[lua::ENTRY];
    if (state > entry::OPEN_ABOVE) return raise_error(err::MMDIF, {lua_[lua::LUNIT], state});
    // An in-memory file is printed as it lies; its entry state stays.
    pending_ = !inmem_ && state >= entry::ROWS;
    // The record kinds of the parts: rows entered (1) and upper-mode
    // windows (3) leave [L] records of stored columns, columns of a
    // nonsymmetric type (2) and lower-mode or nonsymmetric windows (4)
    // records of stored rows; [U] holds the other orientation.
    kind_l_ = state == entry::ROWS || state == entry::WINDOW_UPPER ? 1 : 2;
    kind_u_ = 3 - kind_l_;
    // A slab file's [U] block (t, s), t < s, lies as its [L] blocks do
    // (slab rows by stored columns): an entered row or column of slab s
    // leaves in it a run of the same orientation as in [L].
    if (mfmat_ == fmt::SLAB) kind_u_ = kind_l_;

    if (take_table(state) != 0) return 1;
    const int64_t vkind = kWords == 1 ? 1 : 2;
    const int64_t stripe = lenrlu_ * 8 / files::numa_nodes();
    if (pending_ && unf_.take(vkind, lenrlu_, 1, stripe, "Unfmat_Data") != 0) return 1;
    // [UJJ]: the [U] diagonal block that completes a converted [L] one
    // (block files), or that a converted [L] one makes (slab files entered
    // by rows or columns: those entries leave a slab's [U] diagonal record
    // unconverted or unwritten; the window entry writes it as stored).
    slab_udiag_ = pending_ && nonsym_ && mfmat_ == fmt::SLAB && state <= entry::COLUMNS;
    const bool ujj = pending_ && nonsym_ && (mfmat_ == fmt::BLOCK || slab_udiag_);
    if (ujj && ujj_.take(vkind, lenrlu_, 1, stripe, "[UJJ]") != 0) return 1;
    const bool need_diagonal = print_ || out_[lua::DUNIT] != lua_[lua::DUNIT];
    // A file in memory is read in place.
    if (!inmem_) {
      const int64_t slot = std::max(lenrlu_, lendia_);
      const int64_t want = mfmat_ == fmt::BLOCK ? 1 : nseg_;
      if (data_.take(vkind, slot, want, stripe, "Matrix_Data") != 0) return 1;
      slot_ = slot;
    }

    if (nonsym_ && mfmat_ != fmt::SLAB) {
      if (walk_part(false) != 0) return 1;
    }
    if (need_diagonal && diagonal() != 0) return 1;
    if (mfmat_ == fmt::SLAB) {
      if (walk_slabs() != 0) return 1;
    } else if (walk_part(true) != 0) {
      return 1;
    }
    complete_ = true;
    return print_failed_ ? 1 : 0;
  }

  // True when every pending record was converted and written back.
  bool converted() const { return pending_ && complete_; }

 private:
  // --- the segment table and the work arrays

  int64_t take_table(int64_t state) {
    lay_ = segtab_layout(n_, nseg_, mfmat_, isym_, inmem_);
    lt_ = lay_.arrival > 0 ? lay_.arrival - 1 : lay_.lentab;
    const bool pointers = pending_ && state <= entry::COLUMNS;
    const int64_t work = mfmat_ == fmt::PROFILE ? n_ + 2 * nseg_
                         : mfmat_ == fmt::BLOCK ? neqbio_
                                                : neqbio_ * nseg_ + 3 * neqbio_ + 2 * n_ + nseg_ + 1;
    const int64_t len = lt_ + work + (pointers ? n_ : 1);
    if (table_.take(0, len, 1, 0, "Segment_Table") != 0) return 1;
    if (read(lua_[lua::TUNIT], 1, table_.mem(), lt_, true) == kFailed) return 1;
    int64_t* t = words(table_.mem());
    first_ = t + lay_.first - 1;
    seglst_ = t + lay_.seglst - 1;
    segfst_ = t + lay_.segfst - 1;
    if (lay_.cp > 0) cp_ = t + lay_.cp - 1;
    if (lay_.ucp > 0) ucp_ = t + lay_.ucp - 1;
    if (lay_.segrec > 0) segrec_ = t + lay_.segrec - 1;
    if (lay_.perm > 0) perm_ = t + lay_.perm - 1;
    work_ = t + lt_;
    list_ = work_ + work;
    list_[0] = 0;
    if (pointers &&
        read(lua_[lua::TUNIT], lay_.arrival, table_.mem() + lt_ + work, n_, true) == kFailed)
      return 1;
    return 0;
  }

  int64_t* words(int64_t mem) const { return reinterpret_cast<int64_t*>(pool_word(mem)); }
  // The values at real word offset MEM; the column pointers count values
  // from the same base.
  V* values(int64_t mem) const { return reinterpret_cast<V*>(real_base() + mem); }

  // A print's status. A failed print of a file with pending entries goes
  // on without printing until every record is converted and written back:
  // stopping at once would leave converted records under the entry state.
  int64_t printed(int64_t status) {
    if (status == 0) return 0;
    print_failed_ = true;
    print_ = false;
    return pending_ ? 0 : 1;
  }
  int64_t first_eq(int64_t s) const { return s > 1 ? seglst_[s - 2] + 1 : 1; }

  // --- synchronous transfers

  // NWORDS words from word ADDR of LU to pool offset MEM; a file in memory
  // gives the offset where they lie unless COPY. The offset, or kFailed
  // (an offset may be negative: a started program's pool hands out words
  // below its base).
  static constexpr int64_t kFailed = std::numeric_limits<int64_t>::min();
  int64_t read(int64_t lu, int64_t addr, int64_t mem, int64_t nwords, bool copy) const {
    const double daddr = double(addr);
    const int64_t move = copy ? 1 : 0, wait = 1;
    int64_t handle = 0;
    if (zyk__read_(&lu, &daddr, &mem, &nwords, &move, &handle, &wait) != 0) return kFailed;
    return mem;
  }
  int64_t write(int64_t lu, int64_t addr, int64_t mem, int64_t nwords) const {
    const double daddr = double(addr);
    const int64_t wait = 1;
    int64_t handle = 0;
    return zyk__write_(&lu, &daddr, &mem, &nwords, &handle, &wait);
  }
  // A record of part WORD (lua::LUNIT or UUNIT) read into MEM (a file in
  // memory: where it lies), or through "Unfmat_Data" when entries are
  // pending. Returns the offset of the words to convert or print.
  int64_t read_record(int word, int64_t rec, int64_t mem) const {
    const int64_t at = pending_ ? unf_.mem() : mem;
    return read(lua_[word], (rec - 1) * lenrlu_ + 1, at, lenrlu_, !inmem_);
  }
  // The record at MEM after its conversion: back to its own unit, and to
  // the output unit when that differs. A different output unit receives
  // every record of its part, converted or not.
  int64_t store_record(int word, int64_t rec, int64_t mem) const {
    const int64_t addr = (rec - 1) * lenrlu_ + 1;
    if (pending_ && write(lua_[word], addr, mem, lenrlu_) != 0) return 1;
    if (!print_ && out_[word] != lua_[word] && write(out_[word], addr, mem, lenrlu_) != 0) return 1;
    return 0;
  }

  // --- the diagonal

  int64_t diagonal() {
    const int64_t at = read(lua_[lua::DUNIT], 1, data_.mem(), lendia_, !inmem_);
    if (at == kFailed) return 1;
    if (print_) {
      // The Hermitian diagonal is real; the complex one of cs and cn pairs.
      const int64_t dtype = idtype_ != dtype::REAL && !herm_ ? dtype::COMPLEX : dtype::REAL;
      const int64_t one = 1;
      if (printed(zyk__prtvec_(real_base() + at, &dtype, &one, &n_, &one, &one, &n_,
                               &cap_.diagonal)) != 0)
        return 1;
    }
    if (!print_ && out_[lua::DUNIT] != lua_[lua::DUNIT] &&
        write(out_[lua::DUNIT], 1, at, lendia_) != 0)
      return 1;
    return 0;
  }

  // --- profile and block parts

  int64_t walk_part(bool lower) {
    return mfmat_ == fmt::PROFILE ? walk_profile(lower) : walk_blocks(lower);
  }

  Scatter scatter_for(int64_t kind, int64_t jfirst, int64_t jlast, int64_t mem) const {
    return Scatter{.first_term = true, .kind = kind, .list = list_, .nlist = n_,
                   .jfirst = jfirst, .jlast = jlast, .ijstep = ijstep_, .ioff = mem,
                   .len = lenrlu_, .mfmat = mfmat_, .neqbio = neqbio_, .first = first_,
                   .limit = lenrlu_ / kWords};
  }
  // The scatter found the record shorter than its walk.
  static int64_t bad_record() { return raise_error(err::MMDIF); }

  int64_t walk_profile(bool lower) {
    const int64_t* part = lower || ucp_ == nullptr ? cp_ : ucp_;
    const int64_t word = lower ? lua::LUNIT : lua::UUNIT;
    const int64_t kind = lower ? kind_l_ : kind_u_;
    const int64_t caption = lower ? cap_.lower : cap_.upper;
    // The pointers of the group, relocated to its slots.
    int64_t* cp = work_;
    const int64_t per_group = inmem_ ? nseg_ : std::max<int64_t>(data_.records(), 1);
    for (int64_t g1 = 1; g1 <= nseg_; g1 += per_group) {
      const int64_t g2 = std::min(g1 + per_group - 1, nseg_);
      for (int64_t s = g1; s <= g2; ++s) {
        const int64_t c1 = first_eq(s), c2 = seglst_[s - 1], count = c2 - c1 + 1;
        std::copy(part + c1 - 1, part + c2, cp + c1 - 1);
        if (inmem_) {
          // In place, the pointers absolute: only a copy to a second list.
          if (print_ || (out_[word] == lua_[word])) continue;
          const int64_t at = read_record(word, s, 0);
          if (at < 0 || store_record(word, s, at) != 0) return 1;
          continue;
        }
        const int64_t slot = data_.mem() + (s - g1) * slot_;
        const int64_t at = read_record(word, s, slot);
        if (at == kFailed) return 1;
        const int64_t shift = slot / kWords - 1;
        zyk__segrel_(&count, &shift, cp + c1 - 1);
        if (pending_) {
          Scatter sc = scatter_for(kind, c1, c2, slot);
          sc.cp = cp;
          if (scatter_profile<V>(sc, V(1.0), values(at), real_base()) < 0) return bad_record();
        }
        if (store_record(word, s, slot) != 0) return 1;
      }
      if (print_) {
        const int64_t j1 = first_eq(g1), j2 = seglst_[g2 - 1], one = 1, nolabel = 0;
        if (printed(zyk__prtseg_(real_base(), first_, cp, &nolabel, &j1, &j2, &one, &j2,
                                 &idtype_, &caption)) != 0)
          return 1;
      }
    }
    return 0;
  }

  int64_t walk_blocks(bool lower) {
    const int64_t word = lower ? lua::LUNIT : lua::UUNIT;
    const int64_t kind = lower ? kind_l_ : kind_u_;
    int64_t* blkptr = work_;
    for (int64_t s = 1; s <= nseg_; ++s) {
      const int64_t f = first_eq(s), e = seglst_[s - 1], ns = e - f + 1;
      const int64_t* cp = blkptr - (f - 1);
      for (int64_t b = segfst_[s - 1]; b <= s; ++b) {
        const int64_t rec = segrec_[s - 1] + b, fb = first_eq(b), eb = seglst_[b - 1];
        const int64_t slot = inmem_ ? 0 : data_.mem();
        const int64_t at = read_record(word, rec, slot);
        if (at == kFailed) return 1;
        const int64_t mem = pending_ ? slot : at;
        const int64_t base = mem / kWords;
        zyk__locblk_(&ns, &neqbio_, &fb, &ijstep_, &base, blkptr);
        if (pending_) {
          Scatter sc = scatter_for(kind, f, e, slot);
          sc.i0 = fb;
          sc.i1 = eb;
          sc.lrec = neqbio_;
          sc.cp = cp;
          if (scatter_block<V>(sc, V(1.0), values(at), real_base()) < 0) return bad_record();
          if (lower && b == s && complete_diagonal(rec, ns, slot) != 0) return 1;
        }
        if (store_record(word, rec, mem) != 0) return 1;
        if (print_) {
          const int64_t caption = !lower ? cap_.upper : b == s ? cap_.block : cap_.lower;
          const int64_t nolabel = 0;
          if (printed(zyk__prtseg_(real_base(), first_, cp, &nolabel, &f, &e, &fb, &eb,
                                   &idtype_, &caption)) != 0)
            return 1;
        }
      }
    }
    return 0;
  }

  // The converted [L] diagonal block at SLOT holds one triangle: the other
  // is mirrored from it (symmetric types) or from the converted [U]
  // diagonal block, which the [U] walk wrote back before.
  int64_t complete_diagonal(int64_t rec, int64_t ns, int64_t slot) {
    V* block = values(slot);
    if (!nonsym_) {
      mirror(block, neqbio_, ijstep_, ns, block, herm_);
      return 0;
    }
    if (read(lua_[lua::UUNIT], (rec - 1) * lenrlu_ + 1, ujj_.mem(), lenrlu_, true) == kFailed)
      return 1;
    mirror(values(ujj_.mem()), neqbio_, ijstep_, ns, block, false);
    return 0;
  }

  // --- slab files

  int64_t walk_slabs() {
    // Work: block pointers (NEQBIO), the row table (NEQBIO), the column
    // index (NEQ, all 1), the row labels (NEQ).
    int64_t* blkptr = work_;
    int64_t* rowtab = blkptr + neqbio_;
    int64_t* tabidx = rowtab + neqbio_;
    int64_t* label = tabidx + n_;
    for (int64_t e = 1; e <= n_; ++e) {
      tabidx[e - 1] = 1;
      label[e - 1] = e;
    }
    // The run table of the [U] walk: stored column j of block t at
    // j·IJSTEP from its slab column's pointer.
    int64_t* jtab = label + n_;
    for (int64_t s = 1; s <= nseg_; ++s) {
      const int64_t fs = first_eq(s), ls = seglst_[s - 1], ns = ls - fs + 1;
      for (int64_t t = 1; t <= nseg_; ++t) {
        // [L] block (s, t), t >= s: stored columns the equations of block t
        // (rows of L), rows those of slab s. [U] block (t, s), t < s, as a
        // block file's: stored columns the equations of slab s (columns of
        // U), rows those of block t.
        const bool lower = t >= s;
        const int64_t col_block = lower ? t : s, row_block = lower ? s : t;
        if (row_block < segfst_[col_block - 1]) continue;
        const int64_t word = lower ? lua::LUNIT : lua::UUNIT;
        const int64_t rec = segrec_[col_block - 1] + row_block;
        const int64_t fj = first_eq(t), lj = seglst_[t - 1], nj = lj - fj + 1;
        const int64_t slot = inmem_ ? 0 : data_.mem();
        const int64_t at = read_record(word, rec, slot);
        if (at == kFailed) return 1;
        const int64_t mem = pending_ ? slot : at;
        const int64_t base = mem / kWords;
        if (lower)
          zyk__locblk_(&nj, &neqbio_, &fs, &ijstep_, &base, blkptr);
        else
          zyk__locblk_(&ns, &neqbio_, &fj, &ijstep_, &base, blkptr);
        if (pending_) {
          std::fill(values(slot), values(slot) + lenrlu_ / kWords, V(0.0));
          // Entry (slab row i, stored column j) of the entered record at
          // CP(j) + ROWTAB(i): [L] the block's own pointers and the row
          // steps, [U] the slab columns' pointers and the column steps.
          const int64_t* cp = blkptr - (fj - 1);
          if (lower) {
            for (int64_t k = 0; k < ns; ++k) rowtab[k] = ijstep_ * (fs + k);
          } else {
            for (int64_t k = 0; k < ns; ++k) rowtab[k] = blkptr[k];
            for (int64_t k = 0; k < nj; ++k) jtab[k] = ijstep_ * (fj + k);
            cp = jtab - (fj - 1);
          }
          Scatter sc = scatter_for(lower ? kind_l_ : kind_u_, fj, lj, slot);
          sc.i0 = fs;
          sc.i1 = ls;
          sc.lrec = neqbio_;
          sc.cp = cp;
          sc.rowtab = rowtab;
          sc.tabidx = tabidx;
          if (scatter_slab<V>(sc, V(1.0), values(at), real_base()) < 0) return bad_record();
        }
        if (store_record(word, rec, mem) != 0) return 1;
        if (slab_udiag_ && t == s && upper_diagonal(rec, ns, slot) != 0) return 1;
        if (print_ && printed(print_slab_block(lower, s, t, label)) != 0) return 1;
      }
      // The [U] record of the diagonal slab block is not shown (its block
      // is in [L]), but a different output [U] unit receives it too.
      if (!slab_udiag_ && !print_ && out_[lua::UUNIT] != lua_[lua::UUNIT]) {
        const int64_t rec = segrec_[s - 1] + s;
        const int64_t at = read(lua_[lua::UUNIT], (rec - 1) * lenrlu_ + 1, inmem_ ? 0 : data_.mem(),
                                lenrlu_, !inmem_);
        if (at < 0 || write(out_[lua::UUNIT], (rec - 1) * lenrlu_ + 1, at, lenrlu_) != 0) return 1;
      }
      // The interchanges of slab s move the labels of the rows below.
      if (perm_ != nullptr) {
        for (int64_t e = fs; e <= ls; ++e) {
          const int64_t p = perm_[e - 1];
          if (p >= 1 && p <= n_) std::swap(label[e - 1], label[p - 1]);
        }
      }
    }
    return 0;
  }

  // The [U] record of a slab's diagonal block, where the extraction reads
  // the upper half, made from the converted [L] record at SLOT (which holds
  // the whole block) and written as the converted records are: the entries
  // by rows or columns leave it unconverted or unwritten.
  int64_t upper_diagonal(int64_t rec, int64_t ns, int64_t slot) {
    files::slab_upper_record(values(slot), values(ujj_.mem()), ns, lenrlu_ / kWords, neqbio_,
                             ijstep_, lua_[lua::NEQBLK]);
    return store_record(lua::UUNIT, rec, ujj_.mem());
  }

  // A slab block whose pointers the walk set. [L] blocks: stored columns
  // the equations of block T, rows those of slab S; [U] blocks: stored
  // columns the equations of slab S, rows those of block T.
  int64_t print_slab_block(bool lower, int64_t s, int64_t t, const int64_t* label) {
    const int64_t fs = first_eq(s), ls = seglst_[s - 1];
    const int64_t ft = first_eq(t), lt = seglst_[t - 1];
    const int64_t* blkptr = work_;
    if (lower) {
      const int64_t caption = cap_.lower;
      return zyk__prtseg_(real_base(), first_, blkptr - (ft - 1), label, &ft, &lt, &fs, &ls,
                          &idtype_, &caption);
    }
    const int64_t caption = cap_.upper;
    return zyk__prtseg_(real_base(), first_, blkptr - (fs - 1), label, &fs, &ls, &ft, &lt, &idtype_,
                        &caption);
  }

  int64_t* lua_;
  int64_t* out_;
  bool print_;
  Captions cap_;
  int64_t n_ = 0, nseg_ = 0, lenrlu_ = 0, lendia_ = 0, mfmat_ = 0, isym_ = 0, neqbio_ = 0;
  int64_t ijstep_ = 1, idtype_ = 1, kind_l_ = 1, kind_u_ = 2, slot_ = 0, lt_ = 0;
  bool nonsym_ = false, herm_ = false, inmem_ = false, pending_ = false;
  bool print_failed_ = false, complete_ = false, slab_udiag_ = false;
  SegTable lay_{};
  int64_t *first_ = nullptr, *cp_ = nullptr, *ucp_ = nullptr, *seglst_ = nullptr,
          *segfst_ = nullptr, *segrec_ = nullptr, *perm_ = nullptr, *work_ = nullptr,
          *list_ = nullptr;
  Region table_, unf_, ujj_, data_;
};

// The walk of LUA (to OUT for the re-format). Word 18 of the list that was
// written becomes 0 once every pending record is converted; the re-format
// clears it on the input too, whose records were written back converted.
int64_t walk_file(int64_t* lua, int64_t* out, bool print, int64_t istate) {
  const StorageParams params(lua);
  bool converted = false;
  int64_t status = 0;
  {
    if (lua[lua::IDTYPE] == dtype::REAL) {
      MatrixWalk<double> w(lua, out, print, istate);
      status = w.run();
      converted = w.converted();
    } else {
      MatrixWalk<cplx> w(lua, out, print, istate);
      status = w.run();
      converted = w.converted();
    }
  }
  if (converted) {
    lua[lua::ENTRY] = entry::PLAIN;
    out[lua::ENTRY] = entry::PLAIN;
  }
  return status;
}

}  // namespace
}  // namespace zyk::prints

using namespace zyk;
using namespace zyk::prints;

extern "C" {

void zykprm_(int64_t* lua, const int64_t* istate) {
  user_print(rid::ZYKPRM, [&] {
    files::echo({zyk__locimd_(lua), *istate});
    if (files::check_matrix_list(lua, {1}) != 0) return int64_t(1);
    return walk_file(lua, lua, true, *istate);
  });
}

void zyk__refmat_(int64_t* lua, int64_t* lua2) {
  const InternalCall call(rid::refmat);
  walk_file(lua, lua2, false, 0);
}

}  // extern "C"
