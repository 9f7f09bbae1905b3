// Back substitution of a batch of vectors by a factored block or slab file,
// from the last eliminated block row: Lᵀ·X = Y (rs, cs), Lᴴ·X = Y (ch),
// U·X = Y (rn, cn) or, for a nonsymmetric file under LUTRAN, Lᵀ·X = Y with
// a slab file's interchanges undone after each block row.
//
// A symmetric file is the one the forward pass has just read, block column
// by block column: its back substitution takes the block columns from the
// last, each in the reverse of the forward order (the diagonal block, then
// the rows upwards), so that it starts with the blocks the forward pass left
// in the planner's slots. Every block row still takes its updates in the
// order of the row-by-row form (block columns from the last down to its
// own, then its solve), so the result is the same to the last bit. The
// nonsymmetric files go row by row, as their interchanges need.
#include <algorithm>
#include <complex>

#include "exec/calls/stack.hpp"
#include "factor/block_lists.hpp"
#include "solve/block_pass.hpp"
#include "solve/factor_values.hpp"
#include "solve/solve.hpp"
#include "zykkinds.hpp"
#include "zyknamc.hpp"

namespace zyk::solve {
namespace {

enum class Conj { No, Yes };

// The operand code of a block in the back pass. The Hermitian columns form
// asks for the conjugate by code 3, which gives the block back as it was
// read: a buffer the planner keeps cached for the next batch's forward pass
// must still hold the factor.
int64_t back_code(Conj conj) {
  const bool c = conj == Conj::Yes;
  switch (layout_now()) {
    case Layout::Columns:
      return c ? opcode::CN : opcode::N;
    case Layout::Rows:
      return c ? opcode::C : opcode::T;
    case Layout::Panels:
      return c ? opcode::C_BLKUPD : opcode::T_BLKUPD;
  }
  return opcode::N;
}

template <class T, Conj C>
int64_t block_back(const PassLists& a, T* x, int64_t ldx, int64_t nv) {
  const int64_t* lua = a.lua;
  const bool nonsym = lua[lua::ISYM] == sym::NONSYMMETRIC, lutran = ipar(P::LUTRAN) != 0;
  if (nonsym && ipar(P::NEQBLK) == (sizeof(T) == 8 ? 4 : 2)) ipar(P::INVDIA) = 1;
  const bool upper_file = nonsym && !lutran;
  const int64_t lu = upper_file ? lua[lua::UUNIT] : lua[lua::LUNIT];
  const int64_t idiag = upper_file ? (ipar(P::INVDIA) != 0 ? 2 : 0) : 1;
  const int64_t icap = upper_file ? kCaptionUpper : kCaptionLower;
  const bool slab = ipar(P::MFMAT) == fmt::SLAB;
  const BlockUnit unit(lua, lu, slab && !lutran ? Planner::Slab : Planner::Block, a.firstblk,
                       a.recoff);
  if (a.nblkf <= 0) return 0;
  const Blocks b{a.lasteq};
  const int64_t code = back_code(C), upper = layout_now() == Layout::Columns ? 1 : 0;
  const int64_t neqbio = ipar(P::NEQBIO), neqsub = ipar(P::NEQSUB);
  const bool zero_kept = zero_reciprocal_kept();
  // Block (H, C): the update of block row H by block column C > H, or the
  // solve of block row H when C = H.
  const auto step = [&](int64_t h, int64_t c) -> int64_t {
    const int64_t f = b.first(h), nb = b.count(h), n = std::min(nb, neqsub - f);
    T* xh = x + (f - 1);
    int64_t addr = 0;
    if (unit.get(h, c, &addr) != 0) return 1;
    if ((ipar(P::IPRS) & kPrintBlocks) != 0 &&
        print_block(a.firstrow, b, h, c, addr, a.blkptr, lua[lua::IDTYPE], icap) != 0)
      return 1;
    const T* blk = at<T>(addr);
    if (c > h) {
      const int64_t nc = b.count(c);
      const WatchStep w(true, h, a.ibatch, c, kOpsPerMultiply<T> * double(nc) * double(n) * double(nv));
      subtract_product(code, n, nv, nc, blk, neqbio, x + (b.first(c) - 1), ldx, xh, ldx);
    } else {
      // The pivots of U as read: 0 is no pivot, and a reciprocal 0 one only
      // the bad-pivot policy in force may have stored (one that is not a
      // finite number makes the solution so).
      if (idiag == 0 || (idiag == 2 && !zero_kept)) {
        const int64_t i = first_zero_pivot(blk, n);
        if (i > 0) return bad_pivot(f - 1 + i, blk[diagonal_offset(i - 1)]);
      }
      // The rows from NEQSUB on are read as they stand.
      coupling_back(code, nb, n, nv, blk, x + (neqsub - 1), xh, ldx);
      {
        const WatchStep w(false, h, a.ibatch, h, kOpsPerSolve<T> * double(n) * double(n + 1) * double(nv));
        triangular_solve(upper, code, idiag, n, nv, blk, xh, ldx);
      }
      // Rows f.. of block row H are final: not a finite number there, the
      // factor read cannot be one.
      const Entry e = first_not_finite<T>(n, nv, [&](int64_t v) { return xh + (v - 1) * ldx; });
      if (e.row > 0) return note_unfinished(lu, f - 1 + e.row, e.v);
    }
    return unit.put(h, c, addr);
  };
  if (!nonsym) {
    for (int64_t c = lua[lua::NUMSEG]; c >= 1; --c)
      for (int64_t h = std::min(c, a.nblkf); h >= std::max<int64_t>(a.firstblk[c - 1], 1); --h)
        if (step(h, c) != 0) return 1;
    return 0;
  }
  for (int64_t h = a.nblkf; h >= 1; --h) {
    for (int64_t c = lua[lua::NUMSEG]; c >= h; --c)
      if (a.firstblk[c - 1] <= h && step(h, c) != 0) return 1;
    if (slab && lutran) interchange(x, ldx, nv, a.ipiv, b.first(h), b.last(h), -1);
  }
  return 0;
}

template <class T, Conj C>
int64_t back_entry(int id, const int64_t* lua, const int64_t* firstrow, const int64_t* lasteq,
                   const int64_t* firstblk, const int64_t* recoff, const int64_t* ipiv,
                   int64_t* blkptr, const int64_t* nblkf, T* x, const int64_t* ldx,
                   const int64_t* nv, const int64_t* ibatch) {
  const InternalCall call(id);
  return block_back<T, C>(
      PassLists{lua, firstrow, lasteq, firstblk, recoff, ipiv, blkptr, *nblkf, *ibatch}, x, *ldx,
      *nv);
}

}  // namespace
}  // namespace zyk::solve

using namespace zyk;
using namespace zyk::solve;

extern "C" {

// ch's back pass takes the conjugate transpose of L.
#define ZYK_BBS(k, K)                                                                                   \
  int64_t zyk__##k##bbs_(const int64_t* lua, const int64_t* firstrow, const int64_t* lasteq,            \
                         const int64_t* firstblk, const int64_t* recoff, const int64_t* ipiv,           \
                         int64_t* blkptr, const int64_t* nblkf, kind::k::T* x, const int64_t* ldx,      \
                         const int64_t* nv, const int64_t* ibatch) {                                    \
    return back_entry<kind::k::T, kind::k::herm ? Conj::Yes : Conj::No>(                                \
        rid::k##bbs, lua, firstrow, lasteq, firstblk, recoff, ipiv, blkptr, nblkf, x, ldx, nv, ibatch); \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_BBS)
#undef ZYK_BBS

}  // extern "C"
