// Column factor kernels: the left-looking factorization of the profile
// segment in memory, one inner product (one BLAS dot) per entry, each column
// finished by the pivot step.
//
// Layout: column j holds rows FIRST(j)..j-1, row r at element CP(j) +
// r*IJSTEP of BASE; D(j) holds the reduced diagonal until the pivot of j is
// formed and 1/d(j) afterwards. rs, cs: afterwards column j holds L(j,k) of
// A = L*D*L^T; ch (the stored values being A(j,k), k < j): L(j,k) of
// A = L*D*L^H. rn, cn: CPL(j) points at row j of the unit lower factor,
// L(j,k) at CPL(j) + k*IJSTEP, and CPU(j) at column j of U, U(k,j) at
// CPU(j) + k*IJSTEP: A = L*U, U(j,j) = d(j); with INSIDE < 0 the U column's
// slot of row j receives d(j) (1/d(j) when INVDIA is set). Rows and columns
// from NEQSUB (LIMIT) on are reduced but not divided, and such a column gets
// D(j) minus its diagonal update instead of a pivot.
//
// Parallel forms (xxCFS): task TASK of NSTEP takes columns J1 + TASK - 1 step
// NSTEP up to J3, factors those up to J2 and reduces the later ones by rows
// up to J2 only. Each inner product is formed once the column it needs is
// published in ZYKPOLL.colfin (set to J1 - 1 by the caller), and a factored
// column is published after its pivot, so columns finish in increasing
// order. Waits sleep on the shared condition (MAXCPU >= 2, IPOLLD <= 0) or
// spin. Each reports its count (2 or 8 per multiply-add) through zyk__prt37_
// under its routine id. A failed pivot makes the task return 1 at once; when
// other tasks share the range (NSTEP >= 2 and J3 > J1) it aborts the step, so
// every waiting task returns 1 too, without forming another pivot or
// reporting a count; the caller collects the tasks with zyk::sync_step, which
// clears the abort state. A caller that runs a one-task form while tasks of
// its own wait on the progress word aborts the step itself on a result of 1.
//
// Serial forms (xxCF): columns J1..J2 on the calling task, every row ready,
// LIMIT in the place of NEQSUB; no waits, publications, counts or routine
// stack.
#pragma once

#include <complex>
#include <cstdint>

extern "C" {
int64_t zyk__rscfs_(const int64_t* task, double* base, double* d, const int64_t* first, const int64_t* cp,
                    const int64_t* j1, const int64_t* j2, const int64_t* j3, const int64_t* nstep,
                    const int64_t* jseg);
int64_t zyk__chcfs_(const int64_t* task, std::complex<double>* base, double* d, const int64_t* first,
                    const int64_t* cp, const int64_t* j1, const int64_t* j2, const int64_t* j3,
                    const int64_t* nstep, const int64_t* jseg);
int64_t zyk__cscfs_(const int64_t* task, std::complex<double>* base, std::complex<double>* d,
                    const int64_t* first, const int64_t* cp, const int64_t* j1, const int64_t* j2,
                    const int64_t* j3, const int64_t* nstep, const int64_t* jseg);

// JU: the last column whose U column is formed (L rows are formed for every
// column of the range). JSEG0: the first row of the U columns' products.
int64_t zyk__rncfs2_(const int64_t* task, double* base, double* d, const int64_t* first, const int64_t* cpl,
                     const int64_t* cpu, const int64_t* j1, const int64_t* j2, const int64_t* j3,
                     const int64_t* ju, const int64_t* nstep, const int64_t* jseg, const int64_t* jseg0);
int64_t zyk__cncfs2_(const int64_t* task, std::complex<double>* base, std::complex<double>* d,
                     const int64_t* first, const int64_t* cpl, const int64_t* cpu, const int64_t* j1,
                     const int64_t* j2, const int64_t* j3, const int64_t* ju, const int64_t* nstep,
                     const int64_t* jseg, const int64_t* jseg0);
// The same with JU = J2.
int64_t zyk__rncfs_(const int64_t* task, double* base, double* d, const int64_t* first, const int64_t* cpl,
                    const int64_t* cpu, const int64_t* j1, const int64_t* j2, const int64_t* j3,
                    const int64_t* nstep, const int64_t* jseg, const int64_t* jseg0);
int64_t zyk__cncfs_(const int64_t* task, std::complex<double>* base, std::complex<double>* d,
                    const int64_t* first, const int64_t* cpl, const int64_t* cpu, const int64_t* j1,
                    const int64_t* j2, const int64_t* j3, const int64_t* nstep, const int64_t* jseg,
                    const int64_t* jseg0);

int64_t zyk__rscf_(double* base, double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* jseg, const int64_t* limit);
int64_t zyk__chcf_(std::complex<double>* base, double* d, const int64_t* first, const int64_t* cp,
                   const int64_t* j1, const int64_t* j2, const int64_t* jseg, const int64_t* limit);
int64_t zyk__cscf_(std::complex<double>* base, std::complex<double>* d, const int64_t* first,
                   const int64_t* cp, const int64_t* j1, const int64_t* j2, const int64_t* jseg,
                   const int64_t* limit);
int64_t zyk__rncf_(double* base, double* d, const int64_t* first, const int64_t* cpl, const int64_t* cpu,
                   const int64_t* j1, const int64_t* j2, const int64_t* jseg, const int64_t* jseg0,
                   const int64_t* limit);
int64_t zyk__cncf_(std::complex<double>* base, std::complex<double>* d, const int64_t* first,
                   const int64_t* cpl, const int64_t* cpu, const int64_t* j1, const int64_t* j2,
                   const int64_t* jseg, const int64_t* jseg0, const int64_t* limit);
}

namespace zyk {
// The serial forms over columns J1..J2 with JSEG = J1 (rn, cn: JSEG0 = J1
// too), whose inner products of the rows J1.. start at row FROM: the rows
// above it the caller has already taken off those entries (FROM 1: all rows,
// as xxCF). The pivot step of each column runs over all its rows, unless
// (rs, ch, cs) WABOVE is given: then the caller has already divided each
// column's rows above FROM (and LIMIT) by their pivots, and WABOVE[c] is
// their share of the pivot step of column J1+c (the sum of d(k)*|L(k,j)|^2,
// cs: of d(k)*L(k,j)^2, over those rows).
int64_t serial_factor_from(double* base, double* d, const int64_t* first, const int64_t* cp, int64_t j1,
                           int64_t j2, int64_t limit, int64_t from, const double* wabove = nullptr);  // rs
int64_t serial_factor_from(std::complex<double>* base, double* d, const int64_t* first, const int64_t* cp,
                           int64_t j1, int64_t j2, int64_t limit, int64_t from,
                           const double* wabove = nullptr);  // ch
int64_t serial_factor_from(std::complex<double>* base, std::complex<double>* d, const int64_t* first,
                           const int64_t* cp, int64_t j1, int64_t j2, int64_t limit, int64_t from,
                           const std::complex<double>* wabove = nullptr);  // cs
int64_t serial_factor_from(double* base, double* d, const int64_t* first, const int64_t* cpl, const int64_t* cpu,
                           int64_t j1, int64_t j2, int64_t limit, int64_t from);  // rn
int64_t serial_factor_from(std::complex<double>* base, std::complex<double>* d, const int64_t* first,
                           const int64_t* cpl, const int64_t* cpu, int64_t j1, int64_t j2, int64_t limit,
                           int64_t from);  // cn
}  // namespace zyk
