// Interfaces of routines that the segment builders call but that are not
// built yet, with placeholder bodies in placeholders.cpp. The record scatter
// kernels (kinds 1 and 2), the element contributions, the slab add of
// records not read in place and the symmetrisation end the run with error
// 56 (NOCODE) when they are reached; the prints print nothing and succeed.
#pragma once

#include <cstdint>

extern "C" {
// Record scatter kernels of data-entry records (kinds 1 and 2).
void zyk__rsprc_(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                 const double* rec, const int64_t* list, double* t, const int64_t* off,
                 const int64_t* lenrlu, const int64_t* first, const int64_t* cp,
                 const int64_t* ldlist, const int64_t* js1, const int64_t* js2,
                 const int64_t* ijstep);
void zyk__csprc_(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                 const double* rec, const int64_t* list, double* t, const int64_t* off,
                 const int64_t* lenrlu, const int64_t* first, const int64_t* cp,
                 const int64_t* ldlist, const int64_t* js1, const int64_t* js2,
                 const int64_t* ijstep);
void zyk__rsbrc_(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                 const double* rec, const int64_t* list, double* t, const int64_t* off,
                 const int64_t* lenrlu, const int64_t* cp, const int64_t* ldlist,
                 const int64_t* js1, const int64_t* js2, const int64_t* irow1,
                 const int64_t* irow2, const int64_t* neqbio, const int64_t* ijstep);
void zyk__csbrc_(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                 const double* rec, const int64_t* list, double* t, const int64_t* off,
                 const int64_t* lenrlu, const int64_t* cp, const int64_t* ldlist,
                 const int64_t* js1, const int64_t* js2, const int64_t* irow1,
                 const int64_t* irow2, const int64_t* neqbio, const int64_t* ijstep);
void zyk__rnsrc_(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                 const double* rec, const int64_t* neqbio, const int64_t* list, double* t,
                 const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                 const int64_t* ldlist, const int64_t* js1, const int64_t* js2,
                 const int64_t* irow1, const int64_t* irow2);
void zyk__cnsrc_(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                 const double* rec, const int64_t* neqbio, const int64_t* list, double* t,
                 const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                 const int64_t* ldlist, const int64_t* js1, const int64_t* js2,
                 const int64_t* irow1, const int64_t* irow2);

// Sparse block add of a stored slab piece not read in place: ALPHA = 1
// (add) and any other ALPHA (xpy).
void zyk__rnsadd_(const int64_t* ifirst, const double* rec, const int64_t* lidx,
                  const int64_t* js1, const int64_t* js2, const int64_t* irow1,
                  const int64_t* irow2, double* t, const int64_t* ldlist, const int64_t* cp,
                  const int64_t* rowtab, const int64_t* tabidx);
void zyk__cnsadd_(const int64_t* ifirst, const double* rec, const int64_t* lidx,
                  const int64_t* js1, const int64_t* js2, const int64_t* irow1,
                  const int64_t* irow2, double* t, const int64_t* ldlist, const int64_t* cp,
                  const int64_t* rowtab, const int64_t* tabidx);
void zyk__rnsxpy_(const int64_t* ifirst, const double* alpha, const double* rec,
                  const int64_t* lidx, const int64_t* js1, const int64_t* js2,
                  const int64_t* irow1, const int64_t* irow2, double* t, const int64_t* ldlist,
                  const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx);
void zyk__cnsxpy_(const int64_t* ifirst, const double* alpha, const double* rec,
                  const int64_t* lidx, const int64_t* js1, const int64_t* js2,
                  const int64_t* irow1, const int64_t* irow2, double* t, const int64_t* ldlist,
                  const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx);

// Element contributions of the submatrix files (base, D, CP, ROWTAB, TABIDX,
// JA, JPL, IROW1, IROW2, LUS, NSUB, RBUF, IBUF, IRBEG, IREND, RADDR, IADDR).
#define ZYK_ELEMENT_ROUTINE(name)                                                         \
  void name(double* base, double* d, const int64_t* cp, const int64_t* rowtab,             \
            const int64_t* tabidx, const int64_t* ja, const int64_t* jpl,                  \
            const int64_t* irow1, const int64_t* irow2, const int64_t* lus,                \
            const int64_t* nsub, const int64_t* rbuf, const int64_t* ibuf,                 \
            const int64_t* irbeg, const int64_t* irend, const double* raddr,               \
            const double* iaddr);
ZYK_ELEMENT_ROUTINE(zyk__rscsub_)
ZYK_ELEMENT_ROUTINE(zyk__rncsub_)
ZYK_ELEMENT_ROUTINE(zyk__chcsub_)
ZYK_ELEMENT_ROUTINE(zyk__cscsub_)
ZYK_ELEMENT_ROUTINE(zyk__cncsub_)
#undef ZYK_ELEMENT_ROUTINE

}

namespace zyk::assembly {
// Adds the [U] record of a nonsymmetric input to a symmetric piece, making
// coefficient x (A + A^T)/2 when LUOK is set: not built yet.
[[noreturn]] void symmetrise_term();
}  // namespace zyk::assembly
