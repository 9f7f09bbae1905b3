// Segment update drivers xxPC: target columns J1..J2 (of the segment in
// memory, or right-hand-side vectors numbered after the last equation)
// reduced by the factored columns K1..K2 < J1 of one earlier segment, the
// work shared among MAXCPU tasks: task t takes columns J1 + t - 1 step
// MAXCPU of the column update kernel. rn, cn also divide the reduced entries
// by the factored segment's pivots (times D). Positions as in
// kernels/column_update.hpp, target rows STRIDE apart.
//
// With INSIDE != 0 and NEQBLK >= 2 the blocked kernels take the blocks of
// NEQBLK target columns in turn: library-blocked (INSIDE > 0) or
// BLAS-blocked on dense panels (INSIDE < 0; NEQBIO set to IJSTEP on
// interleaved storage). A blocked route under LENVRG >= 1 is error 56; that
// and any error a task left in NERROR end in the fatal-error exit, or with
// IERROR set in a return with NERROR set, which the caller tests.
#pragma once

#include <complex>
#include <cstdint>

extern "C" {
void zyk__rspc_(double* base, const int64_t* first, const int64_t* cp, const int64_t* j1, const int64_t* j2,
                const int64_t* stride, const int64_t* firstk, const int64_t* cpk, const int64_t* k1,
                const int64_t* k2);
void zyk__chpc_(std::complex<double>* base, const int64_t* first, const int64_t* cp, const int64_t* j1,
                const int64_t* j2, const int64_t* stride, const int64_t* firstk, const int64_t* cpk,
                const int64_t* k1, const int64_t* k2);
void zyk__cspc_(std::complex<double>* base, const int64_t* first, const int64_t* cp, const int64_t* j1,
                const int64_t* j2, const int64_t* stride, const int64_t* firstk, const int64_t* cpk,
                const int64_t* k1, const int64_t* k2);
void zyk__rnpc_(double* base, const double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
                const int64_t* j2, const int64_t* stride, const int64_t* firstk, const int64_t* cpk,
                const int64_t* k1, const int64_t* k2);
void zyk__cnpc_(std::complex<double>* base, const std::complex<double>* d, const int64_t* first,
                const int64_t* cp, const int64_t* j1, const int64_t* j2, const int64_t* stride,
                const int64_t* firstk, const int64_t* cpk, const int64_t* k1, const int64_t* k2);
}
