// Library-blocked profile factor (xxBF) and segment update (xxBC): blocks of
// NEQBLK columns dealt to the tasks in turn, each block reduced chunk by
// chunk of NEQBLK earlier columns (the ragged rows by the column kernel or
// the 4-column walker, the dense rows by the register-blocked or tiled
// kernels; complex types by the column kernel alone), no BLAS.
//
// xxBC reduces target columns J1..J2 by the factored columns K1..K2 of an
// earlier segment, rows below NEQSUB; targets with STRIDE != 1 go whole to
// the column kernel. xxBF factors columns J1..J2 (and, rn, cn, reduces the L
// rows of J2+1..J3) from the rows JSEG (U columns: JSEG0) on, publishing in
// ZYKPOLL.colfin; the result is 1 after a failed pivot or a chunk off the
// block grid ("ERROR IN XXBF", error 2): the failing task aborts the step, so
// the waiting ones return 1 as well. The tiled kernel's work area is the
// task's multiply scratch slice (zyk::task_scratch), at least
// zyk::ctp::work_words(NEQBLK) words, which the drivers check.
#pragma once

#include <complex>
#include <cstdint>

#include "profile/blocked_plan.hpp"

extern "C" {
void zyk__rsbc_(const int64_t* task, double* base, const int64_t* first, const int64_t* cp,
                const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* firstk,
                const int64_t* cpk, const int64_t* k1, const int64_t* k2, const zyk::blocked::Plan* plan);
void zyk__chbc_(const int64_t* task, std::complex<double>* base, const int64_t* first, const int64_t* cp,
                const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* firstk,
                const int64_t* cpk, const int64_t* k1, const int64_t* k2, const zyk::blocked::Plan* plan);
void zyk__csbc_(const int64_t* task, std::complex<double>* base, const int64_t* first, const int64_t* cp,
                const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* firstk,
                const int64_t* cpk, const int64_t* k1, const int64_t* k2, const zyk::blocked::Plan* plan);
void zyk__rnbc_(const int64_t* task, double* base, const double* d, const int64_t* first, const int64_t* cp,
                const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* firstk,
                const int64_t* cpk, const int64_t* k1, const int64_t* k2, const zyk::blocked::Plan* plan);
void zyk__cnbc_(const int64_t* task, std::complex<double>* base, const std::complex<double>* d,
                const int64_t* first, const int64_t* cp, const int64_t* j1, const int64_t* j2,
                const int64_t* stride, const int64_t* firstk, const int64_t* cpk, const int64_t* k1,
                const int64_t* k2, const zyk::blocked::Plan* plan);

int64_t zyk__rsbf_(const int64_t* task, double* base, double* d, const int64_t* first, const int64_t* cp,
                   const int64_t* reach, const int64_t* j1, const int64_t* j2, const int64_t* j3,
                   const int64_t* jseg, const zyk::blocked::Plan* plan);
int64_t zyk__chbf_(const int64_t* task, std::complex<double>* base, double* d, const int64_t* first,
                   const int64_t* cp, const int64_t* reach, const int64_t* j1, const int64_t* j2,
                   const int64_t* j3, const int64_t* jseg, const zyk::blocked::Plan* plan);
int64_t zyk__csbf_(const int64_t* task, std::complex<double>* base, std::complex<double>* d,
                   const int64_t* first, const int64_t* cp, const int64_t* reach, const int64_t* j1,
                   const int64_t* j2, const int64_t* j3, const int64_t* jseg, const zyk::blocked::Plan* plan);
int64_t zyk__rnbf_(const int64_t* task, double* base, double* d, const int64_t* first, const int64_t* cpl,
                   const int64_t* cpu, const int64_t* reach, const int64_t* j1, const int64_t* j2,
                   const int64_t* j3, const int64_t* jseg, const int64_t* jseg0, const zyk::blocked::Plan* plan);
int64_t zyk__cnbf_(const int64_t* task, std::complex<double>* base, std::complex<double>* d,
                   const int64_t* first, const int64_t* cpl, const int64_t* cpu, const int64_t* reach,
                   const int64_t* j1, const int64_t* j2, const int64_t* j3, const int64_t* jseg,
                   const int64_t* jseg0, const zyk::blocked::Plan* plan);
}

namespace zyk::blocked {

// Checks, for REAL types, that each task's work area holds the tiled
// kernel's words when the block width NEQBLK selects it: error 15 (words
// required, words available) otherwise. 0 when sound, else the raise_error
// result.
int check_work_area(bool real, int64_t neqblk);

}  // namespace zyk::blocked
