// What a solve can see of a factor damaged after it was written: a
// reciprocal pivot that no factorization stores (error 33, raised where it
// is read) and a solution entry that is not a finite number (error 8, the
// values read back cannot be a factor). Both are tested where the passes
// hold the values already: the pivots as they are applied, the solution
// entries as each block or column of them becomes final.
#pragma once

#include <complex>
#include <cstdint>

#include "kernels/finite.hpp"

namespace zyk::solve {

// Whether a reciprocal pivot of 0 may be one a factorization stored: the
// bad-pivot policy in force puts RPIVOT = 0 in place of a rejected pivot
// (MZERO 1), or lets the user's routine put anything there (MZERO other
// than 0 and 1). A factor made under another policy than the solve's is
// judged by the solve's.
bool zero_reciprocal_kept();

// Error 33 for the reciprocal pivot R of equation EQ as read back: D1 EQ,
// D2 1 (real) or 2 (complex), the value in the real detail words of the
// diagonal and of the pivot. Returns 1 (IERROR set) or ends the run.
int64_t bad_pivot(int64_t eq, double r);
int64_t bad_pivot(int64_t eq, const std::complex<double>& r);

// A solution entry that is not a finite number, found by a back
// substitution kernel in its batch: the kernel records it here and returns
// 1; the solve entry raises error 8 from the record with the vector
// counted in the call. Parent thread only.
struct Unfinished {
  int64_t lu = 0;  // the unit the pass read
  int64_t eq = 0;  // 0: nothing recorded
  int64_t v = 0;   // the vector in the batch, from 1
};
Unfinished& unfinished();
int64_t note_unfinished(int64_t lu, int64_t eq, int64_t v);
// Error 8 from the record, its vector FIRST - 1 on; the record cleared.
int64_t raise_unfinished(int64_t first);

// The first entry that is not a finite number of X(1..N, 1..NV), LDX
// entries apart, vector by vector: its row (from 1) and vector (from 1),
// or {0, 0}.
struct Entry {
  int64_t row, v;
};
template <class T>
Entry first_not_finite(const T* x, int64_t ldx, int64_t n, int64_t nv) {
  for (int64_t v = 0; v < nv; ++v) {
    const T* xv = x + v * ldx;
    bool all = true;
    for (int64_t i = 0; i < n; ++i) all &= kernels::finite(xv[i]);
    if (all) continue;
    for (int64_t i = 0; i < n; ++i)
      if (!kernels::finite(xv[i])) return {i + 1, v + 1};
  }
  return {0, 0};
}

}  // namespace zyk::solve
