#include "factor/slab_factor.hpp"

#include <algorithm>
#include <complex>
#include <cstring>
#include <numeric>

#include "assembly/segment_builder.hpp"
#include "block/slab.hpp"
#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "factor/block_prints.hpp"
#include "pools/record_pools.hpp"
#include "factor/restart_record.hpp"
#include "files/storage.hpp"
#include "io/store/file_store.hpp"
#include "kernels/gemm_driver.hpp"
#include "kernels/triangular.hpp"
#include "exec/text/factor_stats.hpp"
#include "exec/text/prtmsg.hpp"
#include "factor/forward_while_factoring.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::slabfac {
namespace {

using cplx = std::complex<double>;

// The two members: routine id, operation-count scale, kernels.
struct RN : kind::rn {
  static constexpr int id = rid::rnsfac;
  static constexpr double scale = 1.0;  // complex counts are four times the real ones
  static constexpr int64_t recip_blk = 4;  // NEQBLK that asks for reciprocal U diagonals
  static constexpr auto build = zyk__rncdat_;
  static constexpr auto factor = zyk__rnsbf_;
  static constexpr auto swaps = zyk__rnspia_;
  static constexpr auto reduce = zyk__rnbfr2_;
};
struct CN : kind::cn {
  static constexpr int id = rid::cnsfac;
  static constexpr double scale = 4.0;
  static constexpr int64_t recip_blk = 2;
  static constexpr auto build = zyk__cncdat_;
  static constexpr auto factor = zyk__cnsbf_;
  static constexpr auto swaps = zyk__cnspia_;
  static constexpr auto reduce = zyk__cnbfr2_;
};

void gemm(int64_t ta, int64_t tb, int64_t m, int64_t n, int64_t k, const double* a,
          const double* b, double* c, int64_t ld, const char* trc) {
  const double alpha = -1.0, beta = 1.0;
  zyk__rsgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &ld, b, &ld, &beta, c, &ld, trc, 1);
}
void gemm(int64_t ta, int64_t tb, int64_t m, int64_t n, int64_t k, const cplx* a, const cplx* b,
          cplx* c, int64_t ld, const char* trc) {
  const cplx alpha = -1.0, beta = 1.0;
  zyk__csgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &ld, b, &ld, &beta, c, &ld, trc, 1);
}
void trsm(int64_t side, int64_t uplo, int64_t code, int64_t m, int64_t n, const double* a,
          double* b, int64_t ld) {
  const double one = 1.0;
  const int64_t unit = 1;
  zyk__rstrsm_(&side, &uplo, &code, &unit, &m, &n, &one, a, &ld, b, &ld);
}
void trsm(int64_t side, int64_t uplo, int64_t code, int64_t m, int64_t n, const cplx* a, cplx* b,
          int64_t ld) {
  const cplx one = 1.0;
  const int64_t unit = 1;
  zyk__cstrsm_(&side, &uplo, &code, &unit, &m, &n, &one, a, &ld, b, &ld);
}

// Kernel codes for the in-block layout of IJSTEP: the multiply's first and
// second operand, its triangle selector, the triangular solve's code.
struct Codes {
  int64_t ita, itb;
  char trc[2];
  int64_t itr;
  bool column;  // IJSTEP 1: a block's rows run down its columns
};
Codes layout_codes(int64_t ijstep, int64_t neqbio) {
  if (ijstep == 1) return {1, 0, "F", 1, true};
  if (ijstep == neqbio) return {0, 1, "F", 1, false};
  return {8, 9, "f", 9, false};
}

constexpr int64_t kPrintProgress = 2, kPrintAfter = 0x200, kPrintRates = 0x400, kCountTerms = 0x2000;
// Captions of the block prints.
constexpr int64_t kCapLower = 3, kCapUpper = 4;
constexpr int64_t kLeft = 0, kRight = 1, kLower = 0, kUpper = 1;

struct Args {
  int64_t iblk1, iblke;
  const int64_t* lua;
  double* d;
  const int64_t* firstrow;
  int64_t *rowptr, *blkptr, *tabidx, *lidx;
  const int64_t *lasteq, *recoff;
  int64_t *blkadr, *ipiv, *rowmap;
  int64_t ikeep;
  const int64_t* luai;
  const double* coef;
  const int64_t *numai, *lists, *lus;
  int64_t nsub;
  const int64_t *isidat, *isrdat, *irbeg, *irend;
  const double *raddr, *iaddr;
  const int64_t* iuser;
  int64_t irhs;
  const int64_t* lux;
  int64_t* luxout;
  int64_t nv;
  int64_t* stream;
  int64_t nvb;
};

template <class K>
class Driver {
  using T = typename K::T;

 public:
  explicit Driver(const Args& a) : a_(a) {}
  int64_t run();

 private:
  // --- geometry
  int64_t first(int64_t s) const { return s > 1 ? a_.lasteq[s - 2] + 1 : 1; }
  int64_t last(int64_t s) const { return a_.lasteq[s - 1]; }
  int64_t size(int64_t s) const { return last(s) - first(s) + 1; }
  // [U] block (k, I) and [L] block (j, I): records of the two units.
  int64_t urec(int64_t k, int64_t slab) const { return a_.recoff[slab - 1] + k; }
  int64_t lrec(int64_t j, int64_t slab) const { return a_.recoff[j - 1] + slab; }
  T* base() const { return reinterpret_cast<T*>(zykmem_[mem::RBASE]); }
  T* at(int64_t index) const { return reinterpret_cast<T*>(reinterpret_cast<double*>(zykmem_[mem::RBASE]) + index); }
  T* dvalues() const { return reinterpret_cast<T*>(a_.d); }

  // --- records
  int64_t request(const char* op, int64_t lu, int64_t irec, int64_t* addr) {
    return zyk__iosaf2_(op, &lu, &irec, addr, a_.recoff, int64_t(std::strlen(op)));
  }
  // The buffer of record IREC of LU: in place when the file is in memory,
  // else by the pool code OP ("A" to build it, "R" to read it).
  int64_t obtain(const char* op, int64_t lu, int64_t irec, int64_t* addr) {
    if (inmem_) {
      *addr = fil_at(fil::BASE, int(lu)) + lenrlu_ * (irec - 1);
      return 0;
    }
    return request(op, lu, irec, addr);
  }
  int64_t release(int64_t lu, int64_t irec, int64_t addr) {
    return inmem_ ? 0 : request("F", lu, irec, &addr);
  }
  int64_t write(const char* op, int64_t lu, int64_t irec, int64_t addr) {
    return inmem_ ? 0 : request(op, lu, irec, &addr);
  }

  // --- the steps of one slab
  int64_t build(int64_t slab);
  int64_t apply_earlier(int64_t slab, int64_t k);
  int64_t factor_own(int64_t slab);
  int64_t write_lower(int64_t slab);
  int64_t read_for_vectors(int64_t slab);
  int64_t reduce(int64_t block, int64_t j, int64_t slab);
  int64_t restart_records(int64_t slab);
  int64_t report(int64_t slab);
  // A factored block of the slab at pool index ADDR, printed under IPRF
  // 0x200 and its zeros counted under 0x2000: stored columns J1..J2, rows
  // I1..I2 ([U] blocks: the slab's equations by those of the block row; [L]
  // blocks: the block row's equations by the slab's).
  int64_t factored(int64_t addr, int64_t j1, int64_t j2, int64_t i1, int64_t i2, int64_t caption) {
    const int64_t bits = ipar(P::IPRF);
    return factor::show_block(sizeof(T) == 16, addr, j1, j2, i1, i2, a_.firstrow, a_.blkptr,
                              caption, (bits & kPrintAfter) != 0, (bits & kCountTerms) != 0);
  }

  const Args& a_;
  int64_t lul_ = 0, luu_ = 0, lenrlu_ = 0, numseg_ = 0, numeq_ = 0, neqbio_ = 0, ijstep_ = 0;
  bool inmem_ = false;
  Codes c_{};
  int64_t ifirstb_ = -1, ilastb_ = 0, position_ = 1;
  double slab_ops_ = 0.0, total_ops_ = 0.0;
  const StepMarks marks_{ipar(P::IWATCH) > 0};
};

// Step 3: every block of the slab built into its buffer, rows 1..NUMEQ.
template <class K>
int64_t Driver<K>::build(int64_t slab) {
  for (int64_t j = 1; j <= numseg_; ++j) {
    const bool upper = j < slab;
    if (obtain("A", upper ? luu_ : lul_, upper ? urec(j, slab) : lrec(j, slab), &a_.blkadr[j - 1]) != 0)
      return 1;
  }
  // In memory the builder reads its inputs in place: no scratch record.
  int64_t kbuf = 0;
  if (!inmem_ && request("A", 0, 0, &kbuf) != 0) return 1;
  const int64_t one = 1;
  marks_.begin(1, StepMarks::kFill, 1, slab);
  const int64_t f = first(slab), l = last(slab), irecu = urec(1, slab), irecl = urec(slab, slab);
  const int64_t step = a_.nsub * (position_ - 1);
  const int64_t* irbeg = a_.nsub > 0 ? a_.irbeg + step : a_.irbeg;
  const int64_t* irend = a_.nsub > 0 ? a_.irend + step : a_.irend;
  const double* raddr = a_.nsub > 0 ? a_.raddr + step : a_.raddr;
  const double* iaddr = a_.nsub > 0 ? a_.iaddr + step : a_.iaddr;
  if (K::build(&luu_, a_.luai, a_.coef, a_.numai, a_.lists, a_.rowmap, a_.blkptr, a_.tabidx,
               a_.lidx, &one, &numseg_, &one, &irecu, &irecl, &lenrlu_, a_.blkadr, &a_.nsub,
               a_.lus, a_.isidat, a_.isrdat, &kbuf, irbeg, irend, raddr, iaddr, a_.iuser,
               a_.firstrow, a_.rowptr, a_.lasteq, &f, &l, &numeq_, a_.d) != 0)
    return 1;
  marks_.end(0.0, StepMarks::kFill, 1, slab);
  if (!inmem_ && request("F", 0, 0, &kbuf) != 0) return 1;
  return 0;
}

// Step 4: earlier slab K applied to the slab: its interchanges, the solve of
// the [U] block (K, I) by L(K, K), the update of every later block by L(J, K).
template <class K>
int64_t Driver<K>::apply_earlier(int64_t slab, int64_t k) {
  const int64_t e1 = first(k), e2 = last(k), ni = size(slab), f = first(slab), l = last(slab);
  const int64_t neqsub = ipar(P::NEQSUB);
  T* u = at(a_.blkadr[k - 1]);
  const bool eliminating = k <= a_.iblke;
  const int64_t nk = eliminating ? std::max<int64_t>(std::min(neqbio_, neqsub - e1), 0) : 0;
  if (eliminating) {
    const int64_t e = std::min(e2, neqsub - 1);
    if (e >= e1) {
      marks_.begin(1, StepMarks::kFill, k, slab);
      K::swaps(base(), a_.rowptr, a_.ipiv, a_.rowmap, &f, &l, &e1, &e);
      marks_.end(0.0, StepMarks::kFill, k, slab);
    }
    int64_t lkk = 0;
    if (obtain("R", lul_, lrec(k, k), &lkk) != 0) return 1;
    if (nk > 0) {
      // U(K, I) := L(K, K)⁻¹·U(K, I); rows past NEQSUB then take the
      // eliminated ones' update.
      const T* lk = at(lkk);
      marks_.begin(3, StepMarks::kSolve, k, slab);
      if (c_.column) {
        trsm(kLeft, kUpper, c_.itr, nk, ni, lk, u, neqbio_);
        if (nk < neqbio_)
          gemm(c_.ita, c_.itb, neqbio_ - nk, ni, nk, lk + nk * neqbio_, u, u + nk, neqbio_, c_.trc);
      } else {
        trsm(kRight, kLower, c_.itr, ni, nk, lk, u, neqbio_);
        if (nk < neqbio_)
          gemm(c_.ita, c_.itb, ni, neqbio_ - nk, nk, u, lk + nk, u + nk * neqbio_, neqbio_, c_.trc);
      }
      const double ops = K::scale * double(nk) * double(ni) * double(nk + 1);
      slab_ops_ += ops;
      marks_.end(ops, StepMarks::kSolve, k, slab);
    }
    if (release(lul_, lrec(k, k), lkk) != 0) return 1;
  }
  if (factored(a_.blkadr[k - 1], f, l, e1, e2, kCapUpper) != 0) return 1;
  if (write("WF", luu_, urec(k, slab), a_.blkadr[k - 1]) != 0) return 1;
  if (!eliminating || nk == 0) return 0;
  for (int64_t j = k + 1; j <= numseg_; ++j) {
    const int64_t nj = size(j);
    int64_t ljk = 0;
    if (obtain("R", lul_, lrec(j, k), &ljk) != 0) return 1;
    // Block J of the slab −= L(J, K)·U(K, I), in the orientation of the target.
    T* target = at(a_.blkadr[j - 1]);
    marks_.begin(2, StepMarks::kMultiply, j, slab, k);
    if ((j < slab) == c_.column) {
      gemm(c_.ita, c_.itb, nj, ni, nk, at(ljk), u, target, neqbio_, c_.trc);
    } else {
      gemm(c_.ita, c_.itb, ni, nj, nk, u, at(ljk), target, neqbio_, c_.trc);
    }
    const double ops = K::scale * 2.0 * double(nj) * double(nk) * double(ni);
    slab_ops_ += ops;
    marks_.end(ops, StepMarks::kMultiply, j, slab, k);
    if (release(lul_, lrec(j, k), ljk) != 0) return 1;
  }
  return 0;
}

// Step 5: the slab's own columns factored with partial pivoting.
template <class K>
int64_t Driver<K>::factor_own(int64_t slab) {
  const int64_t f = first(slab), l = last(slab), ni = size(slab);
  int64_t ucopy = 0;
  if (obtain("A", luu_, urec(slab, slab), &ucopy) != 0) return 1;
  const int64_t off = ucopy / int64_t(sizeof(T) / 8);
  zyk__locblk_(&neqbio_, &neqbio_, &f, &ijstep_, &off, a_.blkptr);
  marks_.begin(4, StepMarks::kDiagonal, -slab);
  // The kernel addresses U by column from FIRST on.
  if (K::factor(&f, &l, &numeq_, dvalues(), base(), base(), nullptr, a_.rowptr,
                a_.blkptr - (f - 1), a_.ipiv) != 0)
    return 1;
  const double n = double(ni);
  const double ops = K::scale * (2.0 / 3.0 * n * n * n + n * (n + 1.0) * double(numeq_ - l + 1));
  slab_ops_ += ops;
  marks_.end(ops, StepMarks::kDiagonal, -slab);
  for (int64_t k = f; k <= l; ++k) std::swap(a_.rowmap[k - 1], a_.rowmap[a_.ipiv[k - 1] - 1]);
  if (factored(ucopy, f, l, f, l, kCapUpper) != 0) return 1;
  return write("WF", luu_, urec(slab, slab), ucopy);
}

template <class K>
int64_t Driver<K>::reduce(int64_t block, int64_t j, int64_t slab) {
  if (j == numseg_ && slab == numseg_) ilastb_ = -1;
  const int64_t fj = first(j), fi = first(slab);
  double flops = 0.0;
  if (K::reduce(&block, a_.ipiv, &fj, &fi, a_.lux, a_.luxout, &a_.nvb, &a_.nv, a_.stream,
                &ifirstb_, &ilastb_, &flops) != 0)
    return 1;
  ifirstb_ = 0;
  slab_ops_ += flops;
  return 0;
}

// Step 6: the [L] blocks of the slab, from the diagonal down, reduce the
// right-hand sides and go back to the file. With IKEEP ≥ 2 they stay held
// ("W ") until the next slab's "SF", so that its updates find them.
template <class K>
int64_t Driver<K>::write_lower(int64_t slab) {
  const bool keep = a_.ikeep >= 2 && !inmem_;
  int64_t none = 0;
  if (keep && request("SF", lul_, 0, &none) != 0) return 1;
  for (int64_t j = slab; j <= numseg_; ++j) {
    const int64_t blk = a_.blkadr[j - 1];
    if (factored(blk, first(j), last(j), first(slab), last(slab), kCapLower) != 0) return 1;
    if (a_.irhs && reduce(blk, j, slab) != 0) return 1;
    if (write(a_.ikeep > 1 ? "W " : "WF", lul_, lrec(j, slab), blk) != 0) return 1;
  }
  return 0;
}

// A factored slab before IBLK1 with right-hand sides: its [L] blocks are
// read in order, reduce the vectors and are released; nothing is built,
// factored or written.
template <class K>
int64_t Driver<K>::read_for_vectors(int64_t slab) {
  for (int64_t j = slab; j <= numseg_; ++j) {
    int64_t blk = 0;
    if (obtain("R", lul_, lrec(j, slab), &blk) != 0) return 1;
    if (reduce(blk, j, slab) != 0) return 1;
    if (release(lul_, lrec(j, slab), blk) != 0) return 1;
  }
  return 0;
}

// Step 8: IPIV, {D} and the slab as the last safe one on the file, behind
// the slab's [L] and [U] records.
template <class K>
int64_t Driver<K>::restart_records(int64_t slab) {
  if (ipar(P::IREST) == 0 || inmem_) return 0;
  int64_t none = 0;
  if (request("SF", lul_, 0, &none) != 0) return 1;
  const double paddr = double(numeq_ + 3 * numseg_ + 1);
  if (factor::write_waited(a_.lua[lua::TUNIT], paddr, a_.ipiv, numeq_) != 0) return 1;
  return factor::write_restart_point(a_.lua, a_.d, first(slab), size(slab), sizeof(T) / 8, slab);
}

template <class K>
int64_t Driver<K>::report(int64_t slab) {
  total_ops_ += slab_ops_;
  const int64_t f = first(slab), l = last(slab);
  if (ipar(P::IPRF) & kPrintProgress) {
    if ((slab < a_.iblk1 ? zyk__prt20_(&f, &l) : zyk__prt18_(&f, &l)) != 0) return 1;
  }
  if ((ipar(P::IPRF) & kPrintRates) && zyk__prt66_(&slab_ops_, &total_ops_) != 0) return 1;
  return 0;
}

template <class K>
int64_t Driver<K>::run() {
  lul_ = a_.lua[lua::LUNIT];
  luu_ = a_.lua[lua::UUNIT];
  lenrlu_ = a_.lua[lua::LENRLU];
  numseg_ = a_.lua[lua::NUMSEG];
  numeq_ = a_.lua[lua::NUMEQ];
  neqbio_ = ipar(P::NEQBIO);
  ijstep_ = ipar(P::IJSTEP);
  inmem_ = fil_at(fil::MEMKIND, int(lul_)) < 0;
  c_ = layout_codes(ijstep_, neqbio_);
  if (ipar(P::IPRF) & kCountTerms) {
    rpar(R::ATERMS) = double(numeq_) * double(numeq_);
    rpar(R::AZEROS) = rpar(R::FZEROS) = 0.0;
  }
  if (ipar(P::NEQBLK) == K::recip_blk) ipar(P::INVDIA) = 1;
  for (int64_t k = std::max<int64_t>(ipar(P::LOWASM), 1); k <= numeq_; ++k) a_.ipiv[k - 1] = k;
  ipar(P::NPIVOT) = 0;
  const int64_t start = a_.irhs ? 1 : a_.iblk1;
  for (int64_t slab = start; slab <= numseg_; ++slab) {
    slab_ops_ = 0.0;
    if (slab < a_.iblk1) {
      if (read_for_vectors(slab) != 0) return 1;
    } else {
      std::iota(a_.rowmap, a_.rowmap + numeq_, int64_t(1));
      if (build(slab) != 0) return 1;
      for (int64_t k = 1; k < slab; ++k)
        if (apply_earlier(slab, k) != 0) return 1;
      if (factor_own(slab) != 0) return 1;
      if (write_lower(slab) != 0) return 1;
      position_ += 1;
      if (restart_records(slab) != 0) return 1;
    }
    if (report(slab) != 0) return 1;
  }
  if (!inmem_) {
    int64_t none = 0;
    request("E", lul_, 0, &none);
  }
  return 0;
}

template <class K>
int64_t factor(const Args& a) {
  InternalCall call(K::id);
  Driver<K> d(a);
  return d.run();
}

template <class K>
int64_t entry(const int64_t* iblk1, const int64_t* iblke, const int64_t* lua, double* d,
              const int64_t* firstrow, int64_t* rowptr, int64_t* blkptr, int64_t* tabidx,
              int64_t* lidx, const int64_t* lasteq, const int64_t* recoff, int64_t* blkadr,
              int64_t* ipiv, int64_t* rowmap, const int64_t* ikeep, const int64_t* luai,
              const double* coef, const int64_t* numai, const int64_t* lists, const int64_t* lus,
              const int64_t* nsub, const int64_t* isidat, const int64_t* isrdat,
              const int64_t* irbeg, const int64_t* irend, const double* raddr,
              const double* iaddr, const int64_t* iuser, const int64_t* irhs, const int64_t* lux,
              int64_t* luxout, const int64_t* nv, int64_t* stream, const int64_t* nvb) {
  const Args a{*iblk1, *iblke, lua,   d,     firstrow, rowptr, blkptr, tabidx, lidx,
               lasteq, recoff, blkadr, ipiv, rowmap,  *ikeep, luai,   coef,   numai,
               lists,  lus,    std::max<int64_t>(*nsub, 0), isidat, isrdat, irbeg, irend,
               raddr,  iaddr,  iuser, *irhs & 1, lux, luxout, *nv, stream, *nvb};
  return factor<K>(a);
}

}  // namespace
}  // namespace zyk::slabfac

extern "C" {
#define ZYK_SLAB_FACTOR_BODY(k, K)                                                               \
  int64_t zyk__##k##sfac_ ZYK_SLAB_FACTOR_PARAMS {                                                \
    return zyk::slabfac::entry<zyk::slabfac::K>(                                                 \
        iblk1, iblke, lua, d, firstrow, rowptr, blkptr, tabidx, lidx, lasteq, recoff, blkadr,    \
        ipiv, rowmap, ikeep, luai, coef, numai, lists, lus, nsub, isidat, isrdat, irbeg,         \
        irend, raddr, iaddr, iuser, irhs, lux, luxout, nv, stream, nvb);                         \
  }
ZYK_FOR_EACH_NONSYM_KIND(ZYK_SLAB_FACTOR_BODY)
#undef ZYK_SLAB_FACTOR_BODY
}
