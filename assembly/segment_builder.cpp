// The segment builders, one body over the data type: Type<K> holds what the
// five builders differ in (value type, diagonal type, symmetric or [U] part,
// their block request).
#include "assembly/segment_builder.hpp"

#include <algorithm>
#include <complex>
#include <vector>

#include "assembly/element_contributions.hpp"
#include "assembly/record_scatter.hpp"
#include "assembly/sparse_block_add.hpp"
#include "assembly/user_blocks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "files/storage.hpp"
#include "io/store/file_store.hpp"
#include "kernels/blas.hpp"
#include "kernels/segment_scan.hpp"
#include "kernels/vector.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::assembly {
namespace {

using cplx = std::complex<double>;

constexpr int64_t kPrintPiece = 256;     // IPRA/IPRF: print the piece
constexpr int64_t kPrintDiagonal = 64;   //   print the diagonal
constexpr int64_t kCountZeros = 8192;    //   count the exact zeros into AZEROS
constexpr int64_t kCallerMemory = -3;    // memory kind of a file in the caller's memory
constexpr int64_t kCaptionLower = 1, kCaptionUpper = 2, kCaptionDiagonal = 8, kCaptionSlab = 10;

enum class Kind { RS, RN, CH, CS, CN };

template <Kind K>
struct Type {
  static constexpr bool complex = K == Kind::CH || K == Kind::CS || K == Kind::CN;
  static constexpr bool sym = K == Kind::RS || K == Kind::CH || K == Kind::CS;  // [L] builders
  static constexpr bool herm = K == Kind::CH;
  static constexpr bool complex_diag = K == Kind::CS || K == Kind::CN;
  static constexpr int64_t words = complex ? 2 : 1;  // words per value
  using V = std::conditional_t<complex, cplx, double>;
  static constexpr int64_t id = K == Kind::RS   ? rid::rscdat
                                : K == Kind::RN ? rid::rncdat
                                : K == Kind::CH ? rid::chcdat
                                : K == Kind::CS ? rid::cscdat
                                                : rid::cncdat;
  static constexpr Op op = K == Kind::RS   ? Op::RS_L
                           : K == Kind::RN ? Op::RN_U
                           : K == Kind::CH ? Op::CH_L
                           : K == Kind::CS ? Op::CS_L
                                           : Op::CN_U;
};

// The 33 arguments.
struct Args {
  const int64_t *lut, *luai;
  const double* coef;
  const int64_t *numat, *lists, *iperm;
  int64_t *rowtab, *tabidx, *lidx;
  const int64_t *nseg1, *nseg2, *isega, *irecu, *irecl, *lenrlu, *segoff, *nsub, *lus, *ibuf,
      *rbuf, *kbuf, *irbeg, *irend;
  const double *raddr, *iaddr;
  const int64_t *iuser, *first;
  int64_t* cp;
  const int64_t *seglst, *irow1, *irow2, *ldlist;
  double* d;
};

double* real_base() { return reinterpret_cast<double*>(zykmem_[mem::RBASE]); }

// First column of segment S (1 for the first).
int64_t first_column(const int64_t* seglst, int64_t s) { return s > 1 ? seglst[s - 2] + 1 : 1; }

// Record kind of an input's entry state: 3 and 4 fold to 1 and 2.
int64_t folded_kind(int64_t entry) { return entry < 3 ? entry : entry - 2; }

// An entry list that names an equation twice would place that line's
// values twice and read past the record.
bool repeats(const int64_t* list, int64_t n) {
  if (list[0] == 0) return false;
  std::vector<char> seen(size_t(n) + 1, 0);
  for (int64_t k = 0; k < n; ++k) {
    const int64_t e = list[k];
    if (e < 1 || e > n) continue;
    if (seen[size_t(e)]++ != 0) return true;
  }
  return false;
}

template <class V>
bool is_zero(const V& a) {
  return a == V(0.0);
}
template <class V>
bool is_one(const V& a) {
  return a == V(1.0);
}

// One record of LENRLU words at word address ADDR of unit LU: straight to
// pool offset OFF (a copy, also from a file in memory) when IN_PLACE, else
// into the buffer at KBUF or, for a file in memory, where it lies. The pool
// offset of the words goes into *AT (negative for a caller's array below
// the pool); 1 when the read or its wait failed.
int64_t read_record(int64_t lu, int64_t addr, int64_t off, int64_t kbuf, int64_t lenrlu,
                    bool in_place, int64_t* at) {
  const double daddr = double(addr);
  int64_t mem = in_place ? off : kbuf, handle = 0;
  const int64_t move = in_place ? 1 : 0, iwait = 0;
  if (zyk__read_(&lu, &daddr, &mem, &lenrlu, &move, &handle, &iwait) != 0) return 1;
  if (zyk__wait_(&handle) != 0) return 1;
  *at = mem;
  return 0;
}

// Conjugates the stored values of lines J1..J2 with other index I1..I2 of a
// Hermitian piece: a registered routine delivers the upper value a(o, s),
// the file holds its conjugate. Done before and after the request, so that
// what the routine adds (or writes) is conjugated and what was there stays.
void conjugate_range(cplx* a, const int64_t* first, const int64_t* cp, int64_t j1, int64_t j2,
                     int64_t i1, int64_t i2, int64_t step) {
  for (int64_t s = j1; s <= j2; ++s) {
    const int64_t lo = std::max(first[s - 1], i1), hi = std::min(s - 1, i2);
    for (int64_t o = lo; o <= hi; ++o) a[cp[s - 1] + step * o] = std::conj(a[cp[s - 1] + step * o]);
  }
}

// One segment build: the pieces of segments NSEG1..NSEG2 (a slab's rows
// IROW1..IROW2) = Σ coefficient · input records + element records + user
// data, then its prints, zero count and diagonal range. The routine-stack
// entry is held for the whole build.
template <Kind K>
class Builder {
 public:
  explicit Builder(const Args& g) : g_(g) {}
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // The steps in their order; 1 when one failed (IERROR set).
  int64_t run() {
    addressing();
    if (add_inputs() != 0) return 1;
    if (slab_ && inputs_apply_ && *g_.numat >= 1) slab_diagonal_in();
    if (add_element_records() != 0 || add_user_data() != 0) return 1;
    double zeros = 0.0;
    if ((slab_ ? slab_prints(&zeros) : piece_prints(&zeros)) != 0) return 1;
    rpar(R::AZEROS) += zeros;
    diagonal_range();
    return 0;
  }

 private:
  using Ty = Type<K>;
  using V = typename Ty::V;

  void addressing();
  int64_t add_inputs();
  int64_t add_input(int64_t j);
  int64_t add_record(int64_t at, int64_t kind, bool first_term, V alpha, int64_t s, int64_t off,
                     const int64_t* list);
  void slab_diagonal_in();
  int64_t add_element_records();
  int64_t add_user_data();
  int64_t piece_prints(double* zeros);
  int64_t slab_prints(double* zeros);
  void diagonal_range();

  // Word offset W as a pointer offset of the data type.
  static int64_t entries(int64_t w) { return Ty::complex ? w / 2 : w; }
  // Slab entry (r, c) through the slab tables.
  V& slab_at(int64_t r, int64_t c) const {
    return base_[g_.cp[c - 1] + g_.rowtab[(g_.tabidx[c - 1] - 1) * rows_ + (r - irow1_)]];
  }

  InternalCall call_{Ty::id};
  const Args& g_;
  double* const t_ = real_base();
  V* const base_ = reinterpret_cast<V*>(t_);
  const int64_t nseg1_ = *g_.nseg1, nseg2_ = *g_.nseg2, lenrlu_ = *g_.lenrlu;
  const int64_t irow1_ = *g_.irow1, irow2_ = *g_.irow2, ldlist_ = *g_.ldlist;
  // The first and last column of the segments, the first segment still to
  // build and its first column.
  const int64_t jpf_ = first_column(g_.seglst, nseg1_), jpl_ = g_.seglst[nseg2_ - 1];
  const int64_t kseg_ = std::max(*g_.isega, nseg1_), ja_ = first_column(g_.seglst, kseg_);
  const int64_t mfmat_ = ipar(P::MFMAT), ijstep_ = ipar(P::IJSTEP);
  const bool slab_ = mfmat_ == fmt::SLAB && !Ty::sym, block_ = mfmat_ == fmt::BLOCK;
  const int64_t memkind_ = fil_at(fil::MEMKIND, int(*g_.lut));
  const bool caller_memory_ = memkind_ == kCallerMemory;
  const int64_t idtype_ = Ty::complex ? dtype::COMPLEX : dtype::REAL;
  const int64_t rows_ = irow2_ - irow1_ + 1;
  const int64_t neqbio_ = ipar(P::NEQBIO);
  // The inputs apply unless a nonsymmetric target lies in the caller's
  // memory; nothing is left when every segment is built already.
  const bool inputs_apply_ = !(caller_memory_ && !Ty::sym);
  const bool nothing_left_ =
      kseg_ > nseg2_ || (mfmat_ != fmt::PROFILE && jpf_ == jpl_ && jpl_ == irow1_);
  int64_t kdiag_ = nseg2_;  // slab: the segment holding the diagonal block
  bool added_ = false;      // an input's records are in the target
};

// Addressing: a profile piece's column pointers relative to its segment's
// offset, a slab's tables over its blocks.
template <Kind K>
void Builder<K>::addressing() {
  if (slab_) {
    for (int64_t s = nseg1_; s <= nseg2_; ++s)
      if (g_.seglst[s - 1] >= irow2_) {
        kdiag_ = s;
        break;
      }
  }
  if (caller_memory_) return;
  if (mfmat_ == fmt::PROFILE && memkind_ >= 0) {
    for (int64_t s = nseg1_; s <= nseg2_; ++s) {
      const int64_t c1 = first_column(g_.seglst, s), n = g_.seglst[s - 1] - c1 + 1;
      const int64_t shift = entries(g_.segoff[s - 1]) - 1;
      zyk__segrel_(&n, &shift, g_.cp + c1 - 1);
    }
  } else if (slab_) {
    zyk__locslb_(g_.irow1, g_.irow2, g_.ldlist, &idtype_, g_.nseg2, &kdiag_, g_.segoff, g_.iperm,
                 g_.cp, g_.rowtab, g_.tabidx);
  }
}

// One record at pool offset AT added to the target's segment S at OFF as
// the first term or a later one, KIND as read: whole (kind 0) or through
// the scatter walk of the format, which refuses a record shorter than its
// walk. 0, or 1 with error 18 set.
template <Kind K>
int64_t Builder<K>::add_record(int64_t at, int64_t kind, bool first_term, V alpha, int64_t s,
                               int64_t off, const int64_t* list) {
  const int64_t js1 = first_column(g_.seglst, s), js2 = g_.seglst[s - 1];
  double* t = t_;
  const V* src = reinterpret_cast<const V*>(t + at);
  if (kind != 0) {
    const Scatter sc{.first_term = first_term, .kind = kind, .list = list, .nlist = ldlist_,
                     .jfirst = js1, .jlast = js2, .i0 = irow1_, .i1 = irow2_, .lrec = neqbio_,
                     .ijstep = ijstep_, .ioff = off, .len = lenrlu_, .mfmat = mfmat_,
                     .neqbio = neqbio_, .first = g_.first, .cp = g_.cp, .rowtab = g_.rowtab,
                     .tabidx = g_.tabidx, .limit = lenrlu_ / Ty::words};
    const int64_t used = mfmat_ == fmt::PROFILE ? scatter_profile(sc, alpha, src, t)
                         : block_                ? scatter_block(sc, alpha, src, t)
                                                 : scatter_slab(sc, alpha, src, t);
    return used < 0 ? raise_error(err::MMDIF) : 0;
  }
  if (slab_) {
    // The stored block must be one block of the grid.
    if (rows_ > neqbio_ || js2 - js1 + 1 > neqbio_) return raise_error(err::MMDIF);
    slab_block_add(first_term, is_one(alpha), alpha, src, g_.lidx, js1, js2, irow1_, irow2_, t,
                   g_.cp, g_.rowtab, g_.tabidx);
  } else if (is_one(alpha)) {
    // target += record, word for word (both parts of complex values).
    const int64_t one = 1;
    zyk__vadd_(t + at, &one, t + off, &one, t + off, &one, g_.lenrlu);
  } else {
    blas::axpy(lenrlu_ / Ty::words, alpha, src, 1, base_ + entries(off), 1);
  }
  return 0;
}

// The pieces = Σ coefficient · input records; cleared when no input adds.
template <Kind K>
int64_t Builder<K>::add_inputs() {
  if (!inputs_apply_ || nothing_left_) return 0;
  for (int64_t j = 1; j <= *g_.numat; ++j)
    if (add_input(j) != 0) return 1;
  if (!added_) {
    const int64_t regions = block_ ? 1 : nseg2_ - kseg_ + 1;
    zyk__pclr_(block_ ? g_.segoff : g_.segoff + kseg_ - 1, &regions, g_.lenrlu, t_);
  }
  return 0;
}

// Input J's records of segments KSEG..NSEG2, by its coefficient: the first
// term read in place, later ones added; a nonsymmetric input into a
// symmetric target as its coefficient · (A + A^T)/2.
template <Kind K>
int64_t Builder<K>::add_input(int64_t j) {
  const int64_t* lua = g_.luai + (j - 1) * lua::WORDS;
  V alpha;
  // ch takes real coefficients, like rs and rn; cs and cn complex pairs.
  if constexpr (Ty::complex && !Ty::herm) {
    alpha = V(g_.coef[2 * (j - 1)], g_.coef[2 * (j - 1) + 1]);
  } else {
    alpha = g_.coef[j - 1];
  }
  // The Hermitian builder never symmetrises.
  const bool symmetrise = Ty::sym && !Ty::herm && ipar(P::LUOK) != 0 &&
                          lua[lua::ISYM] == sym::NONSYMMETRIC;
  if (symmetrise) alpha *= 0.5;
  if (is_zero(alpha)) return 0;
  // An entry still open has no records to read yet.
  if (lua[lua::ENTRY] > entry::OPEN_ABOVE) return raise_error(err::MMDIF);
  int64_t kind = folded_kind(lua[lua::ENTRY]);
  const int64_t* list = g_.lists + (j - 1) * ldlist_;
  if (kind != 0) {
    // The upper halves of a slab file's diagonal blocks lie in its [L]
    // records, which a block build never reads.
    if (block_ && lua[lua::MFMAT] == fmt::SLAB) return raise_error(err::MMDIF);
    if (repeats(list, ldlist_)) return raise_error(err::MMDIF);
  }
  if (!Ty::sym && kind >= 1 && !slab_) kind = 3 - kind;
  const bool first_term = !added_;
  int64_t lu = Ty::sym ? lua[lua::LUNIT] : lua[lua::UUNIT];
  int64_t addr = ((block_ ? *g_.irecu : slab_ ? *g_.irecu : kseg_) - 1) * lenrlu_ + 1;
  for (int64_t s = kseg_; s <= nseg2_; ++s) {
    if (slab_ && s == kdiag_) {
      lu = lua[lua::LUNIT];
      addr = (*g_.irecl - 1) * lenrlu_ + 1;
    }
    const int64_t off = block_ ? g_.segoff[0] : g_.segoff[s - 1];
    const bool in_place = kind == 0 && first_term && (!slab_ || irow1_ <= 1);
    int64_t at = 0;
    if (read_record(lu, addr, off, *g_.kbuf, lenrlu_, in_place, &at) != 0) return 1;
    if (in_place) {
      if (!is_one(alpha)) blas::scal(lenrlu_ / Ty::words, alpha, base_ + entries(off), 1);
    } else if (add_record(at, kind, first_term, alpha, s, off, list) != 0) {
      return 1;
    }
    if (symmetrise) {
      // The [U] record at the same address, a later term with the same
      // halved coefficient: the piece holds coefficient x (A + A^T)/2.
      int64_t upper = 0;
      if (read_record(lua[lua::UUNIT], addr, off, *g_.kbuf, lenrlu_, false, &upper) != 0) return 1;
      if (add_record(upper, kind == 0 ? 0 : 3 - kind, false, alpha, s, off, list) != 0) return 1;
    }
    // Next record: the [U] pieces before the diagonal one follow each
    // other; the [L] records of one block column lie one more record
    // apart on each block row further down.
    addr += slab_ && s >= kdiag_ ? s * lenrlu_ : lenrlu_;
  }
  added_ = true;
  return 0;
}

// A slab's diagonal entries from D (summed from the inputs before the
// build).
template <Kind K>
void Builder<K>::slab_diagonal_in() {
  V* d = reinterpret_cast<V*>(g_.d);
  for (int64_t c = irow1_; c <= irow2_; ++c) slab_at(c, c) = d[c - 1];
}

// The element submatrices' contributions to the pieces and D.
template <Kind K>
int64_t Builder<K>::add_element_records() {
  if (*g_.nsub == 0) return 0;
  constexpr ElementType ety = K == Kind::RS   ? ElementType::RS
                              : K == Kind::RN ? ElementType::RN
                              : K == Kind::CH ? ElementType::CH
                              : K == Kind::CS ? ElementType::CS
                                              : ElementType::CN;
  ElementCall ec{t_,       g_.d,     g_.cp,        g_.rowtab,   g_.tabidx, ja_,       jpl_,
                 irow1_,   irow2_,   g_.lus,       *g_.nsub,    *g_.rbuf,  *g_.ibuf,  g_.irbeg,
                 g_.irend, g_.raddr, g_.iaddr};
  ec.first = g_.first;
  ec.neq = ldlist_;
  return add_elements(ety, ec) != 0 ? 1 : 0;
}

// The user data add to the inputs, the slab's diagonal from them and the
// elements: the records this builder filled or cleared, and the diagonal
// of the [L] lines (summed from the inputs before the build).
template <Kind K>
int64_t Builder<K>::add_user_data() {
  if ((*g_.iuser & 1) == 0) return 0;
  const bool inputs_there = added_ || (slab_ && inputs_apply_ && *g_.numat >= 1);
  HeldValues held;
  if ((inputs_there || *g_.nsub != 0) && inputs_apply_ && !nothing_left_) {
    held.offsets = block_ ? g_.segoff : g_.segoff + kseg_ - 1;
    held.nregions = block_ ? 1 : nseg2_ - kseg_ + 1;
    held.len = lenrlu_;
  }
  if (Ty::sym && !slab_ && (*g_.numat >= 1 || *g_.nsub != 0)) {
    const int64_t dw = Ty::complex_diag ? 2 : 1;
    held.d = g_.d + dw * (ja_ - 1);
    held.dwords = dw * (jpl_ - ja_ + 1);
  }
  int status;
  if (slab_) {
    status = slab_request(Ty::complex, t_, g_.cp, g_.rowtab, g_.tabidx, irow1_, irow2_, ldlist_, held);
  } else if (Ty::sym) {
    if constexpr (Ty::herm) conjugate_range(base_, g_.first, g_.cp, ja_, jpl_, irow1_, irow2_, ijstep_);
    status = block_request(Ty::op, t_, g_.d, g_.first, g_.cp, ja_, jpl_, irow1_, irow2_, ijstep_, held);
    if constexpr (Ty::herm) conjugate_range(base_, g_.first, g_.cp, ja_, jpl_, irow1_, irow2_, ijstep_);
  } else {
    // The [U] lines are the columns JA..JPL, their other index the rows.
    status = block_request(Ty::op, t_, g_.d, g_.first, g_.cp, irow1_, irow2_, ja_, jpl_, ijstep_, held);
  }
  return status != 0 ? 1 : 0;
}

// A profile or block piece: its print, its exact zeros, the print of its
// diagonal.
template <Kind K>
int64_t Builder<K>::piece_prints(double* zeros) {
  const int64_t bits = ipar(P::IPRA) | ipar(P::IPRF);
  const int64_t seg_type = idtype_, ja = ja_, jpl = jpl_;
  const int64_t caption = Ty::sym ? kCaptionLower : kCaptionUpper;
  if ((bits & kPrintPiece) != 0 &&
      zyk__prtseg_(t_, g_.first, g_.cp, g_.iperm, &ja, &jpl, g_.irow1, g_.irow2, &seg_type,
                   &caption) != 0)
    return 1;
  // The [U] part holds the columns JA..JPL like the [L] part holds its
  // lines: the same ranges count its zeros.
  if ((bits & kCountZeros) != 0)
    *zeros = Ty::complex ? zyk__cszero_(t_, g_.first, g_.cp, &ja, &jpl, g_.irow1, g_.irow2, &ijstep_)
                         : zyk__rszero_(t_, g_.first, g_.cp, &ja, &jpl, g_.irow1, g_.irow2, &ijstep_);
  if (Ty::sym && (bits & kPrintDiagonal) != 0 && (mfmat_ == fmt::PROFILE || jpf_ == irow1_)) {
    const int64_t saved = ipar(P::NEQPR1);
    ipar(P::NEQPR1) = std::max(saved, ja_);
    const int64_t dtype_d = Ty::complex_diag ? dtype::COMPLEX : dtype::REAL;
    const int64_t one = 1, caption8 = kCaptionDiagonal;
    const int64_t status = zyk__prtvec_(g_.d, &dtype_d, &one, &jpl, &one, &one, &jpl, &caption8);
    ipar(P::NEQPR1) = saved;
    if (status != 0) return 1;
  }
  return 0;
}

// A slab: its exact zeros, its diagonal back to D, the column table over
// its blocks, the prints of its [U] pieces and of the slab.
template <Kind K>
int64_t Builder<K>::slab_prints(double* zeros) {
  const int64_t bits = ipar(P::IPRA) | ipar(P::IPRF);
  const int64_t seg_type = idtype_;
  if ((bits & kCountZeros) != 0) {
    int64_t n = 0;
    for (int64_t j = 1; j <= ldlist_; ++j)
      for (int64_t c = irow1_; c <= irow2_; ++c) n += is_zero(slab_at(c, j));
    *zeros = double(n);
  }
  // The diagonal goes back to D before the column table changes meaning.
  V* d = reinterpret_cast<V*>(g_.d);
  for (int64_t c = irow1_; c <= irow2_; ++c) d[c - 1] = slab_at(c, c);
  for (int64_t s = nseg1_; s <= nseg2_; ++s) {
    const int64_t js1 = first_column(g_.seglst, s), js2 = g_.seglst[s - 1];
    const int64_t off = entries(g_.segoff[s - 1]);
    const int64_t n = s < kdiag_ ? rows_ : js2 - js1 + 1;
    const int64_t firstrow = s < kdiag_ ? js1 : irow1_;
    zyk__locblk_(&n, &neqbio_, &firstrow, &ijstep_, &off, g_.cp + js1 - 1);
    if (s < kdiag_ && (bits & kPrintPiece) != 0) {
      const int64_t caption = kCaptionUpper;
      if (zyk__prtseg_(t_, g_.first, g_.cp + js1 - 1, g_.iperm, g_.irow1, g_.irow2, &js1, &js2,
                       &seg_type, &caption) != 0)
        return 1;
    }
  }
  if ((bits & kPrintPiece) != 0) {
    const int64_t caption = kCaptionSlab, eq = first_column(g_.seglst, kdiag_);
    if (zyk__prtseg_(t_, g_.first, g_.cp, g_.iperm, &eq, g_.ldlist, g_.irow1, g_.irow2, &seg_type,
                     &caption) != 0)
      return 1;
  }
  return 0;
}

// DIAMIN, DIAMAX over the equations this piece assembled: an earlier
// profile column, or the rows of an off-diagonal block, hold reciprocal
// pivots by now.
template <Kind K>
void Builder<K>::diagonal_range() {
  int64_t d1 = 0, d2 = -1;
  if (slab_) {
    d1 = irow1_, d2 = irow2_;
  } else if (Ty::sym && (mfmat_ == fmt::PROFILE || jpf_ == irow1_)) {
    d1 = ja_, d2 = jpl_;
  }
  if (d2 < d1) return;
  const int64_t n = d2 - d1 + 1;
  if (Ty::complex_diag) {
    zyk__csmnmx_(g_.d + 2 * (d1 - 1), &n, &rpar(R::DIAMIN), &rpar(R::DIAMAX));
  } else {
    zyk__rsmnmx_(g_.d + (d1 - 1), &n, &rpar(R::DIAMIN), &rpar(R::DIAMAX));
  }
}

template <Kind K>
int64_t build(const Args& g) {
  return Builder<K>(g).run();
}

}  // namespace
}  // namespace zyk::assembly

extern "C" {
#define ZYK_SEGMENT_BUILDER_BODY(name, kind)                                                   \
  int64_t name(const int64_t* lut, const int64_t* luai, const double* coef,                  \
               const int64_t* numat, const int64_t* lists, const int64_t* iperm,             \
               int64_t* rowtab, int64_t* tabidx, int64_t* lidx, const int64_t* nseg1,        \
               const int64_t* nseg2, const int64_t* isega, const int64_t* irecu,             \
               const int64_t* irecl, const int64_t* lenrlu, const int64_t* segoff,           \
               const int64_t* nsub, const int64_t* lus, const int64_t* ibuf,                 \
               const int64_t* rbuf, const int64_t* kbuf, const int64_t* irbeg,               \
               const int64_t* irend, const double* raddr, const double* iaddr,               \
               const int64_t* iuser, const int64_t* first, int64_t* cp, const int64_t* seglst, \
               const int64_t* irow1, const int64_t* irow2, const int64_t* ldlist, double* d) { \
    return zyk::assembly::build<kind>(                                                       \
        {lut,   luai,  coef,  numat, lists, iperm, rowtab, tabidx, lidx,  nseg1, nseg2,      \
         isega, irecu, irecl, lenrlu, segoff, nsub, lus,   ibuf,   rbuf,  kbuf,  irbeg,      \
         irend, raddr, iaddr, iuser, first, cp,    seglst, irow1,  irow2, ldlist, d});       \
  }
ZYK_SEGMENT_BUILDER_BODY(zyk__rscdat_, zyk::assembly::Kind::RS)
ZYK_SEGMENT_BUILDER_BODY(zyk__rncdat_, zyk::assembly::Kind::RN)
ZYK_SEGMENT_BUILDER_BODY(zyk__chcdat_, zyk::assembly::Kind::CH)
ZYK_SEGMENT_BUILDER_BODY(zyk__cscdat_, zyk::assembly::Kind::CS)
ZYK_SEGMENT_BUILDER_BODY(zyk__cncdat_, zyk::assembly::Kind::CN)
#undef ZYK_SEGMENT_BUILDER_BODY
}  // extern "C"
