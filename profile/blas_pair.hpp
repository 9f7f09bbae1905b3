// What the BLAS-blocked update (xxBCB) and factor (xxBFB) share: the
// reduction of one NB x NB target block by one NB x NB block of factored
// columns on dense panels, with one multiply for the rows above the block
// and one triangular solve inside it, and the short-block solve (xxNFAC) for
// a block that only its leading rows may finish.
//
// A panel names NB columns of a block: the entry of row r (a matrix row,
// counted from 1) of its column c (counted from 0) is element
// pos + r*row + c*col of BASE. Contiguous columns (IJSTEP 1) have row 1 and
// col the leading dimension; interleaved ones (rows IJSTEP or STRIDE apart)
// have col 1.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "kernels/blas.hpp"
#include "kernels/gemm_common.hpp"
#include "profile/blocked_pair.hpp"

namespace zyk::blocked {

struct Panel {
  int64_t pos, row, col;
  int64_t at(int64_t r, int64_t c) const { return pos + r * row + c * col; }
};

inline double conj_if(double x, bool) { return x; }
inline cplx conj_if(cplx x, bool c) { return c ? std::conj(x) : x; }

// Rows 0..NB-1 of the NB target columns at B (row step BR, column step BC)
// reduced by the factored block at T (row step TR, column step TC), of
// which T(k, r), k < r, the factor entry of row r at column k, is read:
// for k = 0..NR-1, row k is scaled by D[k] (the scaled kernels: rn, cn L
// rows) and then taken from every later row r times T(k, r) (ch: its
// conjugate). The first NR rows end solved, the others only updated.
template <class K>
void short_solve(int64_t nb, int64_t nr, const typename K::T* t, int64_t tr, int64_t tc, typename K::T* b,
                 int64_t br, int64_t bc, const typename K::D* d) {
  using T = typename K::T;
  for (int64_t k = 0; k < std::min(nr, nb); ++k) {
    T* bk = b + k * br;
    if constexpr (K::nonsym)
      for (int64_t c = 0; c < nb; ++c) bk[c * bc] *= d[k];
    for (int64_t r = k + 1; r < nb; ++r) {
      const T f = conj_if(t[k * tr + r * tc], K::herm);
      if (f == T(0.0)) continue;
      T* brow = b + r * br;
      for (int64_t c = 0; c < nb; ++c) brow[c * bc] -= f * bk[c * bc];
    }
  }
}

// One pair of blocks: target rows IB..IB+NB-1 of panel TP lose the product
// of the factored rows TOP..TOP+KDIM-1 of panel FP (columns IB..) with the
// target rows TOP.. (C -= F^T X, ch: F^H X), then the first NR of them are
// solved with the diagonal block of FP at rows IB (unit for the symmetric
// kernels, the stored pivots for the scaled ones; PIVOT_SLOTS false when the
// slots hold 1/d, so that D serves instead). NR <= 0: the multiply alone.
// Returns the multiply's status (1: its scratch was too short, error 15).
template <class K>
int blas_pair(typename K::T* base, const typename K::D* d, Panel fp, Panel tp, int64_t nb, int64_t ib,
              int64_t top, int64_t kdim, int64_t nr, bool pivot_slots, Scratch scratch) {
  using T = typename K::T;
  const char tl = K::herm ? 'C' : 'T', dl = K::nonsym ? 'N' : 'U';
  const T one(1.0), minus(-1.0);
  T* c = base + tp.at(ib, 0);
  const T* f_top = base + fp.at(top, 0);
  const T* x_top = base + tp.at(top, 0);
  const bool f_columns = fp.row == 1, t_columns = tp.row == 1;
  int rc = 0;
  if (kdim >= 1) {
    if (t_columns) {
      // C (rows down, columns across) -= op(F) X, F held as columns or (interleaved) as its transpose.
      const char fa = f_columns ? tl : (K::herm ? 'K' : 'N');
      rc = task_gemm(fa, 'N', nb, nb, kdim, minus, f_top, f_columns ? fp.col : fp.row, x_top, tp.col, one, c,
                     tp.col, scratch);
    } else {
      // The target transposed: C^T -= X^T op(F).
      const char fb = f_columns ? (K::herm ? 'K' : 'N') : tl;
      rc = task_gemm('N', fb, nb, nb, kdim, minus, x_top, tp.row, f_top, f_columns ? fp.col : fp.row, one, c,
                     tp.row, scratch);
    }
  }
  if (nr <= 0) return rc;
  const T* diag = base + fp.at(ib, 0);
  const bool blas_solve = nr >= nb && (pivot_slots || !K::nonsym) && (f_columns ? t_columns : !(t_columns && K::herm));
  if (!blas_solve) {
    // A straddled block, pivots only in D, or a layout the BLAS solve has no letter for.
    short_solve<K>(nb, nr, diag, fp.row, fp.col, c, tp.row, tp.col, K::nonsym ? d + (ib - 1) : nullptr);
    return rc;
  }
  if (f_columns)  // L11^-1 C with L11^T held as the upper triangle of the columns
    blas::trsm('L', 'U', tl, dl, nb, nb, one, diag, fp.col, c, tp.col);
  else if (t_columns)  // L11 held row by row: its transpose is the lower triangle
    blas::trsm('L', 'L', 'N', dl, nb, nb, one, diag, fp.row, c, tp.col);
  else  // C^T op(L11)^-1 on the transposed storage of both
    blas::trsm('R', 'L', tl, dl, nb, nb, one, diag, fp.row, c, tp.row);
  return rc;
}

// The product that reduces a block's own rows JB..JB+NB-1 by the rows
// above them, in place of the column factor's long inner products, built row
// chunk by row chunk as those rows are finished: P += W^T B (ch: W^H B) over
// rows LO..LO+ROWS-1, with W(k, a) = s(k) A(k, a), B(k, b) the entry of row k
// of column b of panel BP. Symmetric types: A = B = the block's columns, s
// the pivots' reciprocals in D (W holds what the column factor's pivot step
// would leave in those rows); rn, cn: A the L rows (panel AP), B the U
// columns, s = 1. P is NB x NB (leading dimension NB) and starts at zero
// with FRESH. WORK holds W. Returns the multiply's status.
template <class K>
int diagonal_accumulate(typename K::T* base, const typename K::D* d, Panel ap, Panel bp, int64_t nb, int64_t lo,
                        int64_t rows, bool fresh, typename K::T* p, std::vector<double>& work, Scratch scratch) {
  using T = typename K::T;
  constexpr int64_t words = sizeof(T) / sizeof(double);
  work.resize(size_t(words * rows * nb));
  T* w = reinterpret_cast<T*>(work.data());
  for (int64_t a = 0; a < nb; ++a)
    for (int64_t k = 0; k < rows; ++k) {
      const T v = base[ap.at(lo + k, a)];
      if constexpr (K::nonsym) w[k + a * rows] = v;
      else w[k + a * rows] = v * d[lo + k - 1];
    }
  const bool b_columns = bp.row == 1;
  return task_gemm(K::herm ? 'C' : 'T', b_columns ? 'N' : 'T', nb, nb, rows, T(1.0), w, rows,
                   base + bp.at(lo, 0), b_columns ? bp.col : bp.row, T(fresh ? 0.0 : 1.0), p, nb, scratch);
}

// The finished product P taken off the block's own rows: entry (a, b),
// a < b, from row JB+a of column b of panel BP and, for the L rows of rn,
// cn, entry (a, b), a > b, from row JB+b of column a of panel AP.
template <class K>
void diagonal_subtract(typename K::T* base, Panel ap, Panel bp, int64_t nb, int64_t jb, const typename K::T* p) {
  for (int64_t b = 0; b < nb; ++b)
    for (int64_t a = 0; a < nb; ++a) {
      if (a < b) base[bp.at(jb + a, b)] -= p[a + b * nb];
      else if (K::nonsym && a > b) base[ap.at(jb + b, a)] -= p[a + b * nb];
    }
}

// The pivot step of a symmetric block's rows TOP..TOP+ROWS-1 (its rows
// above the block, once its product P over them is complete): each row
// multiplied by its pivot's reciprocal in D, as the column factor would, in
// one pass over the block; WABOVE[a] the step's sum for column a, which is
// P's diagonal entry (a, a) (ch: its real part).
template <class K>
void divide_rows_above(typename K::T* base, const typename K::D* d, Panel bp, int64_t nb, int64_t top, int64_t rows,
                       const typename K::T* p, typename K::D* wabove) {
  if (bp.row == 1) {
    for (int64_t a = 0; a < nb; ++a)
      for (int64_t k = 0; k < rows; ++k) base[bp.at(top + k, a)] *= d[top + k - 1];
  } else {
    for (int64_t k = 0; k < rows; ++k)
      for (int64_t a = 0; a < nb; ++a) base[bp.at(top + k, a)] *= d[top + k - 1];
  }
  for (int64_t a = 0; a < nb; ++a) {
    if constexpr (std::is_same_v<typename K::D, double>) wabove[a] = std::real(p[a + a * nb]);
    else wabove[a] = p[a + a * nb];
  }
}

}  // namespace zyk::blocked
