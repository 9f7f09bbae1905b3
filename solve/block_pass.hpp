// What the block and slab forward reductions and the block back substitution
// share: the block geometry of the segment table, the records of one unit of
// the factor (in place when the unit is held in memory, otherwise through the
// record planner of the solve), the operand codes of the in-block layout and
// the dense steps on a batch X(LDX, NV) of vectors.
//
// Block (t, s) of a unit is record RECOFF(s) + t, LENRLU words with leading
// dimension NEQBIO. As the kernels see it, the logical block F(t, s) is
//   IJSTEP = 1       stored column-major with the rows of block t down each
//                    column (a diagonal block holds its factor in the upper
//                    triangle);
//   IJSTEP = NEQBIO  the transpose: F(t, s)ᵀ column-major;
//   otherwise        F(t, s)ᵀ in the block-update layout: row panels of
//                    NEQBLK rows, NEQBIO columns a panel, each panel column by
//                    column.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>

#include "exec/memory/pool.hpp"
#include "kernels/gemm_common.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

namespace zyk::solve {

using cplx = std::complex<double>;

// The planners whose requests the kernels make: block solve, slab solve,
// block extraction.
enum class Planner { Block, Slab, Extract };

// The in-block layout of the file, from IJSTEP.
enum class Layout { Columns, Rows, Panels };
Layout layout_now();

// One unit of the factor as a pass reads it.
class BlockUnit {
 public:
  BlockUnit(const int64_t* lua, int64_t lu, Planner planner, const int64_t* firstblk,
            const int64_t* recoff);

  // The pool index (real words) of block (T, S); 0, or 1 when the request
  // failed. The release is a no-op for a unit held in memory.
  int64_t get(int64_t t, int64_t s, int64_t* addr) const;
  int64_t put(int64_t t, int64_t s, int64_t addr) const;
  bool in_memory() const { return in_memory_; }

 private:
  // Request OP of record REC from the planner of the pass.
  int64_t request(const char* op, int64_t rec, int64_t* addr) const;

  int64_t lu_, lenrlu_, base_;
  bool in_memory_;
  Planner planner_;
  const int64_t *firstblk_, *recoff_;
};

// Equations of block s (1-based) from the LASTEQ list.
struct Blocks {
  const int64_t* lasteq;
  int64_t first(int64_t s) const { return s == 1 ? 1 : lasteq[s - 2] + 1; }
  int64_t last(int64_t s) const { return lasteq[s - 1]; }
  int64_t count(int64_t s) const { return last(s) - first(s) + 1; }
};

template <class T>
T* at(int64_t addr) {
  return reinterpret_cast<T*>(pool_word(addr));
}

// The dense steps, with the parameters of the file in force.
//   C(M, N) −= op(A)(M, K)·B(K, N)        op by operation code ITA
//   op(A)(N, N)·Y = B in place            from the left, IUPLO, IDIAG
template <class T>
void subtract_product(int64_t ita, int64_t m, int64_t n, int64_t k, const T* a, int64_t lda,
                      const T* b, int64_t ldb, T* c, int64_t ldc);
template <class T>
void triangular_solve(int64_t iuplo, int64_t ita, int64_t idiag, int64_t n, int64_t nv, const T* a,
                      T* b, int64_t ldb);

// The place of entry (I, I) (from 0) of a block in the file's layout.
int64_t diagonal_offset(int64_t i);
// The first of the N pivots on the diagonal of a block that is 0, from 1;
// 0 when none is.
template <class T>
int64_t first_zero_pivot(const T* block, int64_t n);

// The coupling of the first N equations of a diagonal block with its last
// NB − N, the rows NEQSUB.. that are not eliminated:
//   forward  X2 −= F21·X1   (F21 = rows N.. , columns ..N−1 of the logical
//                            lower factor F(s, s)ᵀ)
//   back     X1 −= G12·X2   (G12 its transpose as the back pass reads it)
// X1 and X2 each NV vectors of LDX. CODE the pass's operand code; in the
// panel layout the rows from N split at the panel edge into an ordinary
// column-major piece (leading dimension NEQBLK) and whole panels.
template <class T>
void coupling_forward(int64_t code, int64_t nb, int64_t n, int64_t nv, const T* block, const T* x1,
                      T* x2, int64_t ldx);
template <class T>
void coupling_back(int64_t code, int64_t nb, int64_t n, int64_t nv, const T* block, const T* x2,
                   T* x1, int64_t ldx);

// Block print under IPRS bit 0x200: block (T, S) at pool index ADDR with
// caption ICAP. Returns 0 or 1.
int64_t print_block(const int64_t* firstrow, const Blocks& b, int64_t t, int64_t s, int64_t addr,
                    int64_t* blkptr, int64_t idtype, int64_t icap);

// The dashboard brackets of a multiply-update (block ROW by SRC) and of a
// triangular solve, with their operation counts.
class WatchStep {
 public:
  WatchStep(bool multiply, int64_t row, int64_t batch, int64_t src, double ops);
  ~WatchStep();
  WatchStep(const WatchStep&) = delete;
  WatchStep& operator=(const WatchStep&) = delete;

 private:
  bool on_, multiply_;
  int64_t row_, batch_, src_;
  double ops_;
};

inline constexpr int64_t kPrintBlocks = 0x200;  // IPRS
inline constexpr int64_t kCaptionLower = 3, kCaptionUpper = 4;

}  // namespace zyk::solve
