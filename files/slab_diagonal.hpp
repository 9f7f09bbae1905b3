// The two records of a slab file's diagonal block. The [L] record holds the
// whole block: the slab factor reads both halves there. The [U] record holds
// its upper half again, where the extraction reads it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zyk::files {

// Entry offset of (r, c), counted from the block's first row and column, in
// a lower or upper block record. The layouts by IJSTEP (B = NEQBIO,
// H = NEQBLK):
//   IJSTEP 1   lower c + B r                  upper r + B c
//   IJSTEP B   lower r + B c                  upper c + B r
//   IJSTEP H   panels of H rows (lower) or columns (upper):
//              H B (m div H) + m mod H + H n, m, n = r, c (lower) or c, r (upper)
inline int64_t block_entry(bool lower, int64_t r, int64_t c, int64_t neqbio, int64_t ijstep,
                           int64_t neqblk) {
  if (ijstep == 1) return lower ? c + neqbio * r : r + neqbio * c;
  if (ijstep == neqbio) return lower ? r + neqbio * c : c + neqbio * r;
  const int64_t m = lower ? r : c, n = lower ? c : r;
  return neqblk * neqbio * (m / neqblk) + m % neqblk + neqblk * n;
}

// The [U] record UPPER (ENTRIES long) of an N-equation diagonal block from
// its [L] record LOWER: the upper half (r < c) in the upper layout, 0 on
// and below the diagonal, which no reader takes from there.
template <class T>
void slab_upper_record(const T* lower, T* upper, int64_t n, int64_t entries, int64_t neqbio,
                       int64_t ijstep, int64_t neqblk) {
  std::fill_n(upper, entries, T(0.0));
  for (int64_t c = 1; c < n; ++c)
    for (int64_t r = 0; r < c; ++r)
      upper[block_entry(false, r, c, neqbio, ijstep, neqblk)] =
          lower[block_entry(true, r, c, neqbio, ijstep, neqblk)];
}

}  // namespace zyk::files
