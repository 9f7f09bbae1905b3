// The two task kernels around a slab panel, one body over real and complex
// data: the column update that brings the panel up to date with the slab's
// earlier columns (rows shared among the panel tasks) and the triangular
// solve that forms the panel's rows of U right of it (columns shared among
// every CPU task). Complex products use the task's own slice of the work area.
#include <algorithm>

#include "block/slab.hpp"
#include "block/slab_layout.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/blas.hpp"
#include "kernels/gemm_common.hpp"
#include "kernels/regtile.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"

namespace zyk::slab {
namespace {

// Brings a slab panel up to date by subtracting products of L and U held in two separate arrays,
// then finishes the panel's rows of U. The entry points wrap the arrays in a Slab view, cut out
// the calling task's rows or columns and pass each piece to update_rows or solve_chunk. Storage
// direction follows s.step: at 1, L is contiguous along rows and U along columns, otherwise the
// reverse, so most products come in two mirrored forms. The solve reads the panel's triangle in L,
// which must be final by then.
void reg_block(int64_t kk, const double* a, int64_t iar, int64_t iac, const double* b, int64_t ibr,
               int64_t ibc, double* c, int64_t icr, int64_t icc) {
  const int64_t code = ucode::SUB;
  zyk__dgemm4_(&kk, &code, a, &iar, &iac, b, &ibr, &ibc, c, &icr, &icc);
}
void reg_block(int64_t kk, const cplx* a, int64_t iar, int64_t iac, const cplx* b, int64_t ibr, int64_t ibc,
               cplx* c, int64_t icr, int64_t icc) {
  const int64_t code = ucode::SUB;
  zyk__zgemm2_(&kk, &code, a, &iar, &iac, b, &ibr, &ibc, c, &icr, &icc);
}
void reg_block_contiguous(int64_t kk, const double* a, const double* b, double* c) {
  const int64_t code = ucode::SUB;
  zyk__dgemm4i_(&kk, &code, a, b, c);
}
void reg_block_contiguous(int64_t kk, const cplx* a, const cplx* b, cplx* c) {
  const int64_t code = ucode::SUB;
  zyk__zgemm2i_(&kk, &code, a, b, c);
}

// L(r0..r1, KCOL1..KCOL2) -= L(r0..r1, NFIRST..NFIRST+kk-1) * U(NFIRST.., KCOL1..KCOL2)
template <class T>
void update_rows(const Slab<T>& s, int64_t nfirst, int64_t kcol1, int64_t nb, int64_t kk, int64_t r0,
                 int64_t r1, bool reg, Scratch scratch) {
  constexpr int64_t W = kRegSide<T>;
  const int64_t m = r1 - r0 + 1;
  T* c = s.l(r0, kcol1);
  const T *lrow = s.l(r0, nfirst), *ucol = s.u(nfirst, kcol1);
  // The register kernels take only a full W by W tile; narrower panels and pieces clipped at an
  // edge fall through to task_gemm.
  if (reg && nb == W && m == W) {
    // With step equal to W the tiles are contiguous and need no strides. With step 1 both factors
    // are stored transposed, so U is passed first and L second: the transpose of L*U is U'*L'.
    if (s.step == W) reg_block_contiguous(kk, lrow, ucol, c);
    else if (s.step == 1) reg_block(kk, ucol, s.neqbio, 1, lrow, 1, s.neqbio, c, 1, s.neqbio);
    else reg_block(kk, lrow, 1, s.step, ucol, s.step, 1, c, 1, s.step);
    return;
  }
  if (s.step == 1)
    task_gemm('T', 'N', nb, m, kk, T(-1.0), ucol, s.neqbio, lrow, s.neqbio, T(1.0), c, s.neqbio, scratch);
  else
    task_gemm('N', 'T', m, nb, kk, T(-1.0), lrow, s.step, ucol, s.step, T(1.0), c, s.step, scratch);
}

template <class T>
void column_update(int64_t nfirst, int64_t kcol1, int64_t kcol2, int64_t nlastr, int64_t ntask, T* al, T* au,
                   const int64_t* lptr, const int64_t* uptr) {
  // Counts the eliminated columns left of the panel, with NEQSUB itself excluded: NFIRST 1, KCOL1
  // 9 and NEQSUB 6 give kk = 5, columns 1 to 5.
  const int64_t kk = std::min(kcol1, ipar(P::NEQSUB)) - nfirst;
  if (kk <= 0 || kcol2 < kcol1) return;
  const Slab<T> s{al, au, lptr, uptr};
  constexpr int64_t W = kRegSide<T>;
  // A single task takes node 0 whatever thread it runs on; a nonzero node would start past the
  // first rows and leave them without their update.
  const int64_t nb = kcol2 - kcol1 + 1, node = ntask > 1 ? zyk__mynode_() : 0;
  const bool reg = s.neqblk == W && ipar(P::NEQBD) == s.neqblk && s.neqbio % W == 0;
  const Scratch scratch = task_scratch(node);
  for (int64_t b = nfirst; b <= nlastr; b += s.neqbio) {
    const int64_t bend = std::min(b + s.neqbio - 1, nlastr);
    // Rows are dealt out cyclically in pieces of neqblk, restarting in each block of neqbio, so no
    // row has two writers. With NFIRST 1, neqbio 16, neqblk 4 and two tasks, node 1 gets rows 5..8
    // and 13..16; KCOL1 = 7 clips the first to 7..8.
    for (int64_t r = b + s.neqblk * node; r <= bend; r += s.neqblk * ntask) {
      const int64_t r0 = std::max(r, kcol1), r1 = std::min(r + s.neqblk - 1, bend);
      if (r0 <= r1) update_rows(s, nfirst, kcol1, nb, kk, r0, r1, reg, scratch);
    }
  }
}

// Rows KCOL1..KCOL2 of U in columns i..e.
template <class T>
void solve_chunk(const Slab<T>& s, int64_t nfirst, int64_t kcol1, int64_t kcol2, int64_t i, int64_t e,
                 Scratch scratch) {
  const int64_t nb = kcol2 + 1 - kcol1, m = e - i + 1, neqsub = ipar(P::NEQSUB);
  const bool cm = s.step == 1;  // U columns contiguous: the transposed forms
  const int64_t ld = cm ? s.neqbio : s.ldx();
  if (cm)
    for (int64_t j = i; j <= e; ++j) blas::copy(nb, s.l(kcol1, j), s.neqbio, s.u(kcol1, j), 1);
  else
    for (int64_t r = kcol1; r <= kcol2; ++r) blas::copy(m, s.l(r, i), s.step, s.u(r, i), 1);
  // The copied rows are now updated and solved in place in U; their source in L stays unchanged.
  T* rhs = s.u(kcol1, i);
  // U(KCOL1..KCOL2, i..e) -= L(KCOL1..KCOL2, NFIRST..) * U(NFIRST.., i..e)
  const int64_t kk = std::min(kcol1, neqsub) - nfirst;
  // Reads rows of U above the panel in these same columns, so those rows must already be solved.
  if (kk > 0) {
    if (cm)
      task_gemm('T', 'N', nb, m, kk, T(-1.0), s.l(kcol1, nfirst), ld, s.u(nfirst, i), ld, T(1.0), rhs, ld,
                scratch);
    else
      task_gemm('N', 'T', m, nb, kk, T(-1.0), s.u(nfirst, i), ld, s.l(kcol1, nfirst), ld, T(1.0), rhs, ld,
                scratch);
  }
  // The eliminated panel columns solve with the unit lower triangle; the
  // panel rows from NEQSUB on only take their plain update.
  const int64_t w = std::min(kcol2 + 1, neqsub) - kcol1;
  // Here w is the number of panel rows to solve: KCOL1 9, KCOL2 12 and NEQSUB 11 give 2, leaving
  // rows 11 and 12 to the last product.
  if (w <= 0) return;
  const T* tri = s.l(kcol1, kcol1);
  // Stored by rows, L looks like an upper triangle to BLAS, hence 'U' with 'T'. In the other
  // layout U is the transposed side, so the solve moves to the right.
  if (cm) blas::trsm('L', 'U', 'T', 'U', w, m, T(1.0), tri, ld, rhs, ld);
  else blas::trsm('R', 'L', 'T', 'U', m, w, T(1.0), tri, ld, rhs, ld);
  if (w >= nb) return;
  // This product must follow the solve, since it uses the w rows just finished in rhs.
  const T* lw = s.l(kcol1 + w, kcol1);
  T* rest = s.u(kcol1 + w, i);
  if (cm) task_gemm('T', 'N', nb - w, m, w, T(-1.0), lw, ld, rhs, ld, T(1.0), rest, ld, scratch);
  else task_gemm('N', 'T', m, nb - w, w, T(-1.0), rhs, ld, lw, ld, T(1.0), rest, ld, scratch);
}

template <class T>
void triangular_solve(int64_t nfirst, int64_t nlastc, int64_t kcol1, int64_t kcol2, int64_t mycol1,
                      int64_t mycol2, int64_t nstep, T* al, T* au, const int64_t* lptr, const int64_t* uptr) {
  if (mycol2 < mycol1 || kcol2 < kcol1) return;
  const Slab<T> s{al, au, lptr, uptr};
  const Scratch scratch = task_scratch(zyk__mynode_());
  // Takes chunks as wide as MYCOL1..MYCOL2, one every NSTEP columns, cut to lie right of the
  // panel. For columns 1..4, NSTEP 8, KCOL2 10 and NLASTC 20, the chunks are 11..12 and 17..20.
  for (int64_t c0 = mycol1; c0 <= nlastc; c0 += std::max<int64_t>(nstep, 1)) {
    const int64_t i = std::max(c0, kcol2 + 1), e = std::min(c0 + mycol2 - mycol1, nlastc);
    if (i <= e) solve_chunk(s, nfirst, kcol1, kcol2, i, e, scratch);
    // An NSTEP below 1 means one chunk only; going on would solve overlapping columns again.
    if (nstep < 1) break;
  }
}

}  // namespace
}  // namespace zyk::slab

using zyk::slab::cplx;

extern "C" {

// NTASK is raised to at least 1 because the row loop advances by neqblk * ntask and would not move
// at zero.
#define ZYK_SLAB_UPDATE(k, K)                                                                                 \
  void zyk__##k##sbcs_(const int64_t* nfirst, const int64_t* kcol1, const int64_t* kcol2,                     \
                       const int64_t* nlastr, const int64_t* ntask, zyk::kind::k::T* al, zyk::kind::k::T* au, \
                       const int64_t* lptr, const int64_t* uptr) {                                            \
    zyk::slab::column_update(*nfirst, *kcol1, *kcol2, *nlastr, std::max<int64_t>(*ntask, 1), al, au, lptr,    \
                             uptr);                                                                           \
  }                                                                                                           \
  void zyk__##k##strs_(const int64_t* nfirst, const int64_t* nlastc, const int64_t* kcol1,                    \
                       const int64_t* kcol2, const int64_t* mycol1, const int64_t* mycol2,                    \
                       const int64_t* nstep, zyk::kind::k::T* al, zyk::kind::k::T* au, const int64_t* lptr,   \
                       const int64_t* uptr) {                                                                 \
    zyk::slab::triangular_solve(*nfirst, *nlastc, *kcol1, *kcol2, *mycol1, *mycol2, *nstep, al, au, lptr,     \
                                uptr);                                                                        \
  }
ZYK_FOR_EACH_NONSYM_KIND(ZYK_SLAB_UPDATE)
#undef ZYK_SLAB_UPDATE

}  // extern "C"
