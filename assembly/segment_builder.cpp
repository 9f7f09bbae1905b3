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

template <Kind K>
int64_t build(const Args& g) {
  using Ty = Type<K>;
  using V = typename Ty::V;
  InternalCall call(Ty::id);
  double* t = real_base();
  V* base = reinterpret_cast<V*>(t);
  const int64_t nseg1 = *g.nseg1, nseg2 = *g.nseg2, lenrlu = *g.lenrlu;
  const int64_t irow1 = *g.irow1, irow2 = *g.irow2, ldlist = *g.ldlist;
  const int64_t jpf = first_column(g.seglst, nseg1), jpl = g.seglst[nseg2 - 1];
  const int64_t kseg = std::max(*g.isega, nseg1), ja = first_column(g.seglst, kseg);
  const int64_t mfmat = ipar(P::MFMAT), ijstep = ipar(P::IJSTEP);
  const bool slab = mfmat == fmt::SLAB && !Ty::sym, block = mfmat == fmt::BLOCK;
  const int64_t memkind = fil_at(fil::MEMKIND, int(*g.lut));
  const bool caller_memory = memkind == kCallerMemory;
  const int64_t idtype = Ty::complex ? dtype::COMPLEX : dtype::REAL;
  // Word offset W as a pointer offset of the data type.
  auto entries = [](int64_t w) { return Ty::complex ? w / 2 : w; };

  // Addressing.
  int64_t kdiag = nseg2;
  if (slab) {
    for (int64_t s = nseg1; s <= nseg2; ++s)
      if (g.seglst[s - 1] >= irow2) {
        kdiag = s;
        break;
      }
  }
  if (!caller_memory) {
    if (mfmat == fmt::PROFILE && memkind >= 0) {
      for (int64_t s = nseg1; s <= nseg2; ++s) {
        const int64_t c1 = first_column(g.seglst, s), n = g.seglst[s - 1] - c1 + 1;
        const int64_t shift = entries(g.segoff[s - 1]) - 1;
        zyk__segrel_(&n, &shift, g.cp + c1 - 1);
      }
    } else if (slab) {
      zyk__locslb_(g.irow1, g.irow2, g.ldlist, &idtype, g.nseg2, &kdiag, g.segoff, g.iperm, g.cp,
                   g.rowtab, g.tabidx);
    }
  }
  const int64_t rows = irow2 - irow1 + 1;
  // Slab entry (r, c) through the slab tables.
  auto slab_at = [&](int64_t r, int64_t c) -> V& {
    return base[g.cp[c - 1] + g.rowtab[(g.tabidx[c - 1] - 1) * rows + (r - irow1)]];
  };

  const int64_t neqbio = ipar(P::NEQBIO);
  // One record at pool offset AT added to the target's segment S at OFF as
  // the first term or a later one, KIND as read: whole (kind 0) or through
  // the scatter walk of the format, which refuses a record shorter than its
  // walk. 0, or 1 with error 18 set.
  auto add_record = [&](int64_t at, int64_t kind, bool first_term, V alpha, int64_t s,
                        int64_t off, const int64_t* list) -> int64_t {
    const int64_t js1 = first_column(g.seglst, s), js2 = g.seglst[s - 1];
    const V* src = reinterpret_cast<const V*>(t + at);
    if (kind != 0) {
      const Scatter sc{.first_term = first_term, .kind = kind, .list = list, .nlist = ldlist,
                       .jfirst = js1, .jlast = js2, .i0 = irow1, .i1 = irow2, .lrec = neqbio,
                       .ijstep = ijstep, .ioff = off, .len = lenrlu, .mfmat = mfmat,
                       .neqbio = neqbio, .first = g.first, .cp = g.cp, .rowtab = g.rowtab,
                       .tabidx = g.tabidx, .limit = lenrlu / Ty::words};
      const int64_t used = mfmat == fmt::PROFILE ? scatter_profile(sc, alpha, src, t)
                           : block               ? scatter_block(sc, alpha, src, t)
                                                 : scatter_slab(sc, alpha, src, t);
      return used < 0 ? raise_error(err::MMDIF) : 0;
    }
    if (slab) {
      // The stored block must be one block of the grid.
      if (rows > neqbio || js2 - js1 + 1 > neqbio) return raise_error(err::MMDIF);
      slab_block_add(first_term, is_one(alpha), alpha, src, g.lidx, js1, js2, irow1, irow2, t,
                     g.cp, g.rowtab, g.tabidx);
    } else if (is_one(alpha)) {
      // target += record, word for word (both parts of complex values).
      const int64_t one = 1;
      zyk__vadd_(t + at, &one, t + off, &one, t + off, &one, g.lenrlu);
    } else {
      blas::axpy(lenrlu / Ty::words, alpha, src, 1, base + entries(off), 1);
    }
    return 0;
  };

  const bool inputs_apply = !(caller_memory && !Ty::sym);
  const bool nothing_left = kseg > nseg2 || (mfmat != fmt::PROFILE && jpf == jpl && jpl == irow1);
  bool added = false;
  if (inputs_apply && !nothing_left) {
    for (int64_t j = 1; j <= *g.numat; ++j) {
      const int64_t* lua = g.luai + (j - 1) * lua::WORDS;
      V alpha;
      // ch takes real coefficients, like rs and rn; cs and cn complex pairs.
      if constexpr (Ty::complex && !Ty::herm) {
        alpha = V(g.coef[2 * (j - 1)], g.coef[2 * (j - 1) + 1]);
      } else {
        alpha = g.coef[j - 1];
      }
      // The Hermitian builder never symmetrises.
      const bool symmetrise = Ty::sym && !Ty::herm && ipar(P::LUOK) != 0 &&
                              lua[lua::ISYM] == sym::NONSYMMETRIC;
      if (symmetrise) alpha *= 0.5;
      if (is_zero(alpha)) continue;
      // An entry still open has no records to read yet.
      if (lua[lua::ENTRY] > entry::OPEN_ABOVE) return raise_error(err::MMDIF);
      int64_t kind = folded_kind(lua[lua::ENTRY]);
      const int64_t* list = g.lists + (j - 1) * ldlist;
      if (kind != 0) {
        // The upper halves of a slab file's diagonal blocks lie in its [L]
        // records, which a block build never reads.
        if (block && lua[lua::MFMAT] == fmt::SLAB) return raise_error(err::MMDIF);
        if (repeats(list, ldlist)) return raise_error(err::MMDIF);
      }
      if (!Ty::sym && kind >= 1 && !slab) kind = 3 - kind;
      const bool first_term = !added;
      int64_t lu = Ty::sym ? lua[lua::LUNIT] : lua[lua::UUNIT];
      int64_t addr = ((block ? *g.irecu : slab ? *g.irecu : kseg) - 1) * lenrlu + 1;
      for (int64_t s = kseg; s <= nseg2; ++s) {
        if (slab && s == kdiag) {
          lu = lua[lua::LUNIT];
          addr = (*g.irecl - 1) * lenrlu + 1;
        }
        const int64_t off = block ? g.segoff[0] : g.segoff[s - 1];
        const bool in_place = kind == 0 && first_term && (!slab || irow1 <= 1);
        int64_t at = 0;
        if (read_record(lu, addr, off, *g.kbuf, lenrlu, in_place, &at) != 0) return 1;
        if (in_place) {
          if (!is_one(alpha)) blas::scal(lenrlu / Ty::words, alpha, base + entries(off), 1);
        } else if (add_record(at, kind, first_term, alpha, s, off, list) != 0) {
          return 1;
        }
        if (symmetrise) {
          // The [U] record at the same address, a later term with the same
          // halved coefficient: the piece holds coefficient x (A + A^T)/2.
          int64_t upper = 0;
          if (read_record(lua[lua::UUNIT], addr, off, *g.kbuf, lenrlu, false, &upper) != 0) return 1;
          if (add_record(upper, kind == 0 ? 0 : 3 - kind, false, alpha, s, off, list) != 0)
            return 1;
        }
        // Next record: the [U] pieces before the diagonal one follow each
        // other; the [L] records of one block column lie one more record
        // apart on each block row further down.
        addr += slab && s >= kdiag ? s * lenrlu : lenrlu;
      }
      added = true;
    }
    if (!added) {
      const int64_t regions = block ? 1 : nseg2 - kseg + 1;
      zyk__pclr_(block ? g.segoff : g.segoff + kseg - 1, &regions, g.lenrlu, t);
    }
  }
  if (slab && inputs_apply && *g.numat >= 1) {
    for (int64_t c = irow1; c <= irow2; ++c) slab_at(c, c) = reinterpret_cast<V*>(g.d)[c - 1];
  }

  if (*g.nsub != 0) {
    constexpr ElementType ety = K == Kind::RS   ? ElementType::RS
                                : K == Kind::RN ? ElementType::RN
                                : K == Kind::CH ? ElementType::CH
                                : K == Kind::CS ? ElementType::CS
                                                : ElementType::CN;
    ElementCall ec{t,       g.d,     g.cp,        g.rowtab,   g.tabidx, ja,       jpl,
                   irow1,   irow2,   g.lus,       *g.nsub,    *g.rbuf,  *g.ibuf,  g.irbeg,
                   g.irend, g.raddr, g.iaddr};
    ec.first = g.first;
    ec.neq = ldlist;
    if (add_elements(ety, ec) != 0) return 1;
  }

  if ((*g.iuser & 1) != 0) {
    // The user data add to the inputs, the slab's diagonal from them and the
    // elements: the records this builder filled or cleared, and the
    // diagonal of the [L] lines (summed from the inputs before the build).
    const bool inputs_there = added || (slab && inputs_apply && *g.numat >= 1);
    HeldValues held;
    if ((inputs_there || *g.nsub != 0) && inputs_apply && !nothing_left) {
      held.offsets = block ? g.segoff : g.segoff + kseg - 1;
      held.nregions = block ? 1 : nseg2 - kseg + 1;
      held.len = lenrlu;
    }
    if (Ty::sym && !slab && (*g.numat >= 1 || *g.nsub != 0)) {
      const int64_t dw = Ty::complex_diag ? 2 : 1;
      held.d = g.d + dw * (ja - 1);
      held.dwords = dw * (jpl - ja + 1);
    }
    int status;
    if (slab) {
      status = slab_request(Ty::complex, t, g.cp, g.rowtab, g.tabidx, irow1, irow2, ldlist, held);
    } else if (Ty::sym) {
      if constexpr (Ty::herm) conjugate_range(base, g.first, g.cp, ja, jpl, irow1, irow2, ijstep);
      status = block_request(Ty::op, t, g.d, g.first, g.cp, ja, jpl, irow1, irow2, ijstep, held);
      if constexpr (Ty::herm) conjugate_range(base, g.first, g.cp, ja, jpl, irow1, irow2, ijstep);
    } else {
      // The [U] lines are the columns JA..JPL, their other index the rows.
      status = block_request(Ty::op, t, g.d, g.first, g.cp, irow1, irow2, ja, jpl, ijstep, held);
    }
    if (status != 0) return 1;
  }

  const int64_t bits = ipar(P::IPRA) | ipar(P::IPRF);
  const int64_t seg_type = idtype;
  const double* scan_base = t;
  auto zero_count = [&](const int64_t* c1, const int64_t* c2, const int64_t* r1,
                        const int64_t* r2) {
    return Ty::complex ? zyk__cszero_(scan_base, g.first, g.cp, c1, c2, r1, r2, &ijstep)
                       : zyk__rszero_(scan_base, g.first, g.cp, c1, c2, r1, r2, &ijstep);
  };
  const int64_t ja_ = ja, jpl_ = jpl;
  double zeros = 0.0;
  if (!slab) {
    const int64_t caption = Ty::sym ? kCaptionLower : kCaptionUpper;
    if ((bits & kPrintPiece) != 0 &&
        zyk__prtseg_(t, g.first, g.cp, g.iperm, &ja_, &jpl_, g.irow1, g.irow2, &seg_type,
                     &caption) != 0)
      return 1;
    // The [U] part holds the columns JA..JPL like the [L] part holds its
    // lines: the same ranges count its zeros.
    if ((bits & kCountZeros) != 0) zeros = zero_count(&ja_, &jpl_, g.irow1, g.irow2);
    if (Ty::sym && (bits & kPrintDiagonal) != 0 && (mfmat == fmt::PROFILE || jpf == irow1)) {
      const int64_t saved = ipar(P::NEQPR1);
      ipar(P::NEQPR1) = std::max(saved, ja);
      const int64_t dtype_d = Ty::complex_diag ? dtype::COMPLEX : dtype::REAL;
      const int64_t one = 1, caption8 = kCaptionDiagonal;
      const int64_t status =
          zyk__prtvec_(g.d, &dtype_d, &one, &jpl_, &one, &one, &jpl_, &caption8);
      ipar(P::NEQPR1) = saved;
      if (status != 0) return 1;
    }
  } else {
    if ((bits & kCountZeros) != 0) {
      int64_t n = 0;
      for (int64_t j = 1; j <= ldlist; ++j)
        for (int64_t c = irow1; c <= irow2; ++c) {
          const V& v = base[g.cp[j - 1] + g.rowtab[(g.tabidx[j - 1] - 1) * rows + (c - irow1)]];
          n += is_zero(v);
        }
      zeros = double(n);
    }
    // The diagonal goes back to D before the column table changes meaning.
    for (int64_t c = irow1; c <= irow2; ++c) reinterpret_cast<V*>(g.d)[c - 1] = slab_at(c, c);
    for (int64_t s = nseg1; s <= nseg2; ++s) {
      const int64_t js1 = first_column(g.seglst, s), js2 = g.seglst[s - 1];
      const int64_t off = entries(g.segoff[s - 1]);
      const int64_t n = s < kdiag ? rows : js2 - js1 + 1;
      const int64_t firstrow = s < kdiag ? js1 : irow1;
      zyk__locblk_(&n, &neqbio, &firstrow, &ijstep, &off, g.cp + js1 - 1);
      if (s < kdiag && (bits & kPrintPiece) != 0) {
        const int64_t caption = kCaptionUpper;
        if (zyk__prtseg_(t, g.first, g.cp + js1 - 1, g.iperm, g.irow1, g.irow2, &js1, &js2,
                         &seg_type, &caption) != 0)
          return 1;
      }
    }
    if ((bits & kPrintPiece) != 0) {
      const int64_t caption = kCaptionSlab, eq = first_column(g.seglst, kdiag);
      if (zyk__prtseg_(t, g.first, g.cp, g.iperm, &eq, g.ldlist, g.irow1, g.irow2, &seg_type,
                       &caption) != 0)
        return 1;
    }
  }
  rpar(R::AZEROS) += zeros;

  // The diagonal range over the equations this piece assembled: an earlier
  // profile column, or the rows of an off-diagonal block, hold reciprocal
  // pivots by now.
  int64_t d1 = 0, d2 = -1;
  if (slab) {
    d1 = irow1, d2 = irow2;
  } else if (Ty::sym && (mfmat == fmt::PROFILE || jpf == irow1)) {
    d1 = ja, d2 = jpl;
  }
  if (d2 >= d1) {
    const int64_t n = d2 - d1 + 1;
    if (Ty::complex_diag) {
      zyk__csmnmx_(g.d + 2 * (d1 - 1), &n, &rpar(R::DIAMIN), &rpar(R::DIAMAX));
    } else {
      zyk__rsmnmx_(g.d + (d1 - 1), &n, &rpar(R::DIAMIN), &rpar(R::DIAMAX));
    }
  }
  return 0;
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
