// The block formation, one body over the five data types.
//
// Positions inside a block count entries (a complex entry is two words);
// pool indices, record lengths and file offsets count words.
//
// The lower block (i, j), j <= i, holds C(r, c) of rows r of block i and
// columns c of block j; the upper block (i, j), i <= j (i < j in slabs),
// the same ranges. A slab file's lower diagonal block holds both halves (the
// slab factor reads them there); its [U] diagonal record, where the
// extraction reads the upper half, is written from it once it is formed.
// The in-block layouts by IJSTEP (ri, cj the first equations of the block's
// row and column blocks, H = NEQBLK, B = NEQBIO):
//   IJSTEP 1      lower (c - cj) + B (r - ri)     upper (r - ri) + B (c - cj)
//   IJSTEP B      lower (r - ri) + B (c - cj)     upper (c - cj) + B (r - ri)
//   IJSTEP H      lower: panels of H rows,        upper: panels of H columns,
//                 H B p + q + H (c - cj),         H B p + q + H (r - ri),
//                 p, q = (r - ri) div, mod H      p, q = (c - cj) div, mod H
// A layout whose fast index is the column (lower IJSTEP 1, upper IJSTEP B or
// tiled) is formed as the transposed product B_panelᵀ·op(A_panel).
#include "products/block_formation.hpp"

#include <algorithm>
#include <complex>
#include <optional>
#include <type_traits>

#include "assembly/record_scatter.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/file_objects.hpp"
#include "files/sizing.hpp"
#include "files/slab_diagonal.hpp"
#include "files/storage.hpp"
#include "io/store/file_store.hpp"
#include "kernels/geadd.hpp"
#include "kernels/gemm_driver.hpp"
#include "kernels/vector.hpp"
#include "products/record_pools.hpp"
#include "exec/text/factor_stats.hpp"
#include "products/matrix_print.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/product_traces.hpp"
#include "exec/text/prtmsg.hpp"
#include "exec/text/units.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::products {
namespace {

// IPRVV bits the formation reads.
constexpr int64_t kBanners = 1, kProgress = 2, kPanels = 4, kDiagBefore = 0x40,
                  kDiagAfter = 0x80, kBlockBefore = 0x100, kBlockAfter = 0x200, kCount = 0x400;

// Block captions of the segment print: before and after the multiply, for
// lower, diagonal and upper blocks.
constexpr int64_t kCapLowerBefore = 13, kCapDiagBefore = 14, kCapUpperBefore = 15,
                  kCapLowerAfter = 16, kCapDiagAfter = 17, kCapUpperAfter = 18;
// Vector-print captions of DIAG.
constexpr int64_t kCapDiagVecBefore = 15, kCapDiagVecAfter = 16;

// The file-table transfer mode that asks for whole sectors.
constexpr int64_t kSectorReads = 2;

struct RS : kind::rs { static constexpr int64_t id = rid::rsbvvm; };
struct RN : kind::rn { static constexpr int64_t id = rid::rnbvvm; };
struct CH : kind::ch { static constexpr int64_t id = rid::chbvvm; };
struct CS : kind::cs { static constexpr int64_t id = rid::csbvvm; };
struct CN : kind::cn { static constexpr int64_t id = rid::cnbvvm; };

template <class T>
constexpr bool kComplex = std::is_same_v<T, cplx>;
template <class T>
constexpr int64_t kWpe = kComplex<T> ? 2 : 1;

template <class T>
T* at(int64_t mem) {
  return reinterpret_cast<T*>(pool_word(mem));
}
int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

template <class T>
T conj_of(T v) {
  if constexpr (kComplex<T>) {
    return std::conj(v);
  } else {
    return v;
  }
}

void gemm(int64_t ita, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
          const double* b, int64_t ldb, double beta, double* c, int64_t ldc, const char* trc) {
  const int64_t itb = 0;
  zyk__rsgemm_(&ita, &itb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, trc);
}
void gemm(int64_t ita, int64_t m, int64_t n, int64_t k, double alpha, const cplx* a, int64_t lda,
          const cplx* b, int64_t ldb, double beta, cplx* c, int64_t ldc, const char* trc) {
  const int64_t itb = 0;
  const cplx al(alpha, 0.0), be(beta, 0.0);
  zyk__csgemm_(&ita, &itb, &m, &n, &k, &al, a, &lda, b, &ldb, &be, c, &ldc, trc);
}
template <class T>
void geadd(bool sub, const T* a, int64_t lda, const T* b, int64_t ldb, T* c, int64_t ldc, int64_t m,
           int64_t n) {
  (sub ? matrix_sum<T, false> : matrix_sum<T, true>)(a, lda, 'N', b, ldb, 'N', c, ldc, m, n);
}

// Gives the planner its end and release on every return once it is planned.
class Planner {
 public:
  Planner() = default;
  ~Planner() { end(); }
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;
  void planned(bool in_memory, const int64_t* firstb, const int64_t* recoff) {
    on_ = true;
    memory_ = in_memory;
    firstb_ = firstb;
    recoff_ = recoff;
  }
  // "E" (C on disk), then the release; 0, or 1 when either failed.
  int64_t end() {
    if (!on_) return 0;
    on_ = false;
    int64_t status = 0;
    if (!memory_) {
      const int64_t zero = 0;
      int64_t addr = 0;
      status = zyk__iobvvm2_("E", &zero, &zero, &addr, firstb_, recoff_, 1);
    }
    return zyk__iobvvm3_() != 0 ? 1 : status;
  }

 private:
  bool on_ = false, memory_ = false;
  const int64_t* firstb_ = nullptr;
  const int64_t* recoff_ = nullptr;
};

// A vector panel: the chunk of every vector of the operand as the pass
// multiplies it, H entries (or more) of each, LD entries apart.
struct Panel {
  int64_t unit = 0, lenrec = 0;  // lenrec in words
  int64_t len = 0;               // entries per record
  int64_t neq = 0;               // entries of each vector (NUMEQ)
  int64_t count = 0;             // vectors in the panel
  bool memory = false, per_pass = false, sectors = false;
  int64_t base = 0;  // pool index of vector 1 (memory) or of the panel region
  int64_t ld = 0;    // entries
  int64_t start = 0; // pool index of the pass's first entry of vector 1
  std::optional<files::PoolRegion> region;
};

// The pass's chunk of a panel: equations W..W+H-1; 0 or 1.
template <class T>
int64_t load_chunk(Panel& p, int64_t w, int64_t h, int64_t kc) {
  constexpr int64_t wpe = kWpe<T>;
  if (!p.per_pass) {
    p.start = p.base + (w - 1) * wpe;
    return 0;
  }
  int64_t hr = h;
  if (p.sectors) {
    const int64_t s = std::max<int64_t>(1, ipar(P::LSECTR) / wpe);
    hr = std::min({ceil_div(h, s) * s, kc, p.len - (w - 1)});
  }
  p.ld = hr;
  p.start = p.base;
  const int64_t ioff = (w - 1) * wpe, words = hr * wpe, move = 1, iwait = 1;
  for (int64_t v = 1; v <= p.count; ++v) {
    int64_t mem = p.base + (v - 1) * words, handle = 0;
    // The file may end with the last vector's entries: a read rounded up
    // past them would run beyond the written end.
    const int64_t n = v < p.count ? words : std::min(words, (p.neq - (w - 1)) * wpe);
    if (zyk__read3_(&p.unit, &v, &p.lenrec, &ioff, &mem, &n, &move, &handle, &iwait) != 0)
      return 1;
  }
  return 0;
}

template <class K>
class Formation {
  using T = typename K::T;
  static constexpr int64_t wpe = kWpe<T>;

 public:
  Formation(const int64_t* a, const int64_t* b, int64_t* c, int64_t* d, char op, int64_t numseg,
            int64_t neq, double* diag, const int64_t* firstrow, const int64_t* lasteq,
            const int64_t* firstb, const int64_t* recoff, int64_t* pending, int64_t* work)
      : la_(a), lb_(b), lc_(c), ld_(d), op_(op), numseg_(numseg), neq_(neq), diag_(diag),
        firstrow_(firstrow), lasteq_(lasteq), firstb_(firstb), recoff_(recoff), pending_(pending),
        work_(work) {}

  int64_t run();

 private:
  int64_t f(int64_t b) const { return b == 1 ? 1 : lasteq_[b - 2] + 1; }
  int64_t last(int64_t b) const { return lasteq_[b - 1]; }
  int64_t checks() const;
  int64_t prepare_source();
  int64_t plan_chunks();
  int64_t take_panel(Panel& p, const int64_t* lux, int64_t count, const char* name);
  int64_t visit(bool lower, int64_t i, int64_t j, int64_t pass, int64_t h);
  int64_t obtain(bool lower, int64_t rec, int64_t pass, int64_t i, int64_t j, int64_t& addr);
  int64_t convert(bool lower, int64_t rec, int64_t i, int64_t j, int64_t addr);
  void multiply(bool lower, T* blk, int64_t r1, int64_t r2, int64_t c1, int64_t c2, int64_t ri,
                int64_t cj, int64_t h, bool first_pass);
  int64_t print_block(bool lower, bool diag_block, bool after, int64_t i, int64_t j, int64_t addr);
  // DIAG over equations D1..D2 under caption CAP.
  int64_t print_diag(int64_t d1, int64_t d2, int64_t cap) const {
    const int64_t dw = kComplex<T> && !K::herm ? 2 : 1, one = 1, n = d2 - d1 + 1;
    const int64_t idtype = dw == 2 ? dtype::COMPLEX : dtype::REAL;
    return zyk__prtvec_(diag_ + dw * (d1 - 1), &idtype, &d1, &d2, &one, &one, &n, &cap);
  }
  // Entry offset of C(r, c) inside a block of the part (R, C from the
  // block's first row and column).
  int64_t pos(bool lower, int64_t r, int64_t c) const {
    return files::block_entry(lower, r, c, neqbio_, ijstep_, neqblk_);
  }
  bool exchanged(bool lower) const { return lower ? ijstep_ == 1 : ijstep_ != 1; }
  bool slab() const { return lc_[lua::MFMAT] == fmt::SLAB; }
  int64_t mirror_upper(int64_t i, const T* blk);
  bool tiled() const { return ijstep_ != 1 && ijstep_ != neqbio_; }

  const int64_t *la_, *lb_;
  int64_t *lc_, *ld_;
  char op_;
  int64_t numseg_, neq_;
  double* diag_;
  const int64_t *firstrow_, *lasteq_, *firstb_, *recoff_;
  int64_t *pending_, *work_;

  int64_t iaccum_ = 0, ipr_ = 0, itransa_ = 1;
  int64_t neqbio_ = 0, neqblk_ = 0, ijstep_ = 0, lenrlu_ = 0;
  int64_t ir1_ = 0, ir2_ = 0, ic1_ = 0, ic2_ = 0, k_ = 0;
  int64_t kc_ = 0, npass_ = 0;
  int64_t state_ = 0;  // data-entry state of the first pass's records
  bool d_dense_ = false;  // D's records are dense on return
  bool c_memory_ = false, d_memory_ = false;
  int64_t src_[lua::WORDS] = {};
  Panel pa_, pb_;
  std::optional<files::PoolRegion> dbuf_, temp_, udiag_;
};

template <class K>
int64_t Formation<K>::checks() const {
  const int64_t want = kComplex<T> ? dtype::COMPLEX : dtype::REAL;
  if (lc_[lua::MFMAT] != fmt::BLOCK && lc_[lua::MFMAT] != fmt::SLAB) return raise_error(err::MDDIF);
  if (la_[lux::NUMEQ] != lb_[lux::NUMEQ]) return raise_error(err::VVDIF);
  if (la_[lux::DTYPE] != want || lb_[lux::DTYPE] != want) return raise_error(err::VDDIF);
  if (iaccum_ == 0) return 0;
  if (ld_[lua::NUMSEG] != lc_[lua::NUMSEG] || ld_[lua::NUMEQ] != lc_[lua::NUMEQ] ||
      ld_[lua::NEQBIO] != lc_[lua::NEQBIO] ||
      files::held_in_memory(ld_[lua::LUNIT]) != files::held_in_memory(lc_[lua::LUNIT]))
    return raise_error(err::VVDIF);
  // D's records are read with C's layout: any other layout would mix them.
  for (const int w : {lua::IDTYPE, lua::ISYM, lua::MFMAT, lua::LENRLU})
    if (ld_[w] != lc_[w]) return raise_error(err::VVDIF);
  return 0;
}

// The source of the first pass and C outside the window (steps of the
// window set-up); 0 or 1.
template <class K>
int64_t Formation<K>::prepare_source() {
  const int64_t* s = iaccum_ == 0 ? lc_ : ld_;
  std::copy_n(s, lua::WORDS, src_);
  const bool whole = ir1_ == 1 && ir2_ == neq_ && ic1_ == 1 && ic2_ == neq_;
  state_ = src_[lua::ENTRY];
  // Dense already, or a block file's records converted one by one as the
  // first pass reads them (whole window; IACCUM 0 clears every block
  // instead). A slab file's pending runs are placed by the file conversion
  // below (rows through the slab's row table, [U] blocks in [L]'s
  // orientation, the [U] diagonal records made from [L]), as under a
  // partial window.
  const bool by_record = whole && (iaccum_ == 0 || !slab());
  d_dense_ = state_ == 0 || by_record;
  if (by_record) {
    if (state_ == entry::WINDOW_UPPER || state_ == entry::WINDOW_LOWER) {
      state_ -= 2;
      pending_[0] = 0;
    }
    if (state_ != 0) {
      dbuf_.emplace(false, lenrlu_, "[D] Buffer Block");
      if (dbuf_->words() < lenrlu_)
        return raise_error(err::MEMORY, {dbuf_->first(), dbuf_->last(), lenrlu_, src_[lua::IDTYPE]});
    }
    return 0;
  }
  if (state_ != 0) {
    // The source's pending entries reach C as dense blocks first; C's own
    // records are then the source.
    const int64_t nerror = ipar(P::NERROR);
    ipar(P::NERROR) = 0;
    zyk__refmat_(src_, lc_);
    if (ipar(P::NERROR) != 0) return 1;
    ipar(P::NERROR) = nerror;
    // The conversion rewrites the records of a source on disk too: its
    // word 18 says so at once, so that a failure later in the call leaves
    // no converted records under an entry state.
    d_dense_ = !files::held_in_memory(src_[lua::LUNIT]);
    if (d_dense_ && iaccum_ != 0) ld_[lua::ENTRY] = 0;
    lc_[lua::ENTRY] = 0;
    std::copy_n(lc_, lua::WORDS, src_);
    state_ = 0;
    return 0;
  }
  if (src_[lua::LUNIT] == lc_[lua::LUNIT]) return 0;
  // C becomes a copy of D, so that the blocks the window misses hold D's.
  for (const int w : {lua::LUNIT, lua::DUNIT, lua::UUNIT, lua::TUNIT}) {
    if (w == lua::UUNIT && !K::nonsym) continue;
    int64_t target = lc_[w];
    if (zyk__iocopy_(&src_[w], "", &target, 0) != 0) return 1;
  }
  return 0;
}

template <class K>
int64_t Formation<K>::take_panel(Panel& p, const int64_t* lux, int64_t count, const char* name) {
  p.unit = lux[lux::UNIT];
  p.lenrec = lux[lux::LENREC];
  p.len = p.lenrec / wpe;
  p.neq = lux[lux::NUMEQ];
  p.count = count;
  p.memory = files::held_in_memory(p.unit);
  if (p.memory) {
    p.base = files::memory_base(p.unit);
    p.ld = p.len;
    return 0;
  }
  p.per_pass = kc_ < p.len;
  p.sectors = zykfil_[fil::word(fil::IOTYPE, int(p.unit))] == kSectorReads;
  const int64_t entries = (p.per_pass ? kc_ : p.len) * count;
  p.region.emplace(false, entries * wpe, name);
  if (p.region->words() < entries * wpe)
    return raise_error(err::MEMORY, {p.region->first(), p.region->last(), entries * wpe, wpe});
  p.base = p.region->first();
  if (p.per_pass) return 0;
  // One chunk covers the records: all of them now, in one transfer that
  // ends with the last vector's entries (the file may end there; records
  // are longer than the entries when the open rounded them to sectors).
  p.ld = p.len;
  const int64_t one = 1, ioff = 0, words = (count - 1) * p.lenrec + p.neq * wpe, move = 1,
                iwait = 1;
  int64_t mem = p.base, handle = 0;
  return zyk__read3_(&p.unit, &one, &p.lenrec, &ioff, &mem, &words, &move, &handle, &iwait);
}

// KC and NPASS from the free memory; 0 or error 15.
template <class K>
int64_t Formation<K>::plan_chunks() {
  const int64_t rows = ir2_ - ir1_ + 1, cols = ic2_ - ic1_ + 1;
  const bool am = files::held_in_memory(la_[lux::UNIT]), bm = files::held_in_memory(lb_[lux::UNIT]);
  kc_ = std::max(la_[lux::LENREC], lb_[lux::LENREC]) / wpe;
  const int64_t u = (am ? 0 : rows) + (bm ? 0 : cols);
  if (u > 0) {
    const int64_t free = zyk__maxreg_();
    const int64_t reserved = 3 * (lenrlu_ + ipar(P::MALIGN)) + 18;
    const int64_t m = (free - reserved) / (u * wpe);
    if (m < kc_) {
      const int64_t ls = ipar(P::LSECTR);
      kc_ = m >= ls ? m - m % ls : m;
    }
    if (kc_ < 1) return raise_error(err::MEMORY, {1, free, reserved + u, wpe});
  }
  npass_ = std::max<int64_t>(1, ceil_div(k_, kc_));
  return 0;
}

// Reads a pending record of D, converts it into the block at ADDR and
// writes the dense block back to D; 0 or 1.
template <class K>
int64_t Formation<K>::convert(bool lower, int64_t rec, int64_t i, int64_t j, int64_t addr) {
  const int64_t lu = lower ? src_[lua::LUNIT] : src_[lua::UUNIT];
  const int64_t ioff = 0, move = 1, iwait = 1;
  int64_t mem = dbuf_->first(), handle = 0;
  if (zyk__read3_(&lu, &rec, &lenrlu_, &ioff, &mem, &lenrlu_, &move, &handle, &iwait) != 0)
    return 1;
  // The library's view of the record: stored columns are the equations of
  // the block's row block (lower) or column block (upper).
  const int64_t scol = lower ? i : j, srow = lower ? j : i;
  const int64_t jf = f(scol), jl = last(scol), i0 = f(srow), i1 = last(srow);
  const int64_t n = jl - jf + 1, base = addr / wpe;
  zyk__locblk_(&n, &neqbio_, &i0, &ijstep_, &base, work_);
  int64_t kind = state_;
  if (!lower) kind = 3 - kind;
  // The work table holds the stored columns from JF on.
  assembly::Scatter sc{.first_term = true, .kind = kind, .list = pending_, .nlist = neq_,
                       .jfirst = jf, .jlast = jl, .i0 = i0, .i1 = i1, .lrec = neqbio_,
                       .ijstep = ijstep_, .ioff = addr, .len = lenrlu_, .mfmat = fmt::BLOCK,
                       .neqbio = neqbio_, .cp = work_ - (jf - 1), .limit = lenrlu_ / wpe};
  if (assembly::scatter_block<T>(sc, T(1.0), at<T>(dbuf_->first()), at<double>(0)) < 0)
    return raise_error(err::MMDIF);
  handle = 0;
  return zyk__write3_(&lu, &rec, &lenrlu_, &ioff, &addr, &lenrlu_, &handle, &iwait);
}

// The buffer of block REC for this pass; 0 or 1.
template <class K>
int64_t Formation<K>::obtain(bool lower, int64_t rec, int64_t pass, int64_t i, int64_t j,
                             int64_t& addr) {
  const int64_t cu = lower ? lc_[lua::LUNIT] : lc_[lua::UUNIT];
  const int64_t du = lower ? src_[lua::LUNIT] : src_[lua::UUNIT];
  auto code = [&](const char* c, int64_t lu) {
    return zyk__iobvvm2_(c, &lu, &rec, &addr, firstb_, recoff_, 1);
  };
  if (pass > 1) {
    if (c_memory_) {
      addr = files::memory_base(cu) + (rec - 1) * lenrlu_;
      return 0;
    }
    return code("R", cu);
  }
  if (iaccum_ == 0 || state_ != 0) {
    if (code("A", cu) != 0) return 1;
    if (iaccum_ == 0 || state_ == 0) {
      const int64_t one = 1;
      zyk__pclr_(&addr, &one, &lenrlu_, at<double>(0));
      return 0;
    }
    return convert(lower, rec, i, j, addr);
  }
  if (d_memory_) {
    addr = files::memory_base(cu) + (rec - 1) * lenrlu_;
    const int64_t from = files::memory_base(du) + (rec - 1) * lenrlu_;
    if (files::memory_base(du) != files::memory_base(cu)) {
      const int64_t one = 1;
      zyk__pvmov_(at<double>(from), &one, at<double>(addr), &one, &lenrlu_);
    }
    return 0;
  }
  return code("R", du);
}

// The [U] record of slab I's diagonal block from the formed lower diagonal
// block BLK: its upper half C(r, c), r < c, in the upper layout, 0 on and
// below the diagonal (which no reader takes from there); 0 or 1.
template <class K>
int64_t Formation<K>::mirror_upper(int64_t i, const T* blk) {
  const int64_t rec = recoff_[i - 1] + i, lu = lc_[lua::UUNIT];
  T* u = at<T>(c_memory_ ? files::memory_base(lu) + (rec - 1) * lenrlu_ : udiag_->first());
  files::slab_upper_record(blk, u, last(i) - f(i) + 1, lenrlu_ / wpe, neqbio_, ijstep_, neqblk_);
  if (c_memory_) return 0;
  const int64_t ioff = 0, iwait = 1;
  int64_t mem = udiag_->first(), handle = 0;
  return zyk__write3_(&lu, &rec, &lenrlu_, &ioff, &mem, &lenrlu_, &handle, &iwait);
}

// BLK += sign · op(A)·B over rows R1..R2 and columns C1..C2 of the block
// whose first row and column are RI, CJ, in the part's layout.
template <class K>
void Formation<K>::multiply(bool lower, T* blk, int64_t r1, int64_t r2, int64_t c1, int64_t c2,
                            int64_t ri, int64_t cj, int64_t h, bool first_pass) {
  const double sign = iaccum_ < 0 ? -1.0 : 1.0;
  const int64_t nr = r2 - r1 + 1, nc = c2 - c1 + 1, rho = r1 - ri, gam = c1 - cj;
  const T* pa = at<T>(pa_.start) + (r1 - ir1_) * pa_.ld;
  const T* pb = at<T>(pb_.start) + (c1 - ic1_) * pb_.ld;
  const bool ex = exchanged(lower);
  // The exchanged product with OP "C" is conj(C(r, c)) at each position:
  // the window is conjugated around it, so that every position holds C(r, c).
  const bool conj_window = kComplex<T> && ex && itransa_ == 2;
  const int64_t m = ex ? nc : nr, n = ex ? nr : nc, m0 = ex ? gam : rho, n0 = ex ? rho : gam;
  const T* opa = ex ? pb : pa;
  const T* opb = ex ? pa : pb;
  const int64_t lda = ex ? pb_.ld : pa_.ld, ldb = ex ? pa_.ld : pb_.ld;
  // Entry (p, q) of the product as the multiply stores it in the block.
  auto gpos = [&](int64_t p, int64_t q) {
    if (!tiled()) return (m0 + p) + neqbio_ * (n0 + q);
    const int64_t e = m0 + p;
    return neqblk_ * neqbio_ * (e / neqblk_) + e % neqblk_ + neqblk_ * (n0 + q);
  };
  auto flip = [&] {
    for (int64_t q = 0; q < n; ++q)
      for (int64_t p = 0; p < m; ++p) blk[gpos(p, q)] = conj_of(blk[gpos(p, q)]);
  };
  if (!tiled()) {
    if (conj_window) flip();
    gemm(itransa_, m, n, h, sign, opa, lda, opb, ldb, 1.0, blk + m0 + neqbio_ * n0, neqbio_, "F");
    if (conj_window) flip();
    return;
  }
  if (m0 == 0 && n0 == 0) {
    if (conj_window) flip();
    gemm(itransa_, m, n, h, sign, opa, lda, opb, ldb, 1.0, blk, neqbio_, "f");
    if (conj_window) flip();
    return;
  }
  // Through the temporary block: the product in the ordinary layout, then
  // moved into the block's panels of NEQBLK lines, the window's part of each.
  T* tmp = at<T>(temp_->first());
  {
    const sizing::BorrowedParam ij(P::IJSTEP, m), nb(P::NEQBIO, m);
    gemm(itransa_, m, n, h, 1.0, opa, lda, opb, ldb, 0.0, tmp, m, "F");
  }
  if (conj_window)
    for (int64_t e = 0; e < m * n; ++e) tmp[e] = conj_of(tmp[e]);
  const int64_t hb = neqblk_;
  for (int64_t p0 = m0; p0 < m0 + m;) {
    const int64_t panel = p0 / hb, p1 = std::min(m0 + m, (panel + 1) * hb);
    const int64_t q = p1 - p0;
    T* dst = blk + hb * neqbio_ * panel + p0 % hb + hb * n0;
    const T* src = tmp + (p0 - m0);
    if (iaccum_ < 0) {
      geadd(true, dst, hb, src, m, dst, hb, q, n);
    } else if (iaccum_ == 0 && first_pass) {
      for (int64_t line = 0; line < n; ++line) std::copy_n(src + line * m, q, dst + line * hb);
    } else {
      geadd(false, dst, hb, src, m, dst, hb, q, n);
    }
    p0 = p1;
  }
}

template <class K>
int64_t Formation<K>::print_block(bool lower, bool diag_block, bool after, int64_t i, int64_t j,
                                  int64_t addr) {
  // Stored columns are the equations of the row block (lower) or of the
  // column block (upper), as the library stores its blocks.
  const int64_t scol = lower ? i : j, srow = lower ? j : i;
  const int64_t jf = f(scol), jl = last(scol), i0 = f(srow), i1 = last(srow);
  const int64_t n = jl - jf + 1, base = addr / wpe;
  zyk__locblk_(&n, &neqbio_, &i0, &ijstep_, &base, work_);
  const int64_t cap = !lower     ? (after ? kCapUpperAfter : kCapUpperBefore)
                      : diag_block ? (after ? kCapDiagAfter : kCapDiagBefore)
                                   : (after ? kCapLowerAfter : kCapLowerBefore);
  const int64_t idtype = kComplex<T> ? dtype::COMPLEX : dtype::REAL, none = 0;
  return zyk__prtseg_(at<double>(0), firstrow_, work_ - (jf - 1), &none, &jf, &jl, &i0, &i1,
                      &idtype, &cap);
}

// One block of one pass: obtained, D's diagonal set (first pass),
// multiplied, its diagonal moved out (last pass), handed back; 0 or 1.
template <class K>
int64_t Formation<K>::visit(bool lower, int64_t i, int64_t j, int64_t pass, int64_t h) {
  int64_t r1 = std::max(f(i), ir1_), r2 = std::min(last(i), ir2_);
  int64_t c1 = std::max(f(j), ic1_), c2 = std::min(last(j), ic2_);
  // A symmetric member's lower diagonal block takes the window's columns up
  // to its last row. A nonsymmetric one keeps every window entry of the
  // block: a slab factor reads the upper half of a diagonal block from its
  // [L] record.
  if (lower && !K::nonsym)
    c2 = std::min(c2, ir2_);
  else if (!lower)
    r2 = std::min(r2, ic2_);
  const int64_t rec = recoff_[(lower ? i : j) - 1] + (lower ? j : i);
  const int64_t cu = lower ? lc_[lua::LUNIT] : lc_[lua::UUNIT];
  const bool diag_block = lower && i == j;
  int64_t addr = 0;
  if (obtain(lower, rec, pass, i, j, addr) != 0) return 1;
  T* blk = at<T>(addr);
  const int64_t ri = f(i), cj = f(j);
  auto dpos = [&](int64_t k) { return pos(true, k - ri, k - cj); };
  if (pass == 1 && iaccum_ != 0) {
    if (diag_block)
      for (int64_t k = r1; k <= r2; ++k) {
        if constexpr (K::herm) {
          blk[dpos(k)] = T(diag_[k - 1], 0.0);
        } else if constexpr (kComplex<T>) {
          blk[dpos(k)] = T(diag_[2 * k - 2], diag_[2 * k - 1]);
        } else {
          blk[dpos(k)] = diag_[k - 1];
        }
      }
    if ((ipr_ & kBlockBefore) && print_block(lower, diag_block, false, i, j, addr) != 0) return 1;
  }
  if (r1 <= r2 && c1 <= c2) multiply(lower, blk, r1, r2, c1, c2, ri, cj, h, pass == 1);
  if (pass == npass_) {
    if (diag_block) {
      // The diagonal goes to DIAG; a lower diagonal block holds 0 there,
      // also where D's diagonal was put in outside the column range.
      for (int64_t k = r1; k <= r2; ++k) {
        T& v = blk[dpos(k)];
        if (k >= c1 && k <= c2) {
          if constexpr (K::herm) {
            diag_[k - 1] = v.real();
          } else if constexpr (kComplex<T>) {
            diag_[2 * k - 2] = v.real();
            diag_[2 * k - 1] = v.imag();
          } else {
            diag_[k - 1] = v;
          }
        }
        v = T(0.0);
      }
    }
    if ((ipr_ & kBlockAfter) && print_block(lower, diag_block, true, i, j, addr) != 0) return 1;
    if (K::nonsym && diag_block && slab() && mirror_upper(i, blk) != 0) return 1;
  }
  // Every visited block goes back, also one the window's columns miss: its
  // first-pass contents must reach C.
  if (c_memory_) return 0;
  return zyk__iobvvm2_("WF", &cu, &rec, &addr, firstb_, recoff_, 2);
}

template <class K>
int64_t Formation<K>::run() {
  ipr_ = ipar(P::IPRVV);
  iaccum_ = ipar(P::IACCUM);
  if ((ipr_ & kBanners) && zyk__prt11_() != 0) return 1;
  if ((ipr_ & kProgress) && zyk__prt25_() != 0) return 1;
  ijstep_ = ipar(P::IJSTEP) = lc_[lua::IJSTEP];
  neqblk_ = ipar(P::NEQBLK) = lc_[lua::NEQBLK];
  neqbio_ = ipar(P::NEQBIO) = lc_[lua::NEQBIO];
  ipar(P::MFMAT) = lc_[lua::MFMAT];
  lenrlu_ = lc_[lua::LENRLU];
  if (checks() != 0) return 1;
  if (kComplex<T> && op_ != 'T' && op_ != 'N') itransa_ = 2;
  c_memory_ = files::held_in_memory(lc_[lua::LUNIT]);
  d_memory_ = iaccum_ != 0 && files::held_in_memory(ld_[lua::LUNIT]);

  // The window.
  k_ = la_[lux::NUMEQ];
  ir1_ = std::max<int64_t>(0, ipar(P::MMROW)) + 1;
  ir2_ = std::min(neq_, ir1_ + la_[lux::NUMVEC] - 1);
  ic1_ = std::max<int64_t>(0, ipar(P::MMCOL)) + 1;
  ic2_ = std::min(neq_, ic1_ + lb_[lux::NUMVEC] - 1);
  const int64_t idtype = kComplex<T> ? dtype::COMPLEX : dtype::REAL;
  const int64_t isym = K::isym;
  if ((ipr_ & (kBanners | kProgress)) &&
      zyk__prt71_(&ir1_, &ir2_, &ic1_, &ic2_, &k_, &idtype, &isym) != 0)
    return 1;
  if ((ipr_ & kProgress) && zyk__prt70_() != 0) return 1;
  const int64_t rows = ir2_ - ir1_ + 1, cols = ic2_ - ic1_ + 1;
  if (rows < 1 || cols < 1 || k_ < 1) {
    if ((ipr_ & kBanners) && zyk__prt12_() != 0) return 1;
    return 0;
  }
  int64_t bi1 = ceil_div(ir1_, neqbio_), bi2 = ceil_div(ir2_, neqbio_);
  int64_t bj1 = ceil_div(ic1_, neqbio_), bj2 = ceil_div(ic2_, neqbio_);
  if (prepare_source() != 0) return 1;
  if (tiled() && ((ir1_ - 1) % neqbio_ != 0 || ir2_ % neqbio_ != 0 || (ic1_ - 1) % neqbio_ != 0)) {
    temp_.emplace(false, lenrlu_, "[C] TEMP Block");
    if (temp_->words() < lenrlu_)
      return raise_error(err::MEMORY, {temp_->first(), temp_->last(), lenrlu_, idtype});
  }
  // Taken before the planner and the panels share out the rest.
  if (K::nonsym && slab() && !c_memory_) {
    udiag_.emplace(false, lenrlu_, "[U] Diag. Block");
    if (udiag_->words() < lenrlu_)
      return raise_error(err::MEMORY, {udiag_->first(), udiag_->last(), lenrlu_, idtype});
  }
  if (plan_chunks() != 0) return 1;
  if (take_panel(pa_, la_, rows, "{A}") != 0) return 1;
  if (take_panel(pb_, lb_, cols, "{B}") != 0) return 1;

  Planner planner;
  if (zyk__iobvvm1_(src_, lc_, firstb_, recoff_, &npass_, &bi1, &bi2, &bj1, &bj2) != 0) return 1;
  planner.planned(c_memory_, firstb_, recoff_);

  const int64_t d1 = std::max(ir1_, ic1_), d2 = std::min(ir2_, ic2_);
  if ((ipr_ & kDiagBefore) && d1 <= d2 &&
      print_diag(d1, d2, kCapDiagVecBefore) != 0)
    return 1;
  const double per_eq = (K::nonsym ? double(neq_) * double(neq_) : double(neq_) * double(neq_ + 1) / 2) *
                        (kComplex<T> ? 8.0 : 2.0);
  double total = 0.0;
  for (int64_t pass = 1, w = 1; pass <= npass_; ++pass, w += kc_) {
    const int64_t h = std::min(kc_, k_ - w + 1), wl = w + h - 1;
    if (load_chunk<T>(pa_, w, h, kc_) != 0 || load_chunk<T>(pb_, w, h, kc_) != 0) return 1;
    if (ipr_ & kPanels) {
      const int64_t lu = ipar(P::LUPR);
      unit_printf(lu, " Array [A]T\n");
      if (zyk__zykprf2_(at<double>(pa_.start), &pa_.ld, &h, &rows, &idtype) != 0) return 1;
      unit_printf(lu, " Array [B]\n");
      if (zyk__zykprf2_(at<double>(pb_.start), &pb_.ld, &h, &cols, &idtype) != 0) return 1;
    }
    for (int64_t i = bi1; i <= bi2; ++i)
      for (int64_t j = std::max(firstb_[i - 1], bj1); j <= std::min(i, bj2); ++j)
        if (visit(true, i, j, pass, h) != 0) return 1;
    if (K::nonsym) {
      const int64_t strict = slab() ? 1 : 0;
      for (int64_t j = bj1; j <= bj2; ++j)
        for (int64_t i = std::max(firstb_[j - 1], bi1); i <= std::min(j - strict, bi2); ++i)
          if (visit(false, i, j, pass, h) != 0) return 1;
    }
    if ((ipr_ & kProgress) && zyk__prt26_(&w, &wl) != 0) return 1;
    const double step = per_eq * double(h);
    total += step;
    if ((ipr_ & kCount) && zyk__prt66_(&step, &total) != 0) return 1;
  }
  if (!(ipr_ & kCount)) {
    const int64_t id = K::id;
    if (zyk__prt37_(&total, &id) != 0) return 1;
  }
  if ((ipr_ & kDiagAfter) && d1 <= d2 &&
      print_diag(d1, d2, kCapDiagVecAfter) != 0)
    return 1;
  if ((ipr_ & kBanners) && zyk__prt12_() != 0) return 1;
  if (planner.end() != 0) return 1;
  // C's records are dense now; D's word 18 goes to 0 only when its records
  // were converted here (or had nothing pending).
  lc_[lua::ENTRY] = 0;
  if (iaccum_ != 0 && d_dense_) ld_[lua::ENTRY] = 0;
  return 0;
}

template <class K>
int64_t block_formation(const int64_t* a, const int64_t* b, int64_t* c, int64_t* d,
                        const char* op, int64_t oplen, const int64_t* numseg, const int64_t* neq,
                        double* diag, const int64_t* firstrow, const int64_t* lasteq,
                        const int64_t* firstb, const int64_t* recoff, int64_t* pending,
                        int64_t* work) {
  InternalCall call(K::id);
  const sizing::BorrowedParam mfmat(P::MFMAT), neqblk(P::NEQBLK), neqbio(P::NEQBIO),
      ijstep(P::IJSTEP);
  Formation<K> form(a, b, c, d, oplen > 0 ? op[0] : 'T', *numseg, *neq, diag, firstrow, lasteq,
                    firstb, recoff, pending, work);
  return form.run();
}

}  // namespace
}  // namespace zyk::products

using namespace zyk::products;

extern "C" {

#define ZYK_BVVM(k, K)                                                                                \
  int64_t zyk__##k##bvvm_(const int64_t* a, const int64_t* b, int64_t* c, int64_t* d, const char* op, \
                          const int64_t* numseg, const int64_t* neq, const int64_t*, double* diag,    \
                          const int64_t* firstrow, const int64_t* lasteq, const int64_t* firstb,      \
                          const int64_t* recoff, int64_t* pending, int64_t* work, int64_t oplen) {    \
    return block_formation<K>(a, b, c, d, op, oplen, numseg, neq, diag, firstrow, lasteq, firstb,     \
                              recoff, pending, work);                                                 \
  }
ZYK_FOR_EACH_KIND(ZYK_BVVM)
#undef ZYK_BVVM

}  // extern "C"
