// The block store of the data entry: a run of consecutive values into one
// dense NB x NB block, along a column or a row, in the block's inner layout
// (IJSTEP 1 column-major, IJSTEP = NB row-major, else panels of IJSTEP
// columns each stored row by row).
#include <algorithm>
#include <cstdint>

#include "files/row_column_entry.hpp"
#include "zykdefc.h"

namespace zyk::files {

int64_t block_position(int64_t r, int64_t c, int64_t nb, int64_t ijstep) {
  if (ijstep == 1) return r + nb * c;
  return nb * ijstep * (c / ijstep) + ijstep * r + c % ijstep;
}

namespace {

// Values of WPV words each (1 real, 2 complex).
template <int WPV>
void store_run(const double* x, int64_t n, int64_t trans, int64_t i, int64_t j, int64_t kind,
               int64_t nb, int64_t ijstep, double* b) {
  if (n < 1) return;
  const int64_t e = (i - 1) % nb, g = (j - 1) % nb;
  // KIND 1 fills a column (rows g, g+1, ... of column e), KIND 2 a row;
  // TRANS other than 1 runs along the other index from the same element.
  const int64_t r0 = kind == 1 ? g : e, c0 = kind == 1 ? e : g;
  const bool down = (kind == 1) == (trans == 1);  // along a column
  auto move = [&](const double* from, int64_t count, int64_t pos, int64_t stride) {
    const int64_t one = 1;
    if constexpr (WPV == 1)
      vmov_(from, &one, b + pos, &stride, &count);
    else
      cvmov_(from, &one, b + 2 * pos, &stride, &count);
  };
  if (down) {
    // Consecutive rows of one column: stride 1 column-major, IJSTEP else.
    move(x, n, block_position(r0, c0, nb, ijstep), ijstep == 1 ? 1 : ijstep);
    return;
  }
  if (ijstep == 1 || ijstep == nb) {
    move(x, n, block_position(r0, c0, nb, ijstep), ijstep == 1 ? nb : 1);
    return;
  }
  // Along a row of a panelled block: contiguous within a panel, so one move
  // per panel, the first from column c0 to the panel's end.
  int64_t done = 0, c = c0;
  while (done < n) {
    const int64_t take = std::min(ijstep - c % ijstep, n - done);
    move(x + WPV * done, take, block_position(r0, c, nb, ijstep), 1);
    done += take;
    c += take;
  }
}

}  // namespace
}  // namespace zyk::files

extern "C" {

void zyk__rsbrow_(const double* x, const int64_t* n, const int64_t* trans, const int64_t* i,
                  const int64_t* j, const int64_t* kind, const int64_t* nb, const int64_t* ijstep,
                  double* b) {
  zyk::files::store_run<1>(x, *n, *trans, *i, *j, *kind, *nb, *ijstep, b);
}

void zyk__csbrow_(const double* x, const int64_t* n, const int64_t* trans, const int64_t* i,
                  const int64_t* j, const int64_t* kind, const int64_t* nb, const int64_t* ijstep,
                  double* b) {
  zyk::files::store_run<2>(x, *n, *trans, *i, *j, *kind, *nb, *ijstep, b);
}

}  // extern "C"
