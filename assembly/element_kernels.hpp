// The element kernels: one small dense element matrix of w equations added
// into a profile or block piece and its diagonal, or into a slab. Values of
// the element: R(a, b) = REC((b-1)*w + a), the record read as a w x w matrix
// by columns; for the packed types 3 and 4 P_a(b) = REC(a(a-1)/2 + b),
// b = 1..a (the lower triangle of R by rows). An element couples global
// equation LIST(a) to LIST(b): R(a, b) belongs to A(LIST(a), LIST(b)).
//
// A piece stores at (row r, column c), r < c, the value A(c, r) (for the
// Hermitian type the lower value, the conjugate of A(r, c)); so a kernel
// places R(a, b) at (LIST(b), LIST(a)) when LIST(b) < LIST(a), adds it to
// D(c) when the two are equal (Hermitian: the real part) and leaves the
// other half to the mirrored pair. Only columns JA..JPL and rows
// IROW1..IROW2 of the piece (and D(c) of such a column) receive values.
// Every kernel adds; none stores.
#pragma once

#include <complex>
#include <cstdint>

#include "zykkinds.hpp"

extern "C" {
// Types 1 and 2 of rs and cs: IDIAG = 2 leaves D alone (the [U] part of a
// nonsymmetric matrix), any other value adds the diagonal.
#define ZYK_ELEMENT_KERNEL_DIAG(name)                                                           \
  void name(const int64_t* idiag, double* t, double* d, const int64_t* cp, const int64_t* ja,   \
            const int64_t* jpl, const int64_t* irow1, const int64_t* irow2,                   \
            const int64_t* ijstep, const int64_t* neqe, const int64_t* list, const double* rec);
#define ZYK_ELEMENT_KERNEL(name)                                                                \
  void name(double* t, double* d, const int64_t* cp, const int64_t* ja, const int64_t* jpl,    \
            const int64_t* irow1, const int64_t* irow2, const int64_t* ijstep,                \
            const int64_t* neqe, const int64_t* list, const double* rec);
// Slab forms: the slab position of equations (p, q), p = LIST(i) a slab
// equation, q = LIST(k): T + CP(q) + ROWTAB(p - IROW1 + 1, TABIDX(q)). The
// first form adds R(k, i), the second R(i, k); D is not touched.
#define ZYK_ELEMENT_KERNEL_SLAB(name)                                                           \
  void name(double* t, const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,        \
            const int64_t* irow1, const int64_t* irow2, const int64_t* neqe,                  \
            const int64_t* list, const double* rec);
ZYK_ELEMENT_KERNEL_DIAG(zyk__rscs1_)
ZYK_ELEMENT_KERNEL_DIAG(zyk__rscs2_)
ZYK_ELEMENT_KERNEL(zyk__rscs3_)
ZYK_ELEMENT_KERNEL(zyk__rscs4_)
ZYK_ELEMENT_KERNEL(zyk__rscs5_)
ZYK_ELEMENT_KERNEL(zyk__chcs1_)
ZYK_ELEMENT_KERNEL(zyk__chcs2_)
ZYK_ELEMENT_KERNEL(zyk__chcs3_)
ZYK_ELEMENT_KERNEL(zyk__chcs4_)
ZYK_ELEMENT_KERNEL(zyk__chcs5_)
ZYK_ELEMENT_KERNEL_DIAG(zyk__cscs1_)
ZYK_ELEMENT_KERNEL_DIAG(zyk__cscs2_)
ZYK_ELEMENT_KERNEL(zyk__cscs3_)
ZYK_ELEMENT_KERNEL(zyk__cscs4_)
ZYK_ELEMENT_KERNEL(zyk__cscs5_)
ZYK_ELEMENT_KERNEL_SLAB(zyk__rnss1_)
ZYK_ELEMENT_KERNEL_SLAB(zyk__rnss2_)
ZYK_ELEMENT_KERNEL_SLAB(zyk__cnss1_)
ZYK_ELEMENT_KERNEL_SLAB(zyk__cnss2_)
#undef ZYK_ELEMENT_KERNEL_DIAG
#undef ZYK_ELEMENT_KERNEL
#undef ZYK_ELEMENT_KERNEL_SLAB
}

namespace zyk::assembly {

// The three arithmetics of the element kernels are the symmetric kinds: V
// the values, Dg the diagonal; herm conjugates the mirrored half. (The
// kernels' signatures name V and Dg, under which the library exports them.)
template <class K>
struct Elem : K {
  using V = typename K::T;
  using Dg = typename K::D;
};
struct ElemRS : Elem<kind::rs> {};
struct ElemCH : Elem<kind::ch> {};
struct ElemCS : Elem<kind::cs> {};

// The piece a kernel adds into.
template <class E>
struct ElementTarget {
  typename E::V* t;
  typename E::Dg* d;
  const int64_t* cp;
  int64_t ja, jpl, irow1, irow2, ijstep;
};
// The slab a slab kernel adds into.
template <class V>
struct SlabTarget {
  V* t;
  const int64_t *cp, *rowtab, *tabidx;
  int64_t irow1, irow2;
};

// Storage type ITYPE of element W equations, record REC. TRANSPOSED reads a
// full record as type 2; DIAG = false leaves D alone (types 1 and 2 only).
template <class E>
void add_element(const ElementTarget<E>& p, int64_t itype, bool diag, int64_t w,
                 const int64_t* list, const typename E::V* rec);
// The slab forms: FIRST_FORM adds R(k, i) at (LIST(i), LIST(k)), else R(i, k).
template <class V>
void add_slab_element(const SlabTarget<V>& s, bool first_form, int64_t w, const int64_t* list,
                      const V* rec);

}  // namespace zyk::assembly
