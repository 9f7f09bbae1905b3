// What a solve can see of a factor damaged after it was written: a pivot
// of 0 that no factorization stores (error 33, raised where it is read: a
// zeroed word of {D} or of U's diagonal, which would leave a finite wrong
// solution) and a solution entry that is not a finite number (error 8, the
// values read back cannot be a factor; also what a pivot that is not a
// finite number gives). Both are tested where the passes hold the values
// already: {D} at its first use after its read, U's pivots with their
// block, the solution entries as each block row or segment of them becomes
// final.
#pragma once

#include <complex>
#include <cstdint>

#include "kernels/finite.hpp"

namespace zyk::solve {

// Whether a reciprocal pivot of 0 may be one the factorization stored: the
// bad-pivot policy in force puts RPIVOT = 0 in place of a rejected pivot
// (MZERO 1), or lets the user's routine put anything there (MZERO other
// than 0 and 1). A factor made under another policy than the solve's is
// judged by the solve's.
bool zero_reciprocal_kept();

// Error 33 for the pivot (or reciprocal pivot) R of equation EQ as read
// back: D1 EQ, D2 1 (real) or 2 (complex), the value in the real detail
// words of the diagonal and of the pivot. Returns 1 (IERROR set) or ends
// the run.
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

// An entry that is not a finite number among rows 1..N of vectors 1..NV,
// vector v's rows at unit stride from COLUMN(v): in the first such vector
// the last such row, and the vector (from 1); or {0, 0}.
struct Entry {
  int64_t row, v;
};
template <class T, class Column>
Entry first_not_finite(int64_t n, int64_t nv, Column&& column) {
  constexpr int64_t words = int64_t(sizeof(T) / 8);
  if (n < 1) return {0, 0};
  for (int64_t v = 1; v <= nv; ++v) {
    const T* x = column(v);
    if (kernels::all_finite(reinterpret_cast<const double*>(x), n * words)) continue;
    // The last such row: a back substitution carries a value that is not
    // finite to the rows above it, so the last is where it began.
    for (int64_t i = n - 1; i >= 0; --i)
      if (!kernels::finite(x[i])) return {i + 1, v};
  }
  return {0, 0};
}

}  // namespace zyk::solve
