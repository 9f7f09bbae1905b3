// Block and slab storage: the column offsets of a dense block and the
// addressing tables of a slab piece held in memory.
#include <algorithm>

#include "files/storage.hpp"
#include "zykdef.hpp"

extern "C" {

// STEP = 1: column-major with leading dimension LD,
//   OFFS(c) = BASE - FIRSTROW + (c - 1) * LD.
// STEP = s > 1: panels of s columns (the last one possibly narrower), panel p
// (from 0) taking s * LD positions, each stored row by row with s values per
// row, also when it is narrower:
//   OFFS(c) = BASE - s * FIRSTROW + p * s * LD + (c - p * s - 1).
void zyk__locblk_(const int64_t* n, const int64_t* ld, const int64_t* firstrow,
                  const int64_t* step, const int64_t* base, int64_t* offs) {
  const int64_t cols = *n, lead = *ld, row1 = *firstrow, s = *step, b = *base;
  if (s == 1) {
    for (int64_t c = 0; c < cols; ++c) offs[c] = b - row1 + c * lead;
    return;
  }
  if (s < 1) return;
  for (int64_t p0 = 0; p0 < cols; p0 += s) {  // p0 = p * s, the columns before panel p
    const int64_t start = b - s * row1 + p0 * lead;
    const int64_t last = std::min(p0 + s, cols);
    for (int64_t c = p0; c < last; ++c) offs[c] = start + (c - p0);
  }
}

// B = NEQBIO, b = NEQBLK, J = IJSTEP; slab s covers positions
// (s-1)*B + 1 .. min(s*B, N) of PERM. With t = B when J = 1, else 1, and the
// panel jump g = (B - 1) * b when J = b != 1, else 0:
//  - a factored slab (s < KFIRST) gets CP = SEGOFF(s) + J*q for its q-th
//    position and reads column 1 of ROWTAB, offsets w from 0 that grow by t
//    per row and by g more after each group of b rows;
//  - a slab being built gets CP = SEGOFF(s) - (J*I1 + t) + t per position,
//    g more after each panel of b positions, and reads column 2 of ROWTAB,
//    J * i for row i.
// SEGOFF counts words; complex pieces are addressed in complex values.
void zyk__locslb_(const int64_t* i1, const int64_t* i2, const int64_t* n, const int64_t* idtype,
                  const int64_t* slast, const int64_t* kfirst, const int64_t* segoff,
                  const int64_t* perm, int64_t* cp, int64_t* rowtab, int64_t* tabidx) {
  using zyk::ipar;
  namespace P = zyk::P;
  const int64_t bio = ipar(P::NEQBIO), blk = std::max<int64_t>(ipar(P::NEQBLK), 1);
  const int64_t j = ipar(P::IJSTEP), neq = *n, row1 = *i1;
  const int64_t t = j == 1 ? bio : 1;
  const int64_t g = (j == blk && j != 1) ? (bio - 1) * blk : 0;
  const int64_t per_value = *idtype == 2 ? 2 : 1;

  for (int64_t s = 1; s <= *slast; ++s) {
    const int64_t p1 = (s - 1) * bio + 1, p2 = std::min(s * bio, neq);
    const int64_t off = segoff[s - 1] / per_value;
    if (s < *kfirst) {
      for (int64_t p = p1; p <= p2; ++p) {
        cp[perm[p - 1] - 1] = off + j * (p - p1);
        tabidx[perm[p - 1] - 1] = 1;
      }
      continue;
    }
    int64_t v = off - (j * row1 + t);
    for (int64_t p = p1; p <= p2; ++p) {
      v += t;
      cp[perm[p - 1] - 1] = v;
      tabidx[perm[p - 1] - 1] = 2;
      if ((p - p1 + 1) % blk == 0) v += g;
    }
  }

  const int64_t m = *i2 - row1 + 1;
  int64_t w = 0;
  for (int64_t k = 1; k <= m; ++k) {
    rowtab[k - 1] = w;
    rowtab[m + k - 1] = j * (row1 + k - 1);
    w += t;
    if (k % blk == 0) w += g;
  }
}

}  // extern "C"
