// The element kernels, written once over the arithmetic (ElemRS, ElemCH,
// ElemCS); the nineteen named kernels are thin wrappers.
#include "assembly/element_kernels.hpp"

namespace zyk::assembly {
namespace {

using cplx = std::complex<double>;

// The diagonal part of a value: the Hermitian diagonal is real.
template <class E>
typename E::Dg diagonal_part(const typename E::V& v) {
  // An imaginary part found on a Hermitian diagonal is dropped without an error.
  if constexpr (E::herm) {
    return v.real();
  } else {
    return v;
  }
}
// Gives A(a, b) where a packed triangle stores only A(b, a): the conjugate for the Hermitian
// arithmetic, the same value otherwise.
template <class E>
typename E::V mirrored(const typename E::V& v) {
  if constexpr (E::herm) {
    return std::conj(v);
  } else {
    return v;
  }
}

// Adds values to the piece. The two adding methods do not test their indices, so callers ask
// column(c) and row(r) first. The target is held by reference and must outlive this object.
template <class E>
struct Placing {
  const ElementTarget<E>& p;
  bool column(int64_t c) const { return c >= p.ja && c <= p.jpl; }
  bool row(int64_t r) const { return r >= p.irow1 && r <= p.irow2; }
  // R is 1-based and is not shifted here, so CP(c) must already allow for that. With CP(c) = 10,
  // IJSTEP = 1 and r = 3 the value goes to t[13].
  void at(int64_t r, int64_t c, const typename E::V& v) const {
    p.t[p.cp[c - 1] + p.ijstep * r] += v;
  }
  void diagonal(int64_t c, const typename E::Dg& sum) const {
    // When add_pairs runs with DIAG false its sum stays zero, so this test is what keeps D from
    // being read or written.
    if (sum != typename E::Dg(0.0)) p.d[c - 1] += sum;
  }
};

// Every pair (a, b) of the element: VALUE(a, b), 0-based, belongs to
// A(LIST(a), LIST(b)); the couplings with LIST(b) < LIST(a) go to the piece,
// those with LIST(b) = LIST(a) to the diagonal sum of the column.
template <class E, class Value>
void add_pairs(const ElementTarget<E>& p, bool diag, int64_t w, const int64_t* list,
               Value value) {
  const Placing<E> put{p};
  // Both orders of a pair are visited but only the one with r < c is placed, so each coupling
  // counts once and the list may come in any order. For LIST = (5, 2), a = 0 and b = 1 go to (2,
  // 5); a = 1 and b = 0 give r = 5 > c = 2 and are passed over.
  for (int64_t a = 0; a < w; ++a) {
    const int64_t c = list[a];
    if (!put.column(c)) continue;
    typename E::Dg sum = 0.0;
    for (int64_t b = 0; b < w; ++b) {
      const int64_t r = list[b];
      if (!put.row(r)) continue;
      if (r < c) {
        put.at(r, c, value(a, b));
      } else if (r == c && diag) {
        // An equation listed twice also arrives here with a != b: LIST = (4, 4) sums all four
        // values into D(4).
        sum += diagonal_part<E>(value(a, b));
      }
    }
    put.diagonal(c, sum);
  }
}

// Type 3: element column a holds P_a(1..a) and the list increases, so the
// first column past JPL ends the element.
template <class E>
void add_packed_increasing(const ElementTarget<E>& p, int64_t w, const int64_t* list,
                           const typename E::V* rec) {
  const Placing<E> put{p};
  for (int64_t a = 0; a < w; ++a) {
    const int64_t c = list[a];
    if (c < p.ja) continue;
    // Later equations are larger still, so none can fall in JA..JPL. With an unordered list this
    // return would lose columns.
    if (c > p.jpl) return;
    // The columns before a hold 1 + 2 + ... + a values: for a = 2 the column starts at rec[3] and
    // its diagonal is rec[5].
    const typename E::V* col = rec + a * (a + 1) / 2;
    for (int64_t b = 0; b <= a; ++b) {
      const int64_t r = list[b];
      if (!put.row(r)) continue;
      if (b < a) {
        put.at(r, c, col[b]);
      } else {
        // Reached only when row c is itself in IROW1..IROW2; having column c in the piece is not
        // enough.
        put.diagonal(c, diagonal_part<E>(col[a]));
      }
    }
  }
}

// Type 5: REC(1..w-1) couple LIST(1..w-1) to LIST(w), REC(w) its diagonal.
template <class E>
void add_one_column(const ElementTarget<E>& p, int64_t w, const int64_t* list,
                    const typename E::V* rec) {
  const Placing<E> put{p};
  // Without equations there is no LIST(w) to read.
  if (w < 1) return;
  const int64_t c = list[w - 1];
  if (!put.column(c)) return;
  for (int64_t k = 0; k < w; ++k) {
    if (!put.row(list[k])) continue;
    if (k < w - 1) {
      // No r < c test is made, so the value lands above the diagonal only if the last equation is
      // the largest.
      put.at(list[k], c, rec[k]);
    } else {
      put.diagonal(c, diagonal_part<E>(rec[k]));
    }
  }
}

}  // namespace

template <class E>
void add_element(const ElementTarget<E>& p, int64_t itype, bool diag, int64_t w,
                 const int64_t* list, const typename E::V* rec) {
  using V = typename E::V;
  // DIAG matters only to types 1 and 2 and to unlisted codes; types 3, 4 and 5 add their diagonal
  // whatever it says.
  switch (itype) {
    case 2:
      add_pairs(p, diag, w, list, [&](int64_t a, int64_t b) { return rec[a * w + b]; });
      return;
    case 3:
      add_packed_increasing(p, w, list, rec);
      return;
    case 4:
      // The packed lower triangle; the upper half is its mirror.
      add_pairs(p, true, w, list, [&](int64_t a, int64_t b) -> V {
        // The mirror serves lists that do not increase. With LIST = (7, 3), a = 0 and b = 1 ask
        // for A(7, 3), but the triangle holds A(3, 7) in rec[1].
        return b <= a ? rec[a * (a + 1) / 2 + b] : mirrored<E>(rec[b * (b + 1) / 2 + a]);
      });
      return;
    case 5:
      add_one_column(p, w, list, rec);
      return;
    default:
      // Type 1 and unlisted codes read the square record with the indices swapped: for w = 3, a =
      // 2, b = 1 this takes rec[5], where type 2 takes rec[7].
      add_pairs(p, diag, w, list, [&](int64_t a, int64_t b) { return rec[b * w + a]; });
  }
}

// Unlike add_pairs, this compares no row with its column: both triangles and the diagonal go to T,
// and there is no D.
template <class V>
void add_slab_element(const SlabTarget<V>& s, bool first_form, int64_t w, const int64_t* list,
                      const V* rec) {
  const int64_t rows = s.irow2 - s.irow1 + 1;
  for (int64_t i = 0; i < w; ++i) {
    const int64_t p = list[i];
    if (p < s.irow1 || p > s.irow2) continue;
    for (int64_t k = 0; k < w; ++k) {
      const int64_t q = list[k];
      // Both forms fetch A(q, p), each from its own record order: for w = 3, i = 0, k = 2 the
      // first reads rec[2], the second rec[6].
      const V& v = first_form ? rec[i * w + k] : rec[k * w + i];
      // ROWTAB is a run of tables of ROWS entries, and TABIDX(q) picks one, counted from 1. With
      // rows 11 to 14, TABIDX(q) = 2 and p = 12 the entry is rowtab[4 + 1], an offset added to
      // CP(q).
      s.t[s.cp[q - 1] + s.rowtab[(s.tabidx[q - 1] - 1) * rows + (p - s.irow1)]] += v;
    }
  }
}

// The template bodies are in this source file, so callers elsewhere link only to the
// instantiations listed here; a new arithmetic needs its own line.
template void add_element<ElemRS>(const ElementTarget<ElemRS>&, int64_t, bool, int64_t,
                                  const int64_t*, const double*);
template void add_element<ElemCH>(const ElementTarget<ElemCH>&, int64_t, bool, int64_t,
                                  const int64_t*, const cplx*);
template void add_element<ElemCS>(const ElementTarget<ElemCS>&, int64_t, bool, int64_t,
                                  const int64_t*, const cplx*);
template void add_slab_element<double>(const SlabTarget<double>&, bool, int64_t, const int64_t*,
                                       const double*);
template void add_slab_element<cplx>(const SlabTarget<cplx>&, bool, int64_t, const int64_t*,
                                     const cplx*);

namespace {

template <class E>
void kernel(int64_t itype, bool diag, double* t, double* d, const int64_t* cp, const int64_t* ja,
            const int64_t* jpl, const int64_t* irow1, const int64_t* irow2,
            const int64_t* ijstep, const int64_t* neqe, const int64_t* list, const double* rec) {
  using V = typename E::V;
  using Dg = typename E::Dg;
  // For complex types T is viewed as complex values, so CP and IJSTEP count values and not words.
  const ElementTarget<E> p{reinterpret_cast<V*>(t), reinterpret_cast<Dg*>(d), cp, *ja,
                           *jpl, *irow1, *irow2, *ijstep};
  add_element(p, itype, diag, *neqe, list, reinterpret_cast<const V*>(rec));
}

template <class V>
void slab_kernel(bool first_form, double* t, const int64_t* cp, const int64_t* rowtab,
                 const int64_t* tabidx, const int64_t* irow1, const int64_t* irow2,
                 const int64_t* neqe, const int64_t* list, const double* rec) {
  const SlabTarget<V> s{reinterpret_cast<V*>(t), cp, rowtab, tabidx, *irow1, *irow2};
  add_slab_element(s, first_form, *neqe, list, reinterpret_cast<const V*>(rec));
}

}  // namespace
}  // namespace zyk::assembly

using zyk::assembly::ElemCH;
using zyk::assembly::ElemCS;
using zyk::assembly::ElemRS;
using zyk::assembly::kernel;
using zyk::assembly::slab_kernel;

// The named kernels: one line each over the three arithmetics and the two
// slab scalars.
#define ZYK_KERNEL_DIAG(name, E, type)                                                           \
  void name(const int64_t* idiag, double* t, double* d, const int64_t* cp, const int64_t* ja,     \
            const int64_t* jpl, const int64_t* irow1, const int64_t* irow2,                     \
            const int64_t* ijstep, const int64_t* neqe, const int64_t* list, const double* rec) { \
    kernel<E>(type, *idiag != 2, t, d, cp, ja, jpl, irow1, irow2, ijstep, neqe, list, rec);      \
  }
// These take no IDIAG and add the diagonal in every call.
#define ZYK_KERNEL(name, E, type)                                                                \
  void name(double* t, double* d, const int64_t* cp, const int64_t* ja, const int64_t* jpl,      \
            const int64_t* irow1, const int64_t* irow2, const int64_t* ijstep,                  \
            const int64_t* neqe, const int64_t* list, const double* rec) {                      \
    kernel<E>(type, true, t, d, cp, ja, jpl, irow1, irow2, ijstep, neqe, list, rec);             \
  }
#define ZYK_KERNEL_SLAB(name, V, first_form)                                                     \
  void name(double* t, const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,          \
            const int64_t* irow1, const int64_t* irow2, const int64_t* neqe,                    \
            const int64_t* list, const double* rec) {                                           \
    slab_kernel<V>(first_form, t, cp, rowtab, tabidx, irow1, irow2, neqe, list, rec);            \
  }

extern "C" {
// In the kernels made with ZYK_KERNEL_DIAG, IDIAG = 2 leaves D alone; any other value adds the
// diagonal.
ZYK_KERNEL_DIAG(zyk__rscs1_, ElemRS, 1)
ZYK_KERNEL_DIAG(zyk__rscs2_, ElemRS, 2)
ZYK_KERNEL(zyk__rscs3_, ElemRS, 3)
ZYK_KERNEL(zyk__rscs4_, ElemRS, 4)
ZYK_KERNEL(zyk__rscs5_, ElemRS, 5)
ZYK_KERNEL(zyk__chcs1_, ElemCH, 1)
ZYK_KERNEL(zyk__chcs2_, ElemCH, 2)
ZYK_KERNEL(zyk__chcs3_, ElemCH, 3)
ZYK_KERNEL(zyk__chcs4_, ElemCH, 4)
ZYK_KERNEL(zyk__chcs5_, ElemCH, 5)
ZYK_KERNEL_DIAG(zyk__cscs1_, ElemCS, 1)
ZYK_KERNEL_DIAG(zyk__cscs2_, ElemCS, 2)
ZYK_KERNEL(zyk__cscs3_, ElemCS, 3)
ZYK_KERNEL(zyk__cscs4_, ElemCS, 4)
ZYK_KERNEL(zyk__cscs5_, ElemCS, 5)
ZYK_KERNEL_SLAB(zyk__rnss1_, double, true)
ZYK_KERNEL_SLAB(zyk__rnss2_, double, false)
ZYK_KERNEL_SLAB(zyk__cnss1_, std::complex<double>, true)
ZYK_KERNEL_SLAB(zyk__cnss2_, std::complex<double>, false)
}  // extern "C"
#undef ZYK_KERNEL_DIAG
#undef ZYK_KERNEL
#undef ZYK_KERNEL_SLAB
