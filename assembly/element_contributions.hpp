// The element routines: for every submatrix file, the element records that
// reach the piece (IRBEG(k)..IREND(k), from word addresses RADDR(k) and
// IADDR(k)) read in order and each added through the kernel of its storage
// type. The symmetric routines (rs, ch, cs; the [L] part of rn and cn) add
// the element's diagonal to D; the nonsymmetric ones (the [U] part, or the
// whole slab) leave D alone.
//
// Arguments (T, D, CP, ROWTAB, TABIDX, JA, JPL, IROW1, IROW2, LUS, NSUB,
// RBUF, IBUF, IRBEG, IREND, RADDR, IADDR), all by reference; T the real base
// (rs, rn) or the complex base (ch, cs, cn). Result 0, or 1 when a read, a
// positioning, a wait or a print failed or an element does not fit the
// piece (error set).
#pragma once

#include <cstdint>

extern "C" {
#define ZYK_ELEMENT_ROUTINE(name)                                                          \
  int64_t name(double* t, double* d, const int64_t* cp, const int64_t* rowtab,             \
               const int64_t* tabidx, const int64_t* ja, const int64_t* jpl,               \
               const int64_t* irow1, const int64_t* irow2, const int64_t* lus,             \
               const int64_t* nsub, const int64_t* rbuf, const int64_t* ibuf,              \
               const int64_t* irbeg, const int64_t* irend, const double* raddr,            \
               const double* iaddr);
ZYK_ELEMENT_ROUTINE(zyk__rscsub_)
ZYK_ELEMENT_ROUTINE(zyk__rncsub_)
ZYK_ELEMENT_ROUTINE(zyk__chcsub_)
ZYK_ELEMENT_ROUTINE(zyk__cscsub_)
ZYK_ELEMENT_ROUTINE(zyk__cncsub_)
#undef ZYK_ELEMENT_ROUTINE
}

namespace zyk::assembly {

enum class ElementType { RS, RN, CH, CS, CN };

// One element routine call. FIRST and NEQ, when given (the segment
// builders give them), let the routine refuse an element that reaches
// outside the piece: an equation above NEQ (error 38), a coupling above
// FIRST(c) in profile storage (29), a type 3 or 5 list out of order (31).
struct ElementCall {
  double* t;
  double* d;
  const int64_t *cp, *rowtab, *tabidx;
  int64_t ja, jpl, irow1, irow2;
  const int64_t* lus;
  int64_t nsub, rbuf, ibuf;
  const int64_t *irbeg, *irend;
  const double *raddr, *iaddr;
  const int64_t* first = nullptr;
  int64_t neq = 0;
};

int64_t add_elements(ElementType ty, const ElementCall& c);

}  // namespace zyk::assembly
