#include "factor/forward_while_factoring.hpp"

#include <algorithm>
#include <complex>

#include "exec/calls/stack.hpp"
#include "exec/memory/pool.hpp"
#include "io/records/stream.hpp"
#include "io/store/file_store.hpp"
#include "kernels/diagonal.hpp"
#include "factor/block_lists.hpp"
#include "factor/rhs_records.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"
#include "zykstream.hpp"

namespace zyk::solve {
namespace {

using cplx = std::complex<double>;

// The routine ids; the symmetric types also the scaling X := D·X of their
// vectors (kernels/diagonal.hpp).
struct RS : kind::rs {
  static constexpr int id = rid::rsbfr2;
  static constexpr auto scale = &zyk__rscdvm_;
};
struct CH : kind::ch {
  static constexpr int id = rid::chbfr2;
  static constexpr auto scale = &zyk__chcdvm_;
};
struct CS : kind::cs {
  static constexpr int id = rid::csbfr2;
  static constexpr auto scale = &zyk__cscdvm_;
};
struct RN : kind::rn { static constexpr int id = rid::rnbfr2; };
struct CN : kind::cn { static constexpr int id = rid::cnbfr2; };

// Offset of entry (r, c) of a block in the layout of step S.
inline int64_t at(int64_t r, int64_t c, int64_t s, int64_t lda) {
  return ((c - 1) / s) * s * lda + (r - 1) * s + (c - 1) % s;
}

template <class T>
T* entries(int64_t real_index) {
  return reinterpret_cast<T*>(pool_word(real_index));
}

// One batch of U vectors at X (leading dimension LD entries) reduced by the
// block; returns the operation count.
template <class K>
double reduce_batch(const typename K::T* b, int64_t j1, int64_t i1, int64_t nb, typename K::T* x,
                    int64_t ld, int64_t u) {
  using T = typename K::T;
  const int64_t s = ipar(P::IJSTEP), lda = ipar(P::NEQBIO), neqsub = ipar(P::NEQSUB);
  const double scale = sizeof(T) == 16 ? 4.0 : 1.0;
  if (j1 == i1) {
    // The unit factor L(J, J) stored as L(c, r) at (r, c), r < c: forward
    // substitution over the eliminated rows, which also updates the rows
    // from NEQSUB on by them.
    const int64_t n = std::min(nb, neqsub - j1);
    if (n <= 0) return 0.0;
    for (int64_t v = 0; v < u; ++v) {
      T* xv = x + v * ld + (j1 - 1);
      for (int64_t r = 1; r <= n; ++r) {
        const T xr = xv[r - 1];
        for (int64_t c = r + 1; c <= nb; ++c) xv[c - 1] -= b[at(r, c, s, lda)] * xr;
      }
    }
    return scale * (double(n) * double(u) * double(n + 1) + 2.0 * double(n) * double(nb) * double(u));
  }
  // X(J1 + c − 1) −= Σ_r L(J1 + c − 1, I1 + r − 1)·X(I1 + r − 1).
  const int64_t k = std::min(lda, neqsub - i1);
  if (k <= 0) return 0.0;
  for (int64_t v = 0; v < u; ++v) {
    T* xv = x + v * ld;
    const T* src = xv + (i1 - 1);
    T* dst = xv + (j1 - 1);
    for (int64_t c = 1; c <= nb; ++c) {
      T sum{};
      for (int64_t r = 1; r <= k; ++r) sum += b[at(r, c, s, lda)] * src[r - 1];
      dst[c - 1] -= sum;
    }
  }
  return scale * 2.0 * double(k) * double(nb) * double(u);
}

// X := D·X over the eliminated equations, in the store form whatever
// IACCUM the caller has set.
template <class K>
void scale_batch(const double* d, typename K::T* x, int64_t ld, int64_t u, int64_t numeq) {
  const int64_t n = std::min(ipar(P::NEQSUB) - 1, numeq);
  if (n <= 0) return;
  const int64_t saved = ipar(P::IACCUM);
  ipar(P::IACCUM) = 0;
  double* xw = reinterpret_cast<double*>(x);
  K::scale(d, &n, xw, &ld, &u, xw, &ld);
  ipar(P::IACCUM) = saved;
}

template <class K>
int64_t reduce(const double* d, const int64_t* ipiv, int64_t block, int64_t j1, int64_t i1,
               const int64_t* lux,
               const int64_t* luxout, int64_t nvb, int64_t nv, int64_t* stream, bool first,
               bool last, double* flops) {
  using T = typename K::T;
  InternalCall call(K::id);
  *flops = 0.0;
  const int64_t numeq = lux[lux::NUMEQ];
  const int64_t nb = std::min(ipar(P::NEQBIO), numeq - j1 + 1);
  const int64_t words = sizeof(T) / 8;
  const int64_t lenout = luxout[lux::LENREC], lenin = lux[lux::LENREC];
  const int64_t ld = lenout / words;
  const T* b = entries<T>(block);
  enum class Where { ONE_BATCH, BY_VECTOR, STREAMED } where;
  if (nvb >= nv) {
    where = Where::ONE_BATCH;
  } else if (first && lenin != lenout) {
    where = Where::BY_VECTOR;
  } else {
    where = Where::STREAMED;
  }
  int64_t base = 0;
  if (where == Where::ONE_BATCH) {
    const int64_t lu = luxout[lux::UNIT];
    base = fil_at(fil::MEMKIND, int(lu)) < 0 ? fil_at(fil::BASE, int(lu)) : stream[stream::BUFOFF];
  } else if (where == Where::STREAMED) {
    const int64_t luw = luxout[lux::UNIT], lur = first ? lux[lux::UNIT] : luw;
    const int64_t irecw = 1 - 2 * nvb, one = 1;
    zyk__filset_(&luw, &lur, &irecw, &one, &one, &nv, &nvb, &nvb, stream);
    if (zyk__asynio_(stream, &base) != 0) return 1;
  }
  for (int64_t v1 = 1; v1 <= nv; v1 += nvb) {
    const int64_t u = std::min(nvb, nv - v1 + 1);
    if (where == Where::BY_VECTOR) {
      base = stream[stream::BUFOFF];
      if (read_vectors(lux, v1, u, lenin, lenout, base) != 0) return 1;
    } else if (where == Where::STREAMED) {
      if (zyk__asynio_(stream, &base) != 0) return 1;
    }
    T* x = entries<T>(base);
    // A slab factor: the diagonal block's interchanges first, in increasing
    // order, as the slab applied them to its later slabs.
    if (ipiv != nullptr && j1 == i1) interchange(x, ld, u, ipiv, j1, j1 + nb - 1, 1);
    *flops += reduce_batch<K>(b, j1, i1, nb, x, ld, u);
    if constexpr (!K::nonsym) {
      if (last) scale_batch<K>(d, x, ld, u, numeq);
    }
    if (where == Where::BY_VECTOR) {
      const int64_t n = lenout * u, zero = 0, wait = 1;
      int64_t handle = 0;
      if (zyk__write3_(&luxout[lux::UNIT], &v1, &lenout, &zero, &base, &n, &handle, &wait) != 0)
        return 1;
    }
  }
  if (where == Where::STREAMED) {
    int64_t spare = 0;
    for (int step = 0; step < 2; ++step)
      if (zyk__asynio_(stream, &spare) != 0) return 1;
  }
  return 0;
}

// The interchanges of a slab factor; none in block storage.
const int64_t* ipiv_of_slab(const int64_t* ipiv) {
  return ipar(P::MFMAT) == fmt::SLAB ? ipiv : nullptr;
}

}  // namespace
}  // namespace zyk::solve

using namespace zyk::solve;

extern "C" {

// The symmetric types reduce by the block file alone, and scale by D in the
// last block; the nonsymmetric ones have no D, and a slab file's
// interchanges come with IPIV (the block path has none: IPIV is read only
// for a slab file).
#define ZYK_SYM_BFR2(k, K)                                                                             \
  int64_t zyk__##k##bfr2_(const double* d, const int64_t* block, const int64_t* j1, const int64_t* i1, \
                          const int64_t* lux, const int64_t* luxout, const int64_t* nvb,               \
                          const int64_t* nv, int64_t* stream, const int64_t* ifirstb,                  \
                          const int64_t* ilastb, double* flops) {                                      \
    return reduce<K>(d, nullptr, *block, *j1, *i1, lux, luxout, *nvb, *nv, stream,                     \
                     *ifirstb & 1, *ilastb & 1, flops);                                                \
  }
#define ZYK_NONSYM_BFR2(k, K)                                                                       \
  int64_t zyk__##k##bfr2_(const int64_t* block, const int64_t* ipiv, const int64_t* j1,             \
                          const int64_t* i1, const int64_t* lux, const int64_t* luxout,             \
                          const int64_t* nvb, const int64_t* nv, int64_t* stream,                   \
                          const int64_t* ifirstb, const int64_t* ilastb, double* flops) {           \
    return reduce<K>(nullptr, ipiv_of_slab(ipiv), *block, *j1, *i1, lux, luxout, *nvb, *nv,         \
                     stream, *ifirstb & 1, *ilastb & 1, flops);                                     \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_BFR2)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_BFR2)
#undef ZYK_SYM_BFR2
#undef ZYK_NONSYM_BFR2

}  // extern "C"
