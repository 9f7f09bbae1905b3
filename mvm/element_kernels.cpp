// Element kernels: one body per storage scheme over the scalar and the
// mirror of the stored triangle (identity, or the conjugate for ch); the
// extern "C" names are thin instances.
#include "mvm/element_kernels.hpp"

#include <type_traits>

#include "zykkinds.hpp"

namespace zyk {
namespace {

using cplx = std::complex<double>;

// The full complex product (ac - bd) + i(ad + bc), as written, so that no
// library special-casing of infinities changes a result.
inline double times(double a, double b) { return a * b; }
inline cplx times(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

struct Same {
  template <class T>
  static T of(T s) { return s; }
};
struct Conj {
  static cplx of(cplx s) { return std::conj(s); }
};

// The vectors of one call: column v of X and Y a leading dimension apart,
// equation e (1-based) at element e - 1 of a column.
template <class T>
struct Vectors {
  const T* x;
  int64_t ldx;
  T* y;
  int64_t ldy;
  int64_t nv;

  // Y(e, v) += s * X(f, v) for every vector: the entry is loaded once.
  void add(int64_t e, T s, int64_t f) const {
    const T* xf = x + (f - 1);
    T* ye = y + (e - 1);
    for (int64_t v = 0; v < nv; ++v) ye[v * ldy] += times(s, xf[v * ldx]);
  }
  // The coupling s = A(e, f) and its mirror m = A(f, e), applied together.
  void couple(int64_t e, int64_t f, T s, T m) const {
    const T* xe = x + (e - 1);
    const T* xf = x + (f - 1);
    T* ye = y + (e - 1);
    T* yf = y + (f - 1);
    for (int64_t v = 0; v < nv; ++v) {
      ye[v * ldy] += times(s, xf[v * ldx]);
      yf[v * ldy] += times(m, xe[v * ldx]);
    }
  }
};

// Full square: entry (i, j) at i + (j - 1)*L (by columns) or (i - 1)*L + j
// (by rows), applied as stored.
template <class T, bool ByRows>
void full(const Vectors<T>& w, int64_t l, const int64_t* ieq, const T* s) {
  if (w.nv <= 0) return;
  for (int64_t i = 1; i <= l; ++i) {
    const int64_t e = ieq[i - 1];
    if (e <= 0) continue;
    for (int64_t j = 1; j <= l; ++j) {
      const int64_t f = ieq[j - 1];
      if (f <= 0) continue;
      w.add(e, s[ByRows ? (i - 1) * l + (j - 1) : (i - 1) + (j - 1) * l], f);
    }
  }
}

// One triangle packed by columns: column j at p = j*(j - 1)/2, its rows
// i < j first, the diagonal last.
template <class T, class Mirror>
void packed(const Vectors<T>& w, int64_t l, const int64_t* ieq, const T* s) {
  if (w.nv <= 0) return;
  int64_t p = 0;
  for (int64_t j = 1; j <= l; p += j, ++j) {
    const int64_t e = ieq[j - 1];
    if (e <= 0) continue;  // the whole packed column, couplings included
    for (int64_t i = 1; i < j; ++i) {
      const int64_t f = ieq[i - 1];
      if (f <= 0) continue;
      const T v = s[p + i - 1];  // A(IEQ(j), IEQ(i))
      w.couple(e, f, v, Mirror::of(v));
    }
    w.add(e, s[p + j - 1], e);
  }
}

// The last equation coupled with each other one: S(k) = A(IEQ(L), IEQ(k)).
template <class T, class Mirror>
void last_coupled(const Vectors<T>& w, int64_t l, const int64_t* ieq, const T* s) {
  const int64_t g = ieq[l - 1];
  if (g <= 0 || w.nv <= 0) return;
  for (int64_t k = 1; k < l; ++k) {
    const int64_t f = ieq[k - 1];
    if (f <= 0) continue;
    w.couple(g, f, s[k - 1], Mirror::of(s[k - 1]));
  }
  w.add(g, s[l - 1], g);
}

template <class T>
Vectors<T> vectors(const T* x, const int64_t* ldx, T* y, const int64_t* ldy, const int64_t* nv) {
  return {x, *ldx, y, *ldy, *nv};
}

}  // namespace
}  // namespace zyk

using zyk::Conj;
using zyk::Same;
using zyk::vectors;
using cplx = std::complex<double>;

extern "C" {

void zyk__rscsv1_(const double* x, const int64_t* ldx, double* y, const int64_t* ldy, const int64_t* nv,
                  const int64_t* l, const int64_t* ieq, const double* s) {
  zyk::full<double, false>(vectors(x, ldx, y, ldy, nv), *l, ieq, s);
}
void zyk__rscsv2_(const double* x, const int64_t* ldx, double* y, const int64_t* ldy, const int64_t* nv,
                  const int64_t* l, const int64_t* ieq, const double* s) {
  zyk::full<double, true>(vectors(x, ldx, y, ldy, nv), *l, ieq, s);
}
void zyk__cscsv1_(const cplx* x, const int64_t* ldx, cplx* y, const int64_t* ldy, const int64_t* nv,
                  const int64_t* l, const int64_t* ieq, const cplx* s) {
  zyk::full<cplx, false>(vectors(x, ldx, y, ldy, nv), *l, ieq, s);
}
void zyk__cscsv2_(const cplx* x, const int64_t* ldx, cplx* y, const int64_t* ldy, const int64_t* nv,
                  const int64_t* l, const int64_t* ieq, const cplx* s) {
  zyk::full<cplx, true>(vectors(x, ldx, y, ldy, nv), *l, ieq, s);
}

// The packed and coupled kernels of the symmetric kinds: ch conjugates the
// mirrored half.
#define ZYK_CSV(k, K)                                                                               \
  void zyk__##k##csv4_(const zyk::kind::k::T* x, const int64_t* ldx, zyk::kind::k::T* y,            \
                       const int64_t* ldy, const int64_t* nv, const int64_t* l, const int64_t* ieq, \
                       const zyk::kind::k::T* s) {                                                  \
    zyk::packed<zyk::kind::k::T, std::conditional_t<zyk::kind::k::herm, Conj, Same>>(               \
        vectors(x, ldx, y, ldy, nv), *l, ieq, s);                                                   \
  }                                                                                                 \
  void zyk__##k##csv5_(const zyk::kind::k::T* x, const int64_t* ldx, zyk::kind::k::T* y,            \
                       const int64_t* ldy, const int64_t* nv, const int64_t* l, const int64_t* ieq, \
                       const zyk::kind::k::T* s) {                                                  \
    zyk::last_coupled<zyk::kind::k::T, std::conditional_t<zyk::kind::k::herm, Conj, Same>>(         \
        vectors(x, ldx, y, ldy, nv), *l, ieq, s);                                                   \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_CSV)
#undef ZYK_CSV

}  // extern "C"
