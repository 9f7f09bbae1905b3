// The CPU tasks of the parallel multiplies. A driver cuts its CPU share of C
// into pieces, deals them to P tasks (tasks 1..FIRST-1 take Q pieces, tasks
// FIRST..P take Q + 1, in one fixed numbering) and posts one task per worker;
// task t runs on node t - 1 and finds its pieces from its node.
//
// CODE is the update code (ucode: SET, ADD, SUB, NEGSET). The tile side H and
// the algorithm bits come with the task's plan (TaskPlan): the drivers make
// it for their call and pass it down, the named entry points below read it
// from ZYKDAT.NEQTIL, NEQTIL_COLS and IALGOR. The complex tasks, and the real
// column-strip task under Winograd-Strassen, use the node's slice of the
// multiply scratch area.
//
// Tile task (zyk__rsgems_, zyk__csgems_): square H×H tiles of the rectangle
// RANGE = (first row, last row, first column, last column) of C, column
// blocks in increasing order and row blocks inside; TRC 'F' every tile, 'U'
// the tiles that meet the upper triangle, 'L' those that meet the lower one.
// Every operand in the ordinary column-major layout; one BLAS product per tile.
//
// Column-strip task (zyk__rsgemc_, zyk__csgemc_): row blocks of H rows and
// strips of JW columns of the whole of C; A (codes 8, 9, 10), B (codes 9, 10)
// and C (TRC 'f', 'l') may be held in the block-update layout (panels of H
// rows stored column by column with leading dimension H; the leading
// dimension argument is the number of columns stored per panel). Full tiles
// of the register-block side go through the register-blocked kernels.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kernels/gemm_common.hpp"

namespace zyk {

// What a multiply task reads of its call: the tile side H, the width of the
// tiles when they are not square (0: square, H wide) and the IALGOR bits the
// call runs with (the Winograd-Strassen bit clear unless the call merged its
// tiles for it). A driver fills one for its call and every task reads it
// through the driver's frame, so that no parameter word changes for a call.
struct TaskPlan {
  int64_t side = 0, cols = 0, ialgor = 0;
};
// The plan of the named task entry points: ZYKDAT.NEQTIL, NEQTIL_COLS and
// IALGOR as they stand.
TaskPlan published_task_plan();

// The tasks with the plan and the node given (the entry points pass
// published_task_plan() and zyk__mynode_()). NODE picks the task's pieces;
// the scratch slice is that of SCRATCH_NODE (NODE when negative): a multiply
// made from inside a task runs its one task as task 1 on the slice of the
// thread it runs on.
template <class T>
void tile_task(const TaskPlan& plan, int64_t node, int64_t q, int64_t first, const int64_t* range,
               int64_t itransa, int64_t itransb, char trc, int64_t m, int64_t n, int64_t k,
               int64_t code, const T* a, int64_t lda, const T* b, int64_t ldb, T* c, int64_t ldc,
               int64_t scratch_node = -1);
template <class T>
void strip_task(const TaskPlan& plan, int64_t node, int64_t q, int64_t first, int64_t itransa,
                int64_t itransb, char trc, int64_t m, int64_t n, int64_t k, int64_t code,
                const T* a, int64_t lda, const T* b, int64_t ldb, T* c, int64_t ldc,
                int64_t scratch_node = -1);
// The same with the published plan.
template <class T>
void tile_task(int64_t node, int64_t q, int64_t first, const int64_t* range, int64_t itransa,
               int64_t itransb, char trc, int64_t m, int64_t n, int64_t k, int64_t code, const T* a,
               int64_t lda, const T* b, int64_t ldb, T* c, int64_t ldc, int64_t scratch_node = -1) {
  tile_task<T>(published_task_plan(), node, q, first, range, itransa, itransb, trc, m, n, k, code,
               a, lda, b, ldb, c, ldc, scratch_node);
}
template <class T>
void strip_task(int64_t node, int64_t q, int64_t first, int64_t itransa, int64_t itransb, char trc,
                int64_t m, int64_t n, int64_t k, int64_t code, const T* a, int64_t lda, const T* b,
                int64_t ldb, T* c, int64_t ldc, int64_t scratch_node = -1) {
  strip_task<T>(published_task_plan(), node, q, first, itransa, itransb, trc, m, n, k, code, a,
                lda, b, ldb, c, ldc, scratch_node);
}

// One call's posted tasks: the plan and the arguments of the task routine,
// in the driver's frame. A driver posts posted_tile_task<T> or
// posted_strip_task<T> with the address of this record as the one argument;
// the task on node t - 1 takes its pieces from its node.
template <class T>
struct TaskCall {
  TaskPlan plan;
  int64_t q, first;
  const int64_t* range;  // the tile task's rectangle (first row, last row, first column, last column)
  int64_t itransa, itransb;
  char trc;
  int64_t m, n, k, code;
  const T* a;
  int64_t lda;
  const T* b;
  int64_t ldb;
  T* c;
  int64_t ldc;
};
template <class T>
void posted_tile_task(const TaskCall<T>* call);
template <class T>
void posted_strip_task(const TaskCall<T>* call);

// The pieces of the column-strip task of side H over an M x N C with B of
// code ITB that meet the triangle TRC asks for (the ones it numbers).
int64_t strip_pieces(char trc, int64_t itb, int64_t m, int64_t n, int64_t h);

// The tiles of HR rows by HC columns of the rectangle RECT = (first row, last
// row, first column, last column) in the tile task's order (column blocks in
// increasing order, row blocks inside; a tile ends at the rectangle's edge)
// and with its triangle test (TRC 'F' every tile, 'U' those meeting the upper
// triangle, 'L' those meeting the lower one): F(r, r2, g, g2) for each tile
// numbered MINE.first..MINE.last, rows r..r2 and columns g..g2 from 1.
template <class F>
void for_each_tile(PieceRange mine, const int64_t* rect, int64_t hr, int64_t hc, char trc, F&& f) {
  const auto blocks = [](int64_t lo, int64_t hi, int64_t h) {
    return hi < lo ? 0 : (hi - lo + h) / h;
  };
  const int64_t i1 = rect[0], i2 = rect[1], j1 = rect[2], j2 = rect[3];
  const int64_t nrb = blocks(i1, i2, hr), ncb = blocks(j1, j2, hc);
  int64_t number = 0;
  for (int64_t cb = 0; cb < ncb; ++cb) {
    const int64_t g = j1 + cb * hc, g2 = std::min(g + hc - 1, j2);
    for (int64_t rb = 0; rb < nrb; ++rb) {
      const int64_t r = i1 + rb * hr, r2 = std::min(r + hr - 1, i2);
      const bool included = trc == 'F' || (trc == 'U' && g2 >= r) || (trc == 'L' && r2 >= g);
      if (!included || ++number < mine.first) continue;
      f(r, r2, g, g2);
      if (number == mine.last) return;
    }
  }
}

}  // namespace zyk

extern "C" {
void zyk__rsgems_(const int64_t* q, const int64_t* first, const int64_t* range,
                  const int64_t* itransa, const int64_t* itransb, const char* trc, const int64_t* m,
                  const int64_t* n, const int64_t* k, const int64_t* code, const double* a,
                  const int64_t* lda, const double* b, const int64_t* ldb, double* c,
                  const int64_t* ldc);
void zyk__csgems_(const int64_t* q, const int64_t* first, const int64_t* range,
                  const int64_t* itransa, const int64_t* itransb, const char* trc, const int64_t* m,
                  const int64_t* n, const int64_t* k, const int64_t* code, const zyk::cplx* a,
                  const int64_t* lda, const zyk::cplx* b, const int64_t* ldb, zyk::cplx* c,
                  const int64_t* ldc);
void zyk__rsgemc_(const int64_t* q, const int64_t* first, const int64_t* itransa,
                  const int64_t* itransb, const char* trc, const int64_t* m, const int64_t* n,
                  const int64_t* k, const int64_t* code, const double* a, const int64_t* lda,
                  const double* b, const int64_t* ldb, double* c, const int64_t* ldc);
void zyk__csgemc_(const int64_t* q, const int64_t* first, const int64_t* itransa,
                  const int64_t* itransb, const char* trc, const int64_t* m, const int64_t* n,
                  const int64_t* k, const int64_t* code, const zyk::cplx* a, const int64_t* lda,
                  const zyk::cplx* b, const int64_t* ldb, zyk::cplx* c, const int64_t* ldc);
}
