/*
 * Assembles and factors a matrix file one block column at a time, with one class template, Driver,
 * serving five kinds through small structs of builders and kernels. An entry point packs its
 * arguments into Args; run then picks the working file and, for a block column, builds and solves
 * the off-diagonal blocks, builds the diagonal block, updates and factors it, and reduces
 * right-hand sides. The steps share BLKPTR, the operation counts and the pool buffers whose
 * addresses they hand on. A column reads finished blocks of earlier ones, so columns go in rising
 * order and a nonzero status ends the run.
 */
#include "factor/block_factor.hpp"

#include <algorithm>
#include <complex>
#include <cstring>

#include "assembly/segment_builder.hpp"
#include "block/diagonal.hpp"
#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/memory/pool.hpp"
#include "factor/block_prints.hpp"
#include "pools/record_pools.hpp"
#include "factor/restart_record.hpp"
#include "files/storage.hpp"
#include "io/store/file_store.hpp"
#include "kernels/gemm_driver.hpp"
#include "kernels/segment_scan.hpp"
#include "kernels/triangular.hpp"
#include "exec/text/factor_stats.hpp"
#include "exec/text/prtmsg.hpp"
#include "files/window_prints.hpp"
#include "factor/forward_while_factoring.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::blockfac {
namespace {

using cplx = std::complex<double>;

using Builder = decltype(&zyk__rscdat_);

// The members: the routine id and name, the builders and the kernels.
struct RS : kind::rs {
  static constexpr int id = rid::rsbfac;
  static constexpr const char* name = "rsbfac";
  // The upper builder is null because off_diagonal names K::upper whatever the kind is; run makes
  // the upper pass only under K::nonsym, so the null is not called.
  static constexpr Builder lower = zyk__rscdat_, upper = nullptr;
  static constexpr auto mirror = zyk__rsbl2u_;
  static constexpr auto ldcopy = zyk__rsbldl_;
  static constexpr auto reduce = zyk__rsbfr2_;
};
struct CH : kind::ch {
  static constexpr int id = rid::chbfac;
  static constexpr const char* name = "chbfac";
  static constexpr Builder lower = zyk__chcdat_, upper = nullptr;
  static constexpr auto mirror = zyk__chbl2u_;
  static constexpr auto ldcopy = zyk__chbldl_;
  static constexpr auto reduce = zyk__chbfr2_;
};
struct CS : kind::cs {
  static constexpr int id = rid::csbfac;
  static constexpr const char* name = "csbfac";
  static constexpr Builder lower = zyk__cscdat_, upper = nullptr;
  static constexpr auto mirror = zyk__csbl2u_;
  static constexpr auto ldcopy = zyk__csbldl_;
  static constexpr auto reduce = zyk__csbfr2_;
};
struct RN : kind::rn {
  static constexpr int id = rid::rnbfac;
  static constexpr const char* name = "rnbfac";
  // The lower triangle uses the same builder as RS. No ldcopy is needed: factor_symmetric, its one
  // user, sits behind if constexpr in run and is not instantiated for this kind.
  static constexpr Builder lower = zyk__rscdat_, upper = zyk__rncdat_;
  static constexpr auto mirror = zyk__rsbl2u_;
  static constexpr auto reduce = zyk__rnbfr2_;
};
struct CN : kind::cn {
  static constexpr int id = rid::cnbfac;
  static constexpr const char* name = "cnbfac";
  static constexpr Builder lower = zyk__cscdat_, upper = zyk__cncdat_;
  static constexpr auto mirror = zyk__csbl2u_;
  static constexpr auto reduce = zyk__cnbfr2_;
};

// C := C − op(A)·op(B), where C is M by N and K is the inner dimension. The real and complex
// overloads keep Driver free of the element type. TRC is passed as a character argument whose
// length is the trailing 1.
void gemm(int64_t ta, int64_t tb, int64_t m, int64_t n, int64_t k, const double* a, int64_t lda,
          const double* b, int64_t ldb, double* c, int64_t ldc, const char* trc) {
  const double alpha = -1.0, beta = 1.0;
  zyk__rsgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, trc, 1);
}
void gemm(int64_t ta, int64_t tb, int64_t m, int64_t n, int64_t k, const cplx* a, int64_t lda,
          const cplx* b, int64_t ldb, cplx* c, int64_t ldc, const char* trc) {
  const cplx alpha = -1.0, beta = 1.0;
  zyk__csgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, trc, 1);
}
// Solves against a triangular factor in place: B is M by N and holds the solution on return, with
// no scaling because the factor passed is one.
void trsm(int64_t side, int64_t uplo, int64_t code, int64_t diag, int64_t m, int64_t n,
          const double* a, int64_t lda, double* b, int64_t ldb) {
  const double one = 1.0;
  zyk__rstrsm_(&side, &uplo, &code, &diag, &m, &n, &one, a, &lda, b, &ldb);
}
void trsm(int64_t side, int64_t uplo, int64_t code, int64_t diag, int64_t m, int64_t n,
          const cplx* a, int64_t lda, cplx* b, int64_t ldb) {
  const cplx one = 1.0;
  zyk__cstrsm_(&side, &uplo, &code, &diag, &m, &n, &one, a, &lda, b, &ldb);
}
// The same subtraction as gemm for an N by N target, limited to the triangle UPLO names. It serves
// the diagonal block of the symmetric kinds, where the other triangle is not needed.
void tpsm(int64_t ta, int64_t tb, int64_t n, int64_t k, const double* a, int64_t lda,
          const double* b, int64_t ldb, double* c, int64_t ldc, const char* uplo) {
  const double alpha = -1.0, beta = 1.0;
  zyk__rstrmm_(&ta, &tb, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, uplo, 1);
}
void tpsm(int64_t ta, int64_t tb, int64_t n, int64_t k, const cplx* a, int64_t lda,
          const cplx* b, int64_t ldb, cplx* c, int64_t ldc, const char* uplo) {
  const cplx alpha = -1.0, beta = 1.0;
  zyk__cstrmm_(&ta, &tb, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, uplo, 1);
}

// Codes of the kernels for the block layout of IJSTEP.
struct Codes {
  // ITA and ITB are the operation codes of the first and second factor of a product, ITR that of a
  // triangular solve.
  int64_t ita, itb, itr;
  // One character and its terminating zero each, ready to be passed as a character argument of
  // length 1.
  char trc[2], uplo[2], mode[2];
  bool column;  // IJSTEP 1: the rows of a block run down its columns
};
Codes layout_codes(bool herm, int64_t ijstep, int64_t neqbio) {
  const int64_t c = herm ? 2 : 1;
  if (ijstep == 1) return {c, 0, c, "F", "U", "T", true};
  // The same storage seen as its transpose: blocks are N by KI, the factors of a product change
  // places, the second one takes c, and the stored triangle is called L instead of U.
  if (ijstep == neqbio) return {0, c, c, "F", "L", "N", false};
  // Any other IJSTEP has its own set of codes, but takes the same argument order as the case above
  // because column is false.
  return {8, herm ? 10 : 9, herm ? 10 : 9, "f", "l", "n", false};
}

// Bits of the IPRF and IPRA words, tested separately so that they combine: with IPRF 0x2200,
// factored both prints a block and counts its zeros.
constexpr int64_t kPrintProgress = 2, kPrintBefore = 0x100, kPrintAfter = 0x200, kPrintRates = 0x400,
                  kCountTerms = 0x2000;
// Captions of the block prints.
constexpr int64_t kCapLower = 3, kCapUpper = 4, kCapBefore = 7, kCapLowerLD = 12;
// Side, triangle and diagonal codes for trsm. The column layout pairs kNoSide with kUpper, the
// others pair kRight with kLower, because the same stored factor reads there as its transpose.
constexpr int64_t kNoSide = 0, kRight = 1, kLower = 0, kUpper = 1, kUnit = 1, kRecip = 2,
                  kPlain = 0;

// The call's arguments with scalars taken by value and flags already cut to 0 or 1. The pointers
// still refer to the caller's arrays, so writes through D, BLKPTR, LUXOUT and STREAM are seen by
// the caller.
struct Args {
  int64_t iscr, isavea;
  const int64_t* luao;
  int64_t iblk1, iblke, ifact;
  const int64_t* luf;
  double* d;
  const int64_t *firstrow;
  // Work array that describes one block at a time; each locate overwrites what the block before
  // left.
  int64_t* blkptr;
  const int64_t *lasteq, *firstblk, *recoff;
  // Pool index of the L·D work block when the working file is in memory; 0 for the nonsymmetric
  // kinds, which do not read it.
  int64_t ildw;
  const int64_t* luai;
  const double* coef;
  int64_t numai;
  const int64_t *lists, *lus;
  int64_t nsub;
  const int64_t *isidat, *isrdat, *irbeg, *irend;
  const double *raddr, *iaddr;
  const int64_t* iuser;
  int64_t irhs;
  const int64_t* lux;
  int64_t* luxout;
  int64_t nrhs;
  int64_t* stream;
  int64_t nvb;
};

// Carries one call from start to end. The operation total and the first and last reduction flags
// are set up by the initializers and not reset by run, so a Driver is good for a single run.
template <class K>
class Driver {
  using T = typename K::T;

 public:
  explicit Driver(const Args& a) : a_(a) {}

  int64_t run();

 private:
  // --- geometry
  int64_t first_eq(int64_t s) const { return s > 1 ? a_.lasteq[s - 2] + 1 : 1; }
  // With LASTEQ {100, 200, 250}, block 3 starts at equation 201 and has 250 − 201 + 1 = 50
  // equations.
  int64_t size(int64_t s) const { return a_.lasteq[s - 1] - first_eq(s) + 1; }
  int64_t fb(int64_t s) const {
    // An entry below 1 stands for a column without off-diagonal blocks; returning S itself makes
    // the loops from fb(k) to k − 1 empty.
    const int64_t f = a_.firstblk[s - 1];
    return f < 1 ? s : f;
  }
  // The blocks of a column have consecutive records: with a RECOFF of 7, block row 3 is record 10.
  int64_t rec(int64_t t, int64_t s) const { return a_.recoff[s - 1] + t; }
  // Eliminated equations of block row I.
  int64_t kept(int64_t i) const {
    // NEQSUB acts as the first equation that is not eliminated: for a block of equations 201 to
    // 300 and NEQSUB 250, the result is 49, and for NEQSUB 150 it is 0.
    const int64_t neqsub = ipar(P::NEQSUB);
    // A fully eliminated block row yields NEQBIO even if the block is shorter, so a caller that
    // needs the true size must clamp the result, as the solve in off_diagonal does.
    if (neqsub > a_.lasteq[i - 1]) return neqbio_;
    return std::max<int64_t>(neqsub - first_eq(i), 0);
  }
  T* at(int64_t index) const { return reinterpret_cast<T*>(pool_word(index)); }
  // A complex diagonal takes two words per equation, so equation 3 starts at offset 4 instead of
  // 2.
  double* dptr(int64_t eq) const { return a_.d + (K::complex_diagonal ? 2 : 1) * (eq - 1); }
  // The diagonal from equation EQ as the block kernels take it.
  auto* dtyped(int64_t eq) const {
    return reinterpret_cast<std::conditional_t<K::complex_diagonal, cplx, double>*>(dptr(eq));
  }
  // A block in the pool as the block kernels take it.
  T* block_at(int64_t addr) const { return reinterpret_cast<T*>(at(addr)); }

  // --- records
  int64_t request(const char* op, int64_t lu, int64_t irec, int64_t* addr) {
    // LU and IREC are by-value parameters so that their addresses can be passed on. The length of
    // OP goes last, as Fortran character arguments expect, so trailing blanks in a code count.
    return zyk__iobaf2_(op, &lu, &irec, addr, a_.firstblk, a_.recoff, int64_t(std::strlen(op)));
  }
  // The buffer of record IREC of LU: in place when the file is in memory,
  // else by the pool code OP ("A" to build it, "R" to read it).
  int64_t obtain(const char* op, int64_t lu, int64_t irec, int64_t* addr) {
    // Records lie one after another from the file's base: with a record length of 1000, record 3
    // starts at base + 2000. OP plays no part in this case.
    if (inmem_) {
      *addr = fil_at(fil::BASE, int(lu)) + lenrlu_ * (irec - 1);
      return 0;
    }
    return request(op, lu, irec, addr);
  }
  int64_t free(int64_t lu, int64_t irec, int64_t addr) {
    // An in-memory record is the file itself, so there is no buffer to give back.
    if (inmem_) return 0;
    return request("F", lu, irec, &addr);
  }
  // Work buffers belong to no file, which unit 0 and record 0 express. They come from the pool
  // even when the working file is in memory.
  int64_t scratch(int64_t* addr) { return request("A", 0, 0, addr); }
  int64_t free_scratch(int64_t addr) { return request("F", 0, 0, &addr); }
  int64_t save(int64_t unit_word, int64_t irec, int64_t addr);
  int64_t save_diagonal(int64_t f, int64_t n);

  int64_t build(Builder b, int64_t lut, int64_t j, int64_t k, int64_t addr, int64_t kbuf);
  void locate(int64_t fj, int64_t n, int64_t addr) {
    // The address counts 8-byte words while the pointers count elements, so a complex block at
    // word 2000 gets base 1000.
    const int64_t base = addr / int64_t(sizeof(T) / 8), step = ipar(P::IJSTEP);
    zyk__locblk_(&n, &neqbio_, &fj, &step, &base, a_.blkptr);
  }

  // --- prints and zero counts: the block at pool index ADDR of block
  // column K with rows FI..FI+NI−1, BLKPTR located for it once.
  int64_t show_block(int64_t k, int64_t fi, int64_t ni, int64_t addr, int64_t caption, bool print,
                     bool count) {
    return factor::show_block(sizeof(T) == 16, addr, first_eq(k), a_.lasteq[k - 1], fi, fi + ni - 1,
                              a_.firstrow, a_.blkptr, caption, print, count);
  }
  int64_t print_block(int64_t k, int64_t fi, int64_t ni, int64_t addr, int64_t caption) {
    return show_block(k, fi, ni, addr, caption, true, false);
  }
  // A factored block: printed under IPRF 0x200, its zeros counted under 0x2000.
  int64_t factored(int64_t k, int64_t fi, int64_t ni, int64_t addr, int64_t caption) {
    // One call does both jobs, so BLKPTR is set up once for the block; with neither bit set, both
    // flags go down as false.
    const int64_t bits = ipar(P::IPRF);
    return show_block(k, fi, ni, addr, caption, (bits & kPrintAfter) != 0, (bits & kCountTerms) != 0);
  }

  // --- the steps of one block column
  int64_t off_diagonal(int64_t k, bool upass);
  int64_t diagonal_symmetric(int64_t k, int64_t* daddr, int64_t* wscr);
  int64_t diagonal_nonsymmetric(int64_t k, int64_t* laddr, int64_t* uaddr, int64_t* wscr);
  int64_t factor_symmetric(int64_t k, int64_t daddr, int64_t wscr);
  int64_t factor_nonsymmetric(int64_t k, int64_t laddr, int64_t uaddr);
  int64_t reduce(int64_t block, int64_t f, int64_t fi, bool last);
  int64_t restart_point(int64_t k);
  int64_t report(int64_t k);

  // Held by reference: the Args object must outlive the driver, as the local one in sym_entry
  // does.
  const Args& a_;
  const int64_t* work_ = nullptr;
  int64_t lul_ = 0, luu_ = 0, lenrlu_ = 0, numseg_ = 0, numeq_ = 0, neqbio_ = 0;
  bool inmem_ = false, filed_ = false, sync_save_ = false;
  // Switched on by a positive IWATCH when the driver is constructed. Each begin is paired with an
  // end for the same step and blocks.
  const StepMarks marks_{ipar(P::IWATCH) > 0};
  int64_t single_l_ = 0, single_u_ = 0;  // input only: the one buffer per unit
  Codes c_{};
  // Logical words for the reduction kernels, −1 for true: the first is true until one reduction
  // has been made, the second turns true for the last block.
  int64_t ifirstb_ = -1, ilastb_ = 0;
  // Counts the columns run has passed, from 1. It is not the block column number: a run that
  // starts at column 4 has position 1 there.
  int64_t position_ = 1;
  double column_ops_ = 0.0, total_ops_ = 0.0;
};

template <class K>
int64_t Driver<K>::build(Builder b, int64_t lut, int64_t j, int64_t k, int64_t addr,
                         int64_t kbuf) {
  const int64_t fj = first_eq(j), ej = a_.lasteq[j - 1], f = first_eq(k), n = size(k);
  locate(fj, n, addr);
  const int64_t irec = rec(j, k), zero = 0;
  // The substructure arrays hold NSUB entries per position: with NSUB 3, the second column passed
  // starts at offset 3. Without substructures the arrays go down unshifted.
  const int64_t step = std::max<int64_t>(a_.nsub, 0) * (position_ - 1);
  const int64_t* irbeg = a_.nsub > 0 ? a_.irbeg + step : a_.irbeg;
  const int64_t* irend = a_.nsub > 0 ? a_.irend + step : a_.irend;
  const double* raddr = a_.nsub > 0 ? a_.raddr + step : a_.raddr;
  const double* iaddr = a_.nsub > 0 ? a_.iaddr + step : a_.iaddr;
  marks_.begin(1, StepMarks::kFill, k, j);
  // BLKPTR holds entries for this column's equations only, so its pointer is moved back by f − 1
  // to let the builder index by global equation number: for f = 201, equation 201 meets entry 0.
  // locate must have run for this block first.
  const int64_t status =
      b(&lut, a_.luai, a_.coef, &a_.numai, a_.lists, &zero, nullptr, nullptr, nullptr, &k, &k, &k,
        &irec, &irec, &lenrlu_, &addr, &a_.nsub, a_.lus, a_.isidat, a_.isrdat, &kbuf, irbeg, irend,
        raddr, iaddr, a_.iuser, a_.firstrow, a_.blkptr - (f - 1), a_.lasteq, &fj, &ej, &numeq_, a_.d);
  marks_.end(0.0, StepMarks::kFill, k, j);
  return status;
}

// The assembled block as record IREC of the unit in LUAO word UNIT_WORD:
// written at once and waited for when the factor is kept (the buffer is
// worked on next), else handed to the pool, which releases it later.
template <class K>
int64_t Driver<K>::save(int64_t unit_word, int64_t irec, int64_t addr) {
  const int64_t lu = a_.luao[unit_word];
  if (sync_save_) {
    const int64_t zero = 0;
    int64_t handle = 0;
    // The buffer may not change until the transfer ends, and the caller goes on to update it in
    // place, hence the wait.
    if (zyk__write3_(&lu, &irec, &lenrlu_, &zero, &addr, &lenrlu_, &handle, &zero) != 0) return 1;
    return zyk__wait_(&handle);
  }
  return request("WF ", lu, irec, &addr);
}

// The assembled diagonal of equations F..F+N−1 to LUAO's {D}.
template <class K>
int64_t Driver<K>::save_diagonal(int64_t f, int64_t n) {
  const int64_t words = K::complex_diagonal ? 2 : 1, one = 1;
  // Word addresses on the file start at 1: for a complex diagonal, equation 101 is at 2·100 + 1 =
  // 201.
  const double waddr = double(words * (f - 1) + 1);
  const int64_t nw = words * n;
  int64_t handle = 0;
  return zyk__write2_(&a_.luao[lua::DUNIT], &waddr, dptr(f), &nw, &handle, &one);
}

// Reduces the right-hand sides by one finished block and adds the kernel's operations to the
// column. Calls must follow the order of the blocks, since the first and last flags mark the ends
// of the whole sequence.
template <class K>
int64_t Driver<K>::reduce(int64_t block, int64_t f, int64_t fi, bool last) {
  if (last) ilastb_ = -1;
  double flops = 0.0;
  int64_t status;
  if constexpr (!K::nonsym) {
    status = K::reduce(a_.d, &block, &f, &fi, a_.lux, a_.luxout, &a_.nvb, &a_.nrhs, a_.stream,
                       &ifirstb_, &ilastb_, &flops);
  } else {
    // The nonsymmetric kernels take no D; a zero goes in the second place instead.
    const int64_t none = 0;
    status = K::reduce(&block, &none, &f, &fi, a_.lux, a_.luxout, &a_.nvb, &a_.nrhs, a_.stream,
                       &ifirstb_, &ilastb_, &flops);
  }
  // From now on no block is the first one. This is cleared after the kernel call, which has to see
  // the flag.
  ifirstb_ = 0;
  column_ops_ += flops;
  return status;
}

// Step A: the off-diagonal blocks of block column K, on [L] (UPASS false)
// or, for the nonsymmetric types, on [U].
template <class K>
int64_t Driver<K>::off_diagonal(int64_t k, bool upass) {
  const int64_t n = size(k), jf = fb(k);
  const double cf = sizeof(T) == 16 ? 4.0 : 1.0;
  // A product joins this pass's blocks of column K with the opposite triangle's blocks of column
  // J: L(K, I) with U(I, J), or U(I, K) with L(J, I). For the symmetric kinds both units are the
  // same.
  const int64_t own = upass ? luu_ : lul_, other = upass ? lul_ : luu_;
  const Builder builder = upass ? K::upper : K::lower;
  const int64_t lut = upass ? work_[lua::UUNIT] : work_[lua::LUNIT];
  // Rising order matters: the update of block J reads the blocks I < J of this same column in
  // solved form.
  for (int64_t j = jf; j <= k - 1; ++j) {
    const int64_t nj = size(j);
    int64_t blk = 0, scr = 0;
    if (filed_) {
      if (obtain("A", own, rec(j, k), &blk) != 0) return 1;
    } else {
      // With no output file, one buffer per unit serves all blocks in turn; each build replaces
      // the block before.
      blk = upass ? single_u_ : single_l_;
    }
    if (a_.iscr && scratch(&scr) != 0) return 1;
    if (build(builder, lut, j, k, blk, scr) != 0) return 1;
    if (a_.iscr && free_scratch(scr) != 0) return 1;
    // The assembled values have to be saved now, because the update and the solve below overwrite
    // the buffer.
    if (a_.isavea && save(upass ? lua::UUNIT : lua::LUNIT, rec(j, k), blk) != 0) return 1;
    if (!a_.ifact) continue;
    // C(J, K) −= op(block (I, J))·op(block (I, K)) over the earlier block rows.
    for (int64_t i = std::max(jf, fb(j)); i <= std::min(j - 1, a_.iblke); ++i) {
      const int64_t ki = kept(i);
      int64_t bik = 0, bij = 0;
      if (obtain("R", own, rec(i, k), &bik) != 0) return 1;
      if (obtain("R", other, rec(i, j), &bij) != 0) return 1;
      marks_.begin(2, StepMarks::kMultiply, k, j, i);
      if (c_.column) {
        gemm(c_.ita, c_.itb, nj, n, ki, at(bij), neqbio_, at(bik), neqbio_, at(blk), neqbio_, c_.trc);
      } else {
        gemm(c_.ita, c_.itb, n, nj, ki, at(bik), neqbio_, at(bij), neqbio_, at(blk), neqbio_, c_.trc);
      }
      // One multiplication and one addition per term, four times as much for complex: three
      // dimensions of 100 give 2 million operations for real data, 8 million for complex.
      const double ops = 2.0 * cf * double(nj) * double(n) * double(ki);
      column_ops_ += ops;
      marks_.end(ops, StepMarks::kMultiply, k, j, i);
      if (free(own, rec(i, k), bik) != 0 || free(other, rec(i, j), bij) != 0) return 1;
    }
    // Solve by the diagonal block (J, J): symmetric types and the [L] pass
    // of rn/cn by the upper factor, the [U] pass by the unit lower factor.
    if (j <= a_.iblke) {
      // kept may return NEQBIO for a block of fewer equations, so the solve is limited to the
      // block's own size.
      const int64_t kj = std::min(kept(j), nj);
      int64_t bjj = 0;
      if (obtain("R", other, rec(j, j), &bjj) != 0) return 1;
      int64_t diag = kUnit;
      // The upper factor of the nonsymmetric kinds carries the pivots on its diagonal, as
      // reciprocals if INVDIA is set. The other solves use a unit diagonal, which leaves D in the
      // symmetric blocks.
      if (K::nonsym && !upass) diag = ipar(P::INVDIA) != 0 ? kRecip : kPlain;
      marks_.begin(3, StepMarks::kSolve, k, j);
      if (c_.column) {
        trsm(kNoSide, kUpper, c_.itr, diag, kj, n, at(bjj), neqbio_, at(blk), neqbio_);
        // With partial elimination the equations after the first KJ are not solved but updated by
        // the solved ones: for NJ = 100 and KJ = 60, the last 40 rows lose the product of the
        // factor's columns 61 to 100 with rows 1 to 60.
        if (kj < nj)
          gemm(c_.ita, c_.itb, nj - kj, n, kj, at(bjj) + kj * neqbio_, neqbio_, at(blk), neqbio_,
               at(blk) + kj, neqbio_, c_.trc);
      } else {
        trsm(kRight, kLower, c_.itr, diag, n, kj, at(bjj), neqbio_, at(blk), neqbio_);
        if (kj < nj)
          gemm(c_.ita, c_.itb, n, nj - kj, kj, at(blk), neqbio_, at(bjj) + kj, neqbio_,
               at(blk) + kj * neqbio_, neqbio_, c_.trc);
      }
      const double ops = cf * double(n) * double(kj) * double(kj + 1);
      column_ops_ += ops;
      marks_.end(ops, StepMarks::kSolve, k, j);
      if (free(other, rec(j, j), bjj) != 0) return 1;
    }
    if (!K::nonsym && (ipar(P::IPRF) & kPrintAfter) && print_block(k, first_eq(j), nj, blk, kCapLowerLD) != 0)
      return 1;
    // Symmetric types: the block holds D_J·L(K, J)ᵀ and is written again
    // after the diagonal phase; rn, cn: it is final.
    if (!inmem_ && request(!K::nonsym ? "WFD" : "WF ", own, rec(j, k), &blk) != 0) return 1;
  }
  return 0;
}

// Step B, symmetric types: the diagonal block built, mirrored and saved.
template <class K>
int64_t Driver<K>::diagonal_symmetric(int64_t k, int64_t* daddr, int64_t* wscr) {
  const int64_t f = first_eq(k), n = size(k);
  *wscr = 0;
  // When factoring through the pool, this buffer is needed again as the L·D copy in
  // factor_symmetric, so it is taken even if the builder asks for none.
  if (a_.iscr || (a_.ifact && !inmem_)) {
    if (scratch(wscr) != 0) return 1;
  }
  if (filed_) {
    if (obtain("A", lul_, rec(k, k), daddr) != 0) return 1;
  } else {
    *daddr = single_l_;
  }
  if (build(K::lower, work_[lua::LUNIT], k, k, *daddr, *wscr) != 0) return 1;
  const int64_t step = ipar(P::IJSTEP), all = -1;
  // Source and target are the same buffer: the triangle just built is completed to a whole block
  // in place.
  K::mirror(block_at(*daddr), &neqbio_, &step, &n,
            block_at(*daddr), &all);
  if (((ipar(P::IPRF) | ipar(P::IPRA)) & kPrintBefore) && print_block(k, f, n, *daddr, kCapBefore) != 0)
    return 1;
  // In a factoring run the buffer stays held here, and factor_symmetric frees it after the
  // diagonal factor.
  if (!a_.ifact && a_.iscr && free_scratch(*wscr) != 0) return 1;
  if (a_.isavea) {
    if (save(lua::LUNIT, rec(k, k), *daddr) != 0) return 1;
    if (sync_save_ && save_diagonal(f, n) != 0) return 1;
  }
  return 0;
}

// Step B, nonsymmetric types: the [U] and [L] diagonal blocks built and the
// whole (transposed) block formed in the [L] buffer.
template <class K>
int64_t Driver<K>::diagonal_nonsymmetric(int64_t k, int64_t* laddr, int64_t* uaddr,
                                         int64_t* wscr) {
  const int64_t f = first_eq(k), n = size(k);
  *wscr = 0;
  if (a_.iscr && scratch(wscr) != 0) return 1;
  if (filed_) {
    if (obtain("A", luu_, rec(k, k), uaddr) != 0) return 1;
  } else {
    *uaddr = single_u_;
  }
  if (build(K::upper, work_[lua::UUNIT], k, k, *uaddr, *wscr) != 0) return 1;
  if (a_.isavea && save(lua::UUNIT, rec(k, k), *uaddr) != 0) return 1;
  if (filed_) {
    if (obtain("A", lul_, rec(k, k), laddr) != 0) return 1;
  } else {
    *laddr = single_l_;
  }
  if (build(K::lower, work_[lua::LUNIT], k, k, *laddr, *wscr) != 0) return 1;
  if (a_.iscr && free_scratch(*wscr) != 0) return 1;
  const int64_t step = ipar(P::IJSTEP), all = -1;
  // Reads the [U] buffer and completes the [L] buffer, so both builds must be finished and the [U]
  // buffer still held.
  K::mirror(block_at(*uaddr), &neqbio_, &step, &n,
            block_at(*laddr), &all);
  if (((ipar(P::IPRF) | ipar(P::IPRA)) & kPrintBefore) && print_block(k, f, n, *laddr, kCapBefore) != 0)
    return 1;
  // The [U] block is now contained in the [L] buffer. Its own buffer goes back to the pool during
  // the updates and is obtained again just before the factor.
  if (a_.ifact && !inmem_ && free_scratch(*uaddr) != 0) return 1;
  if (a_.isavea) {
    if (save(lua::LUNIT, rec(k, k), *laddr) != 0) return 1;
    if (sync_save_ && save_diagonal(f, n) != 0) return 1;
  }
  return 0;
}

// Step C, symmetric types: L·D copies of the column's blocks, the update of
// the diagonal block by them, its factor, the reductions.
template <class K>
int64_t Driver<K>::factor_symmetric(int64_t k, int64_t daddr, int64_t wscr) {
  const int64_t f = first_eq(k), n = size(k), jf = fb(k);
  const double cf = sizeof(T) == 16 ? 4.0 : 1.0;
  // Columns before IBLK1 are factored already; they come here only so that the right-hand sides
  // can be reduced by them.
  const bool factoring = k >= a_.iblk1;
  const int64_t w = inmem_ ? a_.ildw : wscr;
  // A factored column includes its diagonal block in the loop. A column being factored stops at K
  // − 1, as its diagonal block is not ready until after the loop.
  const int64_t last = factoring ? std::min(k - 1, a_.iblke) : std::min(k, a_.iblke);
  for (int64_t i = jf; i <= last; ++i) {
    const int64_t fi = first_eq(i), ki = kept(i);
    int64_t bik = 0;
    if (obtain("R", lul_, rec(i, k), &bik) != 0) return 1;
    if (factoring) {
      // The block's "WFD" write ends before the copy changes the buffer; the
      // writes of the blocks after it go on behind this one's work.
      if (!inmem_ && iopool::block_write_done(bik) != 0) return 1;
      // W := D_I·L(K, I)ᵀ as it is; the block becomes L(K, I)ᵀ.
      K::ldcopy(c_.mode, &n, &ki, dtyped(fi), block_at(bik), block_at(w), &neqbio_, 1);
      // The write is now under way, so the steps below only read this buffer. W keeps the D-scaled
      // copy that the product still needs.
      if (!inmem_ && request("WF ", lul_, rec(i, k), &bik) != 0) return 1;
      // C(K, K) −= (D_I·L(K, I)ᵀ)ᵀ·L(K, I)ᵀ in the triangle that holds the factor.
      marks_.begin(5, StepMarks::kMultiply, k, k, i);
      if (c_.column) {
        tpsm(c_.ita, c_.itb, n, ki, at(w), neqbio_, at(bik), neqbio_, at(daddr), neqbio_, c_.uplo);
      } else {
        tpsm(c_.ita, c_.itb, n, ki, at(bik), neqbio_, at(w), neqbio_, at(daddr), neqbio_, c_.uplo);
      }
      // Half of a full product's count, since one triangle is updated: n = 100 and ki = 100 give 1
      // million real operations.
      const double ops = cf * double(n) * double(n) * double(ki);
      column_ops_ += ops;
      marks_.end(ops, StepMarks::kMultiply, k, k, i);
    }
    if (factored(k, fi, size(i), bik, kCapLower) != 0) return 1;
    if (a_.irhs && reduce(bik, f, fi, k == numseg_ && i == k) != 0) return 1;
    // While factoring, the write request above has taken over the buffer; a block that was merely
    // read has to be freed here.
    if (!factoring && free(lul_, rec(i, k), bik) != 0) return 1;
  }
  if (!factoring) return 0;
  marks_.begin(4, StepMarks::kDiagonal, k);
  // W is reused as the factor's second buffer; its L·D contents are no longer needed after the
  // loop.
  if (diag::driver_factor(K{}, f, n, dtyped(f), block_at(daddr), block_at(w)) != 0)
    return 1;
  const double ops = double(n) * double(n) * double(n) / 3.0;
  column_ops_ += ops;
  marks_.end(ops, StepMarks::kDiagonal, k);
  if (factored(k, f, n, daddr, kCapLower) != 0) return 1;
  // The condition matches the one under which diagonal_symmetric took the buffer in a factoring
  // run, so the request and the release stay paired.
  if ((a_.iscr || !inmem_) && free_scratch(wscr) != 0) return 1;
  if (a_.irhs && reduce(daddr, f, f, k == numseg_) != 0) return 1;
  // The write also gives up the buffer, so it comes after the print and the reduction that read
  // the block.
  if (!inmem_ && request("WF ", lul_, rec(k, k), &daddr) != 0) return 1;
  return 0;
}

// Step C, nonsymmetric types.
template <class K>
int64_t Driver<K>::factor_nonsymmetric(int64_t k, int64_t laddr, int64_t uaddr) {
  const int64_t f = first_eq(k), n = size(k), jf = fb(k);
  const double cf = sizeof(T) == 16 ? 4.0 : 1.0;
  const bool factoring = k >= a_.iblk1;
  // As for the symmetric kinds, the diagonal block is part of the loop only when the column was
  // factored before.
  const int64_t last = factoring ? std::min(k - 1, a_.iblke) : std::min(k, a_.iblke);
  for (int64_t i = jf; i <= last; ++i) {
    const int64_t fi = first_eq(i), ki = kept(i);
    int64_t lik = 0, uik = 0;
    if (obtain("R", lul_, rec(i, k), &lik) != 0) return 1;
    if (factoring) {
      if (obtain("R", luu_, rec(i, k), &uik) != 0) return 1;
      // [L](K, K) −= (L(K, I)·U(I, K))ᵀ.
      marks_.begin(2, StepMarks::kMultiply, k, k, i);
      if (c_.column) {
        gemm(c_.ita, c_.itb, n, n, ki, at(uik), neqbio_, at(lik), neqbio_, at(laddr), neqbio_, c_.trc);
      } else {
        gemm(c_.ita, c_.itb, n, n, ki, at(lik), neqbio_, at(uik), neqbio_, at(laddr), neqbio_, c_.trc);
      }
      const double ops = 2.0 * cf * double(ki) * double(n) * double(n);
      column_ops_ += ops;
      marks_.end(ops, StepMarks::kMultiply, k, k, i);
      // off_diagonal has already written this block in final form, and it was only read here, so
      // it is freed without a write.
      if (free(luu_, rec(i, k), uik) != 0) return 1;
    }
    // The right-hand sides are reduced by the [L] blocks alone; the [U] blocks serve the update of
    // the diagonal block.
    if (a_.irhs && reduce(lik, f, fi, false) != 0) return 1;
    if (free(lul_, rec(i, k), lik) != 0) return 1;
  }
  if (!factoring) return 0;
  // Replaces the address passed in, whose pool buffer diagonal_nonsymmetric gave back. With an
  // in-memory file this yields the same place as before.
  if (obtain("A", luu_, rec(k, k), &uaddr) != 0) return 1;
  marks_.begin(4, StepMarks::kDiagonal, k);
  if (diag::driver_factor(K{}, f, n, dtyped(f), block_at(laddr), block_at(uaddr)) != 0)
    return 1;
  // Two thirds of n cubed for real data, four times that for complex: n = 300 gives 18 million or
  // 72 million.
  const double ops = (sizeof(T) == 16 ? 8.0 : 2.0) / 3.0 * double(n) * double(n) * double(n);
  column_ops_ += ops;
  marks_.end(ops, StepMarks::kDiagonal, k);
  if (factored(k, f, n, uaddr, kCapUpper) != 0 || factored(k, f, n, laddr, kCapLower) != 0) return 1;
  if (!inmem_ && request("WF ", luu_, rec(k, k), &uaddr) != 0) return 1;
  if (a_.irhs && reduce(laddr, f, f, k == numseg_) != 0) return 1;
  if (!inmem_ && request("WF ", lul_, rec(k, k), &laddr) != 0) return 1;
  return 0;
}

// Step D: every record and the diagonal are on the file up to this column,
// and a factor records the column as safe.
template <class K>
int64_t Driver<K>::restart_point(int64_t k) {
  // Restart data needs a working file outside memory and a nonzero IREST; otherwise the step
  // succeeds without doing anything.
  if (!filed_ || ipar(P::IREST) == 0 || inmem_) return 0;
  int64_t none = 0;
  // This comes before the diagonal and the restart record are written, so that the record cannot
  // name a column whose blocks are still on their way.
  if (request("SF ", lul_, 0, &none) != 0) return 1;
  const int64_t f = first_eq(k), n = size(k), words = K::complex_diagonal ? 2 : 1;
  if (a_.ifact) return factor::write_restart_point(work_, a_.d, f, n, words, k);
  return factor::write_waited(work_[lua::DUNIT], double(words * (f - 1) + 1), dptr(f), words * n);
}

// Closes a column: adds its operations to the total, prints what the bits ask for and moves the
// position on. It must run for each column even with printing off, because build depends on the
// position.
template <class K>
int64_t Driver<K>::report(int64_t k) {
  total_ops_ += column_ops_;
  const int64_t f = first_eq(k), e = a_.lasteq[k - 1];
  if (!a_.ifact) {
    if ((ipar(P::IPRA) & kPrintProgress) && zyk__prt16_(&f, &e) != 0) return 1;
  } else {
    if (ipar(P::IPRF) & kPrintProgress) {
      // A column before IBLK1 was only reduced, not factored, and gets a different message.
      if ((k < a_.iblk1 ? zyk__prt20_(&f, &e) : zyk__prt18_(&f, &e)) != 0) return 1;
    }
    if ((ipar(P::IPRF) & kPrintRates) && zyk__prt66_(&column_ops_, &total_ops_) != 0) return 1;
  }
  position_ += 1;
  return 0;
}

// Sets up the shared state, loops over the block columns and returns the buffers. The order of the
// setup counts: the unit decides whether the file is in memory, and that decides how records are
// obtained and saved.
template <class K>
int64_t Driver<K>::run() {
  // The working file is the factor file if there is one, else the file for the assembled matrix,
  // else the input file, which then only supplies the control words.
  work_ = a_.ifact ? a_.luf : a_.isavea ? a_.luao : a_.luai;
  filed_ = a_.ifact || a_.isavea;
  lul_ = work_[lua::LUNIT];
  luu_ = !K::nonsym ? lul_ : work_[lua::UUNIT];
  lenrlu_ = work_[lua::LENRLU];
  numseg_ = work_[lua::NUMSEG];
  numeq_ = work_[lua::NUMEQ];
  neqbio_ = ipar(P::NEQBIO);
  inmem_ = fil_at(fil::MEMKIND, int(lul_)) < 0 && filed_;
  // Pool writes would release a buffer that is still to be worked on, or that is the file itself,
  // so both cases write directly and wait.
  sync_save_ = inmem_ || a_.ifact;
  if (!filed_) {
    // Record 0 asks for a buffer not tied to a block. inmem_ is false without an output file, so
    // the request goes to the pool.
    if (obtain("A", lul_, 0, &single_l_) != 0) return 1;
    if (K::nonsym && obtain("A", luu_, 0, &single_u_) != 0) return 1;
  }
  if (ipar(P::IPRF) & kCountTerms) {
    double terms = 0.0;
    // Equation J holds the terms from its first row down to the diagonal: J = 5 with first row 2
    // has 4.
    for (int64_t j = 1; j <= numeq_; ++j) terms += double(j - a_.firstrow[j - 1] + 1);
    // Both triangles count, but the diagonal once: a full matrix of 3 equations has 6 terms in one
    // triangle and 2·6 − 3 = 9 in all.
    rpar(R::ATERMS) = !K::nonsym ? terms : 2.0 * terms - double(numeq_);
    rpar(R::AZEROS) = rpar(R::FZEROS) = 0.0;
  }
  c_ = layout_codes(K::herm, ipar(P::IJSTEP), neqbio_);
  if constexpr (K::nonsym) {
    // Changes the shared parameter, not a local copy, and must do so before the first
    // off_diagonal, which picks its diagonal code from it.
    if (ipar(P::NEQBLK) == (sizeof(T) == 16 ? 2 : 4)) ipar(P::INVDIA) = 1;
  }
  // Reduction has to begin at the first block column. With IBLK1 = 4 and 6 columns the loop covers
  // 1 to 6, and in a factoring run 1 to 3 are only read to reduce the right-hand sides; without
  // IRHS it covers 4 to 6.
  const int64_t start = a_.irhs ? 1 : a_.iblk1;
  position_ = 1;
  for (int64_t k = start; k <= numseg_; ++k) {
    column_ops_ = 0.0;
    int64_t dl = 0, du = 0, wscr = 0;
    if (k >= a_.iblk1) {
      if (fb(k) < k) {
        // The off-diagonal blocks come first, since the update of the diagonal block reads them
        // back in solved form.
        if (off_diagonal(k, false) != 0) return 1;
        if (K::nonsym && off_diagonal(k, true) != 0) return 1;
      }
      if constexpr (!K::nonsym) {
        if (diagonal_symmetric(k, &dl, &wscr) != 0) return 1;
      } else {
        if (diagonal_nonsymmetric(k, &dl, &du, &wscr) != 0) return 1;
      }
    }
    if (a_.ifact) {
      if constexpr (!K::nonsym) {
        if (factor_symmetric(k, dl, wscr) != 0) return 1;
      } else {
        if (factor_nonsymmetric(k, dl, du) != 0) return 1;
      }
    }
    // Comes after the column's last write request, so that the restart point covers the whole
    // column.
    if (k >= a_.iblk1 && restart_point(k) != 0) return 1;
    if (report(k) != 0) return 1;
  }
  if (a_.ifact && a_.isavea && zyk__wrtend_(&a_.luao[lua::DUNIT], K::name, 6) != 0) return 1;
  // The counterpart of the two requests made before the loop. A copy of the address is passed
  // because the request takes a pointer to it.
  if (!filed_) {
    int64_t b = single_l_;
    if (request("F  ", lul_, 0, &b) != 0) return 1;
    b = single_u_;
    if (K::nonsym && request("F  ", luu_, 0, &b) != 0) return 1;
  }
  // Equivalent to !inmem_: the closing request is left out when the records were worked in place
  // rather than through the pool.
  if (fil_at(fil::MEMKIND, int(lul_)) >= 0 || !filed_) {
    int64_t none = 0;
    if (request("E", lul_, 0, &none) != 0) return 1;
  }
  return 0;
}

// The call record is constructed before the driver, so it covers the driver's whole lifetime and
// is destroyed after it.
template <class K>
int64_t factor(const Args& a) {
  InternalCall call(K::id);
  Driver<K> d(a);
  return d.run();
}

}  // namespace
}  // namespace zyk::blockfac

using namespace zyk::blockfac;

namespace {
// Common body of all the entry points, symmetric or not. It turns the by-reference arguments into
// Args and keeps that object alive until the run is over.
template <class K>
int64_t sym_entry(const int64_t* iscr, const int64_t* isavea, const int64_t* luao,
                  const int64_t* iblk1, const int64_t* iblke, const int64_t* ifact,
                  const int64_t* luf, double* d, const int64_t* firstrow, int64_t* blkptr,
                  const int64_t* lasteq, const int64_t* firstblk, const int64_t* recoff,
                  int64_t ildw, const int64_t* luai, const double* coef, const int64_t* numai,
                  const int64_t* lists, const int64_t* lus, const int64_t* nsub,
                  const int64_t* isidat, const int64_t* isrdat, const int64_t* irbeg,
                  const int64_t* irend, const double* raddr, const double* iaddr,
                  const int64_t* iuser, const int64_t* irhs, const int64_t* lux, int64_t* luxout,
                  const int64_t* nrhs, int64_t* stream, const int64_t* nvb) {
  // Only bit 0 of a logical word counts, so −1 and 1 both become 1 while 2 becomes 0. The
  // initializers must stay in the order of the fields of Args.
  Args a{*iscr & 1, *isavea & 1, luao, *iblk1, *iblke, *ifact & 1, luf, d, firstrow, blkptr,
         lasteq, firstblk, recoff, ildw, luai, coef, *numai, lists, lus, *nsub, isidat, isrdat,
         irbeg, irend, raddr, iaddr, iuser, *irhs & 1, lux, luxout, *nrhs, stream, *nvb};
  return factor<K>(a);
}
}  // namespace

extern "C" {
// The symmetric members pass ILDW, the nonsymmetric ones 0.
#define ZYK_BLOCK_FACTOR_CALL(K, ildw)                                                            \
  sym_entry<K>(iscr, isavea, luao, iblk1, iblke, ifact, luf, d, firstrow, blkptr, lasteq,        \
               firstblk, recoff, ildw, luai, coef, numai, lists, lus, nsub, isidat, isrdat,     \
               irbeg, irend, raddr, iaddr, iuser, irhs, lux, luxout, nrhs, stream, nvb)
// K is the letter prefix pasted into the function name and the struct that selects the template:
// rs gives zyk__rsbfac_, the name the header declares.
#define ZYK_SYM_BODY(k, K) \
  int64_t zyk__##k##bfac_ ZYK_BLOCK_FACTOR_SYM_PARAMS { return ZYK_BLOCK_FACTOR_CALL(K, *ildw); }
// The nonsymmetric parameter list has no ILDW, so the literal 0 takes its place in the shared
// call.
#define ZYK_NONSYM_BODY(k, K) \
  int64_t zyk__##k##bfac_ ZYK_BLOCK_FACTOR_NONSYM_PARAMS { return ZYK_BLOCK_FACTOR_CALL(K, 0); }
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_BODY)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_BODY)
#undef ZYK_SYM_BODY
#undef ZYK_NONSYM_BODY
#undef ZYK_BLOCK_FACTOR_CALL
}
