// Step hooks of the block-state picture: the drivers and kernels report each
// block as it is assembled, read, computed and finished. Cells addressed
// outside the picture are ignored.
#include "dashboard/hooks.hpp"
#include "dashboard/picture.hpp"
#include "zyklua.hpp"

using namespace zyk;
using namespace zyk::pic;

namespace {

// Moves single blocks of an existing picture through their states as the computation reports its
// progress. A hook is called with a done flag of zero when a block is being read or computed, and
// again with a set flag when it is finished. The kind in the shared record decides which cells the
// indices mean, and zyk__htmltr_ also switches that kind during a solve. Only states change here;
// the part starts stay as the set-up wrote them.
bool drawing() { return record().on != 0 && record().array != nullptr; }
bool nonsymmetric() { return record().symmetry == sym::NONSYMMETRIC; }
// The right-hand-side cell (X, Y): column Y beside the first part and its
// separator.
void set_rhs(int64_t x, int64_t y, int64_t s) { set_state(x, record().partColumns[0] + 1 + y, s); }

// Block (i,j) is updated from (i,k) and a partner: (k,j) for a nonsymmetric matrix, otherwise
// (j,k), since a symmetric picture holds only the lower triangle.
void factor_step(int64_t i, int64_t j, int64_t k, bool done) {
  const bool slab = record().storageFormat == fmt::SLAB;
  if (done) {
    set_state(i, j, slab ? cell::REDUCED : i < j ? cell::FACTORED_U : cell::FACTORED_L);
    set_state(i, k, cell::FACTORED_L);
    if (nonsymmetric())
      set_state(k, j, cell::FACTORED_U);
    else
      set_state(j, k, cell::FACTORED_L);
  } else {
    set_state(i, j, cell::COMPUTE_M);
    set_state(i, k, cell::ACCESS_L);
    if (nonsymmetric())
      set_state(k, j, cell::ACCESS_U);
    else if (i != j)
      set_state(j, k, cell::ACCESS_U);
  }
}

// A(I,K) in the second part, B(K,J) in the third, the result (I,J) in the first.
void product_step(int64_t i, int64_t j, int64_t k, int64_t done, bool partial_stays) {
  const PictureRecord& p = record();
  // The offsets skip the parts and separators to the left. With part widths 3, 4 and 3, k = 2
  // gives column 6, the second of A, and j = 1 gives column 10, the first of B.
  const int64_t a_col = p.partColumns[0] + 1 + k, b_col = p.partColumns[0] + p.partColumns[1] + 2 + j;
  if (done == 0) {
    set_state(i, a_col, cell::ACCESS_A);
    set_state(k, b_col, cell::ACCESS_B);
    set_state(i, j, cell::COMPUTE_M);
  } else {
    set_state(i, a_col, cell::ASSEMBLED_A);
    set_state(k, b_col, cell::ASSEMBLED_B);
    // With partial_stays a done value of 1 releases the operands but leaves the result marked as
    // computing; another nonzero value finishes it.
    if (!(partial_stays && done == 1)) set_state(i, j, cell::MULTIPLIED);
  }
}

}  // namespace

extern "C" {

void zyk__htmlfill_(const int64_t* seg, const int64_t* block) {
  if (drawing()) {
    if (record().storageFormat == fmt::SLAB) {
      // Slab storage reports a block column from row seg down to the last row; a start below row 1
      // marks it as reduced instead of assembled.
      for (int64_t r = *seg; r <= record().rows; ++r)
        set_state(r, *block, *seg == 1 ? cell::ASSEMBLED_A : cell::REDUCED);
    } else {
      set_state(*seg, *block, cell::ASSEMBLED_A);
    }
  }
  request(0);
}

void zyk__htmldia_(const int64_t* i, const int64_t* done) {
  if (drawing()) {
    // A positive i means one diagonal block; a negative one means column -i from the diagonal
    // down. With 5 rows, -3 marks (3,3), (4,3) and (5,3). Zero addresses column 0, which is
    // ignored.
    const int64_t k = *i > 0 ? *i : -*i, e = *i > 0 ? *i : record().rows;
    for (int64_t r = k; r <= e; ++r) set_state(r, k, *done != 0 ? cell::FACTORED_L : cell::COMPUTE_D);
  }
  request(*i <= 0 ? 1 : 0);
}

void zyk__htmlmm_(const int64_t* ip, const int64_t* jp, const int64_t* kp, const int64_t* donep) {
  if (drawing()) {
    const int64_t i = *ip, j = *jp, k = *kp;
    const bool done = *donep != 0;
    switch (record().kind.load(std::memory_order_relaxed)) {
      case picture::FACTOR: factor_step(i, j, k, done); break;
      case picture::FORWARD:
        set_state(i, k, done ? cell::FACTORED_L : cell::ACCESS_L);
        set_rhs(k, j, done ? cell::REDUCED : cell::ACCESS_R);
        set_rhs(i, j, done ? cell::REDUCED : cell::COMPUTE_M);
        break;
      case picture::BACK:
        set_rhs(k, j, done ? cell::SOLVED : cell::ACCESS_X);
        set_rhs(i, j, done ? cell::SOLVED : cell::COMPUTE_M);
        if (nonsymmetric())
          set_state(i, k, done ? cell::FACTORED_U : cell::ACCESS_U);
        else
          set_state(k, i, done ? cell::FACTORED_L : cell::ACCESS_U);
        break;
      case picture::MATVEC: product_step(i, j, k, *donep, false); break;
      case picture::VECVEC: product_step(i, j, k, *donep, true); break;
      default: break;  // an assembly picture shows no updates
    }
  }
  request(0);
}

void zyk__htmltr_(const int64_t* ip, const int64_t* jp, const int64_t* donep) {
  PictureRecord& p = record();
  const int64_t i = *ip, j = *jp;
  // Unlike in zyk__htmlmm_, a negative value counts as not done.
  const bool done = *donep > 0;
  if (drawing()) {
    switch (p.kind.load(std::memory_order_relaxed)) {
      case picture::FORWARD:
      case picture::BACK: {
        const int64_t finished = p.kind.load(std::memory_order_relaxed) == picture::FORWARD ? cell::REDUCED
                                                                                             : cell::SOLVED;
        set_state(i, i, done ? cell::FACTORED_L : cell::ACCESS_L);
        set_rhs(i, j, done ? finished : cell::COMPUTE_T);
        break;
      }
      case picture::FACTOR:
        // Above the diagonal the block is solved with diagonal block i, otherwise with diagonal
        // block j.
        if (i < j) {
          set_state(i, i, done ? cell::FACTORED_L : cell::ACCESS_L);
          set_state(i, j, done ? cell::FACTORED_U : cell::COMPUTE_T);
        } else {
          set_state(j, j, done ? cell::FACTORED_L : cell::ACCESS_L);
          set_state(i, j, done ? cell::FACTORED_L : cell::COMPUTE_T);
        }
        break;
      default: break;
    }
  }
  // The end of the last forward step starts the back substitution; the end
  // of the first back step starts the next block column's forward reduction.
  if (done) {
    const int32_t kind = p.kind.load(std::memory_order_relaxed);
    // Option 2 stays in forward reduction and option 1 in back substitution. The else matters with
    // a single block row, where i is both first and last: one call must not switch the kind twice.
    if (kind == picture::FORWARD && i == p.rows && p.solveOption != 2)
      p.kind.store(picture::BACK, std::memory_order_relaxed);
    else if (kind == picture::BACK && i == 1 && p.rhsShown > 1 && p.solveOption != 1)
      p.kind.store(picture::FORWARD, std::memory_order_relaxed);
  }
  request(0);
}

// Profile storage has no picture, so the indices are ignored and only the page is refreshed.
void zyk__htmlpmm_(const int64_t*, const int64_t*, const int64_t*, const int64_t*) { request(0); }
void zyk__htmlpdf_(const int64_t*, const int64_t*, const int64_t*, const int64_t*) { request(0); }

}  // extern "C"
