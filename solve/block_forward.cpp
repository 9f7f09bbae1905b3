// Forward reduction of a batch of vectors by a factored block or slab file:
// L·Y = X block column by block column (block format; also Uᵀ·Y = X, the
// first pass of the transposed solve of a nonsymmetric file), or slab by
// slab with each slab's row interchanges applied first (slab format).
#include <algorithm>
#include <complex>

#include "exec/calls/stack.hpp"
#include "factor/block_lists.hpp"
#include "solve/block_pass.hpp"
#include "solve/solve.hpp"
#include "zyknamc.hpp"

namespace zyk::solve {
namespace {

// The operand code of a block in the forward pass and the triangle that
// holds the diagonal block's factor (1 upper).
int64_t forward_code() {
  switch (layout_now()) {
    case Layout::Columns:
      return opcode::T;
    case Layout::Rows:
      return opcode::N;
    case Layout::Panels:
      return opcode::N_BLKUPD;
  }
  return opcode::N;
}
int64_t factor_triangle() { return layout_now() == Layout::Columns ? 1 : 0; }

// One diagonal block: the eliminated rows f..f+n−1 solved, then the rows
// from NEQSUB on updated by them.
template <class T>
void diagonal_step(const T* blk, int64_t code, int64_t idiag, int64_t f, int64_t nb, int64_t s,
                   T* x, int64_t ldx, int64_t nv, int64_t ibatch) {
  const int64_t n = std::min(nb, ipar(P::NEQSUB) - f);
  {
    const WatchStep w(false, s, ibatch, s,
                      kOpsPerSolve<T> * double(n) * double(nv) * double(n + 1));
    triangular_solve(factor_triangle(), code, idiag, n, nv, blk, x + (f - 1), ldx);
  }
  coupling_forward(code, nb, n, nv, blk, x + (f - 1), x + (ipar(P::NEQSUB) - 1), ldx);
}

// X(rows of block s) −= op(block)·X(first K rows of block t).
template <class T>
void update_step(const T* blk, int64_t code, const Blocks& b, int64_t t, int64_t s, T* x,
                 int64_t ldx, int64_t nv, int64_t ibatch) {
  const int64_t k = std::min(ipar(P::NEQBIO), ipar(P::NEQSUB) - b.first(t)), m = b.count(s);
  const WatchStep w(true, s, ibatch, t, kOpsPerMultiply<T> * double(k) * double(m) * double(nv));
  subtract_product(code, m, nv, k, blk, ipar(P::NEQBIO), x + (b.first(t) - 1), ldx,
                   x + (b.first(s) - 1), ldx);
}

template <class T>
int64_t block_forward(const PassLists& a, T* x, int64_t ldx, int64_t nv) {
  const int64_t* lua = a.lua;
  const bool transposed = lua[lua::ISYM] == sym::NONSYMMETRIC && ipar(P::LUTRAN) != 0;
  int64_t idiag = 1;  // unit lower triangle
  if (transposed) {
    // Uᵀ from the [U] file: its diagonal holds the pivots or, with the
    // reciprocal layout of NEQBLK 4 (complex 2) or INVDIA, their reciprocals.
    if (ipar(P::NEQBLK) == (sizeof(T) == 8 ? 4 : 2)) ipar(P::INVDIA) = 1;
    idiag = ipar(P::INVDIA) != 0 ? 2 : 0;
  }
  const int64_t lu = transposed ? lua[lua::UUNIT] : lua[lua::LUNIT];
  const int64_t icap = transposed ? kCaptionUpper : kCaptionLower;
  const BlockUnit unit(lua, lu, Planner::Block, a.firstblk, a.recoff);
  const Blocks b{a.lasteq};
  const int64_t code = forward_code(), neqbio = ipar(P::NEQBIO);
  // The vector rows before LOWRHS are zero: the block columns before the
  // one holding it contribute nothing, as the planner's reads assume.
  const int64_t kb = neqbio > 0 ? (ipar(P::LOWRHS) - 1) / neqbio + 1 : 1;
  for (int64_t s = kb; s <= lua[lua::NUMSEG]; ++s) {
    for (int64_t t = std::max(a.firstblk[s - 1], kb); t <= std::min(s, a.nblkf); ++t) {
      int64_t addr = 0;
      if (unit.get(t, s, &addr) != 0) return 1;
      if ((ipar(P::IPRS) & kPrintBlocks) != 0 &&
          print_block(a.firstrow, b, t, s, addr, a.blkptr, lua[lua::IDTYPE], icap) != 0)
        return 1;
      const T* blk = at<T>(addr);
      if (t < s)
        update_step(blk, code, b, t, s, x, ldx, nv, a.ibatch);
      else
        diagonal_step(blk, code, idiag, b.first(s), b.count(s), s, x, ldx, nv, a.ibatch);
      if (unit.put(t, s, addr) != 0) return 1;
    }
  }
  return 0;
}

template <class T>
int64_t slab_forward(const PassLists& a, T* x, int64_t ldx, int64_t nv) {
  if (a.nblkf <= 0) return 0;
  const int64_t* lua = a.lua;
  const BlockUnit unit(lua, lua[lua::LUNIT], Planner::Slab, a.firstblk, a.recoff);
  const Blocks b{a.lasteq};
  const int64_t code = forward_code();
  for (int64_t slab = 1; slab <= a.nblkf; ++slab) {
    const int64_t f = b.first(slab);
    interchange(x, ldx, nv, a.ipiv, f, b.last(slab), 1);
    // The [L] block of row j and this slab is record RECOFF(j) + slab.
    for (int64_t j = slab; j <= lua[lua::NUMSEG]; ++j) {
      int64_t addr = 0;
      if (unit.get(slab, j, &addr) != 0) return 1;
      if ((ipar(P::IPRS) & kPrintBlocks) != 0 &&
          print_block(a.firstrow, b, slab, j, addr, a.blkptr, lua[lua::IDTYPE], kCaptionLower) != 0)
        return 1;
      const T* blk = at<T>(addr);
      if (j > slab)
        update_step(blk, code, b, slab, j, x, ldx, nv, a.ibatch);
      else
        diagonal_step(blk, code, int64_t(1), f, b.count(slab), slab, x, ldx, nv, a.ibatch);
      if (unit.put(slab, j, addr) != 0) return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace zyk::solve

using namespace zyk;
using namespace zyk::solve;

extern "C" {

int64_t zyk__rsbfr_(const int64_t* lua, const int64_t* firstrow, const int64_t* lasteq,
                    const int64_t* firstblk, const int64_t* recoff, int64_t* blkptr,
                    const int64_t* nblkf, double* x, const int64_t* ldx, const int64_t* nv,
                    const int64_t* ibatch) {
  const InternalCall call(rid::rsbfr);
  return block_forward(
      PassLists{lua, firstrow, lasteq, firstblk, recoff, nullptr, blkptr, *nblkf, *ibatch}, x, *ldx,
      *nv);
}

int64_t zyk__csbfr_(const int64_t* lua, const int64_t* firstrow, const int64_t* lasteq,
                    const int64_t* firstblk, const int64_t* recoff, int64_t* blkptr,
                    const int64_t* nblkf, std::complex<double>* x, const int64_t* ldx,
                    const int64_t* nv, const int64_t* ibatch) {
  const InternalCall call(rid::csbfr);
  return block_forward(
      PassLists{lua, firstrow, lasteq, firstblk, recoff, nullptr, blkptr, *nblkf, *ibatch}, x, *ldx,
      *nv);
}

int64_t zyk__rnsfr_(const int64_t* lua, const int64_t* firstrow, const int64_t* lasteq,
                    const int64_t* firstblk, const int64_t* recoff, const int64_t* ipiv,
                    int64_t* blkptr, const int64_t* nblkf, double* x, const int64_t* ldx,
                    const int64_t* nv, const int64_t* ibatch) {
  const InternalCall call(rid::rnsfr);
  return slab_forward(
      PassLists{lua, firstrow, lasteq, firstblk, recoff, ipiv, blkptr, *nblkf, *ibatch}, x, *ldx,
      *nv);
}

int64_t zyk__cnsfr_(const int64_t* lua, const int64_t* firstrow, const int64_t* lasteq,
                    const int64_t* firstblk, const int64_t* recoff, const int64_t* ipiv,
                    int64_t* blkptr, const int64_t* nblkf, std::complex<double>* x,
                    const int64_t* ldx, const int64_t* nv, const int64_t* ibatch) {
  const InternalCall call(rid::cnsfr);
  return slab_forward(
      PassLists{lua, firstrow, lasteq, firstblk, recoff, ipiv, blkptr, *nblkf, *ibatch}, x, *ldx,
      *nv);
}

}  // extern "C"
