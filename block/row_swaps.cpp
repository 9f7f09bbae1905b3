// The row interchanges that earlier slabs chose, applied to the columns of a
// later slab, and the global row permutation kept with them; one body over
// real and complex data.
#include <algorithm>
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
  // earlier slabs by columns inside their blocks of NEQBIO rows. The place
  // of a row is worked out once per interchange.
  struct Row {
    T* own;                // the slab's own rows: column ncol1 + k at own[step*k]
    const int64_t* cols;   // earlier rows: at a[cols[k] + off]
    int64_t off;
  };
  auto row = [&](int64_t r) -> Row {
    if (r >= ncol1) return {a + p[r - 1] + step * ncol1, nullptr, 0};
    const int64_t b = r - (r - 1) % neqbio;
    return {nullptr, p + (b - 1), step * r};
  };
  for (int64_t i = irow1; i <= irow2; ++i)
    if (ipiv[i - 1] != i) std::swap(iperm[i - 1], iperm[ipiv[i - 1] - 1]);
  // Interchanges in strictly increasing order, so that two touching one row
  // give the row swaps one after the other; kChunk columns at a time, so
  // that the earlier rows' columns stay in cache from one interchange to
  // the next.
  constexpr int64_t kChunk = 32;
  for (int64_t k0 = 0; k0 <= ncol2 - ncol1; k0 += kChunk) {
    const int64_t k1 = std::min(k0 + kChunk, ncol2 - ncol1 + 1);
    for (int64_t i = irow1; i <= irow2; ++i) {
      const int64_t m = ipiv[i - 1];
      if (m == i) continue;
      const Row x = row(i), y = row(m);
      if (x.own && y.own) {
        for (int64_t k = k0; k < k1; ++k) std::swap(x.own[step * k], y.own[step * k]);
      } else if (y.own) {
        for (int64_t k = k0; k < k1; ++k) std::swap(a[x.cols[k] + x.off], y.own[step * k]);
      } else if (x.own) {
        for (int64_t k = k0; k < k1; ++k) std::swap(x.own[step * k], a[y.cols[k] + y.off]);
      } else {
        for (int64_t k = k0; k < k1; ++k) std::swap(a[x.cols[k] + x.off], a[y.cols[k] + y.off]);
      }
    }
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
