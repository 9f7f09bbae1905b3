// The sparse block add of a stored block into a slab, written once over the
// scalar type.
#include "assembly/sparse_block_add.hpp"

#include "files/storage.hpp"
#include "zykdef.hpp"

namespace zyk::assembly {

// Scatters one stored dense block into slab positions found through tables, either overwriting or
// accumulating. The four C entries turn by-reference arguments into values and view complex data
// as std::complex, then share one template body. That body picks the block's orientation from
// where its equations lie relative to the slab, has zyk__locblk_ prepare LIDX for the inner index,
// and sends each value through one lambda that does the addressing and the store or add.
template <class V>
void slab_block_add(bool first_term, bool one, V alpha, const V* src, int64_t* lidx, int64_t js1,
                    int64_t js2, int64_t irow1, int64_t irow2, double* t, const int64_t* cp,
                    const int64_t* rowtab, const int64_t* tabidx) {
  const int64_t n = irow2 - irow1 + 1;
  // An empty slab range ends here, before LIDX is prepared. Past this point n is also the length
  // of one ROWTAB table.
  if (n < 1) return;
  V* slab = reinterpret_cast<V*>(t);
  const int64_t neqbio = ipar(P::NEQBIO), step = ipar(P::IJSTEP), base = 1;
  auto put = [&](int64_t c, int64_t i, const V& v) {
    // Offsets count values of V, so complex ones move in pairs of doubles. With IROW1 = 11, IROW2
    // = 13, TABIDX(c) = 2 and i = 12, n is 3 and rowtab[3 + 1] is read, entry 2 of table 2.
    V& to = slab[cp[c - 1] + rowtab[(tabidx[c - 1] - 1) * n + (i - irow1)]];
    const V w = one ? v : alpha * v;
    // The first term does not read the old value, so the positions it covers need no clearing
    // beforehand.
    to = first_term ? w : to + w;
  };
  // SRC is 1-based: value (r, c) of the block at SRC(step*r + LIDX(c)).
  const V* at = src - 1;
  // Only a block that ends before the slab starts takes this branch; one that shares equations
  // with the slab takes the other.
  if (js2 < irow1) {
    // The block precedes the slab: its first index is the equation c, its
    // second the slab equation.
    if (js2 < js1) return;
    zyk__locblk_(&n, &neqbio, &js1, &step, &base, lidx);
    for (int64_t c = js1; c <= js2; ++c)
      for (int64_t k = 1; k <= n; ++k) put(c, irow1 + k - 1, at[step * c + lidx[k - 1]]);
  } else {
    // The other way round: the slab equation first, the equation c second.
    const int64_t m = js2 - js1 + 1;
    // LIDX is read for m entries here, one per block equation, but for n in the other branch, so
    // the caller's array needs room for either count.
    zyk__locblk_(&m, &neqbio, &irow1, &step, &base, lidx);
    for (int64_t c = js1; c <= js2; ++c)
      for (int64_t i = irow1; i <= irow2; ++i) put(c, i, at[step * i + lidx[c - js1]]);
  }
}

// The body is in this source while the header only declares it, so other sources can link to these
// two scalar types alone.
template void slab_block_add<double>(bool, bool, double, const double*, int64_t*, int64_t,
                                     int64_t, int64_t, int64_t, double*, const int64_t*,
                                     const int64_t*, const int64_t*);
template void slab_block_add<std::complex<double>>(bool, bool, std::complex<double>,
                                                   const std::complex<double>*, int64_t*, int64_t,
                                                   int64_t, int64_t, int64_t, double*,
                                                   const int64_t*, const int64_t*,
                                                   const int64_t*);

}  // namespace zyk::assembly

using zyk::assembly::slab_block_add;
using cplx_t = std::complex<double>;

extern "C" {

void zyk__rnsadd_(const int64_t* ifirst, const double* src, int64_t* lidx, const int64_t* js1,
                  const int64_t* js2, const int64_t* irow1, const int64_t* irow2, double* t,
                  const int64_t*, const int64_t* cp, const int64_t* rowtab,
                  const int64_t* tabidx) {
  slab_block_add(*ifirst == 1, true, 1.0, src, lidx, *js1, *js2, *irow1, *irow2, t, cp, rowtab,
                 tabidx);
}
void zyk__cnsadd_(const int64_t* ifirst, const double* src, int64_t* lidx, const int64_t* js1,
                  const int64_t* js2, const int64_t* irow1, const int64_t* irow2, double* t,
                  const int64_t*, const int64_t* cp, const int64_t* rowtab,
                  const int64_t* tabidx) {
  slab_block_add(*ifirst == 1, true, cplx_t(1.0), reinterpret_cast<const cplx_t*>(src), lidx,
                 *js1, *js2, *irow1, *irow2, t, cp, rowtab, tabidx);
}
void zyk__rnsxpy_(const int64_t* ifirst, const double* alpha, const double* src, int64_t* lidx,
                  const int64_t* js1, const int64_t* js2, const int64_t* irow1,
                  const int64_t* irow2, double* t, const int64_t*, const int64_t* cp,
                  const int64_t* rowtab, const int64_t* tabidx) {
  // ONE is false even when ALPHA is 1, so the product is always formed on this path.
  slab_block_add(*ifirst == 1, false, *alpha, src, lidx, *js1, *js2, *irow1, *irow2, t, cp,
                 rowtab, tabidx);
}
void zyk__cnsxpy_(const int64_t* ifirst, const double* alpha, const double* src, int64_t* lidx,
                  const int64_t* js1, const int64_t* js2, const int64_t* irow1,
                  const int64_t* irow2, double* t, const int64_t*, const int64_t* cp,
                  const int64_t* rowtab, const int64_t* tabidx) {
  slab_block_add(*ifirst == 1, false, cplx_t(alpha[0], alpha[1]),
                 reinterpret_cast<const cplx_t*>(src), lidx, *js1, *js2, *irow1, *irow2, t, cp,
                 rowtab, tabidx);
}

}  // extern "C"
