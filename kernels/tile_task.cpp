// The tile task of the parallel multiplies.
#include <algorithm>
#include <type_traits>

#include "exec/errors/error.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/gemm_tasks.hpp"
#include "kernels/zgemm3.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

// The codes and triangle letters the tile task handles: A and B in the
// ordinary layout, codes 0, 1, 2.
void check_tile_task(int64_t ita, int64_t itb, char trc) {
  using namespace opcode;
  // Tested ahead of the general check, which would also catch these codes but report them as a bad
  // value.
  if (ita == N_BLKUPD || ita == T_BLKUPD || ita == C_BLKUPD)
    task_stop("Block Update Storage Not Supported");
  if (ita != N && ita != T && ita != C) {
    unit_printf(6, "ZYK__XXGEMS: ITRANSA = %lld\n", static_cast<long long>(ita));
    task_stop("Bad value of ITRANSA in XXGEMS");
  }
  if (itb == T_BLKUPD || itb == C_BLKUPD) task_stop("Bock Update Storage Not Supported");
  if (itb != N && itb != T && itb != C) task_stop("Bad value of ITRANSB in XXGEMS");
  // Only capitals pass. TriangleProduct counts lower-case 'u' and 'l' as tiled and marks them for
  // the strip task.
  if (trc != 'F' && trc != 'L' && trc != 'U') {
    unit_printf(6, "zyk__xxgems: Illegal value of TRC=%c\n", trc);
    const int64_t lu = ipar(P::LUPR);
    zyk__prtstk_(&lu);
    fatal_error(err::BLAS);
  }
}

}  // namespace

// The side, column width and algorithm word are read at the moment of the call, so a later change
// to those words does not reach a plan already taken.
TaskPlan published_task_plan() {
  return {zykdat_[dat::NEQTIL], zykdat_[dat::NEQTIL_COLS], ipar(P::IALGOR)};
}

// Walks the tiles that q and first deal to this node and turns them into task_gemm calls on C.
// Tile bounds are 1-based and inclusive throughout.
template <class T>
void tile_task(const TaskPlan& plan, int64_t node, int64_t q, int64_t first, const int64_t* range,
               int64_t ita, int64_t itb, char trc, int64_t m, int64_t n, int64_t k, int64_t code,
               const T* a, int64_t lda, const T* b, int64_t ldb, T* c, int64_t ldc,
               int64_t scratch_node) {
  const char la = op_letter(ita), lb = op_letter(itb);
  const Scale<T> sc = code_scale<T>(code);
  const int64_t h = plan.side;
  check_tile_task(ita, itb, trc);
  // A side below 1 cannot cut the rectangle into tiles, so it stops here, before the walk.
  if (h < 1) fatal_error(err::BLAS, {h});
  // A negative scratch_node means the task works in its own node's scratch.
  const Scratch scratch = task_scratch(scratch_node < 0 ? node : scratch_node);
  // The last row and column are cut to the size of C: a range of rows 1..100 with m = 80 gives
  // rows 1..80.
  const int64_t rect[4] = {range[0], std::min(range[1], m), range[2], std::min(range[3], n)};
  // A plan with cols 0, as the triangle driver builds it, means square tiles.
  const int64_t hc = plan.cols > 0 ? plan.cols : h;
  const auto product = [&](int64_t r, int64_t r2, int64_t g, int64_t g2) {
    // Row r of op(A) is row r of A as stored, or column r when transposed: with r = 5 and lda =
    // 100 the offset is 4 or 400.
    const T* ar = a + (ita == opcode::N ? r - 1 : (r - 1) * lda);
    // The reverse of A: column g of op(B) is a column of B as stored, a row when transposed.
    const T* bg = b + (itb == opcode::N ? (g - 1) * ldb : g - 1);
    task_gemm(la, lb, r2 - r + 1, g2 - g + 1, k, sc.alpha, ar, lda, bg, ldb, sc.beta,
              c + (r - 1) + (g - 1) * ldc, ldc, scratch);
  };
  // The task's tiles that follow each other down one column of tiles are
  // one product: op(B)'s columns are taken in once for all of them. Not
  // for the three-product complex multiply, whose scratch is sized by the
  // tile.
  if (std::is_same_v<T, cplx> && (plan.ialgor & kIalgorThreeProducts) != 0) {
    for_each_tile(task_pieces(node, q, first), rect, h, hc, trc, product);
    return;
  }
  // r1 < r0 marks that no run is open, so the first tile issues no product and a task without
  // tiles does nothing.
  int64_t r0 = 0, r1 = -1, g0 = 0, g1 = 0;  // the run so far: rows r0..r1 of columns g0..g1
  for_each_tile(task_pieces(node, q, first), rect, h, hc, trc,
                [&](int64_t r, int64_t r2, int64_t g, int64_t g2) {
                  // Rows 1..64 and then 65..128 from the same g become one product of 128 rows; a
                  // gap in the rows or a new g starts another run. g2 is not compared: tiles with
                  // equal g are taken to end at the same column.
                  if (r1 >= r0 && g == g0 && r == r1 + 1) {
                    r1 = r2;
                    return;
                  }
                  // The finished run has to be multiplied before its bounds are overwritten.
                  if (r1 >= r0) product(r0, r1, g0, g1);
                  r0 = r, r1 = r2, g0 = g, g1 = g2;
                });
  // The last run is still pending when the walk ends; without this call its tiles would never be
  // updated.
  if (r1 >= r0) product(r0, r1, g0, g1);
}

// The record is read through its pointer when the task runs, so the poster must keep it unchanged
// until it has waited for the tasks. The node is asked for here because tasks share one record.
template <class T>
void posted_tile_task(const TaskCall<T>* w) {
  tile_task<T>(w->plan, zyk__mynode_(), w->q, w->first, w->range, w->itransa, w->itransb, w->trc,
               w->m, w->n, w->k, w->code, w->a, w->lda, w->b, w->ldb, w->c, w->ldc);
}

// The template bodies live in this source file, so other units can link only to the types
// instantiated here.
template void tile_task<double>(const TaskPlan&, int64_t, int64_t, int64_t, const int64_t*,
                                int64_t, int64_t, char, int64_t, int64_t, int64_t, int64_t,
                                const double*, int64_t, const double*, int64_t, double*, int64_t,
                                int64_t);
template void tile_task<cplx>(const TaskPlan&, int64_t, int64_t, int64_t, const int64_t*, int64_t,
                              int64_t, char, int64_t, int64_t, int64_t, int64_t, const cplx*,
                              int64_t, const cplx*, int64_t, cplx*, int64_t, int64_t);
template void posted_tile_task<double>(const TaskCall<double>*);
template void posted_tile_task<cplx>(const TaskCall<cplx>*);

}  // namespace zyk

extern "C" {

// Entry point with every argument by address; it calls the tile_task overload that takes no plan.
void zyk__rsgems_(const int64_t* q, const int64_t* first, const int64_t* range,
                  const int64_t* itransa, const int64_t* itransb, const char* trc,
                  const int64_t* m, const int64_t* n, const int64_t* k, const int64_t* code,
                  const double* a, const int64_t* lda, const double* b, const int64_t* ldb,
                  double* c, const int64_t* ldc) {
  zyk::tile_task<double>(zyk__mynode_(), *q, *first, range, *itransa, *itransb, *trc, *m, *n, *k,
                         *code, a, *lda, b, *ldb, c, *ldc);
}

void zyk__csgems_(const int64_t* q, const int64_t* first, const int64_t* range,
                  const int64_t* itransa, const int64_t* itransb, const char* trc,
                  const int64_t* m, const int64_t* n, const int64_t* k, const int64_t* code,
                  const zyk::cplx* a, const int64_t* lda, const zyk::cplx* b,
                  const int64_t* ldb, zyk::cplx* c, const int64_t* ldc) {
  zyk::tile_task<zyk::cplx>(zyk__mynode_(), *q, *first, range, *itransa, *itransb, *trc, *m, *n,
                            *k, *code, a, *lda, b, *ldb, c, *ldc);
}

}  // extern "C"
