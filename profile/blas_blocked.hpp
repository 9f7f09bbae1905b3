// BLAS-blocked profile kernels on dense panels (INSIDE < 0, NEQBLK >= 2):
// the segment update xxBCB, the segment factor xxBFB and the short-block
// solve xxNFAC. Columns form blocks of NB = NEQBLK columns on the grid
// 1 + m*NB, each block a dense panel from its top row FIRST on: with IJSTEP
// 1 neighbouring columns lie the panel's leading dimension apart, otherwise
// they are adjacent and rows lie IJSTEP apart. A pair of blocks is reduced
// by one multiply (rows above the row block) and one triangular solve
// (inside it); rs and rn with NB 2..4 on contiguous columns use the
// register-blocked kernels instead, and a row block that NEQSUB cuts is
// finished by the short-block solve.
//
// xxBCB(TASK, BASE, [D,] FIRST, CP, J1, J2, STRIDE, FIRSTK, CPK, K1, K2):
// task TASK of MAXCPU reduces its blocks of the target columns J1..J2 by the
// factored columns K1..K2 (as kernels/column_update.hpp; rn, cn divide by
// the pivots), the factored rows in passes bounded by LCACHE. Target rows lie
// STRIDE apart: STRIDE 1 contiguous columns (right-hand sides), otherwise
// columns adjacent as the factored ones are. With IJSTEP 1 and STRIDE != 1
// the whole update goes to the column kernel.
//
// xxBFB: as xxBF (profile/blocked.hpp), with the BLAS pair update and a cut
// of the passes armed for every NB. An earlier block off the block grid
// writes the four "Blocks are not aligned" records to LUERR and is error 2
// (the target block's first column and top row); a failed pivot returns 1;
// both abort the step, so the other tasks return as well.
//
// xxNFAC(LDT, LDB, NB, NR, T, B[, D]): column-major NB x NB blocks; the
// first NR rows of B are solved with the factor entries of T (rn, cn: scaled
// by D(1..NR)), the remaining rows updated by them.
//
// On interleaved storage the segment drivers (xxPC, xxPF) store IJSTEP in
// NEQBIO once, before posting the tasks; the kernels do not write it.
#pragma once

#include <complex>
#include <cstdint>

#include "profile/blocked_plan.hpp"

extern "C" {
void zyk__rsbcb_(const int64_t* task, double* base, const int64_t* first, const int64_t* cp,
                 const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* firstk,
                 const int64_t* cpk, const int64_t* k1, const int64_t* k2, const zyk::blocked::Plan* plan);
void zyk__chbcb_(const int64_t* task, std::complex<double>* base, const int64_t* first, const int64_t* cp,
                 const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* firstk,
                 const int64_t* cpk, const int64_t* k1, const int64_t* k2, const zyk::blocked::Plan* plan);
void zyk__csbcb_(const int64_t* task, std::complex<double>* base, const int64_t* first, const int64_t* cp,
                 const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* firstk,
                 const int64_t* cpk, const int64_t* k1, const int64_t* k2, const zyk::blocked::Plan* plan);
void zyk__rnbcb_(const int64_t* task, double* base, const double* d, const int64_t* first, const int64_t* cp,
                 const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* firstk,
                 const int64_t* cpk, const int64_t* k1, const int64_t* k2, const zyk::blocked::Plan* plan);
void zyk__cnbcb_(const int64_t* task, std::complex<double>* base, const std::complex<double>* d,
                 const int64_t* first, const int64_t* cp, const int64_t* j1, const int64_t* j2,
                 const int64_t* stride, const int64_t* firstk, const int64_t* cpk, const int64_t* k1,
                 const int64_t* k2, const zyk::blocked::Plan* plan);

int64_t zyk__rsbfb_(const int64_t* task, double* base, double* d, const int64_t* first, const int64_t* cp,
                    const int64_t* reach, const int64_t* j1, const int64_t* j2, const int64_t* j3,
                    const int64_t* jseg, const zyk::blocked::Plan* plan);
int64_t zyk__chbfb_(const int64_t* task, std::complex<double>* base, double* d, const int64_t* first,
                    const int64_t* cp, const int64_t* reach, const int64_t* j1, const int64_t* j2,
                    const int64_t* j3, const int64_t* jseg, const zyk::blocked::Plan* plan);
int64_t zyk__csbfb_(const int64_t* task, std::complex<double>* base, std::complex<double>* d,
                    const int64_t* first, const int64_t* cp, const int64_t* reach, const int64_t* j1,
                    const int64_t* j2, const int64_t* j3, const int64_t* jseg, const zyk::blocked::Plan* plan);
int64_t zyk__rnbfb_(const int64_t* task, double* base, double* d, const int64_t* first, const int64_t* cpl,
                    const int64_t* cpu, const int64_t* reach, const int64_t* j1, const int64_t* j2,
                    const int64_t* j3, const int64_t* jseg, const int64_t* jseg0, const zyk::blocked::Plan* plan);
int64_t zyk__cnbfb_(const int64_t* task, std::complex<double>* base, std::complex<double>* d,
                    const int64_t* first, const int64_t* cpl, const int64_t* cpu, const int64_t* reach,
                    const int64_t* j1, const int64_t* j2, const int64_t* j3, const int64_t* jseg,
                    const int64_t* jseg0, const zyk::blocked::Plan* plan);

void zyk__rsnfac_(const int64_t* ldt, const int64_t* ldb, const int64_t* nb, const int64_t* nr,
                  const double* t, double* b);
void zyk__chnfac_(const int64_t* ldt, const int64_t* ldb, const int64_t* nb, const int64_t* nr,
                  const std::complex<double>* t, std::complex<double>* b);
void zyk__csnfac_(const int64_t* ldt, const int64_t* ldb, const int64_t* nb, const int64_t* nr,
                  const std::complex<double>* t, std::complex<double>* b);
void zyk__rnnfac_(const int64_t* ldt, const int64_t* ldb, const int64_t* nb, const int64_t* nr,
                  const double* t, double* b, const double* d);
void zyk__cnnfac_(const int64_t* ldt, const int64_t* ldb, const int64_t* nb, const int64_t* nr,
                  const std::complex<double>* t, std::complex<double>* b, const std::complex<double>* d);
}
