// The element-vector scatter under vector assembly: for one batch of global
// vectors in memory, every element of every submatrix file adds its element
// vectors into the batch at its equations.
//
// The batch V holds vectors FIRST..LAST with leading dimension LDV entries:
// entry (e, v) at position (v - FIRST)*LDV + e (1-based). An element's
// integer record is [n, storage word, n equations]; its vector record holds
// NUMV vectors of n entries one after another. Equation numbers below 1 or
// above the bound (LDV for the named kernels) are skipped; equal numbers in
// one element add both contributions.
#pragma once

#include <complex>
#include <cstdint>

#include "files/element_records.hpp"

extern "C" {
// V(IEQ(i), k) += E(i, k), i = 1..N, k = 1..NV; E has leading dimension N.
void zyk__rscsv_(double* v, const int64_t* ldv, const int64_t* nv, const int64_t* n,
                 const int64_t* ieq, const double* e);
void zyk__cscsv_(std::complex<double>* v, const int64_t* ldv, const int64_t* nv, const int64_t* n,
                 const int64_t* ieq, const std::complex<double>* e);

// The whole batch over the NSUB lists of LUS (25 words apart). VADDR and
// IADDR are the pool offsets of the vector and integer work regions, sized
// for the longest vector record and the longest integer record plus one
// word. Returns 0, or 1 after a failed read or a record longer than its
// part (error 34 with the words needed and the words available).
int64_t zyk__rscvsb_(double* v, const int64_t* ldv, const int64_t* first, const int64_t* last,
                     const int64_t* lus, const int64_t* nsub, const int64_t* vaddr,
                     const int64_t* iaddr);
int64_t zyk__cscvsb_(std::complex<double>* v, const int64_t* ldv, const int64_t* first,
                     const int64_t* last, const int64_t* lus, const int64_t* nsub,
                     const int64_t* vaddr, const int64_t* iaddr);
}

namespace zyk::assembly {

// The batch kernel with an explicit bound on the equation numbers (the
// result's NUMEQ, which may lie below LDV).
template <class T>
int64_t scatter_batch(T* v, int64_t ldv, int64_t bound, int64_t first, int64_t last,
                      const int64_t* lus, int64_t nsub, int64_t vaddr, int64_t iaddr);

}  // namespace zyk::assembly
