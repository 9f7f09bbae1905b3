// The sparse block add: one stored dense block of an input matrix (block
// layout, NEQBIO equations a side, inner arrangement by IJSTEP) stored into
// or added to a slab position by position through the slab tables. The
// block covers equations JS1..JS2 against the slab equations IROW1..IROW2;
// the slab position of equation c and slab equation i is
// T + CP(c) + ROWTAB(i - IROW1 + 1, TABIDX(c)).
#pragma once

#include <complex>
#include <cstdint>

extern "C" {
// IFIRST = 1 stores, any other value adds. The argument after T (the number
// of equations) is not used. Reads IJSTEP and NEQBIO.
void zyk__rnsadd_(const int64_t* ifirst, const double* src, int64_t* lidx, const int64_t* js1,
                  const int64_t* js2, const int64_t* irow1, const int64_t* irow2, double* t,
                  const int64_t* neq, const int64_t* cp, const int64_t* rowtab,
                  const int64_t* tabidx);
void zyk__cnsadd_(const int64_t* ifirst, const double* src, int64_t* lidx, const int64_t* js1,
                  const int64_t* js2, const int64_t* irow1, const int64_t* irow2, double* t,
                  const int64_t* neq, const int64_t* cp, const int64_t* rowtab,
                  const int64_t* tabidx);
// The same with the coefficient ALPHA (a complex pair for cn).
void zyk__rnsxpy_(const int64_t* ifirst, const double* alpha, const double* src, int64_t* lidx,
                  const int64_t* js1, const int64_t* js2, const int64_t* irow1,
                  const int64_t* irow2, double* t, const int64_t* neq, const int64_t* cp,
                  const int64_t* rowtab, const int64_t* tabidx);
void zyk__cnsxpy_(const int64_t* ifirst, const double* alpha, const double* src, int64_t* lidx,
                  const int64_t* js1, const int64_t* js2, const int64_t* irow1,
                  const int64_t* irow2, double* t, const int64_t* neq, const int64_t* cp,
                  const int64_t* rowtab, const int64_t* tabidx);
}

namespace zyk::assembly {

// One block into the slab: stores (FIRST_TERM) or adds alpha times its
// values; ONE skips the multiplication.
template <class V>
void slab_block_add(bool first_term, bool one, V alpha, const V* src, int64_t* lidx, int64_t js1,
                    int64_t js2, int64_t irow1, int64_t irow2, double* t, const int64_t* cp,
                    const int64_t* rowtab, const int64_t* tabidx);

}  // namespace zyk::assembly
