// The row interchanges that earlier slabs chose, applied to the columns of a
// later slab, and the global row permutation kept with them; one body over
// real and complex data.
#include <utility>

#include "block/slab.hpp"
#include "block/slab_layout.hpp"
#include "exec/calls/stack.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::slab {
namespace {

template <class T>
void row_swaps(int64_t id, T* a, const int64_t* p, const int64_t* ipiv, int64_t* iperm, int64_t ncol1,
               int64_t ncol2, int64_t irow1, int64_t irow2) {
  InternalCall call(id);
  const int64_t step = ipar(P::IJSTEP), neqbio = ipar(P::NEQBIO);
  // Row r of column c: rows of the slab's own lower part by rows, rows of
  // earlier slabs by columns inside their blocks of NEQBIO rows.
  auto at = [&](int64_t r, int64_t c) -> T& {
    if (r >= ncol1) return a[p[r - 1] + step * c];
    const int64_t b = r - (r - 1) % neqbio;
    return a[p[b + c - ncol1 - 1] + step * r];
  };
  // Interchanges in strictly increasing order, so that two touching one row
  // give the row swaps one after the other.
  for (int64_t i = irow1; i <= irow2; ++i) {
    const int64_t m = ipiv[i - 1];
    if (m == i) continue;
    std::swap(iperm[i - 1], iperm[m - 1]);
    for (int64_t c = ncol1; c <= ncol2; ++c) std::swap(at(i, c), at(m, c));
  }
}

}  // namespace
}  // namespace zyk::slab

using zyk::slab::cplx;

extern "C" {

void zyk__rnspia_(double* a, const int64_t* p, const int64_t* ipiv, int64_t* iperm, const int64_t* ncol1,
                  const int64_t* ncol2, const int64_t* irow1, const int64_t* irow2) {
  zyk::slab::row_swaps(zyk::rid::rnspia, a, p, ipiv, iperm, *ncol1, *ncol2, *irow1, *irow2);
}

void zyk__cnspia_(cplx* a, const int64_t* p, const int64_t* ipiv, int64_t* iperm, const int64_t* ncol1,
                  const int64_t* ncol2, const int64_t* irow1, const int64_t* irow2) {
  zyk::slab::row_swaps(zyk::rid::cnspia, a, p, ipiv, iperm, *ncol1, *ncol2, *irow1, *irow2);
}

}  // extern "C"
