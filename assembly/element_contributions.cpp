// The element routines: the walk over the element records of the submatrix
// files that reach a piece, the checks that keep an element inside the
// piece, and the choice of kernel by storage type.
#include "assembly/element_contributions.hpp"

#include <complex>

#include "assembly/element_kernels.hpp"
#include "files/element_records.hpp"
#include "exec/errors/error.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace zyk::assembly {
namespace {

using cplx = std::complex<double>;

constexpr int64_t kPrintElements = 8;  // IPRA: print every element as it is added

bool nonsymmetric(ElementType ty) { return ty == ElementType::RN || ty == ElementType::CN; }
bool complex_type(ElementType ty) { return ty != ElementType::RS && ty != ElementType::RN; }

// Values a variable-format record of type ITYPE and W equations holds; the
// nonsymmetric routines read every record as a full matrix.
int64_t record_values(bool nonsym, int64_t itype, int64_t w) {
  if (nonsym) return w * w;
  if (itype == 3 || itype == 4) return w * (w + 1) / 2;
  if (itype == 5) return w;
  return w * w;
}

// An element whose list would place values outside the piece: an equation
// above NEQ, a list out of the order its type needs, a coupling (r, c)
// above the first row of column c in profile storage. Details as the
// submatrix check gives them: file, record, type, then the equations.
int64_t check_element(const ElementCall& g, bool nonsym, bool profile, int64_t file,
                      int64_t record, int64_t itype, int64_t w, const int64_t* list) {
  for (int64_t a = 0; a < w; ++a)
    if (g.neq > 0 && list[a] > g.neq) return raise_error(err::SUBEQN, {file, record, list[a], g.neq});
  const bool packed = !nonsym && itype == 3, column = !nonsym && itype == 5;
  // Only the positive equations are compared: an entry of 0 or below is
  // dropped from the element.
  if (packed) {
    for (int64_t a = 1; a < w; ++a)
      for (int64_t b = 0; b < a; ++b)
        if (list[a] > 0 && list[b] > 0 && list[b] >= list[a])
          return raise_error(err::ORDER, {file, record, itype, list[a], list[b]});
  }
  if (column && list[w - 1] > 0) {
    for (int64_t k = 0; k + 1 < w; ++k)
      if (list[k] > list[w - 1])
        return raise_error(err::ORDER, {file, record, itype, list[w - 1], list[k]});
  }
  if (!profile || g.first == nullptr) return 0;
  // The couplings the kernel will place: (r, c), r < c, c in JA..JPL and r
  // in IROW1..IROW2; a one-column element only couples to its last equation.
  for (int64_t a = column ? w - 1 : 0; a < w; ++a) {
    const int64_t c = list[a];
    if (c < g.ja || c > g.jpl) continue;
    for (int64_t b = 0; b < w; ++b) {
      const int64_t r = list[b];
      if (r < 1 || r >= c || r < g.irow1 || r > g.irow2) continue;
      if (r < g.first[c - 1])
        return raise_error(err::OUTSIDE, {file, record, itype, c, g.first[c - 1], r});
    }
  }
  return 0;
}

template <class E>
void place(ElementType ty, const ElementCall& g, int64_t itype, int64_t w, const int64_t* list,
           const double* rec) {
  using V = typename E::V;
  const V* values = reinterpret_cast<const V*>(rec);
  if (nonsymmetric(ty) && ipar(P::MFMAT) == fmt::SLAB) {
    // A slab position (p, q) holds A(q, p), as the profile and block [U]
    // parts do: a type 1 element takes the first form, R(k, i), the
    // transposed record of type 2 (and any other type) the second.
    const SlabTarget<V> s{reinterpret_cast<V*>(g.t), g.cp, g.rowtab, g.tabidx, g.irow1, g.irow2};
    add_slab_element(s, itype == 1, w, list, values);
    return;
  }
  const ElementTarget<E> p{reinterpret_cast<V*>(g.t), reinterpret_cast<typename E::Dg*>(g.d),
                           g.cp, g.ja, g.jpl, g.irow1, g.irow2, ipar(P::IJSTEP)};
  if (nonsymmetric(ty)) {
    // The [U] part holds A(r, c) at (r, c): the element read the other way
    // round, without its diagonal (the [L] pass added it).
    add_element(p, itype == 2 ? 1 : 2, false, w, list, values);
  } else {
    add_element(p, itype, true, w, list, values);
  }
}

template <class E>
int64_t add_file(ElementType ty, const ElementCall& g, int64_t f) {
  const int64_t* l = g.lus + f * lus::WORDS;
  const int64_t first_rec = g.irbeg[f], last_rec = g.irend[f];
  if (last_rec < first_rec) return 0;
  const bool nonsym = nonsymmetric(ty), fixed = l[lus::FORMAT] == recfmt::FIXED;
  const bool profile = ipar(P::MFMAT) == fmt::PROFILE;
  const int64_t wpv = complex_type(ty) ? 2 : 1;  // words per value
  const int64_t lenr = l[lus::LENR], available = longest_real_record(l);
  EquationLists lists(l, g.ibuf);
  PartReader reals(l[lus::RUNIT], g.rbuf);
  int64_t raddr = int64_t(g.raddr[f]);
  if (lists.start(first_rec - 1, int64_t(g.iaddr[f])) != 0 || reals.position(raddr) != 0)
    return 1;
  for (int64_t k = first_rec - 1; k < last_rec; ++k) {
    int64_t w = 0;
    const int64_t* list = nullptr;
    if (lists.next(k, &w, &list) != 0) return 1;
    const int64_t itype = lists.type_code();
    const int64_t needed = w > 0 ? record_values(nonsym, itype, w) * wpv : 0;
    if (needed > available) return record_too_long(needed, available);
    if (w > 0) {
      // Only the values the type needs are read: a fixed-format record need
      // not have been written to its full length.
      const auto* rec = static_cast<const double*>(reals.words(raddr, needed));
      if (rec == nullptr) return 1;
      const int64_t irec = k + 1, ifile = f + 1, idtype = wpv;
      if ((ipar(P::IPRA) & kPrintElements) != 0 &&
          zyk__prtelm_(&irec, &ifile, &idtype, rec, &w, &itype, list) != 0)
        return 1;
      if (check_element(g, nonsym, profile, ifile, irec, itype, w, list) != 0) return 1;
      place<E>(ty, g, itype, w, list, rec);
      raddr += fixed ? lenr : needed;
    }
    // An element of no equations has no real record: the next one follows
    // directly, in both formats (as the element products read the files).
  }
  return lists.finish() != 0 || reals.finish() != 0 ? 1 : 0;
}

template <class E>
int64_t add_files(ElementType ty, const ElementCall& g) {
  for (int64_t f = 0; f < g.nsub; ++f)
    if (add_file<E>(ty, g, f) != 0) return 1;
  return 0;
}

}  // namespace

int64_t add_elements(ElementType ty, const ElementCall& g) {
  switch (ty) {
    case ElementType::RS:
    case ElementType::RN:
      return add_files<ElemRS>(ty, g);
    case ElementType::CH:
      return add_files<ElemCH>(ty, g);
    default:
      return add_files<ElemCS>(ty, g);
  }
}

}  // namespace zyk::assembly

namespace {

int64_t element_routine(zyk::assembly::ElementType ty, double* t, double* d, const int64_t* cp,
                        const int64_t* rowtab, const int64_t* tabidx, const int64_t* ja,
                        const int64_t* jpl, const int64_t* irow1, const int64_t* irow2,
                        const int64_t* lus, const int64_t* nsub, const int64_t* rbuf,
                        const int64_t* ibuf, const int64_t* irbeg, const int64_t* irend,
                        const double* raddr, const double* iaddr) {
  return zyk::assembly::add_elements(
      ty, {t, d, cp, rowtab, tabidx, *ja, *jpl, *irow1, *irow2, lus, *nsub, *rbuf, *ibuf, irbeg,
           irend, raddr, iaddr});
}

}  // namespace

#define ZYK_ELEMENT_ROUTINE_BODY(name, type)                                                   \
  int64_t name(double* t, double* d, const int64_t* cp, const int64_t* rowtab,                 \
               const int64_t* tabidx, const int64_t* ja, const int64_t* jpl,                   \
               const int64_t* irow1, const int64_t* irow2, const int64_t* lus,                 \
               const int64_t* nsub, const int64_t* rbuf, const int64_t* ibuf,                  \
               const int64_t* irbeg, const int64_t* irend, const double* raddr,                \
               const double* iaddr) {                                                          \
    return element_routine(zyk::assembly::ElementType::type, t, d, cp, rowtab, tabidx, ja, jpl, \
                           irow1, irow2, lus, nsub, rbuf, ibuf, irbeg, irend, raddr, iaddr);   \
  }
extern "C" {
ZYK_ELEMENT_ROUTINE_BODY(zyk__rscsub_, RS)
ZYK_ELEMENT_ROUTINE_BODY(zyk__rncsub_, RN)
ZYK_ELEMENT_ROUTINE_BODY(zyk__chcsub_, CH)
ZYK_ELEMENT_ROUTINE_BODY(zyk__cscsub_, CS)
ZYK_ELEMENT_ROUTINE_BODY(zyk__cncsub_, CN)
}  // extern "C"
#undef ZYK_ELEMENT_ROUTINE_BODY
