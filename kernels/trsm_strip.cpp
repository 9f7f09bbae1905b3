// The CPU task of the strip road of the parallel triangular solve: strips of
// right-hand sides, each solved block by block down the diagonal blocks of
// the triangle with the small-panel kernel or the panel solve.
#include <algorithm>
#include <type_traits>

#include "exec/errors/error.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/regtile.hpp"
#include "kernels/triangular.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

// A right-side case the task does not solve: the case, the four arguments
// with their names, error 63.
[[noreturn]] void refuse_case(const char* text, int64_t iside, int64_t iuplo, int64_t ita,
                              int64_t idiag) {
  unit_printf(6, "%s is not supported in XXTRSMS\n", text);
  const struct {
    const char* label;
    void (*name)(const int64_t*, char*, int64_t*);
    int64_t value;
  } lines[] = {{"ISIDE  =", zyk__pside_, iside},
               {"IUPLO  =", zyk__puplo_, iuplo},
               {"ITRANSA=", zyk__ptrans_, ita},
               {"IDIAG  =", zyk__pdiag_, idiag}};
  for (const auto& l : lines) {
    char name[40] = {};
    int64_t len = 0;
    l.name(&l.value, name, &len);
    unit_printf(6, "%s %.*s\n", l.label, static_cast<int>(len), name);
  }
  ipar(P::NERROR) = err::BLAS;
  zyk__eexit_();
}

}  // namespace

// Lower triangles with a block-update code (8, 9, 10) are held in row panels
// of NEQBLK rows, LDA columns per panel, each panel column by column: the
// diagonal blocks lie (LDA + NEQBLK)*NEQBLK apart and are addressed inside
// with leading dimension NEQBLK. On the right side B is held the same way.
// Every other operand is column-major with its own leading dimension.
template <class T>
void strip_solve(int64_t width, int64_t node, int64_t scratch_node, int64_t per_task,
                 int64_t first, int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag,
                 int64_t m, int64_t n, const T* a, int64_t lda, T* b, int64_t ldb) {
  constexpr int64_t W = std::is_same_v<T, double> ? 4 : 2;
  const bool left = iside == 0, upper = iuplo == 1, trans = (ita & 7) != opcode::N;
  if (!left && !trans)
    refuse_case(upper ? "CASE5: SIDE=R, TRANSA=N, UPLO=U" : "CASE5: SIDE=R, TRANSA=N, UPLO=L",
                iside, iuplo, ita, idiag);
  if (!left && upper) refuse_case("CASE7: SIDE=R, TRANSA=T, UPLO=U", iside, iuplo, ita, idiag);

  const int64_t count = left ? n : m, order = left ? m : n;
  const int64_t w = width;
  if (w < 1 || count < 1 || order < 1) return;
  // NEQBLK below 1: the whole triangle is one diagonal block.
  const int64_t nbk = ipar(P::NEQBLK) >= 1 ? ipar(P::NEQBLK) : order;
  const bool panels = (ita & opcode::N_BLKUPD) != 0 && !upper;
  const int64_t lda_in = panels ? nbk : lda, ldb_in = panels && !left ? nbk : ldb;
  const int64_t code = ita & 7, itask = scratch_node + 1;
  const bool unit = idiag == 1;
  const Scratch scratch = task_scratch(scratch_node);

  const auto diag_block = [&](int64_t p0) {
    return a + (panels ? p0 * (lda + nbk) : p0 * (lda + 1));
  };
  const auto b_block = [&](int64_t p0, int64_t g0) {
    if (left) return b + p0 + g0 * ldb;
    return panels ? b + g0 * ldb + p0 * nbk : b + g0 + p0 * ldb;
  };

  const int64_t t = node + 1;
  int64_t g = t < first ? (t - 1) * per_task : (first - 1) * per_task + (t - first) * (per_task + w);
  const int64_t u = std::min(g + (t < first ? per_task : per_task + w), count);
  const int64_t nblocks = (order + nbk - 1) / nbk;
  for (; g < u; g += w) {
    const int64_t wb = std::min(w, u - g);
    // Forward substitution runs over the diagonal blocks in increasing order.
    const bool forward = left ? trans == upper : true;
    for (int64_t i = 0; i < nblocks; ++i) {
      const int64_t p0 = (forward ? i : nblocks - 1 - i) * nbk;
      const int64_t nb = std::min(nbk, order - p0);
      const T* ap = diag_block(p0);
      T* bp = b_block(p0, g);
      int64_t koff = forward ? p0 : order - p0 - nb;
      if (left && trans && !upper && panels) {
        // Row panels: the blocks below the diagonal block lie in later
        // panels, so their solved rows are folded in block by block.
        // B(p) -= op(A(q, p)) * B(q) for q = p + NEQBLK, ...; a W×W×W
        // product goes to the register kernel (plain products only, so a
        // conjugated complex block stays with the multiply).
        const bool conjugated = std::is_same_v<T, cplx> && code != opcode::T;
        for (int64_t q0 = p0 + nbk; q0 < order; q0 += nbk) {
          const int64_t kb = std::min(nbk, order - q0);
          const T* aq = ap + ((q0 - p0) / nbk) * nbk * lda;
          if (nb == W && kb == W && wb == W && !conjugated) {
            // op(A)(i, k) = A(q0 + k, p0 + i): rows of the panel block.
            small_gemm<T, W>(W, ucode::SUB, aq, nbk, 1, b_block(q0, g), 1, ldb, bp, 1, ldb);
          } else {
            task_gemm(op_letter(code), 'N', nb, wb, kb, T(-1), aq, nbk, b_block(q0, g), ldb, T(1),
                      bp, ldb, scratch);
          }
        }
        koff = 0;
      }
      const bool small = nbk == W && nb == W && wb == W && (code & 6) == 0 && idiag != 0;
      if (small) {
        // T(r, s) and X(r, k) as the kernel reads them: r the equation.
        int64_t a1 = 1, a2 = upper ? lda : lda_in, b1 = 1, b2 = ldb_in;
        if (left && trans) std::swap(a1, a2);
        if (!left) std::swap(b1, b2);
        small_panel<T>(koff, forward, unit, ap, a1, a2, bp, b1, b2);
      } else {
        const int64_t rows = left ? nb : wb, cols = left ? wb : nb;
        panel_solve<T>(iside, iuplo, code, idiag, rows, cols, koff, ap, upper ? lda : lda_in, bp,
                       ldb_in, itask);
      }
    }
  }
}

template <class T>
void strip_solve(int64_t node, int64_t scratch_node, int64_t per_task, int64_t first,
                 int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, int64_t m, int64_t n,
                 const T* a, int64_t lda, T* b, int64_t ldb) {
  strip_solve<T>(zykdat_[dat::NEQTIL], node, scratch_node, per_task, first, iside, iuplo, ita,
                 idiag, m, n, a, lda, b, ldb);
}

template void strip_solve<double>(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                                  int64_t, int64_t, int64_t, const double*, int64_t, double*,
                                  int64_t);
template void strip_solve<cplx>(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                                int64_t, int64_t, int64_t, const cplx*, int64_t, cplx*, int64_t);
template void strip_solve<double>(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                                  int64_t, int64_t, int64_t, int64_t, const double*, int64_t,
                                  double*, int64_t);
template void strip_solve<cplx>(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                                int64_t, int64_t, int64_t, int64_t, const cplx*, int64_t, cplx*,
                                int64_t);

}  // namespace zyk

extern "C" {

void zyk__rstrss_(const int64_t* w, const int64_t* first, const int64_t*, const int64_t* iside,
                  const int64_t* iuplo, const int64_t* itransa, const int64_t* idiag,
                  const int64_t* m, const int64_t* n, const double* a, const int64_t* lda,
                  double* b, const int64_t* ldb) {
  const int64_t node = zyk__mynode_();
  zyk::strip_solve<double>(node, node, *w, *first, *iside, *iuplo, *itransa, *idiag, *m, *n, a,
                           *lda, b, *ldb);
}

void zyk__cstrss_(const int64_t* w, const int64_t* first, const int64_t*, const int64_t* iside,
                  const int64_t* iuplo, const int64_t* itransa, const int64_t* idiag,
                  const int64_t* m, const int64_t* n, const zyk::cplx* a, const int64_t* lda,
                  zyk::cplx* b, const int64_t* ldb) {
  const int64_t node = zyk__mynode_();
  zyk::strip_solve<zyk::cplx>(node, node, *w, *first, *iside, *iuplo, *itransa, *idiag, *m, *n, a,
                              *lda, b, *ldb);
}

}  // extern "C"
