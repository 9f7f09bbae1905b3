// The record scatter kernels: alpha times the values of one stored record
// placed into a piece of a matrix in profile, block or slab storage. The
// first term replaces the piece (profile and block: the whole stretch is
// cleared, the values moved in and the stretch scaled by alpha; slab: each
// named position set to alpha*v), later terms add alpha*v. No conjugation:
// the values go where they are as stored.
//
// A record is consumed from its first value in the order of its mode: no
// list (the record holds the whole range), a column list (KIND 1: the
// listed columns, one run each) or a row list (any other KIND: the listed
// rows, one run each); see the walks in record_scatter.cpp.
#pragma once

#include <complex>
#include <cstdint>

extern "C" {
// Profile: entry (i, j) at T + CP(j) + IJSTEP*i, column j holding rows
// FIRST(j)..j-1; IOFF, LEN the stretch cleared on the first term (words).
void zyk__rsprc_(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                 const double* src, const int64_t* list, double* t, const int64_t* ioff,
                 const int64_t* len, const int64_t* first, const int64_t* cp,
                 const int64_t* nlist, const int64_t* jfirst, const int64_t* jlast,
                 const int64_t* ijstep);
void zyk__csprc_(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                 const double* src, const int64_t* list, double* t, const int64_t* ioff,
                 const int64_t* len, const int64_t* first, const int64_t* cp,
                 const int64_t* nlist, const int64_t* jfirst, const int64_t* jlast,
                 const int64_t* ijstep);
// Block: every row I0..I1 of the block stored; LREC words per stored column
// of a column record. Reads MFMAT and NEQBIO.
void zyk__rsbrc_(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                 const double* src, const int64_t* list, double* t, const int64_t* ioff,
                 const int64_t* len, const int64_t* cp, const int64_t* nlist,
                 const int64_t* jfirst, const int64_t* jlast, const int64_t* i0,
                 const int64_t* i1, const int64_t* lrec, const int64_t* ijstep);
void zyk__csbrc_(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                 const double* src, const int64_t* list, double* t, const int64_t* ioff,
                 const int64_t* len, const int64_t* cp, const int64_t* nlist,
                 const int64_t* jfirst, const int64_t* jlast, const int64_t* i0,
                 const int64_t* i1, const int64_t* lrec, const int64_t* ijstep);
// Slab: entry (i, j) at T + CP(j) + ROWTAB(i - I0 + 1, TABIDX(j)); LREC words
// per stored row of a record without a list.
void zyk__rnsrc_(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                 const double* src, const int64_t* lrec, const int64_t* list, double* t,
                 const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                 const int64_t* nlist, const int64_t* jfirst, const int64_t* jlast,
                 const int64_t* i0, const int64_t* i1);
void zyk__cnsrc_(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                 const double* src, const int64_t* lrec, const int64_t* list, double* t,
                 const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                 const int64_t* nlist, const int64_t* jfirst, const int64_t* jlast,
                 const int64_t* i0, const int64_t* i1);
}

namespace zyk::assembly {

// One scatter call. LIMIT is the number of values the record holds: a walk
// that would read past it stops before the read and the kernel returns -1.
// The user-callable forms pass no limit (they trust their tables).
struct Scatter {
  bool first_term;
  int64_t kind;
  const int64_t* list;  // list[0] == 0: no list
  int64_t nlist;
  int64_t jfirst, jlast;
  int64_t i0 = 0, i1 = -1;   // block, slab: rows of the record
  int64_t lrec = 0;          // block: words per stored column; slab: per stored row
  int64_t ijstep = 1;        // profile, block
  int64_t ioff = 0, len = 0; // profile, block: the stretch, in words
  int64_t mfmat = 0, neqbio = 0;  // block kernels
  const int64_t* first = nullptr;
  const int64_t* cp = nullptr;
  const int64_t* rowtab = nullptr;
  const int64_t* tabidx = nullptr;
  int64_t limit = INT64_MAX;
};

// Values consumed, or -1 when the record is shorter than its walk. V is
// double or std::complex<double>; T the pool's real base.
template <class V>
int64_t scatter_profile(const Scatter& s, V alpha, const V* src, double* t);
template <class V>
int64_t scatter_block(const Scatter& s, V alpha, const V* src, double* t);
template <class V>
int64_t scatter_slab(const Scatter& s, V alpha, const V* src, double* t);

}  // namespace zyk::assembly
