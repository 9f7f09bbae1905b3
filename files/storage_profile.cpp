// Profile storage: the column pointers of the layout and the cut of the
// columns into segments that fit a record.
//
// Column j of a profile holds rows FIRST(j) .. top(j) and value (r, j) lies at
// CP(j) + r * IJSTEP of the segment holding it:
//   INSIDE > 0                 top = j - 1 (the diagonal lives in {D} only)
//   INSIDE < 0, NB = 1         top = j     (a diagonal slot in the column)
//   INSIDE < 0, NB > 1, J = 1  top = c0 + NB, c0 + 1 .. c0 + NB the columns of
//                              j's block: the diagonal block is stored whole,
//                              also in a last block with fewer columns
//   J = NB > 1                 the NB columns of a block form one panel stored
//                              row by row, rows F .. c0 + NB, NB values per row
#include <algorithm>

#include "exec/errors/error.hpp"
#include "exec/calls/stack.hpp"
#include "files/storage.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {

int64_t profile_pointers(const int64_t* first, int64_t n, int64_t nb, int64_t inside,
                         int64_t ijstep, int64_t* cp) {
  nb = std::max<int64_t>(nb, 1);
  int64_t a = 1;  // running position of the next value
  for (int64_t c0 = 0; c0 < n; c0 += nb) {
    const int64_t w = std::min(nb, n - c0);  // columns of this block
    const int64_t top = c0 + nb;              // last row of the block's diagonal part
    if (ijstep > 1) {
      const int64_t f = first[c0];
      for (int64_t i = 0; i < w; ++i) cp[c0 + i] = a - ijstep * f + i;
      a += (top - f + 1) * nb;
      continue;
    }
    for (int64_t j = c0 + 1; j <= c0 + w; ++j) {
      const int64_t last = inside > 0 ? j - 1 : (nb > 1 ? top : j);
      cp[j - 1] = a - first[j - 1];
      a += last - first[j - 1] + 1;
    }
  }
  return a - 1;
}

}  // namespace zyk

namespace {

// The profile position just past the columns up to M, M the last column of
// its block. For a full block this is the end E(M) = CP(M) + IJSTEP*M + slot;
// a short last block is padded to the full block that the layout reserves
// (rows up to MT = the block's last column number, and in the panel case the
// MT - M absent columns of each row as well).
struct SegmentEnd {
  const int64_t* cp;
  int64_t nb, inside, ijstep;

  int64_t operator()(int64_t m) const {
    if (inside > 0) return cp[m - 1] + ijstep * m;
    const int64_t mt = nb > 1 ? (m + nb - 1) / nb * nb : m;
    if (ijstep == 1) return cp[m - 1] + mt + 1;
    return cp[m - 1] + (mt - m) + ijstep * mt + 1;
  }
};

}  // namespace

extern "C" {

void zyk__segrel_(const int64_t* n, const int64_t* offset, int64_t* array) {
  const int64_t count = *n, off = *offset;
  for (int64_t i = 0; i < count; ++i) array[i] += off;
}

int64_t zyk__locpro_(const int64_t* first, int64_t* cp, const int64_t* n, const int64_t* nb,
                     const int64_t* limit, const int64_t* idtype, int64_t* seglst,
                     int64_t* segwds, int64_t* numseg) {
  zyk::InternalCall call(zyk::rid::locpro);
  const int64_t neq = *n, lim = *limit, words = *idtype;
  const int64_t step = std::max<int64_t>(*nb, 1);
  const int64_t ijstep = zyk::ipar(zyk::P::IJSTEP);
  const SegmentEnd end{cp, step, zyk::ipar(zyk::P::INSIDE), ijstep};

  int64_t nseg = 0;
  int64_t d = 1;  // first column of the current segment
  int64_t c = 1;  // its first position over the whole profile
  // Closes the segment d..last; NEXT is the position just past it.
  auto close = [&](int64_t last, int64_t next) {
    seglst[nseg] = last;
    segwds[nseg] = (next - c) * words;
    const int64_t cols = last - d + 1, shift = 1 - c;
    zyk__segrel_(&cols, &shift, cp + (d - 1));
    ++nseg;
  };

  for (int64_t b0 = 1; b0 <= neq; b0 += step) {
    const int64_t m = std::min(b0 + step - 1, neq);
    if (end(m) - c <= lim) continue;
    if (b0 > d) {
      const int64_t start = ijstep * first[b0 - 1] + cp[b0 - 1];
      close(b0 - 1, start);
      d = b0;
      c = start;
    }
    const int64_t need = end(m) - c;
    if (need > lim) {
      *numseg = nseg;
      return zyk::raise_error(zyk::err::MEMORY, {1, lim, need, words});
    }
  }
  close(neq, end(neq));
  *numseg = nseg;
  return 0;
}

}  // extern "C"
