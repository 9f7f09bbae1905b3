// Column update kernels: the target columns J1..J2 of a profile (columns of
// the segment in memory, or right-hand-side vectors numbered after the last
// equation) reduced by the factored columns K1..K2 of one earlier segment,
// one inner product (one BLAS dot) per entry.
//
// Target entry (r, j) lies at element CP(j) + r*STRIDE of BASE, factored
// entry (r, i) at CPK(i) + r*IJSTEP; FIRST/FIRSTK are the first stored rows.
// Rows are taken in increasing order, so every entry (k, j) with k < i is
// final when row i uses it:
//   rs, ch, cs  w(i,j) -= sum over t <= k < min(i, LIMIT) of F(k,i)*w(k,j)
//               (ch: conj F(k,i)), rows i > FIRST(j);
//   rn, cn      the same, rows i >= FIRST(j), then w(i,j) *= D(i) for
//               i < LIMIT: the first row is only scaled.
// with t = max(FIRSTK(i), FIRST(j)). A column with FIRST(j) >= LIMIT is left
// alone. Task TASK of NSTEP takes columns J1 + TASK - 1 step NSTEP. Each call
// reports the summed lengths of its products, 2x (real) or 8x (complex),
// through zyk__prt37_ under its routine id, also when there were none.
#pragma once

#include <complex>
#include <cstdint>

extern "C" {
void zyk__rscc_(const int64_t* task, double* base, const int64_t* first, const int64_t* cp,
                const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* nstep,
                const int64_t* limit, const int64_t* firstk, const int64_t* cpk, const int64_t* k1,
                const int64_t* k2);
void zyk__chcc_(const int64_t* task, std::complex<double>* base, const int64_t* first, const int64_t* cp,
                const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* nstep,
                const int64_t* limit, const int64_t* firstk, const int64_t* cpk, const int64_t* k1,
                const int64_t* k2);
void zyk__cscc_(const int64_t* task, std::complex<double>* base, const int64_t* first, const int64_t* cp,
                const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* nstep,
                const int64_t* limit, const int64_t* firstk, const int64_t* cpk, const int64_t* k1,
                const int64_t* k2);
void zyk__rncc_(const int64_t* task, double* base, const double* d, const int64_t* first, const int64_t* cp,
                const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* nstep,
                const int64_t* limit, const int64_t* firstk, const int64_t* cpk, const int64_t* k1,
                const int64_t* k2);
void zyk__cncc_(const int64_t* task, std::complex<double>* base, const std::complex<double>* d,
                const int64_t* first, const int64_t* cp, const int64_t* j1, const int64_t* j2,
                const int64_t* stride, const int64_t* nstep, const int64_t* limit, const int64_t* firstk,
                const int64_t* cpk, const int64_t* k1, const int64_t* k2);
}

namespace zyk::column_kernel {

// The work of zyk__rscc_ / zyk__rncc_ as one task (TASK 1, NSTEP 1) on
// target columns of stride 1, without the routine-stack entry and the count
// report: the summed lengths of the products (2x of them the operations),
// for a kernel that calls the column kernel many times and reports the work
// once.
double rs_lengths(double* base, const int64_t* first, const int64_t* cp, int64_t j1, int64_t j2, int64_t limit,
                  const int64_t* firstk, const int64_t* cpk, int64_t k1, int64_t k2);
double rn_lengths(double* base, const double* d, const int64_t* first, const int64_t* cp, int64_t j1, int64_t j2,
                  int64_t limit, const int64_t* firstk, const int64_t* cpk, int64_t k1, int64_t k2);

}  // namespace zyk::column_kernel
